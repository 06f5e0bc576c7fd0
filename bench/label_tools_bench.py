"""peak_local_max and the label tools against scikit-image 0.19, one
thread, same run: results are checked equal first, then each side is timed
`--repeat` times; the table gives the median and minimum of each and the
ratio of the medians (scikit-image / zorvane).

    PYTHONPATH=build/bench/python /usr/bin/python3 bench/label_tools_bench.py
"""

import argparse
import statistics
import time

import numpy as np
from scipy import ndimage as ndi
from skimage import feature, segmentation

from zorvane.skimage import feature as zfeature
from zorvane.skimage import segmentation as zsegmentation


def _distance_map(size, seeds, rng):
    image = np.ones((size, size), bool)
    points = rng.integers(0, size, (seeds, 2))
    image[points[:, 0], points[:, 1]] = False
    return ndi.distance_transform_edt(image)


def _distance_map_3d(size, seeds, rng):
    image = np.ones((size,) * 3, bool)
    points = rng.integers(0, size, (seeds, 3))
    image[points[:, 0], points[:, 1], points[:, 2]] = False
    return ndi.distance_transform_edt(image).astype(np.float32)


def _plateaus(size, rng):
    """A smooth image of 20 levels: plateaus, where a scan reads every member."""
    return np.round(ndi.uniform_filter(rng.random((size, size)), 15) * 20).astype(np.uint8)


def _disk(radius):
    y, x = np.mgrid[-radius:radius + 1, -radius:radius + 1]
    return x * x + y * y <= radius * radius


def _labels(size, rng):
    blobs = ndi.gaussian_filter(rng.random((size, size)), 4) > 0.5
    return ndi.label(blobs)[0].astype(np.int32)


def _times(function, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times)


def _same(a, b):
    if isinstance(a, tuple):
        return all(_same(x, y) for x, y in zip(a, b))
    return np.array_equal(np.asarray(a), np.asarray(b)) and np.asarray(a).dtype == np.asarray(b).dtype


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=4096)
    parser.add_argument("--size-3d", type=int, default=256)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--peaks-only", action="store_true")
    args = parser.parse_args()
    rng = np.random.default_rng(0)
    distance = _distance_map(args.size, 3000, rng)
    labels = _labels(args.size, rng)
    sparse = labels * 7
    # scikit-image's spacing of the many candidates of plateaus grows faster
    # than their count (a minute at 512², min_distance=1): a smaller image
    # and min_distance=10 keep its runs in seconds
    plateaus = _plateaus(args.size // 8, rng)
    disk = _disk(10)
    volume = _distance_map_3d(args.size_3d, 3000, rng)
    peak_cases = [
        ("peak_local_max min_distance=1", lambda m: m.peak_local_max(distance, min_distance=1)),
        ("peak_local_max min_distance=5", lambda m: m.peak_local_max(distance, min_distance=5)),
        ("peak_local_max min_distance=10", lambda m: m.peak_local_max(distance, min_distance=10)),
        (f"peak_local_max disk(10) plateaus {args.size // 8}²",
         lambda m: m.peak_local_max(plateaus, min_distance=10, footprint=disk)),
        (f"peak_local_max 3-D {args.size_3d}³", lambda m: m.peak_local_max(volume)),
    ]
    cases = [(name, run, feature, zfeature) for name, run in peak_cases] + [
        ("find_boundaries thick", lambda m: m.find_boundaries(labels), segmentation, zsegmentation),
        ("find_boundaries outer", lambda m: m.find_boundaries(labels, mode="outer"), segmentation, zsegmentation),
        ("clear_border", lambda m: m.clear_border(labels), segmentation, zsegmentation),
        ("relabel_sequential", lambda m: m.relabel_sequential(sparse)[0], segmentation, zsegmentation),
        ("expand_labels distance=3", lambda m: m.expand_labels(labels, 3), segmentation, zsegmentation),
    ]
    if args.peaks_only:
        cases = cases[:len(peak_cases)]
    print(f"{args.size}x{args.size}, 1 thread, {args.repeat} runs each (seconds)")
    print(f"{'case':32} {'skimage median':>14} {'min':>8} {'zorvane median':>14} {'min':>8} {'ratio':>7}")
    for name, run, peer, ours in cases:
        if not _same(run(peer), run(ours)):
            raise SystemExit(f"{name}: results differ")
        peer_median, peer_min = _times(lambda: run(peer), args.repeat)
        our_median, our_min = _times(lambda: run(ours), args.repeat)
        print(f"{name:32} {peer_median:14.4f} {peer_min:8.4f} {our_median:14.4f} {our_min:8.4f} "
              f"{peer_median / our_median:7.1f}")


if __name__ == "__main__":
    main()
