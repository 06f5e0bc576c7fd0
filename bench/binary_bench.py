#!/usr/bin/python3
"""zorvane.ndimage's binary morphology against scipy.ndimage and OpenCV, in one run.

Every case first checks that both sides give the same result, then times
each side in turns and prints the median and the minimum per call, the
ratio of the medians (theirs / ours) and the target it is held to (— for
the rows that inform only). One
thread on every side. The machine is shared: look at both columns.

    cmake --build build/test --target zorvane_python
    /usr/bin/python3 bench/binary_bench.py [--package build/test/python] [--repeats 7]
"""

import argparse
import sys
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))

from ndimage_bench import Table, same, timed  # noqa: E402


class Rows(Table):
    """Table rows with a target, or (target None) for information only."""

    def row(self, name, ours, theirs, target=None, higher_is_better=True):
        if target is not None:
            super().row(name, ours, theirs, target, higher_is_better)
            return
        print(
            f"| {name} | {ours[0] * 1e3:.2f} / {ours[1] * 1e3:.2f} | "
            f"{theirs[0] * 1e3:.2f} / {theirs[1] * 1e3:.2f} | {theirs[0] / ours[0]:.2f} | — |"
        )


def disk(radius):
    grid = np.arange(-radius, radius + 1)
    return np.add.outer(grid**2, grid**2) <= radius**2


def blobs(ndi, rng, shape, sigma):
    """Smooth random blobs with holes of every size: half the elements set."""
    field = ndi.gaussian_filter(rng.random(shape, dtype=np.float32), sigma)
    return field > np.median(field)


def versus_scipy(zi, ndi, rng, repeats, slow_repeats):
    table = Rows("zorvane.ndimage vs scipy.ndimage, 1 thread", "zorvane", "scipy")
    noise = rng.random((4096, 4096)) > 0.5
    flat = blobs(ndi, rng, (2048, 2048), 4)
    volume = blobs(ndi, rng, (256, 256, 256), 3)
    seeds = np.zeros_like(flat)
    seeds[::97, ::89] = True
    cases = [
        ("binary_opening, disk r = 8, 4096² random", lambda m: m.binary_opening(noise, disk(8)), 20),
        ("binary_fill_holes, 256³ blobs", lambda m: m.binary_fill_holes(volume), 5),
        ("binary_fill_holes, 2048² blobs", lambda m: m.binary_fill_holes(flat), None),
        ("binary_dilation iterations = 10, 2048² blobs",
         lambda m: m.binary_dilation(flat, iterations=10), None),
        ("binary_erosion until stable, 2048² blobs",
         lambda m: m.binary_erosion(flat, iterations=0), None),
        ("binary_propagation in the blobs, 2048²",
         lambda m: m.binary_propagation(seeds, mask=flat), None),
    ]
    for name, call, target in cases:
        same(call(zi), call(ndi), name)
        table.row(name, timed(lambda: call(zi), repeats), timed(lambda: call(ndi), slow_repeats),
                  target)
    return table.missed


def versus_opencv(zi, rng, repeats):
    try:
        import cv2
    except ImportError:
        print("\n(OpenCV's Python package is not installed: no morphologyEx rows)")
        return []
    cv2.setNumThreads(1)
    table = Rows("binary opening, 4096² random, 1 thread", "zorvane", "OpenCV morphologyEx")
    noise = rng.random((4096, 4096)) > 0.5
    noise8 = noise.astype(np.uint8)
    for radius in (1, 8):
        structure = disk(radius)
        kernel = structure.astype(np.uint8)
        ours = lambda: zi.binary_opening(noise, structure)
        # scipy's border_value=0: the outside is 0 for both passes.
        theirs = lambda: cv2.morphologyEx(noise8, cv2.MORPH_OPEN, kernel,
                                          borderType=cv2.BORDER_CONSTANT, borderValue=0)
        same(ours(), theirs().astype(bool), f"morphologyEx disk {radius}")
        # r = 8: within 1.5x of OpenCV, OpenCV / zorvane at least 1 / 1.5.
        table.row(f"opening, disk r = {radius}", timed(ours, repeats), timed(theirs, repeats),
                  1 / 1.5 if radius == 8 else None)
    return table.missed


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", type=Path, default=ROOT / "build" / "test" / "python",
                        help="folder that holds the built package zorvane")
    parser.add_argument("--repeats", type=int, default=7)
    arguments = parser.parse_args()
    sys.path.insert(0, str(arguments.package))
    import scipy.ndimage as ndi

    import zorvane
    from zorvane import ndimage as zi

    rng = np.random.default_rng(0)
    repeats = arguments.repeats
    print(f"zorvane {zorvane.__version__} from {Path(zorvane.__file__).parent}")
    print("times per call: median / minimum")
    missed = versus_scipy(zi, ndi, rng, repeats, max(3, repeats // 2))
    missed += versus_opencv(zi, rng, repeats)
    print("\ntargets missed: " + (", ".join(missed) if missed else "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
