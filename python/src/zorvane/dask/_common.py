"""What every chunked operation shares: the argument checks on dask arrays,
neighborhoods as plain arrays that pickle to workers, and the overlap of
neighbor chunks that a footprint reaches."""

from __future__ import annotations

import warnings
from typing import Any, Dict, Tuple

import numpy as np

import dask.array as da
from dask.array.overlap import ensure_minimum_chunksize

from .. import _checks
from ..neighborhood import Neighborhood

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

def _as_dask(input: Any, name: str) -> da.Array:
    """The argument as a dask array, refusing masked ones (numpy's, or
    dask's of masked chunks) as the whole-array operations do."""
    _checks.unmasked(input, name)
    if isinstance(input, (list, tuple)):
        input = _checks.as_array(input, name)
    array = input if isinstance(input, da.Array) else da.asarray(input)
    _checks.unmasked(array._meta, name)
    return array


def _checked(input: Any, dtypes: frozenset = _checks.PIXEL_DTYPES, name: str = "input") -> da.Array:
    """The input as a dask array, with the package's dtype and dimension
    checks (on an empty stand-in: nothing is computed)."""
    array = _as_dask(input, name)
    if array.ndim == 0:
        raise ValueError(f"{name}: must have at least one dimension")
    _checks.image(np.empty((1,) * array.ndim, array.dtype), name, dtypes)
    return array


def _overlap(
    name: str,
    array: da.Array,
    depth: Dict[int, Tuple[int, int]],
    block_function: Any,
    dtype: np.dtype,
    **arguments: Any,
) -> da.Array:
    """block_function on every chunk with the depth of its neighbors around
    it; name is the operation's, for the warning of a rechunk."""
    array, depth = _fit_chunks(array, depth, name)
    return da.map_overlap(
        block_function,
        array,
        depth=depth,
        boundary="none",
        dtype=dtype,
        meta=np.empty((0,) * array.ndim, dtype),
        **arguments,
    )
