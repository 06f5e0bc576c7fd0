#!/usr/bin/python3
"""Reconstruction, h-maxima and remove_small_objects against scikit-image, in one run.

Images (seeded): a smoothed random field, 4096² and 256³, as float64 for
the reconstruction (seed = field - 0.05, skimage's h-dome example), as
uint8 levels for h_maxima (h = 8), and its blobs above the 70th
percentile (bool) for remove_small_objects (min_size = 64, connectivity
1). Every case first checks that the results are equal, then times each
side in turns on 1 thread: median and minimum per call, the ratio of the
medians and its target. Then zorvane.skimage's remove_small_objects on 1
and 4 threads against scikit-image's, bool and int32 labels, timed in
turns. Then the peak memory of one call, each in a fresh
process: the growth of the peak resident set over the inputs, against the
size of one input image. The machine is shared: look at both columns.

    /usr/bin/python3 bench/reconstruction_bench.py [--package build/test/python] [--repeats 5]
"""

import argparse
import json
import subprocess
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
from ndimage_bench import ROOT, Table, same, timed  # noqa: E402

SHAPES = {"4096²": (4096, 4096), "256³": (256, 256, 256)}


def field(shape):
    """A smooth random field in [0, 1] (float64), the same in every process."""
    from scipy import ndimage

    rng = np.random.default_rng(0)
    smooth = ndimage.gaussian_filter(rng.random(shape, dtype=np.float32), 4)
    smooth -= smooth.min()
    return (smooth / smooth.max()).astype(np.float64)


def inputs(case, label):
    image = field(SHAPES[label])
    if case == "reconstruction":
        return (image - 0.05, image)
    if case == "h_maxima":
        return (np.round(image * 255).astype(np.uint8), 8)
    return (image > np.percentile(image, 70), 64)


def calls(case, zorvane, morphology):
    """(ours, theirs): functions of the inputs."""
    if case == "reconstruction":
        return (lambda seed, mask: zorvane.reconstruction(seed, mask),
                lambda seed, mask: morphology.reconstruction(seed, mask))
    if case == "h_maxima":
        return (lambda image, h: zorvane.h_maxima(image, h),
                lambda image, h: morphology.h_maxima(image, h))
    return (lambda image, size: zorvane.remove_small_objects(image, size),
            lambda image, size: morphology.remove_small_objects(image, size))


CASES = [("reconstruction", "4096²"), ("reconstruction", "256³"), ("h_maxima", "4096²"),
         ("h_maxima", "256³"), ("remove_small_objects", "256³")]


def speed(zorvane, morphology, repeats):
    table = Table("zorvane vs scikit-image 0.19, 1 thread", "zorvane", "scikit-image")
    for case, label in CASES:
        arguments = inputs(case, label)
        ours, theirs = calls(case, zorvane, morphology)
        mine, peer = ours(*arguments), theirs(*arguments)
        same(np.asarray(mine, peer.dtype), peer, f"{case} {label}")
        table.row(f"{case} {label}", timed(lambda: ours(*arguments), repeats),
                  timed(lambda: theirs(*arguments), max(1, repeats // 2)), 5)
    return table.missed


def interleaved(calls, repeats):
    """(median, minimum) seconds per call of each of calls, timed in turns
    after one warm-up round, so that a noisy moment hits all alike."""
    import statistics
    import time

    for call in calls:
        call()
    times = [[] for _ in calls]
    for _ in range(repeats):
        for call, kept in zip(calls, times):
            start = time.perf_counter()
            call()
            kept.append(time.perf_counter() - start)
    return [(statistics.median(t), min(t)) for t in times]


def removals(morphology, repeats):
    """zorvane.skimage's remove_small_objects on 1 and 4 threads against
    scikit-image's, in turns, on the blobs (bool) and on their labels
    (int32, as scipy.ndimage.label gives them)."""
    from scipy import ndimage

    from zorvane.skimage import morphology as ours

    blobs, size = inputs("remove_small_objects", "256³")
    print("\n| remove_small_objects 256³, zorvane.skimage | T=1 (ms) | T=4 (ms) "
          "| scikit-image (ms) | skimage / T=1 | skimage / T=4 (≥ 5 on one of them) |")
    print("|---|---|---|---|---|---|")
    missed = []
    for name, image in (("bool", blobs), ("int32 labels", ndimage.label(blobs)[0])):
        expected = morphology.remove_small_objects(image, size)
        for threads in (1, 4):
            same(ours.remove_small_objects(image, size, threads=threads), expected, name)
        one, four, theirs = interleaved(
            [lambda: ours.remove_small_objects(image, size),
             lambda: ours.remove_small_objects(image, size, threads=4),
             lambda: morphology.remove_small_objects(image, size)], repeats)
        ratios = (theirs[0] / one[0], theirs[0] / four[0])
        if max(ratios) < 5:
            missed.append(f"remove_small_objects {name}")
        ms = lambda t: f"{t[0] * 1e3:.1f} / {t[1] * 1e3:.1f}"
        print(f"| {name} | {ms(one)} | {ms(four)} | {ms(theirs)} | {ratios[0]:.2f} "
              f"| {ratios[1]:.2f} |")
    return missed


def peak_growth(case, label, side):
    """Runs in a fresh process: the peak RSS growth of one call, in bytes."""
    import resource

    import zorvane
    from skimage import morphology

    arguments = inputs(case, label)
    call = calls(case, zorvane, morphology)[side == "theirs"]
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    call(*arguments)
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    return (after - before) * 1024


def memory(package):
    print("\n| peak memory of one call (growth over the inputs) | zorvane (MB) "
          "| scikit-image (MB) | one input image (MB) |")
    print("|---|---|---|---|")
    for case, label in CASES:
        image = inputs(case, label)[0]
        growth = {}
        for side in ("ours", "theirs"):
            code = (f"import sys; sys.path[:0] = [{str(package)!r}, {str(Path(__file__).parent)!r}]; "
                    "import reconstruction_bench as b, json; "
                    f"print(json.dumps(b.peak_growth({case!r}, {label!r}, {side!r})))")
            run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                                 check=True)
            growth[side] = json.loads(run.stdout.strip().splitlines()[-1])
        mb = 1 << 20
        print(f"| {case} {label} | {growth['ours'] / mb:.0f} | {growth['theirs'] / mb:.0f} "
              f"| {image.nbytes / mb:.0f} |")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", type=Path, default=ROOT / "build" / "test" / "python",
                        help="folder that holds the built package zorvane")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--no-memory", action="store_true", help="skip the memory table")
    arguments = parser.parse_args()
    sys.path.insert(0, str(arguments.package))
    from skimage import morphology

    import zorvane

    print(f"zorvane {zorvane.__version__} from {Path(zorvane.__file__).parent}")
    print("times per call: median / minimum")
    missed = speed(zorvane, morphology, arguments.repeats)
    missed += removals(morphology, arguments.repeats)
    if not arguments.no_memory:
        memory(arguments.package.resolve())
    print("\ntargets missed: " + (", ".join(missed) if missed else "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
