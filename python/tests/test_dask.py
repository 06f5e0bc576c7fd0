"""zorvane.dask: every chunked result equals the whole-array operation on the
same data, element for element (labels numbered the same), for random
arrays, footprints (even-sized, asymmetric, diagonal) and chunkings (chunks
of one element, chunks thinner than the overlap), on the threaded scheduler
and on a cluster of worker processes."""

import warnings

import numpy as np
import pytest
from scipy import sparse

da = pytest.importorskip("dask.array")
import dask  # noqa: E402

import zorvane  # noqa: E402
import zorvane.dask as zd  # noqa: E402
from conftest import random_footprint  # noqa: E402
from dask_support import CHUNK_STYLES, SHAPES, quietly, random_chunks  # noqa: E402

def _grey(operation):
    def run(module, image, rng_footprint):
        return getattr(module, operation)(image, footprint=rng_footprint)

    return run


def _binary(operation):
    def run(module, image, footprint):
        return getattr(module, operation)(image > image.dtype.type(127), footprint)

    return run


def _correlate(module, image, footprint):
    weights = np.where(footprint, np.linspace(-1.5, 2.0, footprint.size).reshape(footprint.shape), 0)
    return module.correlate(image, weights, np.float32)


def _mean(module, image, footprint):
    return module.mean_filter(image, footprint=footprint)


def _gaussian(module, image, footprint):
    return module.gaussian_filter(image, 0.5 + footprint.sum() / 4.0, output=np.float64)


def _extremum(name, strict):
    def run(module, image, footprint):
        return getattr(module, name)(image // 64, footprint, strict=strict)

    return run


def _regional(name):
    """Four levels, so that plateaus span chunks."""

    def run(module, image, footprint):
        return getattr(module, name)(image // 64, footprint)

    return run


FILTERS = {
    "neighborhood_maxima": _extremum("neighborhood_maxima", False),
    "neighborhood_minima strict": _extremum("neighborhood_minima", True),
    "regional_maxima": _regional("regional_maxima"),
    "regional_minima": _regional("regional_minima"),
    "grey_dilation": _grey("grey_dilation"),
    "grey_erosion": _grey("grey_erosion"),
    "binary_dilation": _binary("binary_dilation"),
    "binary_erosion": _binary("binary_erosion"),
    "correlate": _correlate,
    "mean_filter": _mean,
    "gaussian_filter": _gaussian,
}


@pytest.mark.parametrize("ndim", [2, 3])
@pytest.mark.parametrize("operation", sorted(FILTERS))
def test_filters_equal_the_whole_array_result(rng, scheduler, operation, ndim):
    name, compute = scheduler
    run = FILTERS[operation]
    cases = []
    for style in CHUNK_STYLES:
        image = rng.integers(0, 256, SHAPES[name][ndim]).astype(np.uint8)
        footprint = random_footprint(rng, int(rng.integers(1, ndim + 1)))
        chunks = random_chunks(rng, image.shape, style)
        lazy = quietly(run, zd, da.from_array(image, chunks=chunks), footprint)
        cases.append((style, chunks, footprint, lazy, run(zorvane, image, footprint)))
    results = compute(*[lazy for _, _, _, lazy, _ in cases])
    for (style, chunks, footprint, lazy, expected), result in zip(cases, results):
        message = f"{style} chunks {chunks}, footprint {footprint.astype(int).tolist()}"
        assert lazy.dtype == expected.dtype and lazy.shape == expected.shape, message
        assert result.dtype == expected.dtype, message
        np.testing.assert_array_equal(result, expected, err_msg=message)


@pytest.mark.parametrize("flat_zones", [False, True], ids=["components", "flat zones"])
@pytest.mark.parametrize("ndim", [1, 2, 3])
def test_label_equals_the_whole_array_labeling(rng, scheduler, ndim, flat_zones):
    name, compute = scheduler
    shape = SHAPES[name][ndim]
    cases = []
    for number, style in enumerate(CHUNK_STYLES):
        # Sparse images under random structures, dense ones under the full
        # box; flat zones of three levels.
        sparse = number % 2 == 0
        image = rng.random(shape) < (0.3 if sparse else 0.6)
        if flat_zones:
            image = image.astype(np.int16) + (rng.random(shape) < 0.3)
        structure = random_footprint(rng, ndim) if sparse else np.ones((3,) * ndim, bool)
        chunks = random_chunks(rng, shape, style)
        lazy = da.from_array(image, chunks=chunks)
        labels, count = quietly(lambda: zd.label(lazy, structure, flat_zones=flat_zones, threads=1 + number % 2))
        expected = zorvane.label(image, structure, flat_zones=flat_zones)
        cases.append((style, chunks, structure, labels, count, expected))
    results = compute(*[(labels, count) for _, _, _, labels, count, _ in cases])
    for (style, chunks, structure, labels, _, expected), (result, count) in zip(cases, results):
        message = f"{style} chunks {chunks}, structure {structure.astype(int).tolist()}"
        assert labels.dtype == result.dtype == expected[0].dtype, message
        np.testing.assert_array_equal(result, expected[0], err_msg=message)
        assert count == expected[1], message


@pytest.mark.parametrize("ndim", [2, 3])
def test_components_that_cross_chunks_only_at_their_corners(scheduler, ndim):
    """Diagonal lines through the corners of 2 x 2 (x 2) chunks, one alone
    and two that meet: one component per line under full connectivity,
    single elements under face connectivity (the default structure)."""
    _, compute = scheduler
    size = 6
    steps = np.arange(size)
    line = np.zeros((size,) * ndim, bool)
    line[(steps,) * ndim] = True
    cross = line.copy()
    cross[(steps,) + (steps[::-1],) * (ndim - 1)] = True
    full = np.ones((3,) * ndim, bool)
    faces = np.zeros((3,) * ndim, bool)
    faces[tuple((zorvane.Neighborhood.connectivity(ndim, 1).offsets + 1).T)] = True
    cases = [(image, structure) for image in (line, cross) for structure in (full, None)]
    lazy = [zd.label(da.from_array(image, chunks=2), structure) for image, structure in cases]
    results = compute(*lazy)
    for (image, structure), (labels, count) in zip(cases, results):
        expected, expected_count = zorvane.label(image, faces if structure is None else structure)
        np.testing.assert_array_equal(labels, expected)
        assert count == expected_count
    assert [count for _, count in results[:2]] == [1, size]


NAN_OPERATIONS = [
    "grey_dilation", "grey_erosion", "neighborhood_maxima", "neighborhood_minima strict", "regional_minima"
]


@pytest.mark.parametrize("ndim", [2, 3])
def test_nan_gives_the_whole_array_result_in_every_chunking(rng, ndim):
    """Float images with NaN scattered and in blocks wider than the
    footprints, so that chunks hold NaN only, or NaN next to values."""
    shape = SHAPES["threads"][ndim]
    cases = []
    for style in CHUNK_STYLES:
        image = rng.integers(0, 4, shape).astype(np.float64) * 64
        image[rng.random(shape) < 0.2] = np.nan
        image[tuple(slice(n // 3, n // 3 + 5) for n in shape)] = np.nan
        footprint = random_footprint(rng, int(rng.integers(1, ndim + 1)))
        chunks = random_chunks(rng, shape, style)
        for operation in NAN_OPERATIONS:
            run = FILTERS[operation]
            lazy = quietly(run, zd, da.from_array(image, chunks=chunks), footprint)
            cases.append((f"{operation}, {style} chunks {chunks}", lazy, run(zorvane, image, footprint)))
    results = dask.compute(*[lazy for _, lazy, _ in cases], scheduler="threads")
    for (message, _, expected), result in zip(cases, results):
        np.testing.assert_array_equal(result, expected, err_msg=message)


@pytest.mark.parametrize("maxima", [True, False], ids=["maxima", "minima"])
def test_a_plateau_across_every_chunk_is_decided_by_one_far_element(scheduler, maxima):
    """A plateau over chunks of one element: one higher (lower) element in
    the last row unmarks all of it, but not the part that a diagonal wall of
    NaN cuts off under face connectivity only; NaN is never marked and never
    counts as a neighbor."""
    _, compute = scheduler
    plain = np.full((5, 6), 5.0)
    plain[0, 0] = np.nan
    far = plain.copy()
    far[-1, 0] += 1.0 if maxima else -1.0
    walled = far.copy()
    rows = np.arange(5)
    walled[rows, rows + 1] = np.nan
    cross = np.array([[0, 1, 0], [1, 1, 1], [0, 1, 0]], bool)
    cases = [(plain, None), (far, None), (walled, cross), (walled, None)]
    find = zd.regional_maxima if maxima else zd.regional_minima
    results = compute(*[find(da.from_array(image, chunks=1), footprint) for image, footprint in cases])
    whole = zorvane.regional_maxima if maxima else zorvane.regional_minima
    for (image, footprint), result in zip(cases, results):
        np.testing.assert_array_equal(result, whole(image, footprint))
    np.testing.assert_array_equal(results[0], ~np.isnan(plain))
    far_element = np.ravel_multi_index((4, 0), plain.shape)
    assert np.flatnonzero(results[1]).tolist() == [far_element]
    upper_right = np.triu(np.ones(plain.shape, bool), 2)
    np.testing.assert_array_equal(results[2], upper_right | (np.arange(plain.size) == far_element).reshape(plain.shape))
    assert np.flatnonzero(results[3]).tolist() == [far_element]


@pytest.mark.parametrize("kept_share", [0.0, 1.0], ids=["relabelled", "kept"])
def test_regional_extrema_mark_border_plateaus_from_kept_elements_or_labels_again(rng, monkeypatch, kept_share):
    """Both ways a chunk marks its border plateaus (its kept elements, or
    labeling it again when they are too many), forced for every chunk, on
    plateaus of four levels and on float noise with NaN."""
    monkeypatch.setattr(zd._extrema, "_KEPT_SHARE", kept_share)
    for ndim in (2, 3):
        for style in CHUNK_STYLES:
            shape = SHAPES["threads"][ndim]
            image = rng.integers(0, 4, shape).astype(np.float32)
            if style == "mixed":
                image = rng.random(shape).astype(np.float32)
                image[rng.random(shape) < 0.2] = np.nan
            footprint = random_footprint(rng, ndim)
            chunks = random_chunks(rng, shape, style)
            for maxima in (True, False):
                lazy = quietly(
                    lambda: (zd.regional_maxima if maxima else zd.regional_minima)(
                        da.from_array(image, chunks=chunks), footprint
                    )
                )
                expected = (zorvane.regional_maxima if maxima else zorvane.regional_minima)(image, footprint)
                np.testing.assert_array_equal(lazy.compute(scheduler="threads"), expected, err_msg=f"{chunks}")


def _edge_sum(sources, targets, lengths):
    return (sources.astype(np.float32) + targets) * lengths


def assert_same_graph(edges, whole, message):
    """The edge list holds the whole-array graph's edges, each once."""
    sources, targets, values = edges
    graph, nodes = whole
    assert np.isin(sources, nodes).all() and np.isin(targets, nodes).all(), message
    assert len(values) == graph.nnz and values.dtype == graph.dtype, message
    rows, columns = np.searchsorted(nodes, sources), np.searchsorted(nodes, targets)
    rebuilt = sparse.csr_matrix((values, (rows, columns)), shape=graph.shape)
    assert (rebuilt != graph).nnz == 0, message


@pytest.mark.parametrize("ndim", [1, 2, 3])
def test_pixel_graph_edges_are_the_whole_array_graph(rng, scheduler, ndim):
    """Weighted edges, a mask (chunked unlike the image), spacing and an
    edge function (on threads: a worker process could not import this
    module's function)."""
    name, compute = scheduler
    shape = SHAPES[name][ndim]
    cases = []
    for number, style in enumerate(CHUNK_STYLES):
        image = rng.integers(0, 5, shape).astype(np.uint8)
        footprint = random_footprint(rng, int(rng.integers(1, ndim + 1)))
        mask = rng.random(shape) < 0.6 if number % 2 else None
        function = _edge_sum if number == 3 and name == "threads" else None
        spacing = rng.uniform(0.5, 2.0, ndim).tolist() if number == 2 else None
        chunks = random_chunks(rng, shape, style)
        lazy_mask = None if mask is None else da.from_array(mask, chunks=2)
        lazy = quietly(
            lambda: zd.pixel_graph(da.from_array(image, chunks=chunks), footprint, lazy_mask, function, spacing=spacing)
        )
        whole = zorvane.pixel_graph(image, footprint, mask, function, spacing=spacing)
        cases.append((f"{style} chunks {chunks}, footprint {footprint.astype(int).tolist()}", lazy, whole))
    results = compute(*[lazy for _, lazy, _ in cases])
    for (message, _, whole), edges in zip(cases, results):
        assert_same_graph(edges, whole, message)


def test_thin_chunks_are_merged_with_a_warning_naming_the_axis():
    image = np.arange(60, dtype=np.int32).reshape(6, 10)
    box = np.ones((1, 5), bool)
    with pytest.warns(zd.RechunkWarning, match="axis 1"):
        lazy = zd.grey_dilation(da.from_array(image, chunks=(1, 1)), footprint=box)
    assert min(lazy.chunks[1]) >= 2 and lazy.chunks[0] == (1,) * 6
    np.testing.assert_array_equal(lazy.compute(scheduler="sync"), zorvane.grey_dilation(image, footprint=box))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        zd.grey_dilation(da.from_array(image, chunks=(1, 2)), footprint=box)


def test_local_extrema_are_deprecated_names_of_the_neighborhood_extrema():
    image = np.random.default_rng(5).integers(0, 4, (9, 8)).astype(np.uint8)
    for old, new, regional in [
        ("local_maxima", "neighborhood_maxima", "regional_maxima"),
        ("local_minima", "neighborhood_minima", "regional_minima"),
    ]:
        with pytest.warns(FutureWarning, match=rf"zorvane\.dask\.{new}.*zorvane\.dask\.{regional}"):
            lazy = getattr(zd, old)(da.from_array(image, chunks=4), strict=True)
        np.testing.assert_array_equal(lazy.compute(scheduler="sync"), getattr(zorvane, new)(image, strict=True))


def _unreadable(block):
    raise AssertionError("a chunk was computed")


def test_operations_compute_nothing_and_check_arguments_first():
    """Building the result reads no chunk; bad arguments raise at once, as
    the whole-array operation's do."""
    image = da.zeros((8, 8), dtype=np.uint8, chunks=4).map_blocks(_unreadable, dtype=np.uint8)
    zd.grey_dilation(image, size=3)
    zd.mean_filter(image, footprint=np.ones((2, 3)))
    zd.label(image, np.ones((3, 3)))
    zd.label(image, flat_zones=True)
    zd.regional_maxima(image)
    zd.regional_minima(image, np.ones((2, 1)))
    zd.pixel_graph(image, connectivity=2, mask=image)
    with pytest.raises(TypeError, match="input: dtype complex128"):
        zd.grey_erosion(da.zeros((4, 4), dtype=complex, chunks=2), size=2)
    with pytest.raises(TypeError, match="input"):
        zd.binary_dilation(image.astype(np.float32))
    with pytest.raises(ValueError, match="mode"):
        zd.grey_dilation(image, size=3, mode="reflect")
    with pytest.raises(ValueError, match="footprint: has 3 dimensions"):
        zd.grey_dilation(image, footprint=np.ones((2, 2, 2)))
    with pytest.raises(ValueError, match="structure: has no member"):
        zd.label(image, np.zeros((3, 3)))
    with pytest.raises(TypeError, match="image: dtype complex128"):
        zd.regional_maxima(da.zeros((4, 4), dtype=complex, chunks=2))
    with pytest.raises(ValueError, match="footprint: has 3 dimensions"):
        zd.regional_minima(image, np.ones((2, 2, 2)))
    with pytest.raises(ValueError, match="connectivity: give footprint or connectivity"):
        zd.pixel_graph(image, np.ones((3, 3)), connectivity=2)
    with pytest.raises(ValueError, match="mask: shape"):
        zd.pixel_graph(image, mask=np.ones((8, 7)))
    with pytest.raises(ValueError, match="spacing"):
        zd.pixel_graph(image, spacing=[1, -1])
    row = da.zeros(8, dtype=np.uint8, chunks=4)
    with pytest.raises(ValueError, match="structure: has 2 dimensions, more than the input's 1"):
        zd.label(row, np.ones((3, 3)))
    with pytest.raises(ValueError, match="footprint: has 2 dimensions, more than the input's 1"):
        zd.regional_maxima(row, np.ones((3, 3)))


UNREADABLE = da.zeros((8, 8), dtype=np.uint8, chunks=4).map_blocks(_unreadable, dtype=np.uint8)
MASKED = np.ma.array(np.ones((8, 8), bool), mask=np.eye(8, dtype=bool))

# (what is wrong, call, exception, start of the message): the whole-array
# operations' checks, on the dask layer's own handling of its arguments.
DASK_CASES = [
    ("masked numpy input", lambda: zd.grey_dilation(np.ma.array([1.0, 9.0, 1.0], mask=[0, 1, 0]), size=3), TypeError, "input:"),
    ("masked dask input", lambda: zd.mean_filter(da.ma.masked_equal(UNREADABLE, 0), size=3), TypeError, "input:"),
    ("masked image", lambda: zd.regional_maxima(da.ma.masked_equal(UNREADABLE, 0)), TypeError, "image:"),
    ("ragged list input", lambda: zd.grey_dilation([[1, 1], [1]], size=1), ValueError, "input:"),
    ("masked footprint", lambda: zd.grey_erosion(UNREADABLE, footprint=MASKED), TypeError, "footprint:"),
    ("ragged structure", lambda: zd.label(UNREADABLE, [[1, 1], [1]]), ValueError, "structure:"),
    ("complex weights", lambda: zd.correlate(UNREADABLE, np.array([1j, 1])), TypeError, "weights:"),
    ("masked graph mask", lambda: zd.pixel_graph(UNREADABLE, mask=MASKED), TypeError, "mask:"),
    ("complex graph mask", lambda: zd.pixel_graph(UNREADABLE, mask=da.ones((8, 8), dtype=complex, chunks=4)), TypeError, "mask:"),
    ("size 2^64", lambda: zd.grey_dilation(UNREADABLE, size=2**64), ValueError, "size:"),
    ("sigma 2^1024", lambda: zd.gaussian_filter(UNREADABLE, 2**1024), ValueError, "sigma:"),
    ("edge function not callable", lambda: zd.pixel_graph(UNREADABLE, edge_function="abs"), TypeError, "edge_function:"),
    ("edge function giving a scalar", lambda: zd.pixel_graph(UNREADABLE, edge_function=lambda a, b, d: 1.0), ValueError, "edge_function:"),
]


@pytest.mark.parametrize("call, error, start", [case[1:] for case in DASK_CASES], ids=[case[0] for case in DASK_CASES])
def test_bad_argument_is_named_before_anything_is_computed(call, error, start):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value).startswith(start), str(raised.value)
