#!/usr/bin/python3
"""The rank filters of the Python package against scipy.ndimage,
scikit-image and OpenCV, in one run, one thread each.

Every case first checks that both sides agree (everywhere for scipy, with
the same mode; in the interior, where the footprint fits, for the peers
whose border rules differ), then times each side in turns and prints the
median and the minimum per call and the ratio of the medians next to its
target. scipy is slow on large footprints: its repeats are fewer.

    cmake --workflow --preset test        # builds build/test/python
    /usr/bin/python3 bench/rank_bench.py [--package build/test/python] [--repeats 7]
"""

import argparse
import statistics
import sys
import timeit
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent


def timed(call, repeats):
    """(median, minimum) seconds per call over `repeats` calls, after one."""
    call()
    times = timeit.repeat(call, repeat=repeats, number=1)
    return statistics.median(times), min(times)


def interior(array, reach):
    return array[tuple(slice(reach, n - reach) for n in array.shape)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", type=Path, default=ROOT / "build" / "test" / "python")
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()
    sys.path.insert(0, str(args.package))
    import cv2
    import scipy.ndimage as ndi
    import skimage.filters.rank as rank
    import zorvane

    cv2.setNumThreads(1)
    rng = np.random.default_rng(5)
    flat = rng.integers(0, 256, (2048, 2048), dtype=np.uint8)
    cube = rng.integers(0, 256, (128, 128, 128), dtype=np.uint8)
    cube_float = rng.random((128, 128, 128), dtype=np.float32)
    flat_float = rng.random((1024, 1024), dtype=np.float32)
    few = max(1, args.repeats // 4)

    cases = []  # (name, ours, peer, agree, peer repeats, target)
    floats = [
        (image.astype(dtype), size)
        for dtype in (np.float32, np.float64)
        for image, size in ((cube_float, 3), (cube_float, 5), (flat_float, 7), (flat_float, 15))
    ]
    for image, size in [(flat, 3), (cube, 5)] + floats:
        shape = "x".join([str(size)] * image.ndim)
        cases.append((
            f"median {shape} {image.dtype} {'x'.join(map(str, image.shape))} vs scipy",
            lambda image=image, size=size: zorvane.median_filter(image, size=size, mode="reflect"),
            lambda image=image, size=size: ndi.median_filter(image, size=size, mode="reflect"),
            np.array_equal, few, 10,
        ))
    cases.append((
        "percentile 30 15x15 uint8 2048x2048 vs scipy",
        lambda: zorvane.percentile_filter(flat, 30, size=15, mode="reflect"),
        lambda: ndi.percentile_filter(flat, 30, size=15, mode="reflect"),
        np.array_equal, 1, 20,
    ))
    for size in (3, 15):
        square = np.ones((size, size), np.uint8)
        fits = lambda a, b, r=size // 2: np.array_equal(interior(a, r), interior(b, r))
        cases.append((
            f"median {size}x{size} uint8 2048x2048 vs skimage.filters.rank.median",
            lambda size=size: zorvane.median_filter(flat, size=size),
            lambda square=square: rank.median(flat, square),
            fits, few, 5,
        ))
        cases.append((
            f"median {size}x{size} uint8 2048x2048 vs cv2.medianBlur",
            lambda size=size: zorvane.median_filter(flat, size=size, mode="nearest"),
            lambda size=size: cv2.medianBlur(flat, size),
            fits, args.repeats, 1 / 1.5,
        ))

    print("| case | zorvane ms (median / min) | peer ms (median / min) | ratio | target |")
    print("|---|---|---|---|---|")
    for name, ours, peer, agree, peer_repeats, target in cases:
        if not agree(ours(), peer()):
            print(f"| {name} | results differ | | | |")
            continue
        mine = timed(ours, args.repeats)
        theirs = timed(peer, peer_repeats)
        ratio = theirs[0] / mine[0]
        verdict = "met" if ratio >= target else "missed"
        print(
            f"| {name} | {mine[0] * 1e3:.2f} / {mine[1] * 1e3:.2f} | "
            f"{theirs[0] * 1e3:.1f} / {theirs[1] * 1e3:.1f} | {ratio:.1f}x | "
            f">= {target:.2g}x {verdict} |",
            flush=True,
        )


if __name__ == "__main__":
    main()
