#!/usr/bin/python3
"""zorvane.ndimage on 1, 2, 4 and 8 threads: how far the short filters
speed up, and where the time of a call goes.

For every case and thread count it prints the median and the minimum of
the whole Python call, the share of it spent in the compiled core (timed
around each native call, the same calls), and the speed-up over one
thread. The bound is a streaming copy of the same bytes (input read,
output written) on the same number of threads, through numpy's copy with
the GIL released, into an output allocated anew each time as the filters'
is: a filter cannot be faster than moving its data once. A new output
costs the system's zeroing of its pages, which hardly speeds up with
threads; --given-output passes every call (and the copy) an output
written before, which leaves the filters' own work.

    cmake --build build/test            # builds build/test/python
    /usr/bin/python3 bench/threads_bench.py [--package build/test/python] [--repeats 9]

The machine is shared: look at both columns, and repeat a run that looks odd.
"""

import argparse
import statistics
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
THREADS = (1, 2, 4, 8)


class NativeClock:
    """Wraps every function of the extension module so that the seconds
    spent in them add up in `spent` (reset per call being timed)."""

    def __init__(self, module):
        self.spent = 0.0
        for name in dir(module):
            function = getattr(module, name)
            if callable(function) and not name.startswith("_") and not isinstance(function, type):
                setattr(module, name, self._timed(function))

    def _timed(self, function):
        def call(*args, **kwargs):
            start = time.perf_counter()
            try:
                return function(*args, **kwargs)
            finally:
                self.spent += time.perf_counter() - start

        call.__doc__ = function.__doc__
        return call


def timed_in_turns(calls, clock, repeats):
    """Per call: (median, minimum) of its seconds and the median of its
    seconds in natives, over `repeats` rounds that make each call once in
    turn (after one round not timed), so that a shared machine's load weighs
    on every call alike."""
    totals = [[] for _ in calls]
    natives = [[] for _ in calls]
    for round in range(-1, repeats):
        for index, call in enumerate(calls):
            clock.spent = 0.0
            start = time.perf_counter()
            call()
            spent = time.perf_counter() - start
            if round >= 0:
                totals[index].append(spent)
                natives[index].append(clock.spent)
    return [
        (statistics.median(total), min(total), statistics.median(native))
        for total, native in zip(totals, natives)
    ]


def copy_bound(image, threads, pool, output=None):
    """A copy of image into output or else a new array, split into `threads`
    slabs along its first axis (numpy's C order: contiguous slabs)."""

    def copy():
        out = np.empty_like(image) if output is None else output
        bounds = np.linspace(0, image.shape[0], threads + 1).astype(int)
        if threads == 1:
            np.copyto(out, image)
            return out
        jobs = [
            pool.submit(np.copyto, out[a:b], image[a:b]) for a, b in zip(bounds[:-1], bounds[1:])
        ]
        for job in jobs:
            job.result()
        return out

    return copy


def cases(rng):
    flat32 = rng.random((4096, 4096), dtype=np.float32)
    flat8 = rng.integers(0, 256, (4096, 4096), dtype=np.uint8)
    volume = rng.random((256, 256, 256), dtype=np.float32)
    images = [("4096² float32", flat32), ("4096² uint8", flat8), ("256³ float32", volume)]
    filters = [
        ("uniform_filter 5", lambda m, a, t, o: m.uniform_filter(a, 5, output=o, threads=t)),
        ("sobel axis 0", lambda m, a, t, o: m.sobel(a, 0, output=o, threads=t)),
        ("gaussian_filter σ 2", lambda m, a, t, o: m.gaussian_filter(a, 2, output=o, threads=t)),
        ("minimum_filter 5", lambda m, a, t, o: m.minimum_filter(a, 5, output=o, threads=t)),
        ("median_filter 3", lambda m, a, t, o: m.median_filter(a, 3, output=o, threads=t)),
    ]
    for image_name, image in images:
        for filter_name, call in filters:
            yield f"{filter_name}, {image_name}", image, call


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", default=str(ROOT / "build" / "test" / "python"))
    parser.add_argument("--repeats", type=int, default=9)
    parser.add_argument("--only", default="", help="run only the cases whose name holds this")
    parser.add_argument(
        "--given-output",
        action="store_true",
        help="pass every call an output made and written once before (the copy bound too)",
    )
    args = parser.parse_args()
    sys.path.insert(0, args.package)
    import zorvane._zorvane as native
    import zorvane.ndimage as zi

    clock = NativeClock(native)
    rng = np.random.default_rng(7)
    pool = ThreadPoolExecutor(max(THREADS))
    print("| case | T | call ms (median / min) | in natives ms | speed-up | copy ms (median / min) | copy speed-up |")
    print("|---|---|---|---|---|---|---|")
    for name, image, call in cases(rng):
        if args.only not in name:
            continue
        output = np.zeros_like(image) if args.given_output else None
        expected = call(zi, image, 1, None)
        runs = []
        for threads in THREADS:
            result = call(zi, image, threads, None)
            if not np.array_equal(result, expected, equal_nan=True):
                raise AssertionError(f"{name}: {threads} threads give another result")
            runs += [
                lambda threads=threads: call(zi, image, threads, output),
                copy_bound(image, threads, pool, output),
            ]
        timings = timed_in_turns(runs, clock, args.repeats)
        for index, threads in enumerate(THREADS):
            median, least, in_native = timings[2 * index]
            copy_median, copy_least, _ = timings[2 * index + 1]
            print(
                f"| {name} | {threads} | {median * 1e3:.2f} / {least * 1e3:.2f} | {in_native * 1e3:.2f} | "
                f"{timings[0][0] / median:.2f} | {copy_median * 1e3:.2f} / {copy_least * 1e3:.2f} | "
                f"{timings[1][0] / copy_median:.2f} |",
                flush=True,
            )
    pool.shutdown()


if __name__ == "__main__":
    main()
