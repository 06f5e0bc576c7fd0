#!/usr/bin/python3
"""Area and diameter openings and closings against scikit-image, in one run.

Images: 2048² uint8 uniform noise (the largest trees: a node per few
pixels) and a smoothed field (large nested plateaus), a 128³ uint8 volume
and a 2048² float32 field. Every case first checks that zorvane.skimage's
result equals scikit-image's, then times each side in turns, one thread:
median and minimum per call, the ratio of the medians, and the target it
is held to. The machine is shared: look at both columns.

    /usr/bin/python3 bench/attribute_bench.py [--package build/test/python] [--repeats 5]
"""

import argparse
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
from ndimage_bench import ROOT, Table, same, timed  # noqa: E402


def smooth(shape, rng, sigma, dtype):
    """A smoothed random field scaled to 0 .. 255 (uint8: rounded)."""
    from scipy import ndimage

    field = ndimage.gaussian_filter(rng.random(shape, dtype=np.float32), sigma)
    field = (field - field.min()) / (field.max() - field.min()) * 255
    return field.astype(dtype) if dtype == np.uint8 else field.astype(dtype) / 255


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", type=Path, default=ROOT / "build" / "test" / "python",
                        help="folder that holds the built package zorvane")
    parser.add_argument("--repeats", type=int, default=5)
    arguments = parser.parse_args()
    sys.path.insert(0, str(arguments.package))
    import skimage.morphology as peer

    import zorvane
    import zorvane.skimage.morphology as ours

    rng = np.random.default_rng(0)
    noise = rng.integers(0, 256, (2048, 2048), dtype=np.uint8)
    field = smooth((2048, 2048), rng, 4, np.uint8)
    volume = rng.integers(0, 256, (128, 128, 128), dtype=np.uint8)
    floats = smooth((2048, 2048), rng, 4, np.float32)
    cases = [
        ("area_opening 64, 2048² uint8 noise", "area_opening", noise, 64, 1, 3),
        ("area_opening 64, 2048² uint8 smooth, connectivity 2", "area_opening", field, 64, 2, 3),
        ("area_closing 64, 2048² uint8 noise", "area_closing", noise, 64, 1, 3),
        ("diameter_opening 8, 2048² uint8 noise", "diameter_opening", noise, 8, 1, 3),
        ("area_opening 64, 128³ uint8 noise", "area_opening", volume, 64, 1, 3),
        ("area_opening 64, 2048² float32 smooth", "area_opening", floats, 64, 1, 3),
    ]
    repeats = arguments.repeats
    print(f"zorvane {zorvane.__version__} from {Path(zorvane.__file__).parent}")
    print("times per call: median / minimum")
    table = Table("zorvane.skimage vs skimage.morphology, 1 thread", "zorvane", "scikit-image")
    for label, name, image, threshold, connectivity, target in cases:
        mine = lambda: getattr(ours, name)(image, threshold, connectivity)
        theirs = lambda: getattr(peer, name)(image, threshold, connectivity)
        same(mine(), theirs(), label)
        table.row(label, timed(mine, repeats), timed(theirs, max(1, repeats // 2)), target)
    missed = table.missed
    print("\ntargets missed: " + (", ".join(missed) if missed else "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
