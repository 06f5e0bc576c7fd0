#!/usr/bin/python3
"""The linear filters under border modes against scipy.ndimage, and what a
mode costs against 'ignore', in one run.

Every case checks that both sides agree, then times each side in turns and
prints the median and the minimum per call, and the ratio of the medians.
The machine is shared: look at both columns.

    cmake --workflow --preset test        # builds build/test/python
    /usr/bin/python3 bench/border_filters_bench.py [--package build/test/python] [--repeats 5]
"""

import argparse
import statistics
import sys
import timeit
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent


def timed(call, repeats):
    """(median, minimum) seconds per call over repeats calls, after one more."""
    call()
    times = timeit.repeat(call, repeat=repeats, number=1)
    return statistics.median(times), min(times)


def row(name, ours, theirs, labels=("zorvane", "scipy")):
    print(
        f"| {name} | {ours[0] * 1e3:.1f} / {ours[1] * 1e3:.1f} | "
        f"{theirs[0] * 1e3:.1f} / {theirs[1] * 1e3:.1f} | {theirs[0] / ours[0]:.2f}x |"
    )


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", type=Path, default=ROOT / "build" / "test" / "python")
    parser.add_argument("--repeats", type=int, default=5)
    arguments = parser.parse_args()
    sys.path.insert(0, str(arguments.package))
    import scipy.ndimage as ndi
    import zorvane

    repeats = arguments.repeats
    rng = np.random.default_rng(0)
    volume = rng.random((256, 256, 256), dtype=np.float32)
    image = rng.random((2048, 2048), dtype=np.float32)
    sigma = (1.0, 2.0, 3.0)
    print(f"zorvane from {Path(zorvane.__file__).parent}; times per call: median / minimum (ms)\n")
    print("| case | zorvane | scipy.ndimage | scipy / zorvane |")
    print("|---|---|---|---|")
    for threads in (1, 4):
        ours = lambda: zorvane.gaussian_filter(volume, sigma, mode="reflect", threads=threads)
        theirs = lambda: ndi.gaussian_filter(volume, sigma, mode="reflect")
        np.testing.assert_allclose(ours(), theirs(), rtol=1e-4, atol=1e-5)
        row(f"gaussian_filter 256^3 float32, sigma {sigma}, reflect, T={threads}",
            timed(ours, repeats), timed(theirs, max(repeats // 2, 1)))
    ours = lambda: zorvane.gaussian_filter(volume, sigma, (0, 1, 0), mode="nearest")
    theirs = lambda: ndi.gaussian_filter(volume, sigma, (0, 1, 0), mode="nearest")
    np.testing.assert_allclose(ours(), theirs(), rtol=1e-4, atol=1e-5)
    row("gaussian_filter 256^3 float32, order (0, 1, 0), nearest, T=1",
        timed(ours, repeats), timed(theirs, max(repeats // 2, 1)))
    weights = rng.standard_normal(7)
    for axis in (0, 1):
        ours = lambda: zorvane.correlate1d(image, weights, axis, mode="mirror")
        theirs = lambda: ndi.correlate1d(image, weights, axis, mode="mirror")
        np.testing.assert_allclose(ours(), theirs(), rtol=1e-4, atol=1e-5)
        row(f"correlate1d 2048^2 float32, 7 taps, axis {axis}, mirror",
            timed(ours, repeats), timed(theirs, repeats))
    for size in (5, 15):
        ours = lambda: zorvane.mean_filter(image, size, mode="reflect")
        theirs = lambda: ndi.uniform_filter(image, size, mode="reflect")
        np.testing.assert_allclose(ours(), theirs(), rtol=1e-4, atol=1e-5)
        row(f"uniform box {size}x{size} 2048^2 float32, reflect",
            timed(ours, repeats), timed(theirs, repeats))
    kernel = rng.standard_normal((5, 5)).astype(np.float32)
    ours = lambda: zorvane.correlate(image, kernel, mode="wrap")
    theirs = lambda: ndi.correlate(image, kernel, mode="wrap")
    np.testing.assert_allclose(ours(), theirs(), rtol=1e-3, atol=1e-4)
    row("correlate 5x5 random weights 2048^2 float32, wrap", timed(ours, repeats), timed(theirs, repeats))

    print("\nThe cost of a mode: 'ignore' (exact border) against it, zorvane only\n")
    print("| case | reflect | ignore | ignore / reflect |")
    print("|---|---|---|---|")
    cases = {
        "gaussian_filter 256^3 float32, sigma (1, 2, 3)":
            lambda mode: zorvane.gaussian_filter(volume, sigma, mode=mode),
        "correlate1d 2048^2 float32, 7 taps, axis 0":
            lambda mode: zorvane.correlate1d(image, weights, 0, mode=mode),
        "uniform box 5x5 2048^2 float32": lambda mode: zorvane.mean_filter(image, 5, mode=mode),
        "correlate 5x5 random weights 2048^2 float32":
            lambda mode: zorvane.correlate(image, kernel, mode=mode),
    }
    for name, call in cases.items():
        row(name, timed(lambda: call("reflect"), repeats), timed(lambda: call("ignore"), repeats))
    return 0


if __name__ == "__main__":
    sys.exit(main())
