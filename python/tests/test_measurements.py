"""Region measurements: zorvane.ndimage's drop-ins against scipy.ndimage,
and zorvane.region_statistics / find_objects against their definitions."""

import numpy as np
import pytest

import zorvane
from zorvane import ndimage as zndi

ndi = pytest.importorskip("scipy.ndimage")


def _case(shape, label_dtype, seed=0):
    """Labels with gaps and negative values in runs, integer-valued floats
    (ties for the positions are then rare but sums exact), an index with
    absent labels and a repeat."""
    rng = np.random.default_rng(seed)
    choices = np.array([-3, 0, 2, 5, 9, 40], label_dtype)
    labels = choices[rng.integers(0, choices.size, shape)]
    values = rng.standard_normal(shape) * 1000
    index = np.array([40, 2, -3, 7, 9, 2, 100], np.int64)
    return labels, values, index


STATISTICS = ["sum_labels", "sum", "mean", "variance", "standard_deviation", "minimum",
              "maximum", "median"]


@pytest.mark.parametrize("name", STATISTICS)
@pytest.mark.parametrize("shape", [(50,), (9, 13), (5, 6, 7)])
@pytest.mark.parametrize("threads", [1, 2, 7])
def test_statistics_match_scipy(name, shape, threads):
    labels, values, index = _case(shape, np.int16)
    ours = getattr(zndi, name)
    theirs = getattr(ndi, name)
    with np.errstate(all="ignore"):
        for args in [(values,), (values, labels), (values, labels, 9), (values, labels, index)]:
            expected = theirs(*args)
            result = ours(*args, threads=threads)
            if name == "median" and len(args) == 3 and np.ndim(args[2]):
                absent = ~np.isin(index, labels)  # scipy: the least value; ours NaN
                assert np.isnan(result[absent]).all()
                expected[absent] = np.nan
            assert np.shape(result) == np.shape(expected)
            assert np.asarray(result).dtype == np.asarray(expected).dtype
            np.testing.assert_allclose(result, expected, rtol=1e-12, atol=1e-9)


@pytest.mark.parametrize("name", ["minimum_position", "maximum_position", "extrema",
                                  "center_of_mass"])
@pytest.mark.parametrize("label_dtype", [np.uint8, np.int32, np.int64, np.float64, bool])
def test_positions_and_centers_match_scipy(name, label_dtype):
    labels, values, _ = _case((6, 7, 8), np.int16, seed=3)
    labels = np.abs(labels).astype(label_dtype)
    index = [9, 2, 40, 1, 77] if label_dtype is not bool else [1, 0]
    for args in [(values,), (values, labels), (values, labels, index)]:
        expected = getattr(ndi, name)(*args)
        result = getattr(zndi, name)(*args, threads=2)
        assert type(result) is type(expected)
        parts = (result, expected) if name != "extrema" else zip(result, expected)
        for ours, theirs in ([parts] if name != "extrema" else parts):
            np.testing.assert_allclose(np.asarray(ours, float), np.asarray(theirs, float),
                                       rtol=1e-12)


def test_sum_of_large_floats_within_the_documented_bound():
    rng = np.random.default_rng(4)
    labels = rng.integers(0, 4, (64, 64, 64))
    values = rng.standard_normal(labels.shape) * 1e12
    index = [1, 2, 3]
    expected = ndi.sum_labels(values, labels, index)
    exact = [float(np.sum(values[labels == i], dtype=np.longdouble)) for i in index]
    for threads in (1, 2, 7):
        result = zndi.sum_labels(values, labels, index, threads=threads)
        for i, label in enumerate(index):
            n = np.count_nonzero(labels == label)
            bound = 2 * n * 2.0**-53 * np.abs(values[labels == label]).sum()
            assert abs(result[i] - expected[i]) <= bound
            assert abs(result[i] - exact[i]) <= abs(expected[i] - exact[i]) + 1e-3 * bound


def test_variance_of_values_far_from_zero():
    # A one-pass sum of squares would lose every digit here.
    rng = np.random.default_rng(7)
    labels = rng.integers(1, 4, (40, 50))
    values = 1e9 + rng.standard_normal(labels.shape)
    for threads in (1, 7):
        np.testing.assert_allclose(zndi.variance(values, labels, [1, 2, 3], threads=threads),
                                   ndi.variance(values, labels, [1, 2, 3]), rtol=1e-6)


def test_infinities_sum_as_scipys_do():
    values = np.array([[1.0, np.inf, 2.0, 4.0], [-np.inf, 3.0, np.inf, 5.0], [1.0, 1.0, -np.inf, 2.0]])
    labels = np.array([[1, 1, 2, 2], [3, 3, 2, 4], [3, 3, 4, 4]])
    for name in ("sum_labels", "mean", "sum"):
        for threads in (1, 2):
            np.testing.assert_array_equal(
                getattr(zndi, name)(values, labels, [1, 2, 3, 4], threads=threads),
                getattr(ndi, name)(values, labels, [1, 2, 3, 4]))


def test_nan_makes_both_extrema_nan_at_the_first_nan():
    values = np.array([3.0, np.nan, 1.0, np.nan, 7.0])
    labels = np.array([1, 1, 1, 1, 2])
    assert np.isnan(zndi.minimum(values, labels, [1])[0])
    assert np.isnan(zndi.maximum(values, labels, [1])[0])
    assert zndi.minimum_position(values, labels, [1, 2]) == [(1,), (4,)]
    assert zndi.maximum_position(values) == (1,)
    assert zndi.median(values, labels, [2])[0] == 7.0


def test_ties_report_the_first_position_in_c_order():
    values = np.zeros((40, 40))
    labels = np.ones((40, 40), int)
    assert zndi.minimum_position(values, labels, [1]) == [(0, 0)]
    assert zndi.maximum_position(values, labels, [1]) == [(0, 0)]


def test_histogram_and_comprehension_match_scipy():
    labels, values, index = _case((8, 9), np.int32, seed=5)
    for args in [(), (labels,), (labels, 2), (labels, index)]:
        expected = ndi.histogram(values, -2000, 2000, 7, *args)
        result = zndi.histogram(values, -2000, 2000, 7, *args)
        if isinstance(expected, np.ndarray) and expected.dtype == object:
            assert [None if e is None else list(e) for e in result] == \
                   [None if e is None else list(e) for e in expected]
        else:
            np.testing.assert_array_equal(result, expected)
    for pass_positions in (False, True):
        func = (lambda v: v.max() - v.min()) if not pass_positions else (lambda v, p: p.min())
        expected = ndi.labeled_comprehension(values, labels, index, func, float, -1,
                                             pass_positions)
        result = zndi.labeled_comprehension(values, labels, index, func, float, -1,
                                            pass_positions)
        np.testing.assert_array_equal(result, expected)


def test_value_indices_find_objects_and_label_match_scipy():
    labels, _, _ = _case((7, 5, 6), np.int64, seed=6)
    for ignore in (None, 0, -3):
        expected = ndi.value_indices(labels, ignore_value=ignore)
        result = zndi.value_indices(labels, ignore_value=ignore)
        assert list(result) == list(expected)
        for key in expected:
            assert type(key) is type(next(iter(result)))
            for a, b in zip(result[key], expected[key]):
                np.testing.assert_array_equal(a, b)
    for max_label in (0, 3, 60):
        assert zndi.find_objects(labels, max_label) == ndi.find_objects(labels, max_label)
    image = _case((20, 30), np.int8, seed=2)[0] > 0
    structure = ndi.generate_binary_structure(2, 2)
    for output in (None, np.uint8, np.float32, np.int64):
        expected, count = ndi.label(image, structure, output=output)
        result, found = zndi.label(image, structure, output=output)
        assert found == count and result.dtype == expected.dtype
        np.testing.assert_array_equal(result, expected)


@pytest.mark.parametrize("call, error", [
    (lambda: zndi.label(np.ones((3, 3)), np.ones((3, 3, 3))), RuntimeError),
    (lambda: zndi.label(np.ones((3, 3)), np.ones((3, 5))), ValueError),
    (lambda: zndi.label(np.ones((3, 3)), output=np.zeros((4, 3), int)), ValueError),
    (lambda: zndi.label(np.eye(300)[:, :256] > 0, np.zeros((3, 3)), output=np.uint8),
     RuntimeError),
    (lambda: zndi.label(np.ones(3, complex)), TypeError),
    (lambda: zndi.value_indices(np.zeros(3)), ValueError),
    (lambda: zndi.sum(np.ones(3), np.ones(4)), ValueError),
    (lambda: zndi.center_of_mass(np.ones((2, 3)), np.ones((3, 2)), [1]), ValueError),
    (lambda: zndi.labeled_comprehension(np.ones(3), None, [1], np.sum, float, 0), ValueError),
    (lambda: zndi.labeled_comprehension(np.ones(3), [1, 2, 3], [1.5], np.sum, float, 0),
     ValueError),
    (lambda: zndi.minimum(np.ones(3), [0, 0, 0]), ValueError),
    (lambda: zndi.sum(np.ones(3), threads=0), ValueError),
])
def test_bad_arguments_raise_scipys_errors(call, error):
    with pytest.raises(error):
        call()


def test_region_statistics_table_in_index_order():
    labels, values, index = _case((6, 8, 9), np.int32, seed=8)
    for threads in (1, 7):
        table = zorvane.region_statistics(labels, values, index, threads=threads)
        np.testing.assert_array_equal(table.label, index)
        for i, label in enumerate(index):
            members = labels == label
            assert table.count[i] == members.sum()
            if not members.any():
                assert np.isnan(table.mean[i]) and table.bbox[i] == (slice(0, 0),) * 3
                continue
            np.testing.assert_allclose(table.sum[i], values[members].sum(), rtol=1e-12)
            np.testing.assert_allclose(table.standard_deviation[i], values[members].std(),
                                       rtol=1e-10)
            assert table.minimum[i] == values[members].min()
            where = np.argwhere(members)
            assert tuple(table.maximum_position[i]) == tuple(
                np.unravel_index(np.flatnonzero(members)[values[members].argmax()], labels.shape))
            np.testing.assert_array_equal(table.bbox_start[i], where.min(axis=0))
            np.testing.assert_array_equal(table.bbox_stop[i], where.max(axis=0) + 1)
    default = zorvane.region_statistics(labels)
    np.testing.assert_array_equal(default.label, [-3, 2, 5, 9, 40])
    np.testing.assert_array_equal(default.sum, default.count)
    assert zorvane.find_objects(labels) == ndi.find_objects(np.maximum(labels, 0))



@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.uint64])
@pytest.mark.parametrize("shape", [(300,), (17, 19), (6, 7, 8)])
def test_find_objects_matches_scipy_for_every_limit(dtype, shape):
    """Boxes found in one pass that also finds the largest label: labels
    beyond the table's first size, a limit below and above the largest, a
    trailing run of absent labels, every thread count."""
    rng = np.random.default_rng(3)
    top = min(np.iinfo(dtype).max, 2500)
    labels = rng.integers(0, top + 1, shape).astype(dtype)
    labels[labels % 3 == 0] = 0  # absent labels in between
    largest = int(labels.max())
    for max_label in (0, 1, largest // 2, largest, largest + 40):
        expected = ndi.find_objects(labels, max_label)
        for threads in (1, 2, 7):
            assert zndi.find_objects(labels, max_label, threads=threads) == expected
    assert zndi.find_objects(np.zeros(shape, dtype)) == []
    signed = np.array([[-4, 3, 0], [3, -1, 5]], np.int16)
    assert zorvane.find_objects(signed) == ndi.find_objects(np.maximum(signed, 0))

def test_region_statistics_gathers_only_what_is_asked():
    labels, values, index = _case((5, 6, 7), np.int32, seed=9)
    full = zorvane.region_statistics(labels, values, index)
    some = zorvane.region_statistics(labels, values, index, statistics=("maximum", "bbox"))
    assert some.sum is None and some.minimum_position is None and some.center_of_mass is None
    np.testing.assert_array_equal(some.maximum, full.maximum)
    np.testing.assert_array_equal(some.count, full.count)
    assert some.bbox == full.bbox
    with pytest.raises(ValueError, match="statistics"):
        zorvane.region_statistics(labels, values, statistics=("median",))
