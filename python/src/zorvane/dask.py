"""The operations of zorvane on dask arrays: lazy, chunk by chunk, and equal
element for element to the operation on the whole array.

Filters take each chunk with the neighbors' elements that the footprint
reaches (``map_overlap`` with the footprint's extent per axis as depth and
``boundary='none'``): the operations are exact at the border, so the
array's own border needs no padding. Labeling labels each chunk, joins the
labels that meet across the faces, edges and corners between chunks, and
numbers the components as the whole-array labeling does.

Every function returns a dask array and computes nothing. The work runs on
any dask scheduler, dask.distributed included: the tasks are module-level
functions whose arguments are numpy arrays and plain values.

Chunks thinner than the depth a filter needs along an axis are merged with
their neighbors (a RechunkWarning names the axis), so every chunking works.

Requires dask (``pip install dask[array]`` or python3-dask); import this
module as ``import zorvane.dask``.
"""

from __future__ import annotations

import functools
import warnings
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np

import dask
import dask.array as da
from dask.array.overlap import ensure_minimum_chunksize

from . import _checks
from . import morphology as _morphology
from .neighborhood import Neighborhood, face_connectivity, resolve

__all__ = [
    "RechunkWarning",
    "grey_dilation",
    "grey_erosion",
    "binary_dilation",
    "binary_erosion",
    "label",
]


class RechunkWarning(UserWarning):
    """A dask array was rechunked because its chunks were thinner than the
    overlap an operation needs."""


# --- neighborhoods as plain arrays -----------------------------------------


def _footprint_array(neighborhood: Neighborhood) -> np.ndarray:
    """An odd-sized footprint with the neighborhood's members, centred on its
    middle: the same offsets under the default center rule, and a plain
    numpy array that pickles to worker processes."""
    offsets = neighborhood.offsets
    reach = np.abs(offsets).max(axis=0) if len(offsets) else np.zeros(neighborhood.ndim, int)
    footprint = np.zeros(tuple(2 * reach + 1), dtype=bool)
    footprint[tuple((offsets + reach).T)] = True
    return footprint


def _offsets_of(footprint: np.ndarray) -> np.ndarray:
    """The offsets of an odd-sized centred footprint, shape (members, ndim)."""
    return np.argwhere(footprint) - np.array(footprint.shape) // 2


# --- filters ----------------------------------------------------------------


def _depth(offsets: np.ndarray, ndim: int, reads_minus: bool) -> Dict[int, Tuple[int, int]]:
    """Elements needed before and after each element along each axis.

    The result at x reads x - o (dilations) or x + o (erosions) for the
    offsets o; offsets with fewer axes than the array act on its last axes.
    """
    reads = -offsets if reads_minus else offsets
    lead = ndim - offsets.shape[1]
    depth = {axis: (0, 0) for axis in range(ndim)}
    for column in range(offsets.shape[1]):
        low, high = int(reads[:, column].min()), int(reads[:, column].max())
        depth[lead + column] = (max(-low, 0), max(high, 0))
    return depth


def _fit_chunks(array: da.Array, depth: Dict[int, Tuple[int, int]], operation: str):
    """The array rechunked so that map_overlap takes the depth, and the depth
    for it: axes of one chunk need none; thinner chunks are merged."""
    chunks = list(array.chunks)
    fitted = dict(depth)
    for axis, sides in depth.items():
        need = max(sides)
        if need == 0:
            continue
        sizes = chunks[axis]
        if len(sizes) > 1 and min(sizes) < need:
            merged = (sum(sizes),) if sum(sizes) <= need else ensure_minimum_chunksize(need, sizes)
            warnings.warn(
                f"{operation}: chunks along axis {axis} are thinner than the {need} elements "
                f"of overlap the footprint needs; rechunked from {sizes} to {merged}",
                RechunkWarning,
                stacklevel=3,
            )
            chunks[axis] = merged
        if len(chunks[axis]) == 1:
            fitted[axis] = (0, 0)
    if tuple(chunks) != array.chunks:
        array = array.rechunk(tuple(chunks))
    return array, fitted


def _filter_block(block: np.ndarray, operation: str, footprint: np.ndarray, threads: int) -> np.ndarray:
    """One chunk with its overlap through one operation of the package."""
    if operation in ("grey_dilation", "grey_erosion"):
        return getattr(_morphology, operation)(block, footprint=footprint, threads=threads)
    return getattr(_morphology, operation)(block, footprint, threads=threads)


def _as_dask(input: Any, name: str = "input") -> da.Array:
    if isinstance(input, da.Array):
        return input
    return da.asarray(input)


def _check_dtype(array: da.Array, dtypes: frozenset) -> None:
    """The package's dtype and dimension checks, on an empty stand-in."""
    _checks.image(np.empty((1,) * max(array.ndim, 1), array.dtype), "input", dtypes)
    if array.ndim == 0:
        raise ValueError("input: must have at least one dimension")


def _overlap_filter(
    operation: str,
    input: Any,
    neighborhood: Neighborhood,
    reads_minus: bool,
    threads: int,
    dtypes: frozenset,
) -> da.Array:
    array = _as_dask(input)
    _check_dtype(array, dtypes)
    count = _checks.threads(threads)
    footprint = _footprint_array(neighborhood)
    depth = _depth(_offsets_of(footprint), array.ndim, reads_minus)
    array, depth = _fit_chunks(array, depth, operation)
    return da.map_overlap(
        _filter_block,
        array,
        depth=depth,
        boundary="none",
        dtype=array.dtype,
        meta=np.empty((0,) * array.ndim, array.dtype),
        operation=operation,
        footprint=footprint,
        threads=count,
    )


def grey_dilation(
    input: Any,
    size: Optional[Any] = None,
    footprint: Optional[Any] = None,
    mode: str = "ignore",
    *,
    threads: int = 1,
) -> da.Array:
    """zorvane.grey_dilation chunk by chunk: a lazy dask array equal to the
    whole-array result. size, footprint and mode as there; threads per chunk."""
    _checks.mode(mode)
    array = _as_dask(input)
    neighborhood = resolve(footprint, size, max(array.ndim, 1))
    return _overlap_filter("grey_dilation", array, neighborhood, True, threads, _checks.PIXEL_DTYPES)


def grey_erosion(
    input: Any,
    size: Optional[Any] = None,
    footprint: Optional[Any] = None,
    mode: str = "ignore",
    *,
    threads: int = 1,
) -> da.Array:
    """zorvane.grey_erosion chunk by chunk; the arguments of grey_dilation."""
    _checks.mode(mode)
    array = _as_dask(input)
    neighborhood = resolve(footprint, size, max(array.ndim, 1))
    return _overlap_filter("grey_erosion", array, neighborhood, False, threads, _checks.PIXEL_DTYPES)


def _structure(structure: Optional[Any], ndim: int) -> Neighborhood:
    if structure is None:
        return face_connectivity(ndim)
    return resolve(structure, None, ndim, "structure")


def binary_dilation(input: Any, structure: Optional[Any] = None, *, threads: int = 1) -> da.Array:
    """zorvane.binary_dilation chunk by chunk (bool or uint8 input)."""
    array = _as_dask(input)
    neighborhood = _structure(structure, max(array.ndim, 1))
    return _overlap_filter("binary_dilation", array, neighborhood, True, threads, _checks.BINARY_DTYPES)


def binary_erosion(input: Any, structure: Optional[Any] = None, *, threads: int = 1) -> da.Array:
    """zorvane.binary_erosion chunk by chunk (bool or uint8 input); the border
    does not erode, as in the whole-array operation."""
    array = _as_dask(input)
    neighborhood = _structure(structure, max(array.ndim, 1))
    return _overlap_filter("binary_erosion", array, neighborhood, False, threads, _checks.BINARY_DTYPES)
