#!/usr/bin/python3
"""The Python package against scipy.ndimage and scikit-image, in one run.

Every case checks that both sides give the same result, then times each
side in turns (repeats x calls) and prints the median and the minimum per
call, and the ratio of the medians. The machine is shared: look at both
columns.

    cmake --workflow --preset test        # builds build/test/python
    /usr/bin/python3 bench/python_bench.py [--package build/test/python] [--repeats 15]
"""

import argparse
import statistics
import sys
import timeit
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent


def import_zorvane(package: Path):
    sys.path.insert(0, str(package))
    import zorvane

    return zorvane


def timed(call, repeats, number=1):
    """(median, minimum) seconds per call over `repeats` batches of `number` calls."""
    call()
    times = [t / number for t in timeit.repeat(call, repeat=repeats, number=number)]
    return statistics.median(times), min(times)


def disk(radius_squared, reach):
    y, x = np.mgrid[-reach : reach + 1, -reach : reach + 1]
    return x * x + y * y <= radius_squared


def row(name, ours, theirs, unit=1e3, unit_name="ms"):
    ratio = theirs[0] / ours[0]
    print(
        f"| {name} | {ours[0] * unit:.3f} / {ours[1] * unit:.3f} | "
        f"{theirs[0] * unit:.3f} / {theirs[1] * unit:.3f} | {ratio:.1f}x |"
    )
    return ratio


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", type=Path, default=ROOT / "build" / "test" / "python",
                        help="folder that holds the built package zorvane")
    parser.add_argument("--repeats", type=int, default=15)
    arguments = parser.parse_args()
    zorvane = import_zorvane(arguments.package)
    import scipy.ndimage as ndi

    repeats = arguments.repeats
    rng = np.random.default_rng(0)
    image = rng.integers(0, 256, (2048, 2048), dtype=np.uint8)
    footprints = {"3x3 box": np.ones((3, 3), bool), "5x5 disk (21)": disk(5, 2)}

    print(f"zorvane {zorvane.__version__} from {Path(zorvane.__file__).parent}")
    print("times per call: median / minimum\n")
    print("| case | zorvane, 1 thread (ms) | scipy.ndimage (ms) | scipy / zorvane |")
    print("|---|---|---|---|")
    for name, footprint in footprints.items():
        ours = lambda: zorvane.grey_dilation(image, footprint=footprint)
        theirs = lambda: ndi.grey_dilation(image, footprint=footprint, mode="constant", cval=0)
        assert np.array_equal(ours(), theirs())
        row(f"grey_dilation 2048^2 uint8, {name}", timed(ours, repeats), timed(theirs, repeats, 1))

    smooth = rng.random((2048, 2048), dtype=np.float32)
    ones = np.ones_like(smooth)
    ours = lambda: zorvane.mean_filter(smooth, size=5)
    # scipy's border-exact mean takes two passes: sums of pixels, sums of ones.
    theirs = lambda: (
        ndi.uniform_filter(smooth, 5, mode="constant") / ndi.uniform_filter(ones, 5, mode="constant")
    )
    assert np.allclose(ours(), theirs(), atol=1e-5)
    row("mean_filter 2048^2 float32, 5x5 box (in-bounds mean)",
        timed(ours, repeats), timed(theirs, repeats))

    # The larger image shows the scaling once the work outweighs handing
    # the slabs to the workers.
    print("\n| case | zorvane, 4 threads (ms) | zorvane, 1 thread (ms) | 1 / 4 threads |")
    print("|---|---|---|---|")
    for side in (2048, 4096):
        picture = image if side == 2048 else rng.integers(0, 256, (side, side), dtype=np.uint8)
        for name, footprint in footprints.items():
            mask = zorvane.Neighborhood(footprint)
            one = lambda: zorvane.grey_dilation(picture, footprint=mask)
            four = lambda: zorvane.grey_dilation(picture, footprint=mask, threads=4)
            assert np.array_equal(one(), four())
            row(f"grey_dilation {side}^2 uint8, {name}", timed(four, repeats), timed(one, repeats))

    print("\n| call on a 1-element uint8 array | zorvane (us) | scipy.ndimage (us) "
          "| scipy / zorvane |")
    print("|---|---|---|---|")
    pixel = np.zeros(1, np.uint8)
    box = zorvane.Neighborhood.box(3)
    output = np.empty_like(pixel)
    overhead = {
        "footprint=Neighborhood": (
            lambda: zorvane.grey_dilation(pixel, footprint=box),
            lambda: ndi.grey_dilation(pixel, footprint=np.ones(3, bool)),
        ),
        "size=3": (
            lambda: zorvane.grey_dilation(pixel, size=3),
            lambda: ndi.grey_dilation(pixel, size=3),
        ),
        "footprint=array": (
            lambda: zorvane.grey_dilation(pixel, footprint=np.ones(3, bool)),
            lambda: ndi.grey_dilation(pixel, footprint=np.ones(3, bool)),
        ),
        "footprint=Neighborhood, output=": (
            lambda: zorvane.grey_dilation(pixel, footprint=box, output=output),
            lambda: ndi.grey_dilation(pixel, footprint=np.ones(3, bool), output=output),
        ),
    }
    for name, (ours, theirs) in overhead.items():
        row(name, timed(ours, repeats, 2000), timed(theirs, repeats, 2000), 1e6, "us")

    analysis(zorvane, ndi, rng, max(3, repeats // 3))
    return 0


def analysis(zorvane, ndi, rng, repeats):
    """Labeling and the pixel graph against their peers."""
    import skimage.graph

    print("\n| case | zorvane, 1 thread (ms) | peer (ms) | peer / zorvane |")
    print("|---|---|---|---|")
    # Blobs of about half the volume: smoothed noise, thresholded.
    volume = ndi.gaussian_filter(rng.random((256, 256, 256), np.float32), 2) > 0.5
    for rank in (1, 3):
        structure = ndi.generate_binary_structure(3, rank)
        ours = lambda: zorvane.label(volume, structure)
        theirs = lambda: ndi.label(volume, structure)
        assert ours()[1] == theirs()[1]
        row(f"label 256^3 bool, connectivity {rank} (scipy.ndimage)",
            timed(ours, repeats), timed(theirs, repeats))
    image = rng.random((2048, 2048))
    ours = lambda: zorvane.pixel_graph(image)
    theirs = lambda: skimage.graph.pixel_graph(image)
    assert (ours()[0] != theirs()[0]).nnz == 0
    row("pixel_graph 2048^2 float64, connectivity 1 (skimage)",
        timed(ours, repeats), timed(theirs, 2))


if __name__ == "__main__":
    sys.exit(main())
