"""zorvane.dask's measurements equal zorvane.ndimage's (and zorvane.skimage's
label, regionprops_table and relabel_sequential) on the whole array, for
every chunking, label kind and index form; floating sums within the bound
that the chunked sums document."""

import itertools

import numpy as np
import pytest

da = pytest.importorskip("dask.array")

import zorvane.ndimage as whole  # noqa: E402
import zorvane.skimage.measure as whole_measure  # noqa: E402
import zorvane.skimage.segmentation as whole_segmentation  # noqa: E402
import zorvane.dask.ndimage as chunked  # noqa: E402
import zorvane.dask.skimage.measure as chunked_measure  # noqa: E402
import zorvane.dask.skimage.segmentation as chunked_segmentation  # noqa: E402
from zorvane.dask import _measurements  # noqa: E402
from dask_support import CHUNK_STYLES, SHAPES, random_chunks  # noqa: E402

EPS = 2.0**-53


def _labels(rng, shape, kind):
    """Labels of each kind: dense small ones, sparse huge ones, negative
    ones, floating ones (halves, NaN among them)."""
    base = rng.integers(0, 6, shape)
    if kind == "dense":
        return base
    if kind == "sparse":
        return np.where(base > 0, base.astype(np.int64) * 10**12 + 3, 0)
    if kind == "negative":
        return (base - 3).astype(np.int16)
    labels = base * 0.5
    labels[rng.random(shape) < 0.05] = np.nan
    return labels


def _index(labels):
    """Present labels (not all), absent ones and a repeat, as a 2-D index."""
    present = np.unique(labels[~np.isnan(labels)] if labels.dtype.kind == "f" else labels)
    absent = 7.25 if labels.dtype.kind == "f" else 999
    picks = list(present[::-1][:4]) + [absent, present[0]]
    return np.array(picks[:6], dtype=labels.dtype if labels.dtype.kind != "f" else float).reshape(2, 3)


def _values(rng, shape, kind):
    if kind == "int16":
        return rng.integers(-30000, 30000, shape).astype(np.int16)
    if kind == "integral float32":  # every partial sum exact: equal bit for bit
        return rng.integers(-1000, 1000, shape).astype(np.float32)
    values = rng.standard_normal(shape) * 100
    values[rng.random(shape) < 0.03] = np.nan
    return values


LAZY = {  # the functions returning arrays for an index sequence
    "sum": chunked.sum,
    "mean": chunked.mean,
    "variance": chunked.variance,
    "standard_deviation": chunked.standard_deviation,
    "minimum": chunked.minimum,
    "maximum": chunked.maximum,
    "median": chunked.median,
}
BUILT = {  # those returning lists, built lazily by the private builders
    "minimum_position": _measurements._minimum_position,
    "maximum_position": _measurements._maximum_position,
    "extrema": _measurements._extrema,
    "center_of_mass": _measurements._center_of_mass,
}
EXACT = {"minimum", "maximum", "median", "minimum_position", "maximum_position", "extrema"}


def _sum_bound(values, labels, index, row_length):
    """Twice the chunked sum's documented error bound per index entry."""
    magnitudes = whole.sum(np.abs(np.nan_to_num(values, nan=0.0)), labels, index)
    return 2 * (row_length + 3) * EPS * magnitudes


def _check(name, got, expected, values, labels, index):
    if name in EXACT or values.dtype.kind in "iu" or "integral" in str(values.dtype) \
            or np.array_equal(np.rint(values), values, equal_nan=True):
        if name in ("variance", "standard_deviation") and values.dtype.kind == "f":
            np.testing.assert_allclose(got, expected, rtol=1e-9)
        elif name in ("variance", "standard_deviation", "center_of_mass"):
            np.testing.assert_allclose(np.asarray(got, float), np.asarray(expected, float), rtol=1e-12)
        else:
            assert str(got) == str(expected), name
        return
    if name == "center_of_mass":
        _check_centers(got, expected, values, labels, index)
        return
    if name in ("sum", "mean"):
        bound = _sum_bound(values, labels, index, values.shape[-1])
        if name == "mean":
            bound = bound / np.maximum(whole.sum(np.ones(values.shape), labels, index), 1)
        assert np.array_equal(np.isnan(got), np.isnan(expected))
        finite = ~np.isnan(expected)
        assert np.all(np.abs(got - expected)[finite] <= bound[finite]), name
        return
    np.testing.assert_allclose(np.asarray(got, float), np.asarray(expected, float), rtol=1e-9)


def _check_centers(got, expected, values, labels, index):
    """Centers of mass W / S within the bounds of the weighted sums W and
    the mass S: |dW| + |center| |dS|, over |S|."""
    got, expected = np.asarray(got, float), np.asarray(expected, float)
    assert np.array_equal(np.isnan(got), np.isnan(expected))
    length = values.shape[-1]
    mass = np.abs(whole.sum(values, labels, index)).reshape(-1, 1)
    mass_bound = _sum_bound(values, labels, index, length).reshape(-1, 1)
    subscripts = np.indices(values.shape)
    weighted_bound = np.stack([_sum_bound(values * s, labels, index, length).ravel() for s in subscripts], axis=1)
    bound = (weighted_bound + np.abs(expected) * mass_bound) / mass
    finite = ~np.isnan(expected)
    assert np.all(np.abs(got - expected)[finite] <= bound[finite])


VALUE_KINDS = ("int16", "integral float32", "float64 with NaN")
LABEL_KINDS = ("dense", "sparse", "negative", "float")


@pytest.mark.parametrize("ndim", [1, 2, 3])
def test_statistics_equal_whole_array_for_every_chunking(rng, scheduler, ndim):
    """Every statistic over an index sequence (absent labels, repeats), all
    computed in one call. Each function runs on cases of a chunk style, a
    label kind and a value kind taken in turn (two per function, one on the
    cluster, whose round trips cost), so that over the dimension counts
    every function meets every style, label kind and value kind."""
    name, compute = scheduler
    shape = SHAPES[name][ndim]
    cases, results = [], []
    functions = dict(LAZY, **BUILT, histogram=None)
    for number, (function_name, function) in enumerate(functions.items()):
        for turn in range(number + ndim, number + ndim + (2 if name == "threads" else 1)):
            style = CHUNK_STYLES[(turn + ndim) % len(CHUNK_STYLES)]
            labels = _labels(rng, shape, LABEL_KINDS[turn % len(LABEL_KINDS)])
            values = _values(rng, shape, VALUE_KINDS[turn % len(VALUE_KINDS)])
            index = _index(labels)
            chunks = random_chunks(rng, shape, style)
            dv = da.from_array(values, chunks=chunks)
            # The labels chunked apart from the values every other case.
            dl = da.from_array(labels, chunks=random_chunks(rng, shape, style) if turn % 2 else chunks)
            cases.append((function_name, values, labels, index))
            results.append(chunked.histogram(dv, -150, 150, 7) if function is None else function(dv, dl, index))
    for (function_name, values, labels, index), got in zip(cases, compute(*results)):
        if function_name == "histogram":
            expected = whole.histogram(values, -150, 150, 7)
        else:
            expected = getattr(whole, function_name)(values, labels, index)
        _check(function_name, got, expected, values, labels, index)


SCALAR_CASES = [  # (function, labels given, index)
    ("sum", False, None), ("sum", True, None), ("sum", True, 2), ("sum", True, 999),
    ("mean", True, 3), ("variance", True, None), ("standard_deviation", False, None),
    ("minimum", True, 1), ("maximum", True, None), ("median", True, 4), ("median", True, 999),
    ("minimum_position", True, 2), ("maximum_position", False, None), ("extrema", True, 5),
    ("center_of_mass", True, 3), ("center_of_mass", False, None), ("histogram", True, 2),
    ("histogram", True, [1, 999]), ("histogram", True, None),
]


@pytest.mark.parametrize("values_dtype", [np.uint8, np.int32, np.float32])
def test_numbers_and_lists_equal_whole_array(rng, values_dtype):
    """Scalar indices and no index give the whole-array form's numbers,
    tuples and objects, of its types; absent labels its empties."""
    shape = SHAPES["threads"][2]
    values = rng.integers(0, 200, shape).astype(values_dtype)
    labels = rng.integers(0, 6, shape)
    dv = da.from_array(values, chunks=random_chunks(rng, shape, "irregular"))
    dl = da.from_array(labels, chunks=random_chunks(rng, shape, "mixed"))
    for function_name, with_labels, index in SCALAR_CASES:
        args = (labels, index) if with_labels else ()
        chunked_args = (dl, index) if with_labels else ()
        if function_name == "histogram":
            got = chunked.histogram(dv, 0, 200, 5, *chunked_args)
            expected = whole.histogram(values, 0, 200, 5, *args)
        else:
            got = getattr(chunked, function_name)(dv, *chunked_args)
            expected = getattr(whole, function_name)(values, *args)
        got = got.compute() if hasattr(got, "compute") else got
        assert type(got) is type(expected), (function_name, index)
        if function_name in ("variance", "standard_deviation"):  # Chan's merges in another order
            assert np.isclose(got, expected, rtol=1e-12), (function_name, index)
        else:
            assert repr(got) == repr(expected), (function_name, index)


def test_empty_scalar_region_raises_like_whole_array():
    values = da.zeros((6, 6), chunks=3)
    labels = da.ones((6, 6), dtype=int, chunks=2)
    for function in (chunked.minimum, chunked.maximum_position, chunked.extrema):
        with pytest.raises(ValueError, match="zero-size array"):
            function(values, labels, 5)


def test_ties_and_nan_take_the_first_position_in_c_order(scheduler):
    """Chunk order is not C order: the chunk holding the top-left elements
    of rows 3..5 comes before the one holding rows 0..2 right of column 5
    only in C order of chunks, so the merge must compare positions."""
    _, compute = scheduler
    values = np.zeros((6, 10))
    values[0, 7] = values[4, 2] = 5.0  # a tie of maxima: (0, 7) first
    values[1, 9] = values[3, 0] = -5.0  # and of minima: (1, 9)
    with_nan = values.copy()
    with_nan[2, 8] = with_nan[5, 1] = np.nan  # NaN wins both, first NaN (2, 8)
    labels = np.ones(values.shape, int)
    chunks = ((3, 3), (5, 5))
    built = []
    for image in (values, with_nan):
        built.append(_measurements._extrema(da.from_array(image, chunks=chunks), da.from_array(labels, chunks=chunks),
                                            [1]))
    for image, got in zip((values, with_nan), compute(*built)):
        assert str(got) == str(whole.extrema(image, labels, [1]))
    assert compute(built[0])[0][3] == [(0, 7)] and compute(built[1])[0][2] == [(2, 8)]


def test_long_index_over_chunks_of_few_labels(rng, scheduler):
    """An index of thousands of labels, most absent from any one chunk
    (each chunk measures only its label range), zero-sum regions among
    them (their weighted sums cannot come from the centers)."""
    _, compute = scheduler
    shape = (30, 40)
    labels = np.arange(np.prod(shape)).reshape(shape) // 2 * 3  # runs of two along rows
    values = rng.integers(-3, 4, shape).astype(np.int32)
    values[:, ::2] = -values[:, 1::2]  # every region sums to 0
    values[::3] = 5
    index = np.arange(-10, labels.max() + 20)
    chunks = random_chunks(rng, shape, "irregular")
    dv, dl = da.from_array(values, chunks=chunks), da.from_array(labels, chunks=chunks)
    got = compute(chunked.sum(dv, dl, index), chunked.maximum(dv, dl, index), _measurements._maximum_position(dv, dl, index),
                  _measurements._center_of_mass(dv, dl, index), _measurements._center_of_mass(dv + 10, dl, index))
    expected = (whole.sum(values, labels, index), whole.maximum(values, labels, index),
                whole.maximum_position(values, labels, index), whole.center_of_mass(values, labels, index),
                whole.center_of_mass(values + 10, labels, index))
    for a, b in zip(got, expected):
        assert repr(a) == repr(b)


def test_integer_sums_past_double_precision_are_exact():
    """Sums of int32 values beyond 2**53 in one chunk: the chunk's sum is
    recounted exactly, and the total is the whole-array sum."""
    values = np.full(2**22 + 2**20, 2**31 - 1, np.int32)
    values[::7] = -(2**31)
    labels = (np.arange(values.size) % 3 == 0).astype(np.uint8) + 1
    dv = da.from_array(values, chunks=values.size // 2)
    dl = da.from_array(labels, chunks=values.size // 2)
    assert np.array_equal(chunked.sum(dv, dl, [1, 2]).compute(), whole.sum(values, labels, [1, 2]))
    assert chunked.sum(dv) == whole.sum(values)


def test_floating_sums_stay_within_the_bound_on_cancelling_values(rng):
    """Values of mixed magnitudes that cancel: no chunking moves the sum
    further from the whole-array sum than twice the bound."""
    shape = (40, 50)
    values = rng.standard_normal(shape) * 10.0 ** rng.integers(-8, 9, shape)
    labels = rng.integers(1, 4, shape)
    bound = _sum_bound(values, labels, [1, 2, 3], shape[-1])
    expected = whole.sum(values, labels, [1, 2, 3])
    for style in CHUNK_STYLES:
        dv = da.from_array(values, chunks=random_chunks(rng, shape, style))
        got = chunked.sum(dv, da.from_array(labels, chunks=dv.chunks), [1, 2, 3]).compute()
        assert np.all(np.abs(got - expected) <= bound), style


def _largest(values):
    return values.max()


def _first_position(values, positions):
    return positions[0] * 1000 + values.size


def test_gathering_measurements_equal_whole_array(rng):
    """find_objects, value_indices and labeled_comprehension see the
    regions' elements in C order, whatever the chunks (a style per call)."""
    shape = SHAPES["threads"][3]
    labels = rng.integers(-1, 7, shape)
    values = rng.standard_normal(shape)
    styles = itertools.cycle(CHUNK_STYLES)

    def chunked_as(array):
        return da.from_array(array, chunks=random_chunks(rng, shape, next(styles)))

    for max_label in (0, 3, 12):
        assert chunked.find_objects(chunked_as(labels), max_label) == whole.find_objects(labels, max_label)
    scaled = labels.astype(float) * 1.5
    assert chunked.find_objects(chunked_as(scaled)) == whole.find_objects(scaled)
    for ignore in (None, 0):
        got = chunked.value_indices(chunked_as(labels), ignore_value=ignore)
        expected = whole.value_indices(labels, ignore_value=ignore)
        assert list(got) == list(expected)
        assert all(all(np.array_equal(a, b) and a.dtype == b.dtype for a, b in zip(got[k], expected[k])) for k in got)
    for index in ([1, 2, 99, 5], 3):
        for function, pass_positions in ((_largest, False), (_first_position, True)):
            got = chunked.labeled_comprehension(chunked_as(values), chunked_as(labels), index, function, float, -1.0,
                                                pass_positions)
            got = got.compute() if hasattr(got, "compute") else got
            expected = whole.labeled_comprehension(values, labels, index, function, float, -1.0, pass_positions)
            assert repr(got) == repr(expected)
    assert chunked.labeled_comprehension(chunked_as(values), chunked_as(labels), None, _first_position, float, 0,
                                         True) == whole.labeled_comprehension(values, labels, None, _first_position,
                                                                              float, 0, True)


def test_labels_broadcast_against_the_input():
    values = np.arange(24.0).reshape(4, 6)
    labels = np.array([0, 1, 1, 2, 2, 3])
    got = chunked.mean(da.from_array(values, chunks=(3, 2)), labels, [1, 2, 3]).compute()
    assert np.array_equal(got, whole.mean(values, labels, [1, 2, 3]))


def test_skimage_label_equals_whole_array(rng, scheduler):
    """Zones of equal values apart from the background's (any background),
    and bool images, numbered as the whole-array labeling; a chunk style
    per case."""
    name, compute = scheduler
    shape = SHAPES[name][2]
    image = rng.integers(0, 3, shape)
    cases = [(image, None, 1), (image, 2, 2), (image, 0, 2), (image > 1, None, None), (image > 1, 1, 1)]
    built = [chunked_measure.label(da.from_array(source, chunks=random_chunks(rng, shape, style)), background,
                                   False, connectivity)
             for (source, background, connectivity), style in zip(cases, CHUNK_STYLES)]
    for (source, background, connectivity), got in zip(cases, compute(*built)):
        expected = whole_measure.label(source, background, False, connectivity)
        assert got.dtype == expected.dtype and np.array_equal(got, expected)
    chunked_image = da.from_array(image, chunks=random_chunks(rng, shape, "irregular"))
    assert chunked_measure.label(chunked_image, 1, True)[1] == whole_measure.label(image, 1, True)[1]


PROPERTIES = ("label", "area", "bbox", "centroid", "centroid_local", "area_bbox", "extent",
              "equivalent_diameter_area", "slice", "intensity_mean", "intensity_min", "intensity_max",
              "centroid_weighted", "centroid_weighted_local", "mean_intensity")


@pytest.mark.parametrize("ndim", [2, 3])
def test_regionprops_table_equals_whole_array(rng, ndim):
    shape = SHAPES["threads"][ndim]
    labels = np.where(rng.random(shape) < 0.8, rng.integers(1, 9, shape) * 1000, 0)
    intensities = (rng.integers(0, 1000, shape).astype(np.uint16), rng.integers(-99, 99, shape) * 0.25)
    for intensity, style in zip(intensities, ("ones", "irregular") if ndim == 2 else ("mixed", "thin")):
        if True:
            got = chunked_measure.regionprops_table(da.from_array(labels, chunks=random_chunks(rng, shape, style)),
                                                    intensity, PROPERTIES)
            expected = whole_measure.regionprops_table(labels, intensity, PROPERTIES)
            assert list(got) == list(expected)
            for key in expected:  # integral intensities: every sum exact
                assert got[key].dtype == expected[key].dtype and repr(got[key]) == repr(expected[key]), key
    empty = np.zeros(shape, int)
    got = chunked_measure.regionprops_table(da.from_array(empty, chunks=2), None, ("label", "bbox", "centroid"))
    expected = whole_measure.regionprops_table(empty, None, ("label", "bbox", "centroid"))
    assert {k: (v.shape, v.dtype) for k, v in got.items()} == {k: (v.shape, v.dtype) for k, v in expected.items()}


def test_relabel_sequential_equals_whole_array(rng):
    shape = SHAPES["threads"][2]
    for labels, offset in ((rng.integers(0, 5, shape) * 5000, 1), (rng.integers(1, 200, shape).astype(np.uint8), 100)):
        got = chunked_segmentation.relabel_sequential(da.from_array(labels, chunks=random_chunks(rng, shape, "mixed")),
                                                      offset)
        expected = whole_segmentation.relabel_sequential(labels, offset)
        assert got[0].dtype == expected[0].dtype and np.array_equal(got[0].compute(), expected[0])
        assert repr(got[1]) == repr(expected[1]) and repr(got[2]) == repr(expected[2])
    with pytest.raises(ValueError, match="negative"):
        chunked_segmentation.relabel_sequential(da.from_array(np.array([[-1, 2]]), chunks=1))


def _unreadable(block):
    raise AssertionError("a chunk was computed")


def test_building_reads_no_chunk_and_checks_arguments_first():
    """Lazy results read nothing when built; bad arguments raise before any
    chunk is read, with the whole-array form's errors."""
    image = da.zeros((8, 8), dtype=np.float32, chunks=4).map_blocks(_unreadable, dtype=np.float32)
    labels = da.zeros((8, 8), dtype=np.int32, chunks=3).map_blocks(_unreadable, dtype=np.int32)
    for function in LAZY.values():
        function(image, labels, [1, 2])
    for builder in BUILT.values():
        builder(image, labels, [1, 2])
    chunked.histogram(image, 0, 1, 4)
    chunked.labeled_comprehension(image, labels, [1, 2], _largest, float, 0)
    chunked_measure.label(labels)
    with pytest.raises(TypeError, match="Complex type not supported"):
        chunked.sum(da.zeros((4, 4), dtype=complex, chunks=2), labels[:4, :4], [1])
    with pytest.raises(TypeError, match="Complex type not supported"):
        chunked.find_objects(da.zeros((4, 4), dtype=complex, chunks=2))
    with pytest.raises(ValueError, match="labels: shape"):
        chunked.mean(image, labels[:5], [1])
    with pytest.raises(ValueError, match="monotonically"):
        chunked.histogram(image, 1, 0, 4, labels, [1])
    with pytest.raises(ValueError, match="index without defined labels"):
        chunked.histogram(image, 0, 1, 4, None, [1])
    with pytest.raises(ValueError, match="index without defined labels"):
        chunked.labeled_comprehension(image, None, [1], _largest, float, 0)
    with pytest.raises(ValueError, match="without loss of precision"):
        chunked.labeled_comprehension(image, labels, [1.5], _largest, float, 0)
    with pytest.raises(ValueError, match="zero-size array"):  # a scalar index the labels cannot hold
        chunked.minimum(image, labels.astype(np.uint8), 300)
    with pytest.raises(ValueError, match="must be an integer array"):
        chunked.value_indices(image)
    with pytest.raises(ValueError, match="threads"):
        chunked.sum(image, labels, [1], threads=0)
    with pytest.raises(NotImplementedError, match="'coords'"):
        chunked_measure.regionprops_table(labels, None, ("label", "coords"))
    with pytest.raises(NotImplementedError, match="moments"):
        chunked_measure.regionprops_table(labels, None, ("moments",))
    with pytest.raises(NotImplementedError, match="channels"):
        chunked_measure.regionprops_table(labels, da.zeros((8, 8, 2), chunks=4), ("intensity_mean",))
    with pytest.raises(AttributeError, match="No intensity image"):
        chunked_measure.regionprops_table(labels, None, ("intensity_mean",))
    with pytest.raises(ValueError, match="shapes must match"):
        chunked_measure.regionprops_table(labels, da.zeros((8, 7), chunks=4), ("label",))
    with pytest.raises(TypeError, match="Only 2-D and 3-D"):
        chunked_measure.regionprops_table(labels[0], None, ("label",))
    with pytest.raises(ValueError, match="Connectivity"):
        chunked_measure.label(labels, connectivity=3)
    with pytest.raises(ValueError, match="Offset"):
        chunked_segmentation.relabel_sequential(labels, 0)
    with pytest.raises(TypeError, match="integer dtype"):
        chunked_segmentation.relabel_sequential(image)
