"""zorvane.skimage against scikit-image 0.19, in the same run, one thread.

On a 2048^2 and a 256^3 image: dilation of a uint8 image by a disk of
radius 3 (a ball of radius 2 in 3-D), binary_opening of blobs by the same
footprint, label of the blobs (bool) and of uint8 zones of 4 values, and
regionprops_table (area, bbox, centroid, intensity_mean) of about 10,000
box-shaped labels numbered at random with uint16 intensities. Every result
is checked against scikit-image's first; then each function is timed
``--repeat`` times and the median and minimum reported, with the ratio of
medians (scikit-image / zorvane: above 1 is faster).

    PYTHONPATH=build/bench/python /usr/bin/python3 bench/skimage_bench.py
"""

from __future__ import annotations

import argparse
import statistics
import time

import numpy as np
from scipy import ndimage as scipy_ndimage
from skimage import measure as skimage_measure
from skimage import morphology as skimage_morphology

from zorvane.skimage import measure as zorvane_measure
from zorvane.skimage import morphology as zorvane_morphology


def timed(function, repeat: int):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times)


def grid_labels(shape, parts, seed: int) -> np.ndarray:
    """Boxes of a grid of `parts` cells per axis, numbered 1 .. cells at random."""
    rng = np.random.default_rng(seed)
    cells = np.zeros(shape, np.int64)
    for axis, (size, count) in enumerate(zip(shape, parts)):
        along = (np.arange(size) * count // size).reshape([-1 if a == axis else 1 for a in range(len(shape))])
        cells = cells * count + along
    numbering = (rng.permutation(int(np.prod(parts))) + 1).astype(np.int32)
    return numbering[cells]


def blobs(shape, seed: int) -> np.ndarray:
    noise = np.random.default_rng(seed).random(shape, np.float32)
    return scipy_ndimage.uniform_filter(noise, 5) > 0.5


def equal_tables(a: dict, b: dict) -> bool:
    return list(a) == list(b) and all(
        a[k].dtype == b[k].dtype and np.array_equal(a[k], b[k]) for k in a
    )


def equal_arrays(a, b) -> bool:
    if isinstance(a, dict):
        return equal_tables(a, b)
    return a.dtype == b.dtype and np.array_equal(a, b)


def cases(ndim: int):
    shape = (2048, 2048) if ndim == 2 else (256, 256, 256)
    footprint = skimage_morphology.disk(3) if ndim == 2 else skimage_morphology.ball(2)
    rng = np.random.default_rng(ndim)
    grey = rng.integers(0, 256, shape, dtype=np.uint8)
    binary = blobs(shape, ndim)
    zones = (scipy_ndimage.uniform_filter(grey, 9) // 32 % 4).astype(np.uint8)
    labels = grid_labels(shape, (100, 100) if ndim == 2 else (22, 22, 21), ndim)
    intensity = rng.integers(0, 60000, shape, dtype=np.uint16)
    properties = ("area", "bbox", "centroid", "intensity_mean")
    name = "disk(3)" if ndim == 2 else "ball(2)"
    count = int(labels.max())
    return shape, {
        f"dilation uint8 {name}": lambda m, **k: m.dilation(grey, footprint, **k),
        f"binary_opening {name}": lambda m, **k: m.binary_opening(binary, footprint, **k),
        "label bool": lambda m, **k: m.label(binary, **k),
        "label uint8 zones": lambda m, **k: m.label(zones, **k),
        f"regionprops_table {count} labels": lambda m, **k: m.regionprops_table(
            labels, intensity, properties, **k
        ),
    }


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--dims", type=int, nargs="*", default=[2, 3])
    arguments = parser.parse_args()
    modules = {"morphology": (skimage_morphology, zorvane_morphology),
               "measure": (skimage_measure, zorvane_measure)}
    print(f"{'case':<40}{'skimage median/min ms':>24}{'zorvane median/min ms':>24}{'ratio':>8}")
    for ndim in arguments.dims:
        shape, table = cases(ndim)
        print(f"-- {shape}, 1 thread")
        for name, case in table.items():
            area = "measure" if name.startswith(("label", "regionprops")) else "morphology"
            theirs_module, ours_module = modules[area]
            assert equal_arrays(case(ours_module, threads=1), case(theirs_module)), name
            peer = timed(lambda: case(theirs_module), arguments.repeat)
            ours = timed(lambda: case(ours_module, threads=1), arguments.repeat)
            print(f"{name:<40}{peer[0] * 1e3:>12.1f}/{peer[1] * 1e3:<11.1f}"
                  f"{ours[0] * 1e3:>12.1f}/{ours[1] * 1e3:<11.1f}{peer[0] / ours[0]:>8.2f}")


if __name__ == "__main__":
    main()
