"""peak_local_max and the label tools against scikit-image 0.19, for the
dtypes and arguments the drop-ins take, and the native functions' errors."""

import numpy as np
import pytest

import zorvane
from zorvane.skimage import feature as zfeature
from zorvane.skimage import segmentation as zsegmentation

skimage = pytest.importorskip("skimage")
from skimage import feature, segmentation  # noqa: E402

RNG = np.random.default_rng(5)


def _plateaus(shape, levels, dtype):
    """Few levels: many ties, plateaus and candidates at the border."""
    return RNG.integers(0, levels, shape).astype(dtype)


@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.float32, np.float64])
@pytest.mark.parametrize(
    "kwargs",
    [
        {},
        {"min_distance": 2, "exclude_border": False},
        {"min_distance": 3, "p_norm": 2, "exclude_border": 1},
        {"min_distance": 1, "threshold_rel": 0.5, "num_peaks": 7},
        {"footprint": np.array([[0, 1, 0], [1, 0, 1], [0, 1, 0]], bool), "exclude_border": 0},
        {"min_distance": 2, "exclude_border": (0, 3), "threshold_abs": 1},
    ],
)
def test_peak_local_max_equals_skimage_with_its_tie_order(dtype, kwargs):
    image = _plateaus((40, 37), 5, dtype)
    expected = feature.peak_local_max(image, **kwargs)
    np.testing.assert_array_equal(zfeature.peak_local_max(image, **kwargs), expected)
    assert zfeature.peak_local_max(image, **kwargs).dtype == expected.dtype


@pytest.mark.parametrize("shape", [(30,), (9, 10, 11), (5, 6, 4, 5)])
def test_peak_local_max_in_other_dimensions_and_with_labels(shape):
    image = RNG.random(shape)
    labels = RNG.integers(0, 4, shape)
    for kwargs in ({}, {"labels": labels}, {"labels": labels, "num_peaks_per_label": 2, "num_peaks": 5}):
        np.testing.assert_array_equal(zfeature.peak_local_max(image, exclude_border=False, **kwargs),
                                      feature.peak_local_max(image, exclude_border=False, **kwargs))


def test_peak_local_max_native_orders_ties_in_c_order_and_has_exact_borders():
    image = np.zeros((5, 6))
    image[1, 4] = image[3, 1] = image[1, 1] = 2
    image[0, 0] = -1  # below zero: a peak of its own box, whatever lies outside
    peaks = zorvane.peak_local_max(image, 1, threshold=0)
    np.testing.assert_array_equal(peaks, [[1, 1], [1, 4], [3, 1]])
    np.testing.assert_array_equal(zorvane.peak_local_max(image, 4, threshold=0), [[1, 1]])
    assert zorvane.peak_local_max(-np.ones((3, 3)), 1).shape == (9, 2)


def _candidates_by_definition(image, footprint, outside):
    """The elements equal to the fmax of the footprint's members (scipy's
    centers, members outside reading outside, NaN skipped), by shifts."""
    radii = [s // 2 for s in footprint.shape]
    padded = np.pad(image.astype(np.float64), [(r, s - 1 - r) for r, s in zip(radii, footprint.shape)],
                    constant_values=outside)
    maximum = np.full(image.shape, np.nan)
    for offset in np.argwhere(footprint):
        window = tuple(slice(o, o + n) for o, n in zip(offset, image.shape))
        maximum = np.fmax(maximum, padded[window])
    values = image.astype(np.float64)
    return np.flatnonzero(~np.isnan(values) & ((maximum == values) | np.isnan(maximum)))


def _ball(ndim, radius):
    grid = np.indices((2 * radius + 1,) * ndim) - radius
    return (grid**2).sum(axis=0) <= radius**2


@pytest.mark.parametrize("shape, footprint", [
    ((40, 37), np.ones((7, 7), bool)),
    ((40, 37), _ball(2, 6)),
    ((12, 11, 9), _ball(3, 3)),
    ((8, 7, 6, 5), np.ones((5, 5, 5, 5), bool)),
    ((9, 8, 7), np.random.default_rng(4).random((5, 3, 4)) < 0.4),
])
def test_peak_candidates_equal_their_definition_over_large_footprints(shape, footprint):
    # Large footprints take the dilation, band by band; plateaus and NaN
    # decide at the border as inside.
    from zorvane import _zorvane
    from zorvane.neighborhood import resolve
    rng = np.random.default_rng(3)
    mask = resolve(footprint, None, len(shape))
    nan_noise = rng.random(shape)
    nan_noise.flat[::7] = np.nan
    for image in (np.zeros(shape), rng.integers(0, 3, shape).astype(np.float64), nan_noise,
                  rng.integers(-5, 5, shape).astype(np.int32)):
        for outside in (0.0, -np.inf):
            for threads in (1, 3):
                np.testing.assert_array_equal(
                    _zorvane.peak_candidates(image, mask._description, outside, threads),
                    _candidates_by_definition(image, footprint, outside))


@pytest.mark.parametrize("dtype", [np.bool_, np.uint8, np.int32, np.int64, np.uint16])
@pytest.mark.parametrize("mode", ["thick", "inner", "outer", "subpixel"])
def test_find_boundaries_equals_skimage(dtype, mode):
    if mode == "outer" and dtype == np.int64:
        pytest.skip("scipy's erosion takes int64 through double (see zorvane.skimage._labels)")
    labels = _plateaus((17, 19), 2 if dtype == np.bool_ else 4, dtype)
    for connectivity in (1, 2):
        for background in (0, 1):
            expected = segmentation.find_boundaries(labels, connectivity, mode, background)
            result = zsegmentation.find_boundaries(labels, connectivity, mode, background)
            np.testing.assert_array_equal(result, expected)
            assert result.dtype == np.bool_


def test_find_boundaries_in_3d():
    labels = _plateaus((7, 8, 6), 3, np.int32)
    for mode in ("thick", "inner", "outer"):
        for connectivity in (1, 3):
            np.testing.assert_array_equal(
                zsegmentation.find_boundaries(labels, connectivity, mode),
                segmentation.find_boundaries(labels, connectivity, mode))


@pytest.mark.parametrize("dtype", [np.bool_, np.uint8, np.int16, np.int32, np.uint64])
def test_clear_border_equals_skimage(dtype):
    labels = _plateaus((23, 21), 2 if dtype == np.bool_ else 4, dtype)
    mask = RNG.random(labels.shape) > 0.1
    for kwargs in ({}, {"buffer_size": 2}, {"bgval": 1}, {"mask": mask}, {"mask": mask, "bgval": 3}):
        expected = segmentation.clear_border(labels, **kwargs)
        result = zsegmentation.clear_border(labels, **kwargs)
        np.testing.assert_array_equal(result, expected)
        assert result.dtype == expected.dtype
    out = np.empty_like(labels)
    assert zsegmentation.clear_border(labels, out=out) is out
    np.testing.assert_array_equal(out, segmentation.clear_border(labels))


@pytest.mark.parametrize("dtype", [np.uint8, np.int32, np.uint32, np.int64])
@pytest.mark.parametrize("offset", [1, 5, 300])
def test_relabel_sequential_equals_skimage(dtype, offset):
    field = (RNG.integers(0, 6, (13, 11)) * 37 % 250).astype(dtype)
    relabeled, forward, inverse = zsegmentation.relabel_sequential(field, offset)
    expected, expected_forward, expected_inverse = segmentation.relabel_sequential(field, offset)
    np.testing.assert_array_equal(relabeled, expected)
    assert relabeled.dtype == expected.dtype
    for ours, theirs in ((forward, expected_forward), (inverse, expected_inverse)):
        assert len(ours) == len(theirs)
        assert repr(ours) == repr(theirs)
        assert str(ours) == str(theirs)
        np.testing.assert_array_equal(np.asarray(ours), np.asarray(theirs))
        np.testing.assert_array_equal(ours(field), theirs(field))
        np.testing.assert_array_equal(ours[3:9], theirs[3:9])
        assert ours[int(field.flat[0])] == theirs[int(field.flat[0])]


@pytest.mark.parametrize("dtype", [np.uint8, np.int32, np.int64])
@pytest.mark.parametrize("distance", [0.5, 1, 2.5, 10])
def test_expand_labels_equals_skimage(dtype, distance):
    labels = (RNG.random((31, 29)) > 0.97) * RNG.integers(1, 9, (31, 29))
    labels = labels.astype(dtype)
    result = zsegmentation.expand_labels(labels, distance)
    np.testing.assert_array_equal(result, segmentation.expand_labels(labels, distance))
    assert result.dtype == labels.dtype


@pytest.mark.parametrize(
    "call, error, argument",
    [
        (lambda: zorvane.peak_local_max(np.ones((4, 4)), -1), ValueError, "min_distance"),
        (lambda: zorvane.peak_local_max(np.ones((4, 4)), p_norm=0.5), ValueError, "p_norm"),
        (lambda: zorvane.peak_local_max(np.ones((4, 4)), num_peaks=-1), ValueError, "num_peaks"),
        (lambda: zorvane.peak_local_max(np.ones((4, 4)), exclude_border=(1,)), ValueError, "exclude_border"),
        (lambda: zorvane.peak_local_max(np.ones((4, 4), complex)), TypeError, "image"),
        (lambda: zorvane.find_boundaries(np.ones((4, 4)), mode="edge"), ValueError, "mode"),
        (lambda: zorvane.find_boundaries(np.ones((4, 4), complex)), TypeError, "label_img"),
        (lambda: zorvane.clear_border(np.ones((4, 4), int), 4), ValueError, "buffer_size"),
        (lambda: zorvane.clear_border(np.ones((4, 4), int), mask=np.ones((4, 3), bool)), ValueError, "mask"),
        (lambda: zorvane.clear_border(np.ones((4, 4), int), mask=np.ones((4, 4))), TypeError, "mask"),
        (lambda: zorvane.clear_border(np.ones((4, 4), float)), TypeError, "labels"),
        (lambda: zorvane.relabel_sequential(np.ones((4, 4), int), 0), ValueError, "offset"),
        (lambda: zorvane.relabel_sequential(np.ones((4, 4))), TypeError, "label_field"),
        (lambda: zorvane.relabel_sequential(-np.ones((4, 4), int)), ValueError, "label_field"),
        (lambda: zorvane.expand_labels(np.ones((4, 4), int), "far"), TypeError, "distance"),
    ],
)
def test_native_errors_name_the_argument(call, error, argument):
    with pytest.raises(error, match=f"^{argument}"):
        call()


def test_clear_border_leaves_out_untouched_on_error():
    labels = np.ones((4, 4), int)
    out = np.full((4, 4), 9)
    with pytest.raises(TypeError):
        zorvane.clear_border(labels, mask=np.ones((4, 4)), out=out)
    assert (out == 9).all()


@pytest.mark.parametrize("threads", [2, 7])
def test_results_do_not_depend_on_the_thread_count(threads):
    image = _plateaus((64, 61), 6, np.float64)
    labels = _plateaus((64, 61), 4, np.int32)
    np.testing.assert_array_equal(zorvane.peak_local_max(image, 2, threads=threads),
                                  zorvane.peak_local_max(image, 2))
    for mode in ("thick", "outer", "subpixel"):
        np.testing.assert_array_equal(zorvane.find_boundaries(labels, 2, mode, threads=threads),
                                      zorvane.find_boundaries(labels, 2, mode))
    np.testing.assert_array_equal(zorvane.clear_border(labels, threads=threads),
                                  zorvane.clear_border(labels))


@pytest.mark.parametrize("dtype", [np.uint8, np.int64, np.float32, np.float64])
def test_native_argsort_orders_ties_as_numpy_quicksort(dtype):
    # scikit-image's peak order is numpy's unstable argsort: sizes around the
    # insertion sort's cut (16) and tie-heavy arrays exercise the partitions.
    from zorvane import _zorvane
    rng = np.random.default_rng(8)
    for size in (0, 1, 16, 17, 18, 40, 1000, 50000):
        for levels in (1, 3, 1000):
            values = rng.integers(0, levels, size).astype(dtype)
            np.testing.assert_array_equal(_zorvane.numpy_argsort(values), np.argsort(values))
    organ_pipe = np.r_[np.arange(5000), np.arange(5000)[::-1]].astype(dtype)
    np.testing.assert_array_equal(_zorvane.numpy_argsort(organ_pipe), np.argsort(organ_pipe))


@pytest.mark.parametrize("dtype, threshold", [
    (np.uint8, 100.99), (np.uint8, np.float64(100.5)), (np.uint8, -3), (np.uint8, 300),
    (np.int16, np.int16(-32768)), (np.float32, 0.1), (np.float32, np.float64(1e300)),
    (np.float64, np.nan), (np.float64, -np.inf), (np.int64, 2.0**62 + 0.5), (np.bool_, 0.5),
])
def test_least_passing_value_follows_numpys_comparison(dtype, threshold):
    # The native threshold is "at least v"; numpy's casts decide v.
    from zorvane.label_tools import least_passing
    v = least_passing(dtype, threshold)
    probe = np.array([np.iinfo(dtype).min, np.iinfo(dtype).max] if np.dtype(dtype).kind in "iu"
                     else ([False, True] if dtype == np.bool_ else [-np.inf, np.inf]), dtype)
    if v is None:
        assert not np.any(probe > threshold)
        return
    value = np.array(v, dtype)
    assert value > threshold
    if np.dtype(dtype).kind == "f":
        with np.errstate(over="ignore"):  # below the lowest number: -inf
            below = np.nextafter(value, np.array(-np.inf, dtype), dtype=dtype)
    elif dtype == np.bool_:
        below = np.False_
    else:
        below = value - (value > probe[0])
    assert value == probe[0] or not (np.array([below], dtype) > threshold)[0]
