#!/usr/bin/python3
"""The Euclidean distance transform against scipy.ndimage and OpenCV, in one run.

Images: blobs (a smoothed random field above its 70th percentile: 30%
foreground), 4096² and 256³. Every case first checks the results equal
(scipy: bit for bit, indices included; OpenCV: within float32 rounding),
then times each side in turns: median and minimum per call, the ratio of
the medians, and the target it is held to. The machine is shared: look at
both columns.

    /usr/bin/python3 bench/distance_bench.py [--package build/test/python] [--repeats 5]
"""

import argparse
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
from ndimage_bench import ROOT, Table, same, timed  # noqa: E402


def blobs(shape, rng, sigma):
    """30% foreground in blobs of about sigma elements across (uint8)."""
    from scipy import ndimage

    field = ndimage.gaussian_filter(rng.random(shape, dtype=np.float32), sigma)
    return (field > np.percentile(field, 70)).astype(np.uint8)


def versus_scipy(zi, ndi, images, repeats, slow_repeats):
    table = Table("distance_transform_edt, 1 thread", "zorvane", "scipy")
    for label, image in images:
        plain = lambda m: m.distance_transform_edt(image)
        with_indices = lambda m: m.distance_transform_edt(image, return_indices=True)
        same(plain(zi), plain(ndi), label)
        ours, theirs = with_indices(zi), with_indices(ndi)
        same(ours[0], theirs[0], label)
        same(ours[1], theirs[1], label)
        table.row(f"edt {label}", timed(lambda: plain(zi), repeats),
                  timed(lambda: plain(ndi), slow_repeats), 8)
        table.row(f"edt + indices {label}", timed(lambda: with_indices(zi), repeats),
                  timed(lambda: with_indices(ndi), slow_repeats), 5)
    return table.missed


def threads(zi, images, repeats):
    table = Table("distance_transform_edt, 4 threads vs 1 thread", "4 threads", "1 thread")
    for label, image in images:
        for indices in (False, True):
            call = lambda t: zi.distance_transform_edt(image, return_indices=indices, threads=t)
            if indices:
                first, second = call(4), call(1)
                same(first[0], second[0], label)
                same(first[1], second[1], label)
            else:
                same(call(4), call(1), label)
            name = f"edt{' + indices' if indices else ''} {label}"
            table.row(name, timed(lambda: call(4), repeats), timed(lambda: call(1), repeats), 2.5)
    return table.missed


def versus_opencv(zorvane, images, repeats):
    try:
        import cv2
    except ImportError:
        print("\n(OpenCV's Python package is not installed: no distanceTransform rows)")
        return []
    cv2.setNumThreads(1)
    table = Table("2-D Euclidean distance, 1 thread", "zorvane float32",
                  "OpenCV DIST_L2 PRECISE")
    for label, image in images:
        if image.ndim != 2:
            continue
        ours = lambda: zorvane.distance_transform(image, output=np.float32)
        theirs = lambda: cv2.distanceTransform(image, cv2.DIST_L2, cv2.DIST_MASK_PRECISE)
        same(ours(), theirs(), label, tolerance=1e-4)
        # Within 1.5x of OpenCV: OpenCV / zorvane at least 1 / 1.5.
        table.row(f"distance {label}", timed(ours, repeats), timed(theirs, repeats), 1 / 1.5)
    return table.missed


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", type=Path, default=ROOT / "build" / "test" / "python",
                        help="folder that holds the built package zorvane")
    parser.add_argument("--repeats", type=int, default=5)
    arguments = parser.parse_args()
    sys.path.insert(0, str(arguments.package))
    import scipy.ndimage as ndi

    import zorvane
    from zorvane import ndimage as zi

    rng = np.random.default_rng(0)
    images = [("4096² blobs", blobs((4096, 4096), rng, 8)),
              ("256³ blobs", blobs((256, 256, 256), rng, 4))]
    repeats = arguments.repeats
    print(f"zorvane {zorvane.__version__} from {Path(zorvane.__file__).parent}")
    print("times per call: median / minimum")
    missed = versus_scipy(zi, ndi, images, repeats, max(1, repeats // 2))
    missed += threads(zi, images, repeats)
    missed += versus_opencv(zorvane, images, repeats)
    print("\ntargets missed: " + (", ".join(missed) if missed else "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
