"""zorvane.dask's reconstruction and h-extrema, and the scikit-image forms
of zorvane.dask.skimage.morphology (reconstruction, h_maxima, h_minima,
local_maxima, local_minima): equal to the whole-array functions for every
chunking, on the threaded scheduler and on a cluster of worker processes,
values travelling through every chunk included."""

import logging
import warnings

import numpy as np
import pytest

da = pytest.importorskip("dask.array")
import dask  # noqa: E402

import zorvane  # noqa: E402
import zorvane.dask as zd  # noqa: E402
import zorvane.dask.skimage.morphology as dkm  # noqa: E402
import zorvane.skimage.morphology as skm  # noqa: E402
from conftest import random_footprint, random_image  # noqa: E402
from dask_support import CHUNK_STYLES, SHAPES, quietly, random_chunks  # noqa: E402

DTYPES = [np.uint8, np.int16, np.float32]


@pytest.fixture
def runner(scheduler, request):
    """The scheduler's name, its compute, and what the eager sweeps take as
    scheduler= (the cluster's client, or the threaded scheduler)."""
    name, compute = scheduler
    target = request.getfixturevalue("client") if name == "processes" else "threads"
    return name, compute, target


def _equal(got, want):
    assert got.dtype == want.dtype and got.shape == want.shape
    np.testing.assert_array_equal(got, want)


def _seed_below(rng, mask):
    """A marker under the mask: a few of its elements, the rest lower."""
    low = np.nanmin(mask) if mask.dtype.kind == "f" else mask.min()
    return np.where(rng.random(mask.shape) < 0.05, mask, low).astype(mask.dtype)


def _cases(rng, name, every_dimension=True, on_cluster=2):
    """(shape, chunks, dtype, k): every chunk style, over 1-D to 3-D on the
    threaded scheduler (every_dimension) and one dimension count per style
    otherwise (chunks of one and thin chunks in 1-D: in 2-D they are
    hundreds, and the plateau test below takes them), the dtype
    turning with the case; the cluster, where every round trip costs, takes
    on_cluster of them."""
    cases = []
    for k, style in enumerate(CHUNK_STYLES):
        for ndim in (1, 2, 3) if every_dimension else ((1, 1, 3, 3, 2)[k],):
            shape = SHAPES[name][ndim]
            cases.append((shape, random_chunks(rng, shape, style), np.dtype(DTYPES[(k + ndim) % 3]), len(cases)))
    return cases if name == "threads" else cases[1::len(cases) // 2][:on_cluster]


def test_reconstruction_equals_the_whole_array(runner, rng):
    """Both methods, the default box and random footprints (even-sized,
    asymmetric: values flow one way), markers crossing the mask (the
    native form clips them), NaN in floats."""
    name, compute, target = runner
    got, want = [], []
    for shape, chunks, dtype, k in _cases(rng, name):
        mask = random_image(rng, shape, dtype)
        footprint = None if k % 3 == 1 else random_footprint(rng, len(shape))
        method, marker = ("dilation", _seed_below(rng, mask)) if k % 2 else ("erosion", random_image(rng, shape, dtype))
        want.append(zorvane.reconstruction(marker, mask, method, footprint))
        chunked = [da.from_array(a, chunks=chunks) for a in (marker, mask)]
        got.append(quietly(zd.reconstruction, *chunked, method, footprint, scheduler=target))
    for g, w in zip(compute(*got), want):
        _equal(g, w)


def test_h_extrema_equal_the_whole_array(runner, rng):
    """Heights below and above the range (floats shifted with the rounding
    allowance, integers saturating), a fractional height on integers, NaN
    in floats."""
    name, compute, target = runner
    got, want = [], []
    for shape, chunks, dtype, k in _cases(rng, name, every_dimension=False, on_cluster=1):
        image = random_image(rng, shape, dtype)
        if dtype.kind != "f":
            image //= 16
        h = ([1, 2.5, 40] if dtype.kind != "f" else [0.5, 30.0, np.float32(1e-3)])[k % 3]
        native, chunked = (zorvane.h_maxima, zd.h_maxima) if k % 2 else (zorvane.h_minima, zd.h_minima)
        want.append(native(image, h))
        got.append(quietly(chunked, da.from_array(image, chunks=chunks), h, scheduler=target))
    for g, w in zip(compute(*got), want):
        _equal(g, w)


def _snake(shape):
    """A mask of 100 along a corridor that zigzags through every row pair of
    a 2-D array (walls of 0 between rows, a gap at alternate ends), and a
    marker of 100 at its start: the reconstruction fills the corridor, one
    value travelling through every chunk."""
    mask = np.zeros(shape, np.uint8)
    mask[::2] = 100
    for row in range(1, shape[0], 2):
        mask[row, -1 if (row // 2) % 2 == 0 else 0] = 100
    marker = np.zeros(shape, np.uint8)
    marker[0, 0] = 100
    return marker, mask


def test_values_travel_through_every_chunk(runner, caplog):
    """A corridor snaking through chunks of one row (each sweep follows it
    down one way only), both methods, h-maxima of a plateau spanning every
    chunk, and the number of sweeps as the logging reports it."""
    name, compute, target = runner
    shape = (9, 8) if name == "processes" else (15, 12)
    marker, mask = _snake(shape)
    chunks = ((1,) * shape[0], (3,) * (shape[1] // 3) + ((shape[1] % 3,) if shape[1] % 3 else ()))
    chunked = [da.from_array(a, chunks=chunks) for a in (marker, mask)]
    with caplog.at_level(logging.DEBUG, logger="zorvane.dask"):
        dilated = zd.reconstruction(*chunked, scheduler=target)
    sweeps = [int(r.getMessage().split()[1]) for r in caplog.records if r.getMessage().startswith("reconstruction:")]
    # Each sweep follows the corridor through one pair of rows at least.
    assert sweeps and sweeps[-1] >= 3, sweeps
    if name == "processes":
        # Every sweep is a chain of round trips there: the snake alone.
        _equal(compute(dilated)[0], zorvane.reconstruction(marker, mask))
        return
    cross = np.array([[0, 1, 0], [1, 1, 1], [0, 1, 0]], bool)
    eroded = zd.reconstruction(
        da.from_array(100 - marker, chunks=chunks), da.from_array(100 - mask, chunks=chunks), "erosion", cross,
        scheduler=target,
    )
    # A plateau over every chunk with one element above it at a corner:
    # unless the corner's lowered value floods every chunk, the plateau's
    # elements are marked too.
    plateau = np.full(shape, 7, np.int16)
    plateau[-1, -1] = 8
    maxima = zd.h_maxima(da.from_array(plateau, chunks=chunks), 1, scheduler=target)
    snake_maxima = dkm.h_maxima(da.from_array(mask // 2 + marker // 4, chunks=chunks), 25, scheduler=target)
    results = compute(dilated, eroded, maxima, snake_maxima)
    wants = [
        zorvane.reconstruction(marker, mask),
        zorvane.reconstruction(100 - marker, 100 - mask, "erosion", cross),
        zorvane.h_maxima(plateau, 1),
        skm.h_maxima(mask // 2 + marker // 4, 25),
    ]
    assert results[0][mask == 100].min() == 100
    for g, w in zip(results, wants):
        _equal(g, w)


def test_skimage_forms_equal_the_whole_array(runner, rng):
    """reconstruction (float64, an offset in 1-D, where scikit-image takes
    one), h_maxima/h_minima (uint8, an integral float h, h above the
    range), local_maxima/local_minima (every border rule, connectivity,
    float minima through 1 - image, indices computed in C order)."""
    name, compute, target = runner
    got, want, indices = [], [], []
    for shape, chunks, dtype, k in _cases(rng, name, every_dimension=False, on_cluster=1):
        image = random_image(rng, shape, dtype)
        if dtype.kind != "f":
            image //= 32
        chunked = da.from_array(image, chunks=chunks)
        ndim = len(shape)
        offset = (int(rng.integers(0, 3)),) if ndim == 1 else None
        seed = _seed_below(rng, image)
        method, marker = ("dilation", seed) if k % 2 else ("erosion", np.where(image == image, np.maximum(image, seed), image))
        want.append(skm.reconstruction(marker, image, method, np.ones((3,) * ndim), offset))
        got.append(quietly(dkm.reconstruction, da.from_array(marker, chunks=chunks), chunked, method,
                           np.ones((3,) * ndim), offset, scheduler=target))
        function, h = ("h_maxima", 2) if k % 2 else ("h_minima", 3.0)
        for height in (h, 10**6):
            want.append(getattr(skm, function)(image, height))
            got.append(quietly(getattr(dkm, function), chunked, height, scheduler=target))
        borders = ({}, {"connectivity": 1}, {"allow_borders": False})
        for function, options in (("local_maxima", borders[k % 3]), ("local_minima", borders[(k + 1) % 3])):
            want.append(getattr(skm, function)(image, **options))
            got.append(quietly(getattr(dkm, function), chunked, **options))
        if k == 2:
            continue  # indices of the cheaper cases only: they are computed at once
        function = "local_minima" if k % 2 else "local_maxima"
        indices.append((getattr(skm, function)(image, indices=True),
                        quietly(getattr(dkm, function), chunked, indices=True, scheduler=target)))
    for g, w in zip(compute(*got), want):
        _equal(g, w)
    for w, g in indices:
        assert len(g) == len(w)
        for a, b in zip(g, w):
            _equal(a, b)


def test_local_extrema_plateaus_over_every_chunk():
    """Plateaus that reach the border through every chunk: a constant image
    (no extremum: scikit-image's padding holds its value), a plateau at the
    lowest value cut off by NaN, and a ring of maxima around a basin, under
    the border rules (on the threaded scheduler: the graphs are those of
    the cases above)."""
    shape = (9, 8)
    chunks = ((1,) * 9, (2,) * 4)
    constant = np.full(shape, 3, np.uint8)
    stripes = np.zeros(shape, np.float32)
    stripes[:, 3] = np.nan
    stripes[:, 4:] = 5
    ring = np.zeros(shape, np.int16)
    ring[1:-1, 1:-1] = 4
    ring[2:-2, 2:-2] = 1
    cases = [
        (constant, "local_maxima", {}),
        (constant, "local_minima", {"connectivity": 1}),
        (stripes, "local_maxima", {}),
        (stripes, "local_minima", {}),
        (ring, "local_maxima", {"allow_borders": False}),
        (ring, "local_minima", {"allow_borders": False}),
        (ring, "local_minima", {}),
    ]
    got = [quietly(getattr(dkm, f), da.from_array(image, chunks=chunks), **options) for image, f, options in cases]
    for g, (image, f, options) in zip(dask.compute(*got, scheduler="threads"), cases):
        _equal(g, getattr(skm, f)(image, **options))


def test_skimage_warnings_and_data_checks():
    """The checks that read the data: a seed crossing the mask raises the
    whole-array form's error; a fractional h on integers warns (and is
    compared with the range before: above it, no warning and no marks)."""
    image = np.arange(20, dtype=np.uint8).reshape(4, 5)
    chunked = da.from_array(image, chunks=2)
    with pytest.raises(ValueError, match="less than that of the mask image for reconstruction by dilation"):
        dkm.reconstruction(chunked + 1, chunked, scheduler="threads")
    with pytest.raises(ValueError, match="greater than that of the mask image for reconstruction by erosion"):
        dkm.reconstruction(chunked, chunked + 1, "erosion", scheduler="threads")
    with pytest.warns(UserWarning, match="possible precision loss"):
        got = dkm.h_maxima(chunked, 2.5, scheduler="threads")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        _equal(got.compute(), skm.h_maxima(image, 2.5))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        _equal(dkm.h_maxima(chunked, 19.5, scheduler="threads").compute(), skm.h_maxima(image, 19.5))
    with pytest.warns(FutureWarning, match="selem"):
        dkm.local_maxima(chunked, selem=np.ones((3, 3)))


def _unreadable(block):
    raise AssertionError("a chunk was computed")


UNREADABLE = da.zeros((8, 8), dtype=np.uint8, chunks=4).map_blocks(_unreadable, dtype=np.uint8)


@pytest.mark.parametrize(
    "call, error, match",
    [
        (lambda: zd.reconstruction(UNREADABLE, UNREADABLE, "opening"), ValueError, "method"),
        (lambda: zd.reconstruction(UNREADABLE, UNREADABLE[:, :7]), ValueError, "mask: shape"),
        (lambda: zd.reconstruction(UNREADABLE, UNREADABLE, footprint=np.ones((3, 3, 3))), ValueError, "footprint"),
        (lambda: zd.reconstruction(UNREADABLE, UNREADABLE.astype(complex)), TypeError, "mask"),
        (lambda: zd.reconstruction(UNREADABLE, UNREADABLE, output=np.zeros((8, 8))), TypeError, "output"),
        (lambda: zd.h_maxima(UNREADABLE, 0), ValueError, "h: must be positive"),
        (lambda: zd.h_minima(UNREADABLE > 0, 1), TypeError, "bool"),
        (lambda: zd.h_maxima(UNREADABLE, "1"), TypeError, "h: must be a real number"),
        (lambda: dkm.reconstruction(UNREADABLE, UNREADABLE, "opening"), ValueError, "Reconstruction method"),
        (lambda: dkm.reconstruction(UNREADABLE, UNREADABLE, footprint=np.ones((2, 3))), ValueError, "odd"),
        (lambda: dkm.reconstruction(UNREADABLE, UNREADABLE, offset=(3, 0)), ValueError, "Offset"),
        (lambda: dkm.h_maxima(UNREADABLE, 0), ValueError, "h = 0 is ambiguous"),
        (lambda: dkm.h_minima(UNREADABLE, -1), ValueError, "negative"),
        (lambda: dkm.h_maxima(UNREADABLE > 0, 1), TypeError, ""),
        (lambda: dkm.h_maxima(UNREADABLE.astype(np.float16), 1, footprint=np.ones((2, 2))), ValueError, "odd"),
        (lambda: dkm.local_maxima(UNREADABLE.astype(np.float16)), TypeError, "float16"),
        (lambda: dkm.local_minima(UNREADABLE, footprint=np.ones((3, 3, 3))), ValueError, "number of dimensions"),
    ],
)
def test_bad_arguments_raise_before_any_chunk_is_read(call, error, match):
    with pytest.raises(error, match=match):
        call()


def test_lazy_forms_read_nothing_when_built():
    """local_maxima and local_minima are lazy; an h above any integer range
    gives its marks without reading."""
    dkm.local_maxima(UNREADABLE)
    dkm.local_minima(UNREADABLE, connectivity=1, allow_borders=False)
    assert not dkm.h_maxima(UNREADABLE, 300).compute().any()
