"""Distance transforms: zorvane.ndimage's drop-ins equal scipy's bit for bit
(indices of equidistant elements included) on random images of 1 to 4
axes, with samplings, at every thread count; their in-place outputs and
errors; the native distance_transform, chamfer_distance and
label_distance."""

import numpy as np
import pytest
import scipy.ndimage as ndi

import zorvane
from zorvane import ndimage as zi

SAMPLINGS = [None, 2.0, "random"]


def random_mask(rng, ndim, share):
    longest = {1: 60, 2: 30, 3: 12, 4: 7}[ndim]
    shape = tuple(int(size) for size in rng.integers(1, longest, ndim))
    return rng.random(shape) < share


def sampling_for(rng, kind, ndim):
    if kind == "random":
        return list(rng.choice([0.5, 1.0, 1.3, 2.0, 3.7], ndim))
    return kind


@pytest.mark.parametrize("ndim", [1, 2, 3, 4])
@pytest.mark.parametrize("share", [0.3, 0.8, 0.99])
@pytest.mark.parametrize("sampling", SAMPLINGS, ids=str)
def test_edt_equals_scipy_bit_for_bit(rng, ndim, share, sampling):
    for _ in range(4):
        mask = random_mask(rng, ndim, share)
        spacing = sampling_for(rng, sampling, ndim)
        expected, expected_indices = ndi.distance_transform_edt(mask, spacing, return_indices=True)
        for threads in (1, 2, 7):
            distances, indices = zi.distance_transform_edt(
                mask, spacing, return_indices=True, threads=threads)
            np.testing.assert_array_equal(distances, expected)
            np.testing.assert_array_equal(indices, expected_indices)
            assert indices.dtype == np.int32 and distances.dtype == np.float64


@pytest.mark.parametrize("dtype", [np.bool_, np.uint8, np.int16, np.float32, np.float64])
def test_edt_reads_any_dtype_as_scipy_does(rng, dtype):
    image = (rng.random((9, 11)) * 3).astype(dtype)
    if dtype == np.float64:
        image[2, 3] = np.nan  # foreground, as for scipy
    np.testing.assert_array_equal(zi.distance_transform_edt(image),
                                  ndi.distance_transform_edt(image))


@pytest.mark.filterwarnings("ignore::FutureWarning")  # scipy's comparison of an array with names
@pytest.mark.parametrize("metric", ["chessboard", "taxicab", "cityblock", "manhattan", "custom"])
@pytest.mark.parametrize("ndim", [1, 2, 3])
def test_cdt_equals_scipy(rng, metric, ndim):
    for _ in range(5):
        mask = random_mask(rng, ndim, 0.7)
        if metric == "custom":
            structure = rng.random((3,) * ndim) < 0.5
            structure[(1,) * ndim] = True
        else:
            structure = metric
        expected = ndi.distance_transform_cdt(mask, structure, return_indices=True)
        result = zi.distance_transform_cdt(mask, structure, return_indices=True)
        for ours, theirs in zip(result, expected):
            np.testing.assert_array_equal(ours, theirs)
            assert ours.dtype == theirs.dtype


@pytest.mark.parametrize("metric", ["euclidean", "taxicab", "chessboard", "Cityblock"])
@pytest.mark.parametrize("ndim", [1, 2, 3])
def test_bf_equals_scipy(rng, metric, ndim):
    for _ in range(4):
        mask = random_mask(rng, ndim, 0.7)
        spacing = sampling_for(rng, "random", ndim)
        expected = ndi.distance_transform_bf(mask, metric, spacing, return_indices=True)
        for threads in (1, 7):
            result = zi.distance_transform_bf(mask, metric, spacing, return_indices=True,
                                              threads=threads)
            for ours, theirs in zip(result, expected):
                np.testing.assert_array_equal(ours, theirs)
                assert ours.dtype == theirs.dtype


@pytest.mark.parametrize("name", ["edt", "cdt", "bf"])
@pytest.mark.parametrize("fill", [0, 1])
def test_no_background_and_all_background_as_scipy(name, fill):
    """Without background scipy returns what its algorithms start from;
    the drop-ins return the same."""
    image = np.full((3, 4), fill)
    ours = getattr(zi, f"distance_transform_{name}")(image, return_indices=True)
    theirs = getattr(ndi, f"distance_transform_{name}")(image, return_indices=True)
    for a, b in zip(ours, theirs):
        np.testing.assert_array_equal(a, b)


@pytest.mark.parametrize("name", ["edt", "cdt", "bf"])
def test_in_place_outputs(rng, name):
    ours = getattr(zi, f"distance_transform_{name}")
    theirs = getattr(ndi, f"distance_transform_{name}")
    mask = random_mask(rng, 2, 0.7)
    dtype = {"edt": np.float64, "cdt": np.int32, "bf": np.float64}[name]
    expected_distances, expected_indices = theirs(mask, return_indices=True)
    distances = np.zeros(mask.shape, dtype)
    # A strided view for indices: written through, as scipy writes it.
    backing = np.zeros((mask.ndim,) + mask.shape + (2,), np.int32)
    indices = backing[..., 0]
    assert ours(mask, return_indices=True, distances=distances, indices=indices) is None
    np.testing.assert_array_equal(distances, expected_distances)
    np.testing.assert_array_equal(indices, expected_indices)
    only = ours(mask, return_distances=False, return_indices=True)
    np.testing.assert_array_equal(only, expected_indices)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda m: zi.distance_transform_edt(m, return_distances=False), "at least one"),
        (lambda m: zi.distance_transform_edt(m, distances=np.zeros(m.shape), return_distances=False,
                                             return_indices=True), "return_distances must be True"),
        (lambda m: zi.distance_transform_edt(m, indices=np.zeros((2,) + m.shape, np.int32)),
         "return_indices must be True"),
        (lambda m: zi.distance_transform_edt(m, sampling=[1, 2, 3]), "sequence argument"),
        (lambda m: zi.distance_transform_edt(m, distances=np.zeros((2, 2))), "wrong shape"),
        (lambda m: zi.distance_transform_edt(m, distances=np.zeros(m.shape, np.float32)),
         "must be float64"),
        (lambda m: zi.distance_transform_edt(m, return_indices=True,
                                             indices=np.zeros((2,) + m.shape, np.int64)),
         "must be int32"),
        (lambda m: zi.distance_transform_edt(m, return_indices=True,
                                             indices=np.zeros((1,) + m.shape, np.int32)),
         "wrong shape"),
        (lambda m: zi.distance_transform_cdt(m, distances=np.zeros(m.shape)), "int32 type"),
        (lambda m: zi.distance_transform_cdt(m, np.ones((3, 2))), "sizes must be equal to 3"),
        (lambda m: zi.distance_transform_bf(m, "hamming"), "not supported"),
        (lambda m: zi.distance_transform_bf(m, "taxicab", distances=np.zeros(m.shape)),
         "must be uint32"),
    ],
)
def test_scipy_errors_before_anything_is_written(call, message):
    mask = np.ones((5, 6), bool)
    mask[2, 2] = False
    with pytest.raises(RuntimeError, match=message):
        call(mask)


@pytest.mark.parametrize(
    "call, error",
    [
        # scipy computes with such spacings; they have no meaning.
        (lambda m: zi.distance_transform_edt(m, sampling=[1, 0]), ValueError),
        (lambda m: zi.distance_transform_bf(m, sampling=-1.0), ValueError),
        # scipy crashes the interpreter on a metric name it does not know...
        (lambda m: zi.distance_transform_cdt(m, "euclidean"), RuntimeError),
        # ... and returns values of no meaning for a metric of another rank.
        (lambda m: zi.distance_transform_cdt(m, np.ones((3, 3, 3), bool)), RuntimeError),
    ],
)
def test_where_scipy_has_a_fault(call, error):
    mask = np.ones((5, 6), bool)
    mask[2, 2] = False
    with pytest.raises(error):
        call(mask)


@pytest.mark.filterwarnings("ignore::FutureWarning")
def test_cdt_reads_a_metric_arrays_nonzero_elements():
    """scipy reads the bytes of a non-bool metric as truth values; a metric
    of ones as int64 means the same as one of True here."""
    mask = np.ones((6, 7), bool)
    mask[3, 2] = False
    np.testing.assert_array_equal(
        zi.distance_transform_cdt(mask, np.ones((3, 3), np.int64)),
        ndi.distance_transform_cdt(mask, np.ones((3, 3), bool)))


def test_native_distance_transform(rng):
    mask = random_mask(rng, 3, 0.8)
    spacing = (1.0, 2.5, 0.5)
    expected, expected_indices = ndi.distance_transform_edt(mask, spacing, return_indices=True)
    distances, indices = zorvane.distance_transform(mask, spacing, return_indices=True, threads=3)
    np.testing.assert_array_equal(distances, expected)
    np.testing.assert_array_equal(indices, expected_indices)
    _, flat = zorvane.distance_transform(mask, spacing, return_indices=True, flat_indices=True)
    np.testing.assert_array_equal(flat, np.ravel_multi_index(tuple(expected_indices), mask.shape))
    single = zorvane.distance_transform(mask, spacing, output=np.float32)
    np.testing.assert_array_equal(single, expected.astype(np.float32))
    out = np.empty(mask.shape)
    assert zorvane.distance_transform(mask, spacing, output=out) is out
    none, none_indices = zorvane.distance_transform(np.ones((2, 3)), return_indices=True)
    assert np.isinf(none).all() and (none_indices == -1).all()


@pytest.mark.parametrize(
    "call, error, name",
    [
        (lambda: zorvane.distance_transform(np.ones((2, 2)), [1.0]), ValueError, "sampling"),
        (lambda: zorvane.distance_transform(np.ones((2, 2)), [1.0, np.inf]), ValueError, "sampling"),
        (lambda: zorvane.distance_transform(np.ones((2, 2)), output=np.int32), TypeError, "output"),
        (lambda: zorvane.distance_transform(np.ones((2, 2)), output=np.empty(3)), ValueError, "output"),
        (lambda: zorvane.distance_transform(np.ones((2, 2)), threads=0), ValueError, "threads"),
        (lambda: zorvane.chamfer_distance(np.ones((2, 2)), "euclidean"), ValueError, "metric"),
        (lambda: zorvane.label_distance(np.ones((2, 2))), TypeError, "labels"),
    ],
)
def test_native_argument_errors(call, error, name):
    with pytest.raises(error, match=name):
        call()


def test_native_chamfer_distance(rng):
    mask = random_mask(rng, 2, 0.8)
    for metric in ("chessboard", "taxicab"):
        expected, expected_indices = ndi.distance_transform_cdt(mask, metric, return_indices=True)
        distances, indices = zorvane.chamfer_distance(mask, metric, return_indices=True)
        np.testing.assert_array_equal(distances, expected)
        np.testing.assert_array_equal(indices, expected_indices)


@pytest.mark.parametrize("ndim", [1, 2, 3])
@pytest.mark.parametrize("dtype", [np.uint8, np.int32, np.int64, np.uint16])
def test_label_distance_equals_edt_of_each_label(rng, ndim, dtype):
    shape = tuple(int(size) for size in rng.integers(2, {1: 50, 2: 25, 3: 10}[ndim], ndim))
    labels, _ = ndi.label(rng.random(shape) < 0.6)
    labels = (labels % 4).astype(dtype)  # touching labels, and background
    spacing = sampling_for(rng, "random", ndim)
    expected = np.zeros(shape)
    for label in np.unique(labels):
        inside = labels == label
        if label == 0:
            continue
        if inside.all():
            expected[inside] = np.inf
        else:
            expected[inside] = ndi.distance_transform_edt(inside, spacing)[inside]
    for threads in (1, 2, 7):
        np.testing.assert_array_equal(zorvane.label_distance(labels, spacing, threads=threads),
                                      expected)
