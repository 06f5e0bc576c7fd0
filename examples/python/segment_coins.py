"""Coins segmented and measured with zorvane alone: the background
flattened, a threshold, the distance transform, h-maxima seeds, the
watershed, small objects removed, the border cleared and a region table.

    .venv/bin/python examples/python/segment_coins.py                # scikit-image's coins()
    .venv/bin/python examples/python/segment_coins.py --synthetic    # discs of known places

.venv is the virtual environment the README's install makes; on the test
build, PYTHONPATH=build/test/python /usr/bin/python3 runs it instead.

The coins image comes from scikit-image's data (skimage.data.coins()); every
step after loading it is zorvane's (the region table is
zorvane.skimage.measure.regionprops_table, computed by zorvane). The
synthetic image needs numpy only: touching discs of several brightnesses on
an uneven background with noise, some cut by the border, plus specks too
small to be coins. It prints how many of the discs inside the image were
found, each as one region.
"""

import argparse
import time

import numpy as np

import zorvane
from zorvane.skimage import measure

# Smaller regions are specks or fragments, not coins (the smallest coin of
# coins() covers about 1,100 elements, a synthetic disc at least 700).
MIN_COIN_ELEMENTS = 400


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--synthetic", action="store_true",
                        help="segment a synthetic image of discs instead of coins()")
    parser.add_argument("--threads", type=int, default=4, help="threads per call (default 4)")
    return parser.parse_args()


def synthetic_coins(seed=0):
    """A uint8 image of discs and the centers of the whole discs in it.

    Discs of radius 15 to 24 on a 300 x 400 grid of cells, each jittered
    so that some touch their neighbors; the top row is cut by the border.
    """
    rng = np.random.default_rng(seed)
    shape = (300, 400)
    rows, cols = np.indices(shape)
    background = 40 + 50 * cols / shape[1]  # brighter to the right, as coins() to the top
    image = background.copy()
    whole = []
    for y in range(0, shape[0], 60):
        for x in range(30, shape[1], 56):
            radius = rng.uniform(15, 24)
            cy, cx = y + rng.uniform(-4, 4), x + rng.uniform(-6, 6)
            disc = (rows - cy) ** 2 + (cols - cx) ** 2 <= radius**2
            image[disc] = background[disc] + rng.uniform(60, 140)
            if radius <= cy < shape[0] - radius and radius <= cx < shape[1] - radius:
                whole.append((cy, cx))
    for _ in range(30):  # specks
        y, x = rng.integers(0, shape[0]), rng.integers(0, shape[1])
        image[max(y - 1, 0):y + 2, max(x - 1, 0):x + 2] += 120
    image += rng.normal(0, 8, shape)
    return np.clip(image, 0, 255).astype(np.uint8), np.array(whole)


def otsu_threshold(image):
    """The level that best separates the histogram of a uint8 image into two
    classes (Otsu's between-class variance)."""
    counts = np.bincount(image.ravel(), minlength=256).astype(np.float64)
    weights = np.cumsum(counts) / counts.sum()
    means = np.cumsum(counts * np.arange(256)) / counts.sum()
    between = (means[-1] * weights - means) ** 2 / np.maximum(weights * (1 - weights), 1e-12)
    return int(np.argmax(between))


def segment(image, threads):
    """The labels of the coins that lie whole inside the image, and the
    time of each step."""
    times = {}
    clock = time.perf_counter()

    def step(name):
        nonlocal clock
        now = time.perf_counter()
        times[name] = now - clock
        clock = now

    # A white top-hat with a disk wider than any coin removes the uneven
    # background, so that one threshold fits the whole image.
    disk = zorvane.Neighborhood.ball(2, 40)
    flat = zorvane.white_tophat(image, footprint=disk, mode="reflect", threads=threads)
    smooth = zorvane.gaussian_filter(flat, 1.5, threads=threads)
    foreground = zorvane.binary_fill_holes(smooth > otsu_threshold(smooth), threads=threads)
    step("foreground")

    # Each coin is a dome of the distance map; h-maxima gives one seed per
    # dome (a plateau is one seed), however flat its top.
    distance = zorvane.distance_transform(foreground, threads=threads)
    seeds, count = zorvane.label(zorvane.h_maxima(distance, 2.0))
    step("seeds")

    labels = zorvane.watershed(-distance, seeds, mask=foreground)
    step("watershed")

    labels[~zorvane.remove_small_objects(labels, MIN_COIN_ELEMENTS, threads=threads)] = 0
    labels = zorvane.clear_border(labels, threads=threads)
    step("cleanup")
    return labels, count, times


def main():
    args = arguments()
    if args.synthetic:
        image, whole = synthetic_coins()
        source = "synthetic discs"
    else:
        import skimage.data

        image, whole = skimage.data.coins(), None
        source = "skimage.data.coins()"

    labels, seeds, times = segment(image, args.threads)
    started = time.perf_counter()
    table = measure.regionprops_table(
        labels, image, properties=("label", "area", "centroid", "intensity_mean"),
        threads=args.threads)
    times["regionprops_table"] = time.perf_counter() - started

    areas = table["area"]
    print(f"{source}: {image.shape[0]} x {image.shape[1]} {image.dtype}")
    print(f"seeds: {seeds}, coins inside the image: {len(areas)}")
    if len(areas):
        print(f"area: {int(areas.min())} to {int(areas.max())} elements, median "
              f"{int(np.median(areas))}; mean intensity "
              f"{table['intensity_mean'].min():.0f} to {table['intensity_mean'].max():.0f}")
    if whole is not None:
        # A disc is found when exactly one region holds its center and that
        # region holds no other center.
        at_centers = labels[tuple(np.round(whole).astype(int).T)]
        found = np.count_nonzero(
            (at_centers > 0) & (np.bincount(at_centers, minlength=labels.max() + 1)[at_centers] == 1))
        print(f"whole discs placed: {len(whole)}, found one region each: {found}")
    print("ms per step: " + ", ".join(f"{name} {seconds * 1e3:.1f}"
                                     for name, seconds in times.items()))


if __name__ == "__main__":
    main()
