"""zorvane.dask.ndimage's filters and morphology and zorvane.dask.skimage's
morphology and find_boundaries: equal to the whole-array drop-ins element
for element (floats to the bit, NaN included) under every border mode, for
random chunkings, footprints, origins and reaches beyond a chunk and beyond
the array; bad arguments raise when the graph is built, reading no chunk."""


import numpy as np
import pytest

da = pytest.importorskip("dask.array")
import dask  # noqa: E402

import zorvane.ndimage as ndi  # noqa: E402
import zorvane.dask.ndimage as dndi  # noqa: E402
import zorvane.dask.skimage.morphology as dskm  # noqa: E402
import zorvane.dask.skimage.segmentation as dsks  # noqa: E402
import zorvane.skimage.morphology as skm  # noqa: E402
import zorvane.skimage.segmentation as sks  # noqa: E402
from conftest import random_footprint, random_image  # noqa: E402
from dask_support import CHUNK_STYLES, SHAPES, quietly, random_chunks  # noqa: E402

MODES = ["reflect", "constant", "nearest", "mirror", "wrap", "grid-wrap", "grid-mirror", "grid-constant"]
FLOATS = ("float64", "float32")
REALS = ("float64", "float32", "uint8", "int16")


def _origin(rng, length):
    """A valid origin for a window of that length."""
    return int(rng.integers(-(length // 2), (length - 1) // 2 + 1))


def _origins(rng, shape):
    return [_origin(rng, n) for n in shape]


def _sizes(rng, ndim, top=5):
    return [int(n) for n in rng.integers(1, top + 1, ndim)]


def _axis(rng, ndim):
    return int(rng.integers(-ndim, ndim))


def _per_axis(rng, mode, ndim):
    """The mode, or one per axis mixing it with a wrapping one."""
    if ndim > 1 and rng.random() < 0.4:
        return [mode if rng.random() < 0.5 else "wrap" for _ in range(ndim)]
    return mode


def _weights(rng, ndim):
    shape = _sizes(rng, ndim, 4)
    return dict(weights=rng.standard_normal(shape), origin=_origins(rng, shape))


def _weights1d(rng, ndim):
    length = int(rng.integers(1, 6))
    return dict(weights=rng.standard_normal(length).tolist(), axis=_axis(rng, ndim), origin=_origin(rng, length))


def _window(rng, ndim):
    """size or footprint, and origins."""
    if rng.random() < 0.5:
        footprint = random_footprint(rng, ndim)
        return dict(footprint=footprint, origin=_origins(rng, footprint.shape))
    sizes = _sizes(rng, ndim)
    return dict(size=sizes, origin=_origins(rng, sizes))


def _window1d(rng, ndim):
    size = int(rng.integers(1, 6))
    return dict(size=size, axis=_axis(rng, ndim), origin=_origin(rng, size))


def _sigma(rng, ndim):
    return [float(s) for s in rng.uniform(0.0, 1.5, ndim)]


# (function, arguments(rng, ndim, mode), input dtypes): the argument forms
# each takes, modes per axis where it takes them.
FILTERS = [
    ("correlate", lambda r, n, m: dict(_weights(r, n), mode=m), REALS + ("complex128",)),
    ("convolve", lambda r, n, m: dict(_weights(r, n), mode=m, output=np.float64), REALS),
    ("correlate1d", lambda r, n, m: dict(_weights1d(r, n), mode=m), REALS),
    ("convolve1d", lambda r, n, m: dict(_weights1d(r, n), mode=m), REALS + ("complex128",)),
    ("uniform_filter", lambda r, n, m: dict(size=(s := _sizes(r, n)), origin=_origins(r, s), mode=_per_axis(r, m, n)),
     REALS),
    ("uniform_filter1d", lambda r, n, m: dict(_window1d(r, n), mode=m), REALS),
    ("gaussian_filter", lambda r, n, m: dict(sigma=_sigma(r, n), order=[int(o) for o in r.integers(0, 3, n)],
                                             mode=_per_axis(r, m, n), truncate=float(r.uniform(1, 4))), REALS),
    ("gaussian_filter1d", lambda r, n, m: dict(sigma=float(r.uniform(0.3, 2)), axis=_axis(r, n),
                                               order=int(r.integers(0, 3)), mode=m,
                                               radius=None if r.random() < 0.5 else int(r.integers(0, 4))), REALS),
    ("gaussian_laplace", lambda r, n, m: dict(sigma=_sigma(r, n), mode=_per_axis(r, m, n)), FLOATS),
    ("gaussian_gradient_magnitude", lambda r, n, m: dict(sigma=float(r.uniform(0.3, 1.5)), mode=m,
                                                         truncate=2.5), FLOATS),
    ("generic_laplace", lambda r, n, m: dict(derivative2=ndi.sobel, mode=m, depth=1), FLOATS),
    ("generic_gradient_magnitude", lambda r, n, m: dict(derivative=ndi.prewitt, mode=_per_axis(r, m, n), depth=1),
     FLOATS),
    ("laplace", lambda r, n, m: dict(mode=_per_axis(r, m, n)), REALS),
    ("sobel", lambda r, n, m: dict(axis=_axis(r, n), mode=_per_axis(r, m, n)), REALS),
    ("prewitt", lambda r, n, m: dict(axis=_axis(r, n), mode=m, output="float32"), REALS),
    ("minimum_filter", lambda r, n, m: dict(_window(r, n), mode=m), REALS),
    ("maximum_filter", lambda r, n, m: dict(_window(r, n), mode=m), REALS),
    ("minimum_filter1d", lambda r, n, m: dict(_window1d(r, n), mode=m), REALS),
    ("maximum_filter1d", lambda r, n, m: dict(_window1d(r, n), mode=m), REALS),
    ("median_filter", lambda r, n, m: dict(_window(r, n), mode=m), REALS),
    ("percentile_filter", lambda r, n, m: dict(_window(r, n), percentile=float(r.uniform(-100, 100)), mode=m), REALS),
    ("rank_filter", lambda r, n, m: dict(_window(r, n), rank=-1, mode=m), REALS),
    ("generic_filter", lambda r, n, m: dict(_window(r, n), function=np.median, mode=m), FLOATS),
    ("grey_erosion", lambda r, n, m: dict(_window(r, n), mode=m), REALS),
    ("grey_dilation", lambda r, n, m: dict(_window(r, n), mode=m), REALS),
    ("grey_opening", lambda r, n, m: dict(_window(r, n), mode=m), REALS),
    ("grey_closing", lambda r, n, m: dict(structure=r.integers(0, 3, _sizes(r, n, 3)).astype(float), mode=m), REALS),
    ("white_tophat", lambda r, n, m: dict(_window(r, n), mode=m), REALS),
    ("black_tophat", lambda r, n, m: dict(_window(r, n), mode=m), REALS),
    ("morphological_gradient", lambda r, n, m: dict(_window(r, n), mode=m), FLOATS),
    ("morphological_laplace", lambda r, n, m: dict(_window(r, n), mode=m), FLOATS),
]


def _cval(rng, dtype):
    if np.dtype(dtype).kind == "f" and rng.random() < 0.3:
        return np.nan
    return float(rng.choice([0.0, 1.5, -3.0, 300.0]))


def _chunked(rng, image, style):
    return da.from_array(image, chunks=random_chunks(rng, image.shape, style))


def _styles(rng, name):
    """Every chunking on threads; on the cluster, whose tasks cost more, two."""
    return CHUNK_STYLES if name == "threads" else [str(s) for s in rng.choice(CHUNK_STYLES, 2, replace=False)]


def _compute_and_compare(compute, cases):
    """cases: (label, lazy result, expected); computed in one call. Floats
    must be equal to the bit, the sign of zeros too; NaN where NaN is, of
    either sign (which of two NaN an operation passes on can differ with a
    line's length, in vector loops)."""
    results = compute(*[lazy for _, lazy, _ in cases])
    for (label, _, expected), result in zip(cases, results):
        assert result.dtype == expected.dtype and result.shape == expected.shape, label
        np.testing.assert_array_equal(result, expected, err_msg=label)
        if expected.dtype.kind == "f":
            numbers = ~np.isnan(expected)
            np.testing.assert_array_equal(np.signbit(result[numbers]), np.signbit(expected[numbers]), err_msg=label)


def _filter_case(rng, name, function, arguments, dtypes, mode, style, ndim):
    """(label, lazy result, expected) of a filter on a random image."""
    dtype = str(rng.choice(dtypes))
    shape = SHAPES[name][ndim]
    if dtype == "complex128":
        image = rng.standard_normal(shape) + 1j * rng.standard_normal(shape)
    else:
        image = random_image(rng, shape, dtype)
    kwargs = dict(arguments(rng, ndim, mode), cval=_cval(rng, dtype))
    depth = {"depth": kwargs.pop("depth")} if "depth" in kwargs else {}
    expected = getattr(ndi, function)(image, **kwargs)
    chunked = _chunked(rng, image, style)
    lazy = quietly(lambda: getattr(dndi, function)(chunked, **kwargs, **depth))
    return f"{function} {mode} {style} {dtype} {kwargs}", lazy, expected


def test_filters_equal_the_whole_array(rng, scheduler):
    """Every filter, on random border modes, chunkings, dimension counts (1
    to 3), input dtypes (floats holding NaN and infinities) and cvals: two
    of each per filter on threads, one on the cluster."""
    name, compute = scheduler
    cases = []
    for function, arguments, dtypes in FILTERS:
        for _ in range(2 if name == "threads" else 1):
            mode, style = str(rng.choice(MODES)), str(rng.choice(CHUNK_STYLES))
            cases.append(_filter_case(rng, name, function, arguments, dtypes, mode, style, int(rng.integers(1, 4))))
    _compute_and_compare(compute, cases)


# One filter of each kind: separable with modes per axis, a sum over the
# axes (which mixes the modes along each axis), a footprint, a compound.
EVERY_MODE = ["gaussian_filter", "gaussian_laplace", "median_filter", "grey_opening", "correlate1d"]


def test_every_mode_on_every_chunking(rng):
    """Each border mode on each chunking, for one filter of each kind (2-D,
    threads, on the cluster's smaller shape)."""
    table = {function: (arguments, dtypes) for function, arguments, dtypes in FILTERS}
    for mode in MODES:
        # One compute per mode: dask's merge of many graphs grows faster
        # than their size.
        cases = [
            _filter_case(rng, "processes", function, *table[function], mode, style, 2)
            for function in EVERY_MODE
            for style in CHUNK_STYLES
        ]
        _compute_and_compare(lambda *c: da.compute(*c, scheduler="threads"), cases)


def _add_neighbors(line, out):
    out[...] = line[:-2] + line[2:]


def test_filter1d_of_a_python_function(rng):
    """generic_filter1d of a function of this module (threaded scheduler: a
    worker process could not import it), every mode."""
    cases = []
    for mode, style in zip(MODES, np.resize(CHUNK_STYLES, len(MODES))):
        image = random_image(rng, SHAPES["threads"][2], "float64")
        kwargs = dict(function=_add_neighbors, filter_size=3, axis=int(rng.integers(0, 2)), mode=mode,
                      origin=int(rng.integers(-1, 2)), cval=2.0)
        chunked = _chunked(rng, image, style)
        cases.append((f"{mode} {kwargs}", quietly(lambda: dndi.generic_filter1d(chunked, **kwargs)),
                      ndi.generic_filter1d(image, **kwargs)))
    _compute_and_compare(lambda *c: da.compute(*c, scheduler="threads"), cases)


# Reaches of a chunk's length and more, and of the array's length and more
# (the mode's padding repeated), on arrays of 6 x 5 in chunks of 1 to 3.
BEYOND = [
    ("gaussian_filter", dict(sigma=4.0)),
    ("gaussian_filter1d", dict(sigma=1.0, radius=13, axis=0)),
    ("uniform_filter", dict(size=(9, 13), origin=(4, -6))),
    ("median_filter", dict(size=(7, 12))),
    ("maximum_filter1d", dict(size=14, axis=1, origin=6)),
    ("correlate", dict(weights=np.arange(1.0, 12 * 3 + 1).reshape(12, 3), origin=(-6, 1))),
    ("grey_closing", dict(size=(5, 6))),
    ("white_tophat", dict(footprint=np.eye(7, dtype=bool))),
]


def test_reach_beyond_chunks_and_the_array(rng, scheduler):
    _, compute = scheduler
    image = random_image(rng, (6, 5), "float64", nan=False)
    cases = []
    for function, kwargs in BEYOND:
        for mode in MODES:
            chunks = random_chunks(rng, image.shape, str(rng.choice(["thin", "ones", "irregular"])))
            lazy = quietly(getattr(dndi, function), da.from_array(image, chunks=chunks), mode=mode, cval=0.5, **kwargs)
            cases.append((f"{function} {mode} {chunks}", lazy, getattr(ndi, function)(image, mode=mode, cval=0.5, **kwargs)))
    _compute_and_compare(compute, cases)


def _structure(rng, ndim):
    """A random structure of 1 to 3 elements per axis with its center set."""
    structure = rng.random(_sizes(rng, ndim, 3)) < 0.6
    structure[tuple(n // 2 for n in structure.shape)] = True
    return structure


def test_binary_morphology_equals_the_whole_array(rng, scheduler):
    """scipy's binary operations with structures, origins, iterations, a mask
    chunked unlike the input, border values; hit-or-miss of one and two
    structures; random dimension counts, every chunking (two on the cluster)."""
    name, compute = scheduler
    cases = []
    for function in ("binary_erosion", "binary_dilation", "binary_opening", "binary_closing", "binary_hit_or_miss"):
        for style in _styles(rng, name):
            ndim = int(rng.integers(1, 4))
            shape = SHAPES[name][ndim]
            image = rng.random(shape) < 0.6
            if function == "binary_hit_or_miss":
                hit = _structure(rng, ndim)
                kwargs = dict(structure1=hit, origin1=_origins(rng, hit.shape))
                if rng.random() < 0.5:
                    kwargs["structure2"] = ~hit & (rng.random(hit.shape) < 0.5)
            else:
                structure = _structure(rng, ndim) if rng.random() < 0.7 else None
                kwargs = dict(structure=structure, iterations=int(rng.integers(1, 4)),
                              border_value=int(rng.integers(0, 2)))
                if structure is not None:
                    kwargs["origin"] = _origins(rng, structure.shape)
                mask = rng.random(shape) < 0.8 if rng.random() < 0.5 else None
                kwargs["mask"] = mask
            expected = getattr(ndi, function)(image, **kwargs)
            if kwargs.get("mask") is not None:
                kwargs["mask"] = _chunked(rng, kwargs["mask"], str(rng.choice(CHUNK_STYLES)))
            lazy = quietly(getattr(dndi, function), _chunked(rng, image.astype(np.uint8), style), **kwargs)
            cases.append((f"{function} {style} {kwargs}", lazy, expected))
    _compute_and_compare(compute, cases)


SKIMAGE = ["erosion", "dilation", "opening", "closing", "white_tophat", "black_tophat",
           "binary_erosion", "binary_dilation", "binary_opening", "binary_closing"]


def test_skimage_morphology_and_boundaries_equal_the_whole_array(rng, scheduler):
    """scikit-image's morphology with the default cross, random footprints
    (even sizes, which scikit-image shifts and pads by the edge), shifts;
    bool, integer and float (NaN) images; find_boundaries in its modes
    (subpixel: a result of 2 * s - 1 per axis) and connectivities, with a
    background; every chunking (two on the cluster)."""
    name, compute = scheduler
    cases = []
    for function in SKIMAGE:
        for style in _styles(rng, name):
            ndim = int(rng.integers(1, 4))
            shape = SHAPES[name][ndim]
            kind = "bool" if function.startswith("binary") else str(rng.choice(["bool", "uint8", "float32"]))
            image = random_image(rng, shape, kind)
            kwargs = {} if rng.random() < 0.2 else dict(footprint=random_footprint(rng, ndim))
            if function in ("erosion", "dilation") and ndim == 2:
                kwargs.update(shift_x=bool(rng.random() < 0.5), shift_y=bool(rng.random() < 0.5))
            expected = getattr(skm, function)(image, **kwargs)
            lazy = quietly(getattr(dskm, function), _chunked(rng, image, style), **kwargs)
            cases.append((f"{function} {style} {kind} {kwargs}", lazy, expected))
    for mode in ("thick", "inner", "outer", "subpixel"):
        for style in _styles(rng, name):
            ndim = int(rng.integers(1, 4))
            labels = rng.integers(0, 4, SHAPES[name][ndim]).astype(str(rng.choice(["uint8", "int32", "int64"])))
            kwargs = dict(connectivity=int(rng.integers(1, ndim + 1)), mode=mode, background=int(rng.integers(0, 3)))
            lazy = quietly(dsks.find_boundaries, _chunked(rng, labels, style), **kwargs)
            cases.append((f"find_boundaries {style} {kwargs}", lazy, sks.find_boundaries(labels, **kwargs)))
    _compute_and_compare(compute, cases)


def _unreadable(block):
    raise AssertionError("a chunk was read")


UNREADABLE = da.zeros((8, 8), dtype=np.float64, chunks=4).map_blocks(_unreadable, dtype=np.float64)
UNREADABLE_BOOL = UNREADABLE.astype(bool)


def test_graphs_are_built_without_reading_a_chunk():
    """Every function builds its graph lazily, whatever its arguments."""
    for function, arguments, _ in FILTERS:
        quietly(lambda: getattr(dndi, function)(UNREADABLE, **arguments(np.random.default_rng(0), 2, "wrap")))
    for function in ("binary_erosion", "binary_dilation", "binary_opening", "binary_closing"):
        getattr(dndi, function)(UNREADABLE_BOOL, iterations=2, mask=UNREADABLE_BOOL)
        getattr(dskm, function)(UNREADABLE_BOOL)
    dndi.binary_hit_or_miss(UNREADABLE_BOOL)
    for function in SKIMAGE[:6]:
        getattr(dskm, function)(UNREADABLE, np.ones((2, 3)))
    dsks.find_boundaries(UNREADABLE.astype(np.uint8), mode="outer")
    dsks.find_boundaries(UNREADABLE.astype(np.uint8), mode="subpixel")
    assert dndi.generate_binary_structure is ndi.generate_binary_structure
    assert dndi.iterate_structure is ndi.iterate_structure


ERRORS = [
    ("output array", lambda: dndi.gaussian_filter(UNREADABLE, 1.0, output=np.empty((8, 8))), TypeError, "output:"),
    ("out array", lambda: dskm.erosion(UNREADABLE, out=np.empty((8, 8))), TypeError, "out:"),
    ("binary output array", lambda: dndi.binary_dilation(UNREADABLE_BOOL, output=np.empty((8, 8), bool)),
     TypeError, "output:"),
    ("unknown mode", lambda: dndi.uniform_filter(UNREADABLE, 3, mode="edge"), RuntimeError, "boundary mode"),
    ("modes per axis, one too few", lambda: dndi.gaussian_filter(UNREADABLE, 1.0, mode=["wrap"]), RuntimeError,
     "sequence argument"),
    ("modes per axis on a non-separable filter", lambda: dndi.median_filter(UNREADABLE, 3, mode=["wrap", "reflect"]),
     RuntimeError, "sequence of modes"),
    ("origin outside the window", lambda: dndi.correlate(UNREADABLE, np.ones((3, 3)), origin=2), ValueError,
     "origin"),
    ("footprint of another dimension count", lambda: dndi.maximum_filter(UNREADABLE, footprint=[[[1, 0, 1]]]),
     RuntimeError, "footprint"),
    ("weights of another dimension count", lambda: dndi.convolve(UNREADABLE, np.ones(3)), RuntimeError, "weights"),
    ("rank outside the footprint", lambda: dndi.rank_filter(UNREADABLE, 9, size=3), RuntimeError, "rank"),
    ("negative radius", lambda: dndi.gaussian_filter1d(UNREADABLE, 1.0, radius=-1), ValueError, "Radius"),
    ("axis out of range", lambda: dndi.sobel(UNREADABLE, axis=2), np.AxisError, "axis"),
    ("no size nor footprint", lambda: dndi.grey_erosion(UNREADABLE), ValueError, "size, footprint"),
    ("derivative's depth not given", lambda: dndi.generic_laplace(UNREADABLE, ndi.sobel), TypeError, "depth:"),
    ("mask of another shape", lambda: dndi.binary_erosion(UNREADABLE_BOOL, mask=np.ones((8, 7), bool)),
     RuntimeError, "mask"),
    ("iterations not an integer", lambda: dndi.binary_erosion(UNREADABLE_BOOL, iterations=1.5), TypeError,
     "iterations"),
    ("structure of another dimension count", lambda: dndi.binary_dilation(UNREADABLE_BOOL, np.ones(3)),
     RuntimeError, "dimensionality"),
    ("complex input to a rank filter", lambda: dndi.median_filter(UNREADABLE.astype(complex), 3), TypeError,
     "Complex"),
    ("skimage footprint of another dimension count", lambda: dskm.opening(UNREADABLE, np.ones(3)), RuntimeError,
     "footprint array has incorrect shape"),
    ("subpixel boundaries of floats", lambda: dsks.find_boundaries(UNREADABLE, mode="subpixel"), ValueError,
     "Invalid integer data type"),
    ("threads", lambda: dndi.laplace(UNREADABLE, threads=0), ValueError, "threads"),
]


@pytest.mark.parametrize("label, build, error, message", ERRORS, ids=[e[0] for e in ERRORS])
def test_bad_arguments_raise_when_the_graph_is_built(label, build, error, message):
    with pytest.raises(error, match=message):
        build()


@pytest.mark.parametrize("function", ["binary_dilation", "binary_erosion", "binary_opening", "binary_closing"])
def test_until_stable_equals_the_whole_array_passes(rng, function):
    """iterations < 1: every step until stable, across chunks, with a mask
    and a set border, equal to the whole array."""
    cases = []
    for style in ("thin", "irregular"):
        image = rng.random((23, 17)) < 0.35
        mask = rng.random(image.shape) < 0.8
        chunks = random_chunks(rng, image.shape, style)
        arguments = dict(iterations=int(rng.integers(-1, 1)), mask=mask, border_value=int(rng.integers(0, 2)))
        lazy = quietly(getattr(dndi, function), da.from_array(image, chunks=chunks), **arguments)
        cases.append((style, lazy, getattr(ndi, function)(image, **arguments)))
    for (style, _, expected), result in zip(cases, dask.compute(*[lazy for _, lazy, _ in cases])):
        np.testing.assert_array_equal(result, expected, err_msg=style)
