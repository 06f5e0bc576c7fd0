"""Region measurements against scipy.ndimage, in the same run.

A 256^3 label image of about 10,000 labels (boxes of a 22 x 22 x 21 grid,
numbered at random) and float64 values. Every result is checked against
scipy's first; then each function is timed `--repeat` times and the median
and minimum reported, with the ratio of medians. The last rows time
zorvane.region_statistics (count, sum, mean, minimum, maximum and bbox in
one call) against the separate zorvane.ndimage calls that give the same.

    PYTHONPATH=build/bench/python /usr/bin/python3 bench/measurements_bench.py
"""

from __future__ import annotations

import argparse
import statistics
import time

import numpy as np
from scipy import ndimage as scipy_ndimage

import zorvane
from zorvane import ndimage as zorvane_ndimage


def grid_labels(size: int, seed: int) -> np.ndarray:
    rng = np.random.default_rng(seed)
    cells = [np.arange(size) * parts // size for parts in (22, 22, 21)]
    grid = cells[0][:, None, None] * 22 * 21 + cells[1][None, :, None] * 21 + cells[2][None, None, :]
    numbering = (rng.permutation(22 * 22 * 21) + 1).astype(np.int32)
    return numbering[grid]


def timed(function, repeat: int):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times)


def same(a, b) -> bool:
    if isinstance(a, list) and (not a or a[0] is None or isinstance(a[0][0], slice)):
        return a == b
    return np.allclose(np.asarray(a, float), np.asarray(b, float), rtol=1e-12, atol=0)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--threads", type=int, default=1)
    arguments = parser.parse_args()
    labels = grid_labels(arguments.size, 0)
    values = np.random.default_rng(1).random(labels.shape)
    index = np.arange(1, labels.max() + 1)
    threads = arguments.threads

    cases = {
        "sum_labels": lambda ndi, **k: ndi.sum_labels(values, labels, index, **k),
        "mean": lambda ndi, **k: ndi.mean(values, labels, index, **k),
        "maximum": lambda ndi, **k: ndi.maximum(values, labels, index, **k),
        "center_of_mass": lambda ndi, **k: ndi.center_of_mass(values, labels, index, **k),
        "find_objects": lambda ndi, **k: ndi.find_objects(labels, **k),
    }
    print(f"labels {labels.shape} int32, {index.size} labels; values float64; threads {threads}")
    print(f"{'function':<34}{'scipy median/min ms':>22}{'zorvane median/min ms':>24}{'ratio':>8}")
    for name, case in cases.items():
        assert same(case(zorvane_ndimage, threads=threads), case(scipy_ndimage)), name
        peer = timed(lambda: case(scipy_ndimage), arguments.repeat)
        ours = timed(lambda: case(zorvane_ndimage, threads=threads), arguments.repeat)
        print(f"{name:<34}{peer[0] * 1e3:>11.1f}/{peer[1] * 1e3:<10.1f}"
              f"{ours[0] * 1e3:>12.2f}/{ours[1] * 1e3:<11.2f}{peer[0] / ours[0]:>8.1f}")

    def separate():
        return (zorvane_ndimage.sum_labels(np.ones_like(values), labels, index, threads=threads),
                zorvane_ndimage.sum_labels(values, labels, index, threads=threads),
                zorvane_ndimage.mean(values, labels, index, threads=threads),
                zorvane_ndimage.minimum(values, labels, index, threads=threads),
                zorvane_ndimage.maximum(values, labels, index, threads=threads),
                zorvane_ndimage.find_objects(labels, threads=threads))

    def together():
        return zorvane.region_statistics(
            labels, values, index, threads=threads,
            statistics=("count", "sum", "mean", "minimum", "maximum", "bbox"))

    table, parts = together(), separate()
    assert np.array_equal(table.count, parts[0]) and np.array_equal(table.sum, parts[1])
    assert np.array_equal(table.minimum, parts[3]) and np.array_equal(table.maximum, parts[4])
    assert table.bbox == parts[5]
    apart = timed(separate, arguments.repeat)
    joint = timed(together, arguments.repeat)
    print(f"{'count/sum/mean/min/max/bbox':<34}{'separate':>11} {apart[0] * 1e3:.1f}/{apart[1] * 1e3:.1f}"
          f"{'one call':>12} {joint[0] * 1e3:.2f}/{joint[1] * 1e3:.2f}{apart[0] / joint[0]:>8.1f}")


if __name__ == "__main__":
    main()
