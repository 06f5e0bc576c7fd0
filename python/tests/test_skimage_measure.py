"""zorvane.skimage.measure against scikit-image 0.19: label's numbering,
backgrounds, connectivities and dtypes; regionprops_table's columns, their
names and dtypes, exact where scikit-image's values are exact sums; errors
and thread counts."""

import numpy as np
import pytest

from conftest import random_image
from zorvane.skimage import measure as ours

skimage_measure = pytest.importorskip("skimage.measure")

SHAPES = {1: (40,), 2: (17, 23), 3: (7, 9, 8)}


def _same(result, expected):
    assert result.dtype == expected.dtype
    np.testing.assert_array_equal(result, expected)


def _zones(rng, shape, dtype, levels=3):
    """Few distinct values, so that regions of equal value form."""
    return rng.integers(0, levels, shape).astype(dtype)


# label


@pytest.mark.parametrize("background", [None, 0, 2, -1])
@pytest.mark.parametrize("dtype", ["uint8", "uint16", "int32", "int64"])
@pytest.mark.parametrize("ndim", [1, 2, 3])
def test_label_equals_skimage(rng, ndim, dtype, background):
    image = _zones(rng, SHAPES[ndim], dtype)
    for connectivity in range(1, ndim + 1):
        for return_num in (False, True):
            mine = ours.label(image, background, return_num, connectivity)
            theirs = skimage_measure.label(image, background, return_num, connectivity)
            if return_num:
                assert mine[1] == theirs[1]
                mine, theirs = mine[0], theirs[0]
            _same(mine, theirs)


@pytest.mark.parametrize("background", [None, 0, 1])
@pytest.mark.parametrize("ndim", [1, 2, 3, 4])
def test_label_of_bool_images(rng, ndim, background):
    image = rng.random(SHAPES.get(ndim, (4, 5, 3, 4))) < 0.5
    for connectivity in (None, 1, ndim):
        mine, count = ours.label(image, background, True, connectivity)
        theirs, expected = skimage_measure.label(image, background, True, connectivity)
        assert count == expected
        _same(mine, theirs)


def test_label_truncates_floats_as_skimage():
    image = np.array([[0.2, 0.7, 1.5, 1.9], [-0.5, 2.0, 2.5, 0.0]], np.float32)
    _same(ours.label(image), skimage_measure.label(image))
    _same(ours.label(image.astype(np.float64), background=1),
          skimage_measure.label(image.astype(np.float64), background=1))


LABEL_ERRORS = {
    "connectivity 0": (np.zeros((3, 3), int), dict(connectivity=0), ValueError),
    "connectivity above ndim": (np.zeros((3, 3), int), dict(connectivity=3), ValueError),
    "bool, connectivity above ndim": (np.zeros((3, 3), bool), dict(connectivity=3), ValueError),
    "4-D values": (np.zeros((2, 2, 2, 2), int), {}, NotImplementedError),
}


@pytest.mark.parametrize("case", LABEL_ERRORS)
def test_label_errors(case):
    image, arguments, error = LABEL_ERRORS[case]
    with pytest.raises(error):
        skimage_measure.label(image, **arguments)
    with pytest.raises(error):
        ours.label(image, **arguments)


def test_label_input_is_deprecated():
    image = np.array([[1, 0, 2]])
    with pytest.warns(FutureWarning, match="`input` is a deprecated argument name for `label`"):
        _same(ours.label(input=image), skimage_measure.label(image))


@pytest.mark.parametrize("dtype", ["bool", "int32"])
def test_label_threads(rng, dtype):
    image = _zones(rng, (60, 41), dtype)
    results = [ours.label(image, threads=n) for n in (1, 2, 7)]
    for result in results[1:]:
        _same(result, results[0])


# regionprops_table

EXACT = ["label", "area", "bbox", "area_bbox", "extent", "equivalent_diameter_area", "centroid",
         "centroid_local", "intensity_min", "intensity_max"]
OBJECTS = ["slice", "image", "coords", "image_intensity"]
ROUNDED = ["intensity_mean", "centroid_weighted", "centroid_weighted_local"]
INTENSITY_DTYPES = ["bool", "uint8", "uint16", "int32", "float32", "float64"]


def _labels(rng, shape, dtype=np.int32):
    """Labels 1 .. 12 with gaps, some regions in several pieces, a negative
    label (not a region) and background."""
    labels = rng.integers(-1, 13, shape)
    labels[labels == 5] = 0
    return labels.astype(dtype)


def _compare_tables(mine, theirs, rounded=()):
    assert list(mine) == list(theirs)
    for key, column in theirs.items():
        assert mine[key].dtype == column.dtype, key
        if column.dtype == object:
            for a, b in zip(mine[key], column):
                if isinstance(b, tuple):
                    assert a == b, key
                else:
                    _same(a, b)
        elif key.split("-")[0] in rounded:
            np.testing.assert_allclose(mine[key], column, rtol=1e-6, err_msg=key)
        else:
            np.testing.assert_array_equal(mine[key], column, err_msg=key)


@pytest.mark.parametrize("intensity_dtype", INTENSITY_DTYPES)
@pytest.mark.parametrize("ndim", [2, 3])
def test_table_equals_skimage(rng, ndim, intensity_dtype):
    labels = _labels(rng, SHAPES[ndim], np.uint16 if ndim == 3 else np.int32)
    intensity = random_image(rng, labels.shape, intensity_dtype, nan=False)
    if intensity.dtype.kind == "f":
        # Finite sums that are exact, whatever their order (with infinities
        # scikit-image's weighted moments are NaN in every box they reach).
        intensity = np.round(np.nan_to_num(intensity, posinf=9, neginf=-9))
    properties = EXACT + OBJECTS + ROUNDED
    mine = ours.regionprops_table(labels, intensity, properties)
    theirs = skimage_measure.regionprops_table(labels, intensity, properties)
    # Weighted centroids are rounded differently; numpy takes float32 means in float32.
    rounded = ["centroid_weighted", "centroid_weighted_local"]
    if intensity.dtype == np.float32:
        rounded.append("intensity_mean")
    _compare_tables(mine, theirs, rounded)


def test_table_of_float_intensities_within_rounding(rng):
    labels = _labels(rng, (30, 27))
    intensity = rng.standard_normal(labels.shape).astype(np.float32) * 100
    mine = ours.regionprops_table(labels, intensity, EXACT + ROUNDED)
    theirs = skimage_measure.regionprops_table(labels, intensity, EXACT + ROUNDED)
    _compare_tables(mine, theirs, ROUNDED)


def test_table_of_channels_names_and_separator(rng):
    labels = _labels(rng, (14, 15))
    intensity = rng.integers(0, 200, labels.shape + (3,)).astype(np.uint8)
    # (scikit-image fails on weighted centroids of channels)
    properties = ("label", "mean_intensity", "intensity_max", "bbox_area", "local_centroid",
                  "image_intensity")
    mine = ours.regionprops_table(labels, intensity, properties, separator="+")
    theirs = skimage_measure.regionprops_table(labels, intensity, properties, separator="+")
    _compare_tables(mine, theirs)


def test_table_without_regions():
    labels = np.array([[0, -2], [0, 0]])
    for intensity in (None, np.ones((2, 2), np.float32)):
        properties = ["label", "area", "bbox", "centroid", "coords"]
        if intensity is not None:
            properties += ["intensity_mean", "centroid_weighted"]
        mine = ours.regionprops_table(labels, intensity, properties)
        theirs = skimage_measure.regionprops_table(labels, intensity, properties)
        _compare_tables(mine, theirs)
        assert all(len(column) == 0 for column in mine.values())


def test_extra_properties(rng):
    labels = _labels(rng, (12, 13))
    intensity = rng.integers(0, 50, labels.shape).astype(np.uint8)

    def pixelcount(regionmask):
        return np.sum(regionmask)

    def quartiles(regionmask, values):
        return np.percentile(values[regionmask], q=(25, 50, 75))

    arguments = dict(properties=("label",), extra_properties=(pixelcount, quartiles))
    mine = ours.regionprops_table(labels, intensity, **arguments)
    theirs = skimage_measure.regionprops_table(labels, intensity, **arguments)
    _compare_tables(mine, theirs)


TABLE_ERRORS = {
    "bool labels": (np.ones((3, 3), bool), None, ("label",), TypeError),
    "float labels": (np.ones((3, 3)), None, ("label",), TypeError),
    "1-D labels": (np.ones(3, int), None, ("label",), TypeError),
    "intensity of another shape": (np.ones((3, 3), int), np.ones((3, 4)), ("label",), ValueError),
    "unknown property": (np.ones((3, 3), int), None, ("label", "colour"), AttributeError),
    "intensity property without intensity": (np.ones((3, 3), int), None, ("intensity_mean",),
                                             AttributeError),
}


@pytest.mark.parametrize("case", TABLE_ERRORS)
def test_table_errors(case):
    labels, intensity, properties, error = TABLE_ERRORS[case]
    with pytest.raises(error):
        skimage_measure.regionprops_table(labels, intensity, properties)
    with pytest.raises(error):
        ours.regionprops_table(labels, intensity, properties)


def test_properties_not_computed_are_named():
    with pytest.raises(NotImplementedError, match="'perimeter'"):
        ours.regionprops_table(np.ones((3, 3), int), properties=("label", "perimeter"))


def test_table_threads(rng):
    labels = _labels(rng, (70, 45))
    intensity = rng.standard_normal(labels.shape)
    properties = EXACT + ROUNDED
    tables = [ours.regionprops_table(labels, intensity, properties, threads=n) for n in (1, 2, 7)]
    for table in tables[1:]:
        _compare_tables(table, tables[0])


def test_mean_of_infinities():
    labels = np.array([[1, 1, 2, 2, 3, 3, 4, 4]])
    intensity = np.array([[np.inf, 1, -np.inf, 2, np.inf, -np.inf, np.nan, 1]])
    mine = ours.regionprops_table(labels, intensity, ("intensity_mean",))
    theirs = skimage_measure.regionprops_table(labels, intensity, ("intensity_mean",))
    _compare_tables(mine, theirs)
