"""zorvane.skimage.morphology's reconstruction, h_maxima, h_minima,
local_maxima and local_minima on dask arrays: scikit-image 0.19's
arguments, warnings, dtypes and errors, and the whole-array results for any
chunking. Apart from _reconstruction because these need scikit-image.

Bad arguments raise before any chunk is read: each function first runs the
whole-array form on a tiny stand-in of the input's dimensions and dtype.
The checks that read the data (a seed crossing the mask; h against the
image's range, where that decides a warning) come after them.
"""

from __future__ import annotations

import warnings
from typing import Any, Tuple

import numpy as np

import dask
import dask.array as da
from dask.highlevelgraph import HighLevelGraph

from .. import _checks
from ..skimage import _extrema as _whole_extrema
from ..skimage import _reconstruction as _whole
from ._common import _as_dask
from ._extrema import regional_maxima, regional_minima
from ._numbering import label
from ._reconstruction import _h_marks, _reconstruct, _Runner

__all__ = ["reconstruction", "h_maxima", "h_minima", "local_maxima", "local_minima"]


# --- reconstruction ---------------------------------------------------------


_CROSSED = {
    "dilation": "Intensity of seed image must be less than that of the mask image for reconstruction by dilation.",
    "erosion": "Intensity of seed image must be greater than that of the mask image for reconstruction by erosion.",
}


@_whole._selem()
def reconstruction(seed, mask, method="dilation", footprint=None, offset=None, *, threads=1, scheduler=None):
    """zorvane.skimage.morphology.reconstruction on dask arrays (float64).

    The sweeps of zorvane.dask.reconstruction are computed when called, on
    scheduler (a distributed Client, a name or function dask.persist takes,
    or None for dask's current one); the result is backed by their persisted
    chunks. A seed crossing the mask raises the whole-array form's
    ValueError once the first sweep has read it, so after the argument
    checks (the whole-array form checks it before the footprint).
    """
    seeds, masks = _as_dask(seed, "seed"), _as_dask(mask, "mask")
    threads = _checks.threads(threads)
    assert tuple(seeds.shape) == tuple(masks.shape)
    standin = (1,) * seeds.ndim
    _whole.reconstruction(np.zeros(standin, seeds.dtype), np.zeros(standin, masks.dtype), method, footprint, offset)
    dtype = np.result_type(seeds.dtype, masks.dtype)
    if dtype not in _whole._SUPPORTED:
        dtype = np.dtype(np.float64)
    neighborhood = _whole._footprint(footprint, seeds.ndim, offset)
    result, crossed = _reconstruct(
        seeds.astype(dtype), masks.astype(dtype), method == "erosion", neighborhood, threads, scheduler, check=True
    )
    if crossed:
        raise ValueError(_CROSSED[method])
    return result.astype(np.float64)


# --- h-extrema --------------------------------------------------------------


def _range_standin(dtype: np.dtype, ndim: int) -> np.ndarray:
    """Two elements whose range is at least any h the whole-array form goes
    on with (for integers: every h up to the dtype's largest value, and a
    larger one gives no marks on any image), so that it checks the rest."""
    if ndim == 0:
        return np.zeros((), dtype)
    values = np.zeros((2,) + (1,) * (ndim - 1), dtype)
    if dtype.kind == "f":
        values.flat[1] = np.inf
    elif dtype.kind in "iu":
        values.flat[1] = np.iinfo(dtype).max
    elif dtype.kind == "b":
        values.flat[1] = True
    return values


def _at_most_range(lowest: Any, highest: Any, h: Any, dtype: np.dtype) -> bool:
    """The whole-array form's test, h not above np.ptp(image) (in the dtype,
    so wrapping for signed integers as numpy's ptp wraps)."""
    return not h > np.ptp(np.array([lowest, highest], dtype))


def _keep_marks(marks: np.ndarray, keep: bool) -> np.ndarray:
    return marks.astype(np.uint8) if keep else np.zeros(marks.shape, np.uint8)


def _h_extremum(image, h, footprint, minima, threads, scheduler):
    """h_maxima's and h_minima's steps, as zorvane.skimage takes them."""
    array = _as_dask(image, "image")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        _whole._h_extremum(_range_standin(array.dtype, array.ndim), h, footprint, minima)
    threads = _checks.threads(threads)
    zeros = da.zeros(array.shape, dtype=np.uint8, chunks=array.chunks)
    dtype = array.dtype
    if array.dtype.kind in "iu" and h > np.iinfo(array.dtype).max:
        return zeros
    lowest, highest = array.min(), array.max()
    if np.issubdtype(type(h), np.floating) and np.issubdtype(array.dtype, np.integer):
        if (h % 1) != 0:
            extent = _Runner(scheduler).compute([lowest, highest])
            if not _at_most_range(*extent, h, array.dtype):
                return zeros
            warnings.warn(
                "possible precision loss converting image to floating point. To silence "
                "this warning, ensure image and h have same data type.",
                UserWarning,
                stacklevel=3,
            )
            array = array.astype(float)
        else:
            h = array.dtype.type(h)
    keep = dask.delayed(_at_most_range, pure=True)(lowest, highest, h, dtype)
    if array.dtype not in _whole._SUPPORTED:
        array = array.astype(np.float64)
    marks = _h_marks(array, h, _whole._footprint(footprint, array.ndim), minima, threads, scheduler)
    return marks.map_blocks(_keep_marks, keep=keep, dtype=np.uint8)


@_whole._selem()
def h_maxima(image, h, footprint=None, *, threads=1, scheduler=None):
    """zorvane.skimage.morphology.h_maxima on dask arrays (uint8); the
    reconstruction's sweeps are computed when called (see reconstruction)."""
    return _h_extremum(image, h, footprint, False, threads, scheduler)


@_whole._selem()
def h_minima(image, h, footprint=None, *, threads=1, scheduler=None):
    """zorvane.skimage.morphology.h_minima on dask arrays (uint8); see h_maxima."""
    return _h_extremum(image, h, footprint, True, threads, scheduler)


# --- local extrema ----------------------------------------------------------


def _edges_block(block: np.ndarray, sides: Tuple[Tuple[bool, bool], ...], shape: Tuple[int, ...], block_info=None):
    """The chunk's elements first (sides[d][0]) or last (sides[d][1]) along
    some dimension d of the whole array."""
    location = block_info[0]["array-location"]
    out = np.zeros(block.shape, bool)
    for d, ((first, last), (start, stop)) in enumerate(zip(sides, location)):
        if first and start == 0:
            out[(slice(None),) * d + (0,)] = True
        if last and stop == shape[d]:
            out[(slice(None),) * d + (-1,)] = True
    return out


def _edges(array: da.Array, sides: Tuple[Tuple[bool, bool], ...]) -> da.Array:
    return array.map_blocks(_edges_block, sides=sides, shape=array.shape, dtype=bool)


def _reaching_sides(footprint: np.ndarray) -> Tuple[Tuple[bool, bool], ...]:
    """Per dimension, whether some member reaches before the first element
    and past the last (the members' offsets from the center at 1, as the
    whole-array form takes them)."""
    offsets = np.argwhere(footprint) - 1
    return tuple((bool((offsets[:, d] < 0).any()), bool((offsets[:, d] > 0).any())) for d in range(footprint.ndim))


def _labels_at(labels: np.ndarray, touching: np.ndarray) -> np.ndarray:
    return np.unique(labels[touching])


def _union(*found: np.ndarray) -> np.ndarray:
    return np.unique(np.concatenate(found))


def _cleared(marks: np.ndarray, labels: np.ndarray, found: np.ndarray) -> np.ndarray:
    found = found[found != 0]
    return marks & ~np.isin(labels, found) if len(found) else marks


def _clear_touching(
    marks: da.Array, region: da.Array, touching: da.Array, footprint: np.ndarray, threads: int
) -> da.Array:
    """The marks without the components of region (marked elements, under
    the footprint) that hold an element of touching: one labeling, the
    labels found at touching elements gathered in one task, and each chunk
    cleared of them. Adjacent extrema are equal, so a component of the
    marks that holds an element of a region of equal marks lies in it."""
    labels, _ = label(region, footprint, threads=threads)
    marks, touching = marks.rechunk(labels.chunks), touching.rechunk(labels.chunks)
    token = dask.base.tokenize(marks, touching, footprint)
    name, found = "zorvane-clear-touching-" + token, "zorvane-clear-touching-found-" + token
    blocks = list(np.ndindex(*labels.numblocks))
    dsk = {(found,) + b: (_labels_at, (labels.name,) + b, (touching.name,) + b) for b in blocks}
    dsk[(found, "all")] = (_union,) + tuple((found,) + b for b in blocks)
    for b in blocks:
        dsk[(name,) + b] = (_cleared, (marks.name,) + b, (labels.name,) + b, (found, "all"))
    graph = HighLevelGraph.from_collections(name, dsk, dependencies=[marks, labels, touching])
    return da.Array(graph, name, labels.chunks, dtype=bool, meta=np.empty((0,) * marks.ndim, bool))


def _subtract_from_one(block: np.ndarray) -> np.ndarray:
    return np.subtract(1, block, dtype=block.dtype)


def _local_extrema(image, footprint, connectivity, indices, allow_borders, threads, scheduler, maxima):
    """local_maxima's and local_minima's steps, as zorvane.skimage takes them,
    with the plateau join of zorvane.dask.regional_maxima."""
    array = _as_dask(image, "image")
    threads = _checks.threads(threads)
    if array.size == 0:
        return _indices(da.zeros(array.shape, bool, chunks=array.chunks), scheduler) if indices else da.zeros(array.shape, bool, chunks=array.chunks)
    if array.ndim:
        _whole_extrema._local_extrema(np.zeros((3,) * array.ndim, array.dtype), footprint, connectivity, False, True, 1, maxima)
    footprint = np.array(_whole_extrema._util._resolve_neighborhood(footprint, connectivity, array.ndim), dtype=bool)
    if not allow_borders and any(s < 3 for s in array.shape):
        warnings.warn("maxima can't exist for an image with any dimension smaller 3 if borders aren't allowed", stacklevel=4)
        marks = da.zeros(array.shape, dtype=bool, chunks=array.chunks)
        return _indices(marks, scheduler) if indices else marks
    if not footprint.any():
        footprint[(1,) * array.ndim] = True
    if not maxima and array.dtype.kind == "f":
        array, maxima = array.map_blocks(_subtract_from_one, dtype=array.dtype), True
    marks = (regional_maxima if maxima else regional_minima)(array, footprint, threads=threads)
    if allow_borders:
        level = array.min() if maxima else array.max()
        region = marks & (array.rechunk(marks.chunks) == level)
        touching = region & _edges(marks, _reaching_sides(footprint))
    else:
        region = marks
        touching = marks & _edges(marks, ((True, True),) * array.ndim)
    marks = _clear_touching(marks, region, touching, footprint, threads)
    return _indices(marks, scheduler) if indices else marks


def _indices(marks: da.Array, scheduler: Any) -> Tuple[np.ndarray, ...]:
    """np.nonzero of the marks, computed: the marked elements' coordinates
    gathered chunk by chunk, then put in C order."""
    coordinates = _Runner(scheduler).compute(da.argwhere(marks))
    order = np.lexsort(coordinates.T[::-1]) if len(coordinates) else np.arange(0)
    return tuple(np.ascontiguousarray(coordinates[order, d]).astype(np.intp) for d in range(marks.ndim))


@_whole._selem()
def local_maxima(image, footprint=None, connectivity=None, indices=False, allow_borders=True, *, threads=1,
                 scheduler=None):
    """zorvane.skimage.morphology.local_maxima on dask arrays: lazy bool
    marks, or with indices=True their coordinates as np.nonzero gives them,
    computed when called (on scheduler, as for reconstruction)."""
    return _local_extrema(image, footprint, connectivity, indices, allow_borders, threads, scheduler, True)


@_whole._selem()
def local_minima(image, footprint=None, connectivity=None, indices=False, allow_borders=True, *, threads=1,
                 scheduler=None):
    """zorvane.skimage.morphology.local_minima on dask arrays; see local_maxima."""
    return _local_extrema(image, footprint, connectivity, indices, allow_borders, threads, scheduler, False)

