#!/usr/bin/python3
"""Regional maxima against skimage.morphology.local_maxima, in one run.

Cases where plateaus are common: an all-zero 256³ volume, smoothed noise
quantized to 8 levels (256³ uint8), and the distance map of coins-like
blobs tiled to 2424×3072 (float64), all under skimage's default, the full
3^ndim box. Every case first checks that zorvane.skimage.morphology's
local_maxima equals scikit-image's and that zorvane.regional_maxima gives
the same on 1 and 4 threads; then the three calls are timed in turns,
round after round, so that a noisy moment of the shared machine hits all
of them alike. Times are median / minimum per call; the ratios are of the
medians, with the targets they are held to.

    /usr/bin/python3 bench/extrema_bench.py [--package build/test/python] [--repeats 9]
"""

import argparse
import statistics
import sys
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent


def quantized_noise(shape, rng, levels=8, sigma=2.0):
    """Smoothed noise cut into `levels` equally populated levels (uint8)."""
    from scipy import ndimage

    field = ndimage.gaussian_filter(rng.random(shape, dtype=np.float32), sigma)
    edges = np.quantile(field, np.linspace(0, 1, levels + 1)[1:-1])
    return np.digitize(field, edges).astype(np.uint8)


def tiled_coins_distance(tiles=(8, 8)):
    """The Euclidean distance map of the coins image's bright blobs, tiled."""
    from scipy import ndimage
    from skimage import data, filters

    coins = data.coins()
    blobs = coins > filters.threshold_otsu(coins)
    return ndimage.distance_transform_edt(np.tile(blobs, tiles))


def interleaved(calls, repeats):
    """(median, minimum) seconds per call of each of calls, timed in turns
    after one warm-up round."""
    for call in calls:
        call()
    times = [[] for _ in calls]
    for _ in range(repeats):
        for call, kept in zip(calls, times):
            start = time.perf_counter()
            call()
            kept.append(time.perf_counter() - start)
    return [(statistics.median(t), min(t)) for t in times]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", type=Path, default=ROOT / "build" / "test" / "python",
                        help="folder that holds the built package zorvane")
    parser.add_argument("--repeats", type=int, default=9)
    arguments = parser.parse_args()
    sys.path.insert(0, str(arguments.package))
    from skimage import morphology as skm

    import zorvane
    from zorvane.skimage import morphology as zsm

    rng = np.random.default_rng(0)
    cases = [
        ("all zero, 256³ uint8", np.zeros((256, 256, 256), np.uint8)),
        ("8-level smoothed noise, 256³ uint8", quantized_noise((256, 256, 256), rng)),
        ("tiled coins distance, 2424×3072 float64", tiled_coins_distance()),
    ]
    print(f"zorvane {zorvane.__version__} from {Path(zorvane.__file__).parent}")
    print("times per call: median / minimum (ms); ratios of the medians")
    print("\n| case | zorvane T=1 | zorvane T=4 | skimage | skimage / T=1 (≥ 1) "
          "| skimage / T=4 (≥ 2.5) | T=1 / T=4 (≥ 2.4) |")
    print("|---|---|---|---|---|---|---|")
    missed = []
    for name, image in cases:
        ours = lambda t: zorvane.regional_maxima(image, threads=t)
        theirs = lambda: skm.local_maxima(image, allow_borders=True)
        if not np.array_equal(zsm.local_maxima(image), theirs()):
            raise AssertionError(f"{name}: local_maxima differs from scikit-image's")
        if not np.array_equal(ours(1), ours(4)):
            raise AssertionError(f"{name}: regional_maxima differs between 1 and 4 threads")
        one, four, sk = interleaved([lambda: ours(1), lambda: ours(4), theirs],
                                    arguments.repeats)
        ratios = [(sk[0] / one[0], 1.0), (sk[0] / four[0], 2.5), (one[0] / four[0], 2.4)]
        cells = [f"{r:.2f}{'' if r >= goal else ' (missed)'}" for r, goal in ratios]
        missed += [f"{name} ({i})" for i, (r, goal) in enumerate(ratios) if r < goal]
        ms = lambda t: f"{t[0] * 1e3:.1f} / {t[1] * 1e3:.1f}"
        print(f"| {name} | {ms(one)} | {ms(four)} | {ms(sk)} | " + " | ".join(cells) + " |")
    print("\ntargets missed: " + (", ".join(missed) if missed else "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
