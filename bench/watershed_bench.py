"""Seeded watershed: zorvane against scikit-image on the same inputs, in
the same run, results checked equal first (also at 4 threads). Prints
median and minimum seconds per case, zorvane at 1 and 4 threads, and the
ratios of the medians to skimage's.

    PYTHONPATH=build/bench/python python3 bench/watershed_bench.py [repeats]
"""

import statistics
import sys
import time

import numpy as np
from scipy import ndimage as ndi
from skimage import segmentation as sk

import zorvane
from zorvane.skimage import segmentation as zs


def _markers(rng, image, count):
    """Up to count single-element markers, at elements of distinct values:
    skimage orders equal-valued markers by its heap's accident."""
    places = rng.permutation(image.size)
    _, first = np.unique(image.ravel()[places], return_index=True)
    chosen = places[np.sort(first)][:count]
    markers = np.zeros(image.shape, np.int32)
    markers.flat[chosen] = np.arange(1, chosen.size + 1)
    return markers


def _cases(rng):
    plane = ndi.gaussian_filter(rng.random((4096, 4096)), 2)
    yield "4096^2 smoothed float64", plane, _markers(rng, plane, 500)
    levels = (plane * 255 / plane.max()).astype(np.uint8)
    yield "4096^2 uint8", levels, _markers(rng, levels, 500)
    solid = rng.random((256, 256, 256)) > 0.0005
    relief = -ndi.distance_transform_edt(solid)
    yield "256^3 distance map", relief, _markers(rng, relief, 500)


def _timed(function, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times)


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    rng = np.random.default_rng(2026)
    print(f"{'case':40} {'skimage med/min s':>20} {'zorvane 1 thread':>20} {'ratio':>6}"
          f" {'zorvane 4 threads':>20} {'ratio':>6}")
    for name, image, markers in _cases(rng):
        expected = sk.watershed(image, markers)
        np.testing.assert_array_equal(zs.watershed(image, markers), expected)
        np.testing.assert_array_equal(zorvane.watershed(image, markers, threads=4), expected)
        theirs = _timed(lambda: sk.watershed(image, markers), repeats)
        ours = _timed(lambda: zorvane.watershed(image, markers), repeats)
        four = _timed(lambda: zorvane.watershed(image, markers, threads=4), repeats)
        name = f"{name}, {markers.max()} markers"
        print(f"{name:40} {theirs[0]:9.3f}/{theirs[1]:<9.3f} {ours[0]:9.3f}/{ours[1]:<9.3f}"
              f" {theirs[0] / ours[0]:6.1f} {four[0]:9.3f}/{four[1]:<9.3f}"
              f" {theirs[0] / four[0]:6.1f}")


if __name__ == "__main__":
    main()
