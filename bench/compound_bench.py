#!/usr/bin/python3
"""Compound morphology and watershed_ift: zorvane against scipy.ndimage and
OpenCV's morphologyEx (2-D), in one run.

Each case first checks that the results are equal (the same call for
scipy; for OpenCV zorvane's default mode='ignore', which is OpenCV's
default border for morphology), then times each side in turns, single
threaded unless the row says otherwise, and prints the median and the
minimum per call and the ratio of the medians. The machine is shared: look
at both columns.

    cmake --build build/test --target zorvane_python
    /usr/bin/python3 bench/compound_bench.py [--package build/test/python] [--repeats 5]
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


def row(name, ours, theirs, peer, target=None):
    ratio = theirs[0] / ours[0]
    goal = "" if target is None else f"≥ {target:g}{'' if ratio >= target else ' (missed)'}"
    print(f"| {name} | {peer} | {ours[0] * 1e3:.2f} / {ours[1] * 1e3:.2f} | "
          f"{theirs[0] * 1e3:.2f} / {theirs[1] * 1e3:.2f} | {ratio:.2f} | {goal} |")
    return target is None or ratio >= target


def same(a, b, name):
    if not np.array_equal(a, b):
        raise AssertionError(f"{name}: the results differ")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", default=str(ROOT / "build" / "test" / "python"))
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    sys.path.insert(0, args.package)
    import scipy.ndimage as scipy_ndimage

    import zorvane
    from zorvane import ndimage as zn

    rng = np.random.default_rng(0)
    volume = rng.integers(0, 256, (256, 256, 256)).astype(np.uint8)
    ball = zorvane.Neighborhood.ball(3, 2.0)
    ball_array = np.zeros((5, 5, 5), bool)
    ball_array[tuple(np.array(ball.offsets).T + 2)] = True
    met = True
    print("| case | peer | zorvane median / min (ms) | peer median / min (ms) | ratio | target |")
    print("|---|---|---|---|---|---|")

    def versus_scipy(name, ours, theirs, target=None):
        nonlocal met
        same(ours(), theirs(), name)
        met &= row(name, timed(ours, args.repeats), timed(theirs, args.repeats), "scipy", target)

    versus_scipy("ndimage.grey_opening 5^3 box, 256^3 uint8",
                 lambda: zn.grey_opening(volume, size=5),
                 lambda: scipy_ndimage.grey_opening(volume, size=5), target=10)
    versus_scipy("grey_opening 5^3 box (native, reflect), 256^3 uint8",
                 lambda: zorvane.grey_opening(volume, size=5, mode="reflect"),
                 lambda: scipy_ndimage.grey_opening(volume, size=5))
    versus_scipy("ndimage.grey_opening 5^3 ball, 256^3 uint8",
                 lambda: zn.grey_opening(volume, footprint=ball_array),
                 lambda: scipy_ndimage.grey_opening(volume, footprint=ball_array))
    versus_scipy("ndimage.white_tophat 5^3 box, 256^3 uint8",
                 lambda: zn.white_tophat(volume, size=5),
                 lambda: scipy_ndimage.white_tophat(volume, size=5))
    versus_scipy("ndimage.morphological_gradient 3^3 box, 256^3 uint8",
                 lambda: zn.morphological_gradient(volume, size=3),
                 lambda: scipy_ndimage.morphological_gradient(volume, size=3))
    versus_scipy("ndimage.morphological_laplace 3^3 box, 256^3 float32",
                 lambda: zn.morphological_laplace(volume.astype(np.float32), size=3),
                 lambda: scipy_ndimage.morphological_laplace(volume.astype(np.float32), size=3))
    structure = rng.integers(0, 4, (3, 3, 3)).astype(np.float64)
    small = volume[:96, :96, :96].copy()
    versus_scipy("ndimage.grey_opening 3^3 non-flat, 96^3 uint8",
                 lambda: zn.grey_opening(small, structure=structure),
                 lambda: scipy_ndimage.grey_opening(small, structure=structure))

    # Threads: the same call on 4 threads against scipy's one.
    four = lambda: zn.grey_opening(volume, size=5, threads=4)
    same(four(), scipy_ndimage.grey_opening(volume, size=5), "threads")
    row("ndimage.grey_opening 5^3 box, 256^3 uint8, 4 threads", timed(four, args.repeats),
        timed(lambda: scipy_ndimage.grey_opening(volume, size=5), args.repeats), "scipy (1 thread)")

    # 2-D against OpenCV.
    try:
        import cv2
    except ImportError:
        print("(OpenCV not installed: its rows are skipped)")
    else:
        cv2.setNumThreads(1)
        image = rng.integers(0, 256, (2048, 2048)).astype(np.uint8)
        kernel = np.ones((5, 5), np.uint8)
        operations = [("grey_opening", cv2.MORPH_OPEN), ("grey_closing", cv2.MORPH_CLOSE),
                      ("white_tophat", cv2.MORPH_TOPHAT), ("black_tophat", cv2.MORPH_BLACKHAT),
                      ("morphological_gradient", cv2.MORPH_GRADIENT)]
        for name, code in operations:
            ours = lambda name=name: getattr(zorvane, name)(image, size=5)
            theirs = lambda code=code: cv2.morphologyEx(image, code, kernel)
            same(ours(), theirs(), name)
            met &= row(f"{name} 5x5, 2048^2 uint8", timed(ours, args.repeats),
                       timed(theirs, args.repeats), "OpenCV")
        versus_scipy("ndimage.grey_opening 5x5, 2048^2 uint8",
                     lambda: zn.grey_opening(image, size=5),
                     lambda: scipy_ndimage.grey_opening(image, size=5))

    # watershed_ift: a structure along the first axis, where scipy's
    # flat-index neighbors are the true ones and the results must agree;
    # then the default structure, whose results differ at row ends (timed
    # only).
    relief = scipy_ndimage.gaussian_filter(rng.random((1024, 1024)), 4)
    relief = (255 * (relief - relief.min()) / np.ptp(relief)).astype(np.uint8)
    markers = np.zeros(relief.shape, np.int32)
    markers[tuple(rng.integers(0, 1024, (2, 200)))] = np.arange(1, 201)
    columns = np.zeros((3, 3), bool)
    columns[:, 1] = True
    versus_scipy("ndimage.watershed_ift, 1024^2 uint8, 200 markers, first-axis structure",
                 lambda: zn.watershed_ift(relief, markers, columns),
                 lambda: scipy_ndimage.watershed_ift(relief, markers, columns))
    row("ndimage.watershed_ift, 1024^2 uint8, 200 markers, default structure (not compared)",
        timed(lambda: zn.watershed_ift(relief, markers), args.repeats),
        timed(lambda: scipy_ndimage.watershed_ift(relief, markers), args.repeats), "scipy")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
