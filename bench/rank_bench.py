#!/usr/bin/python3
"""The rank filters of the Python package against scipy.ndimage,
scikit-image and OpenCV, in one run, one thread each.

Every case first checks that both sides agree (everywhere for scipy, with
the same mode; in the interior, where the footprint fits, for the peers
whose border rules differ), then times each side in turns and prints the
median and the minimum per call and the ratio of the medians next to its
target. scipy is slow on large footprints: its repeats are fewer.

A second table sets the median of square boxes beside cv2.medianBlur
(uint8 at every size, uint16 and float32 at 3 and 5, the sizes it has) and
scipy.ndimage.median_filter (timed once, and only up to --scipy-max-size:
it takes seconds per call on large boxes), on 2048 x 2048 and 4096 x 4096
noise; a third the speed-up of --threads threads over one on 4096 x 4096.

    cmake --workflow --preset test        # builds build/test/python
    /usr/bin/python3 bench/rank_bench.py [--package build/test/python] [--repeats 7]
        [--tables targets,boxes,threads]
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
    parser.add_argument("--tables", default="targets,boxes,threads")
    parser.add_argument("--scipy-max-size", type=int, default=5)
    parser.add_argument("--threads", type=int, default=4)
    args = parser.parse_args()
    sys.path.insert(0, str(args.package))
    import cv2
    import scipy.ndimage as ndi
    import skimage.filters.rank as rank
    import zorvane

    cv2.setNumThreads(1)
    tables = args.tables.split(",")
    if "targets" in tables:
        targets_table(args, cv2, ndi, rank, zorvane)
    if "boxes" in tables:
        boxes_table(args, cv2, ndi, zorvane)
    if "threads" in tables:
        threads_table(args, zorvane)


def noise(rng, dtype, shape):
    if dtype == np.float32:
        return rng.random(shape, dtype=np.float32)
    return rng.integers(0, np.iinfo(dtype).max, shape, dtype=dtype, endpoint=True)


def cell(figures):
    return f"{figures[0] * 1e3:.2f} / {figures[1] * 1e3:.2f}"


def boxes_table(args, cv2, ndi, zorvane):
    """zorvane's median of square boxes beside cv2.medianBlur and scipy."""
    rng = np.random.default_rng(7)
    print()
    print("| median | zorvane ms (median / min) | cv2.medianBlur ms | zorvane / cv2 "
          "| scipy ms (one call) | scipy / zorvane |")
    print("|---|---|---|---|---|---|")
    for side in (2048, 4096):
        for dtype in (np.uint8, np.uint16, np.float32):
            image = noise(rng, dtype, (side, side))
            for size in (3, 5, 7, 15):
                has_cv2 = dtype == np.uint8 or size <= 5
                ours = lambda size=size, image=image: zorvane.median_filter(
                    image, size=size, mode="nearest")
                mine = timed(ours, args.repeats)
                row = f"| {size}x{size} {np.dtype(dtype).name} {side}^2 | {cell(mine)} |"
                if has_cv2:
                    peer = lambda size=size, image=image: cv2.medianBlur(image, size)
                    r = size // 2
                    if not np.array_equal(interior(ours(), r), interior(peer(), r)):
                        row += " results differ | |"
                    else:
                        theirs = timed(peer, args.repeats)
                        row += f" {cell(theirs)} | {mine[0] / theirs[0]:.2f}x |"
                else:
                    row += " (no such size) | |"
                if size <= args.scipy_max_size:
                    scipy_call = lambda size=size, image=image: ndi.median_filter(
                        image, size=size, mode="nearest")
                    start = timeit.default_timer()
                    expected = scipy_call()
                    seconds = timeit.default_timer() - start
                    same = np.array_equal(ours(), expected)
                    row += (f" {seconds * 1e3:.0f} | {seconds / mine[0]:.0f}x |" if same
                            else " results differ | |")
                else:
                    row += " (skipped) | |"
                print(row, flush=True)


def threads_table(args, zorvane):
    """The speed-up of several threads over one, and that they agree."""
    rng = np.random.default_rng(9)
    image = noise(rng, np.uint8, (4096, 4096))
    print()
    print(f"| median 4096^2 uint8 | 1 thread ms | {args.threads} threads ms | speed-up |")
    print("|---|---|---|---|")
    for size in (3, 5):
        call = lambda threads, size=size: zorvane.median_filter(
            image, size=size, mode="nearest", threads=threads)
        if not np.array_equal(call(1), call(args.threads)):
            print(f"| {size}x{size} | results differ | | |")
            continue
        one = timed(lambda: call(1), args.repeats)
        many = timed(lambda: call(args.threads), args.repeats)
        print(f"| {size}x{size} | {cell(one)} | {cell(many)} | {one[0] / many[0]:.2f}x |",
              flush=True)


def targets_table(args, cv2, ndi, rank, zorvane):
    """The cases with targets: ratios of the medians against each."""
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
    cases.append((
        "median 3x3x3 uint8 128x128x128 vs scipy",
        lambda: zorvane.median_filter(cube, size=3, mode="reflect"),
        lambda: ndi.median_filter(cube, size=3, mode="reflect"),
        np.array_equal, few, 10,
    ))
    for size in (3, 5, 15):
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
