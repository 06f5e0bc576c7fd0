#!/usr/bin/python3
"""Area and diameter openings and closings against scikit-image, in one run.

Images: N² uint8 uniform noise (the largest trees: a node per few
pixels) and a smoothed field (large nested plateaus), an M³ uint8 volume
and an N² float32 field, N = --size (default 1024) and M = --volume
(default 64). Every case first checks that zorvane.skimage's result equals
scikit-image's, then times each side in turns, one thread: median and
minimum per call, the ratio of the medians, and the target it is held to.
The machine is shared: look at both columns.

scikit-image's time grows faster than the element count on noise (about
1 s per call at 512², 10 s at 1024²), so the defaults run in about 8
minutes; at --size 2048 its first case alone ran for more than 9 minutes.

    /usr/bin/python3 bench/attribute_bench.py [--package build/test/python] [--repeats 5]
        [--size 1024] [--volume 64]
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
    parser.add_argument("--size", type=int, default=1024, help="edge of the 2-D images")
    parser.add_argument("--volume", type=int, default=64, help="edge of the 3-D volume")
    arguments = parser.parse_args()
    sys.path.insert(0, str(arguments.package))
    import skimage.morphology as peer

    import zorvane
    import zorvane.skimage.morphology as ours

    rng = np.random.default_rng(0)
    n, m = arguments.size, arguments.volume
    noise = rng.integers(0, 256, (n, n), dtype=np.uint8)
    field = smooth((n, n), rng, 4, np.uint8)
    volume = rng.integers(0, 256, (m, m, m), dtype=np.uint8)
    floats = smooth((n, n), rng, 4, np.float32)
    cases = [
        (f"area_opening 64, {n}² uint8 noise", "area_opening", noise, 64, 1, 3),
        (f"area_opening 64, {n}² uint8 smooth, connectivity 2", "area_opening", field, 64, 2, 3),
        (f"area_closing 64, {n}² uint8 noise", "area_closing", noise, 64, 1, 3),
        (f"diameter_opening 8, {n}² uint8 noise", "diameter_opening", noise, 8, 1, 3),
        (f"area_opening 64, {m}³ uint8 noise", "area_opening", volume, 64, 1, 3),
        (f"area_opening 64, {n}² float32 smooth", "area_opening", floats, 64, 1, 3),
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
