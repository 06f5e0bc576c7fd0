#!/usr/bin/python3
"""zorvane.ndimage against scipy.ndimage, OpenCV and scikit-image, in one run.

Every case first checks that both sides give the same result (the same
call with the same arguments, or the peer's border rule where it has only
one), then times each side in turns and prints the median and the minimum
per call, the ratio of the medians, and the target the ratio is held to.
The machine is shared: look at both columns.

    cmake --workflow --preset test        # builds build/test/python
    /usr/bin/python3 bench/ndimage_bench.py [--package build/test/python] [--repeats 7]
"""

import argparse
import statistics
import sys
import timeit
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent


def timed(call, repeats):
    """(median, minimum) seconds per call over `repeats` calls, after one warm-up."""
    call()
    times = timeit.repeat(call, repeat=repeats, number=1)
    return statistics.median(times), min(times)


class Table:
    def __init__(self, title, ours, theirs):
        print(f"\n| {title} | {ours} (ms) | {theirs} (ms) | ratio of medians | target |")
        print("|---|---|---|---|---|")
        self.missed = []

    def row(self, name, ours, theirs, target, higher_is_better=True):
        """theirs / ours against a target (at least target, or at most
        target when higher_is_better is False)."""
        ratio = theirs[0] / ours[0]
        met = ratio >= target if higher_is_better else ratio <= target
        goal = f"{'≥' if higher_is_better else '≤'} {target:g}"
        print(
            f"| {name} | {ours[0] * 1e3:.2f} / {ours[1] * 1e3:.2f} | "
            f"{theirs[0] * 1e3:.2f} / {theirs[1] * 1e3:.2f} | {ratio:.2f} | "
            f"{goal}{'' if met else ' (missed)'} |"
        )
        if not met:
            self.missed.append(name)


def same(a, b, name, tolerance=0.0):
    if tolerance:
        ok = np.allclose(a, b, rtol=tolerance, atol=tolerance, equal_nan=True)
    else:
        ok = np.array_equal(a, b, equal_nan=a.dtype.kind == "f")
    if not ok:
        raise AssertionError(f"{name}: the results differ")


def versus_scipy(zi, ndi, rng, repeats, slow_repeats):
    table = Table("zorvane.ndimage vs scipy.ndimage, 1 thread", "zorvane", "scipy")
    flat = rng.integers(0, 256, (2048, 2048), dtype=np.uint8)
    cube8 = rng.integers(0, 256, (128, 128, 128), dtype=np.uint8)
    cube32 = rng.random((128, 128, 128), dtype=np.float32)
    volume = rng.random((256, 256, 256), dtype=np.float32)
    smooth = rng.random((2048, 2048), dtype=np.float32)
    cases = [
        ("median_filter 3×3, 2048² uint8", lambda m: m.median_filter(flat, 3), 10, 0),
        ("median_filter 5³, 128³ uint8", lambda m: m.median_filter(cube8, 5), 10, 0),
        ("median_filter 5³, 128³ float32", lambda m: m.median_filter(cube32, 5), 10, 0),
        ("percentile_filter 15×15 (p = 25), 2048² uint8",
         lambda m: m.percentile_filter(flat, 25, size=15), 20, 0),
        ("gaussian_filter σ = (1, 2, 3), 256³ float32",
         lambda m: m.gaussian_filter(volume, (1, 2, 3)), 5, 1e-5),
        ("uniform_filter 5, 2048² float32", lambda m: m.uniform_filter(smooth, 5), 5, 1e-5),
        ("minimum_filter 5, 2048² uint8", lambda m: m.minimum_filter(flat, 5), 5, 0),
        ("sobel axis 0, 2048² float32", lambda m: m.sobel(smooth, 0), 5, 1e-5),
    ]
    for name, call, target, tolerance in cases:
        same(call(zi), call(ndi), name, tolerance)
        theirs_repeats = slow_repeats if "percentile" in name or "median" in name else repeats
        table.row(name, timed(lambda: call(zi), repeats),
                  timed(lambda: call(ndi), theirs_repeats), target)
    return table.missed


def threads(zi, rng, repeats):
    table = Table("zorvane.ndimage, 4 threads vs 1 thread", "4 threads", "1 thread")
    flat = rng.integers(0, 256, (4096, 4096), dtype=np.uint8)
    smooth = rng.random((4096, 4096), dtype=np.float32)
    volume = rng.random((256, 256, 256), dtype=np.float32)
    cases = [
        ("median_filter 3×3, 4096² uint8", lambda t: zi.median_filter(flat, 3, threads=t)),
        ("uniform_filter 5, 4096² float32", lambda t: zi.uniform_filter(smooth, 5, threads=t)),
        ("minimum_filter 5, 4096² uint8", lambda t: zi.minimum_filter(flat, 5, threads=t)),
        ("sobel axis 0, 4096² float32", lambda t: zi.sobel(smooth, 0, threads=t)),
        ("gaussian_filter σ = (1, 2, 3), 256³ float32",
         lambda t: zi.gaussian_filter(volume, (1, 2, 3), threads=t)),
        ("median_filter 5³, 256³ float32",
         lambda t: zi.median_filter(volume, 5, threads=t)),
    ]
    for name, call in cases:
        same(call(4), call(1), name)
        table.row(name, timed(lambda: call(4), repeats), timed(lambda: call(1), repeats), 2.5)
    return table.missed


def versus_peers(zi, zorvane, rng, repeats):
    """Medians against OpenCV's medianBlur (border: nearest) and
    scikit-image's rank median (only pixels inside count)."""
    missed = []
    flat = rng.integers(0, 256, (2048, 2048), dtype=np.uint8)
    try:
        import cv2

        cv2.setNumThreads(1)
        table = Table("median, 2048² uint8, 1 thread", "zorvane", "OpenCV medianBlur")
        for size in (3, 5):
            ours = lambda: zi.median_filter(flat, size, mode="nearest")
            theirs = lambda: cv2.medianBlur(flat, size)
            same(ours(), theirs(), f"medianBlur {size}")
            # Within 1.5x of OpenCV: OpenCV / zorvane at least 1 / 1.5.
            table.row(f"median {size}×{size} (mode='nearest')", timed(ours, repeats),
                      timed(theirs, repeats), 1 / 1.5)
        missed += table.missed
    except ImportError:
        print("\n(OpenCV's Python package is not installed: no medianBlur row)")
    try:
        import skimage.filters.rank
        import skimage.morphology

        table = Table("median, 2048² uint8, 1 thread", "zorvane", "skimage.filters.rank")
        for size in (3, 15):
            footprint = np.ones((size, size), bool)
            ours = lambda: zorvane.median_filter(flat, footprint=footprint)
            theirs = lambda: skimage.filters.rank.median(flat, footprint)
            inner = (slice(size, -size),) * 2  # skimage's border rule is its own
            same(ours()[inner], theirs()[inner], f"rank.median {size}")
            table.row(f"median {size}×{size}", timed(ours, repeats), timed(theirs, repeats), 5)
        missed += table.missed
    except ImportError:
        print("\n(scikit-image is not installed: no rank.median row)")
    return missed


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
    missed = versus_scipy(zi, ndi, rng, repeats, max(1, repeats // 3))
    missed += threads(zi, rng, repeats)
    missed += versus_peers(zi, zorvane, rng, repeats)
    print("\ntargets missed: " + (", ".join(missed) if missed else "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
