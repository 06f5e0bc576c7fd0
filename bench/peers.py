#!/usr/bin/python3
"""Times the operations layer's Python peers on the data zorvane_peer_data wrote, and prints them
beside the C++ results (zorvane, ITK) in one table.

Usage: peers.py --data DIR [--results FILE.json ...] [--repetitions N] [--min-time SECONDS]

DIR holds manifest.tsv and, per case, the input, the mask and the exact output as raw
column-major arrays (see peer_cases.hpp). Every peer's output is compared with the exact one
before it is timed; the C++ programs check theirs against the same definition, so all of them
are timed on the same data and judged by the same outputs. A peer whose output differs is still
timed, and the table says where it differs. A labeling is judged as a partition: "exact" when it
also numbers the components in the order of their first element (column-major), "same components"
when it numbers them otherwise.

All peers run on one thread (OpenCV is told so), as the C++ programs do except for the rows named
"zorvane N threads".
"""

import argparse
import json
import math
import statistics
import sys
import time
from pathlib import Path

import numpy as np
from scipy import ndimage

try:
    import cv2
except ImportError:  # the OpenCV rows are left out
    cv2 = None

try:
    from skimage import morphology
except ImportError:  # the scikit-image rows are left out
    morphology = None

MEAN_TOLERANCE = 1e-3  # as kMeanTolerance in peer_cases.hpp


class Case:
    """One line of manifest.tsv with its arrays. A column-major file read in C order has its
    dimensions reversed; the mask is reversed alike, so every peer sees the same neighborhoods."""

    def __init__(self, directory, line):
        (self.operation, self.name, dtype, sizes, mask_sizes, input_file, mask_file,
         exact_file, exact_dtype) = line.rstrip("\n").split("\t")
        self.dtype = np.dtype(dtype)
        shape = tuple(int(s) for s in reversed(sizes.split(",")))
        mask_shape = tuple(int(s) for s in reversed(mask_sizes.split(",")))
        self.input = np.fromfile(directory / input_file, self.dtype).reshape(shape)
        self.exact = np.fromfile(directory / exact_file, exact_dtype).reshape(shape)
        self.footprint = np.fromfile(directory / mask_file, np.uint8).reshape(mask_shape) != 0

    @property
    def is_box(self):
        return bool(self.footprint.all())

    @property
    def is_face_connectivity(self):
        """Whether the (3^n) footprint is the center and its face neighbors."""
        return int(self.footprint.sum()) == 2 * self.footprint.ndim + 1

    def interior(self):
        """True where the whole (centred, odd-sized) mask lies inside the image."""
        inside = np.zeros(self.input.shape, dtype=bool)
        reach = tuple(s // 2 for s in self.footprint.shape)
        inside[tuple(slice(r, n - r) for r, n in zip(reach, self.input.shape))] = True
        return inside


def lowest(dtype):
    return np.iinfo(dtype).min if np.issubdtype(dtype, np.integer) else -np.inf


# Peers per operation: (name, handles(case), compute(case) -> output).
def scipy_dilation(case):
    return ndimage.grey_dilation(case.input, footprint=case.footprint, mode="constant",
                                 cval=lowest(case.dtype))


def cv2_dilation(case):
    # BORDER_CONSTANT with OpenCV's default border value, which dilate() takes as the lowest
    # value of the type: only in-bounds neighbors count. (An explicit borderValue=255 would not.)
    return cv2.dilate(case.input, case.footprint.astype(np.uint8), borderType=cv2.BORDER_CONSTANT)


def uniform_mean(case):
    # Sum of the in-bounds values over their count, as the ratio of two zero-padded means.
    size = case.footprint.shape
    ones = np.ones_like(case.input)
    sums = ndimage.uniform_filter(case.input, size=size, mode="constant", cval=0.0)
    counts = ndimage.uniform_filter(ones, size=size, mode="constant", cval=0.0)
    return sums / counts


def correlate_mean(case):
    weights = case.footprint.astype(case.dtype)
    ones = np.ones_like(case.input)
    sums = ndimage.correlate(case.input, weights, mode="constant", cval=0.0)
    counts = ndimage.correlate(ones, weights, mode="constant", cval=0.0)
    return sums / counts


def scipy_label(case):
    return ndimage.label(case.input, structure=case.footprint)[0]


def cv2_label(case):
    # 2-D only; 4 is the face connectivity, 8 the full one.
    connectivity = 4 if case.is_face_connectivity else 8
    return cv2.connectedComponents(case.input, connectivity=connectivity, ltype=cv2.CV_32S)[1]


def skimage_regional_maxima(case):
    # Plateaus that no in-bounds neighbor exceeds, those touching the border included.
    return morphology.local_maxima(case.input, footprint=case.footprint, allow_borders=True)


PEERS = {
    "greyDilation": [
        ("scipy grey_dilation", lambda case: True, scipy_dilation),
        ("cv2 dilate", lambda case: cv2 is not None and case.input.ndim == 2, cv2_dilation),
    ],
    "meanFilter": [
        ("scipy uniform_filter", lambda case: case.is_box, uniform_mean),
        ("scipy correlate", lambda case: True, correlate_mean),
    ],
    "labelComponents": [
        ("scipy label", lambda case: True, scipy_label),
        ("cv2 connectedComponents", lambda case: cv2 is not None and case.input.ndim == 2,
         cv2_label),
    ],
    "regionalMaxima": [
        ("skimage local_maxima", lambda case: morphology is not None, skimage_regional_maxima),
    ],
}


def renumbered_by_first_element(labels):
    """The labels numbered 1, 2, ... in the order of each one's first element, 0 kept. C order of
    the reversed shape is the column-major order of the exact labeling."""
    flat = labels.ravel()
    values, first = np.unique(flat, return_index=True)
    renumbering = np.zeros(int(values.max(initial=0)) + 1, dtype=np.uint32)
    nonzero = values != 0
    order = np.argsort(first[nonzero], kind="stable")
    renumbering[values[nonzero][order]] = np.arange(1, order.size + 1, dtype=np.uint32)
    return renumbering[flat].reshape(labels.shape)


def label_verdict(case, output):
    if np.array_equal(output, case.exact):
        return "exact"
    differing = int((renumbered_by_first_element(output) != case.exact).sum())
    if differing == 0:
        return "same components, numbered in another order"
    return f"other components: differs at {differing} elements once numbered by first element"


def verdict(case, output):
    """'exact', or where the output differs from the definition."""
    if case.operation == "labelComponents":
        return label_verdict(case, output)
    if case.operation == "meanFilter":
        difference = np.abs(output.astype(np.float64) - case.exact)
        inside = case.interior()
        border_max = float(difference[~inside].max(initial=0.0))
        inside_max = float(difference[inside].max(initial=0.0))
        word = "exact" if max(border_max, inside_max) <= MEAN_TOLERANCE else "differs"
        return f"{word} (largest difference {border_max:.2g} at the border, {inside_max:.2g} inside)"
    wrong = output.astype(case.exact.dtype) != case.exact
    if not wrong.any():
        return "exact"
    inside = case.interior()
    return (f"differs at {int((wrong & ~inside).sum())} border and {int((wrong & inside).sum())} "
            "interior elements")


def seconds_per_call(compute, repetitions, min_time):
    """Median and minimum over the repetitions of the time of one call; each repetition makes
    enough calls to last min_time."""
    start = time.perf_counter()
    compute()
    single = time.perf_counter() - start
    calls = max(1, math.ceil(min_time / max(single, 1e-9)))
    samples = []
    for _ in range(repetitions):
        start = time.perf_counter()
        for _ in range(calls):
            compute()
        samples.append((time.perf_counter() - start) / calls)
    return statistics.median(samples), min(samples)


def time_peers(cases, repetitions, min_time):
    """{(operation, case, peer): (median s, min s, verdict)}"""
    results = {}
    for case in cases:
        for peer, handles, compute in PEERS.get(case.operation, []):
            if not handles(case):
                continue
            check = verdict(case, compute(case))
            median, minimum = seconds_per_call(lambda: compute(case), repetitions, min_time)
            results[(case.operation, case.name, peer)] = (median, minimum, check)
            print(f"{case.operation}/{case.name}/{peer}: {median * 1e3:.3f} ms, {check}",
                  file=sys.stderr, flush=True)
    return results


def read_benchmark_json(path):
    """Results of a C++ program: benchmark names are <implementation>/<operation>/<case> plus
    Google Benchmark's own suffixes (min_time:..., real_time)."""
    units = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    figures = {}
    for run in json.loads(Path(path).read_text())["benchmarks"]:
        if run.get("error_occurred"):
            continue
        parts = [p for p in run["run_name"].split("/") if ":" not in p and p != "real_time"]
        key = tuple(parts[1:3]) + (parts[0],)
        seconds = run["real_time"] * units[run["time_unit"]]
        entry = figures.setdefault(key, {"samples": [], "label": run.get("label", "")})
        if run["run_type"] == "aggregate":
            entry[run["aggregate_name"]] = seconds
        else:
            entry["samples"].append(seconds)
        entry["label"] = run.get("label") or entry["label"]
    results = {}
    for key, entry in figures.items():
        samples = entry["samples"]
        median = entry.get("median", statistics.median(samples) if samples else math.nan)
        minimum = entry.get("min", min(samples) if samples else math.nan)
        results[key] = (median, minimum, entry["label"])
    return results


def print_table(cases, results):
    print("\nOperations layer and peers, one thread unless the name says otherwise: ms per image")
    print("(median and minimum over the repetitions); ratio = implementation / zorvane on one")
    print("thread, of the medians (above 1: zorvane is faster)\n")
    header = f"{'operation':<15} {'case':<24} {'implementation':<24} {'ms':>9} {'min ms':>9} "
    print(header + f"{'ratio':>7}  output")
    for case in cases:
        rows = sorted((peer, figures) for (operation, name, peer), figures in results.items()
                      if operation == case.operation and name == case.name)
        zorvane = results.get((case.operation, case.name, "zorvane"))
        rows.sort(key=lambda row: (not row[0].startswith("zorvane"), row[0]))
        if zorvane is None:
            print(f"{case.operation:<15} {case.name:<24} {'zorvane':<24} {'-':>9} {'-':>9} "
                  f"{'':7}  not measured")
        for peer, (median, minimum, check) in rows:
            ratio = f"{median / zorvane[0]:7.2f}" if zorvane and peer != "zorvane" else " " * 7
            print(f"{case.operation:<15} {case.name:<24} {peer:<24} {median * 1e3:9.3f} "
                  f"{minimum * 1e3:9.3f} {ratio}  {check}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", required=True, type=Path, help="zorvane_peer_data's directory")
    parser.add_argument("--results", action="append", default=[],
                        help="Google Benchmark JSON output of a C++ peer program")
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--min-time", type=float, default=0.3,
                        help="seconds that each repetition lasts at least")
    args = parser.parse_args()

    if cv2 is not None:
        cv2.setNumThreads(1)
    lines = (args.data / "manifest.tsv").read_text().splitlines()
    cases = [Case(args.data, line) for line in lines if line]
    results = time_peers(cases, args.repetitions, args.min_time)
    for path in args.results:
        results.update(read_benchmark_json(path))
    print_table(cases, results)


if __name__ == "__main__":
    main()
