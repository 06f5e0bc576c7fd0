"""Filters chunk by chunk: each chunk with the overlap of its neighbors that
the footprint reaches, and no padding (the operations are exact at the
border)."""

from __future__ import annotations

from typing import Any, Optional

import numpy as np

import dask.array as da

from .. import _checks
from .. import analysis as _analysis
from .. import filters as _filters
from .. import morphology as _morphology
from ..neighborhood import Neighborhood, face_connectivity, resolve
from ._common import _checked, _depth, _footprint_array, _offsets_of, _overlap


def _morphology_block(block: np.ndarray, operation: str, footprint: np.ndarray, threads: int) -> np.ndarray:
    """One chunk with its overlap through dilation or erosion."""
    if operation.startswith("grey_"):
        return getattr(_morphology, operation)(block, footprint=footprint, threads=threads)
    return getattr(_morphology, operation)(block, footprint, threads=threads)


def _correlate_block(block: np.ndarray, weights: np.ndarray, into: np.dtype, normalize: bool, threads: int):
    return _filters.correlate(block, weights, into, normalize, threads=threads)


def _mean_block(block: np.ndarray, footprint: np.ndarray, into: np.dtype, threads: int) -> np.ndarray:
    return _filters.mean_filter(block, footprint=footprint, output=into, threads=threads)


def _gaussian_block(block: np.ndarray, sigma: float, into: np.dtype, truncate: float, threads: int):
    return _filters.gaussian_filter(block, sigma, output=into, truncate=truncate, threads=threads)



def _dilate_or_erode(operation: str, array: da.Array, neighborhood: Neighborhood, reads_minus: bool, threads: int):
    footprint = _footprint_array(neighborhood)
    depth = _depth(_offsets_of(footprint), array.ndim, reads_minus)
    return _overlap(
        operation,
        array,
        depth,
        _morphology_block,
        array.dtype,
        operation=operation,
        footprint=footprint,
        threads=_checks.threads(threads),
    )


def grey_dilation(
    input: Any,
    size: Optional[Any] = None,
    footprint: Optional[Any] = None,
    mode: str = "ignore",
    *,
    threads: int = 1,
) -> da.Array:
    """zorvane.grey_dilation chunk by chunk, equal to the whole-array result.

    size, footprint and mode are those of zorvane.grey_dilation; threads is
    the thread count of each chunk's task.
    """
    _checks.mode(mode)
    array = _checked(input)
    return _dilate_or_erode("grey_dilation", array, resolve(footprint, size, array.ndim), True, threads)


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
    array = _checked(input)
    return _dilate_or_erode("grey_erosion", array, resolve(footprint, size, array.ndim), False, threads)


def _structure(structure: Optional[Any], ndim: int) -> Neighborhood:
    if structure is None:
        return face_connectivity(ndim)
    return resolve(structure, None, ndim, "structure")


def binary_dilation(input: Any, structure: Optional[Any] = None, *, threads: int = 1) -> da.Array:
    """zorvane.binary_dilation chunk by chunk (bool or uint8 input)."""
    array = _checked(input, _checks.BINARY_DTYPES)
    return _dilate_or_erode("binary_dilation", array, _structure(structure, array.ndim), True, threads)


def binary_erosion(input: Any, structure: Optional[Any] = None, *, threads: int = 1) -> da.Array:
    """zorvane.binary_erosion chunk by chunk (bool or uint8 input); the border
    does not erode, as in the whole-array operation."""
    array = _checked(input, _checks.BINARY_DTYPES)
    return _dilate_or_erode("binary_erosion", array, _structure(structure, array.ndim), False, threads)


def correlate(
    input: Any,
    weights: Any,
    output: Optional[Any] = None,
    normalize: bool = False,
    *,
    threads: int = 1,
) -> da.Array:
    """zorvane.correlate chunk by chunk; output is a dtype (or None)."""
    array = _checked(input)
    dtype = _checks.filter_dtype(output, array.dtype)
    kernel = _filters._kernel(weights, array.ndim)
    members = kernel != 0
    if not members.any():
        members[...] = True
    offsets = np.argwhere(members) - np.array(members.shape) // 2
    return _overlap(
        "correlate",
        array,
        _depth(offsets, array.ndim, False),
        _correlate_block,
        dtype,
        weights=kernel,
        into=dtype,
        normalize=bool(normalize),
        threads=_checks.threads(threads),
    )


def mean_filter(
    input: Any,
    size: Optional[Any] = None,
    footprint: Optional[Any] = None,
    output: Optional[Any] = None,
    *,
    threads: int = 1,
) -> da.Array:
    """zorvane.mean_filter chunk by chunk; output is a dtype (or None)."""
    array = _checked(input)
    dtype = _checks.filter_dtype(output, array.dtype)
    mask = _footprint_array(resolve(footprint, size, array.ndim))
    return _overlap(
        "mean_filter",
        array,
        _depth(_offsets_of(mask), array.ndim, False),
        _mean_block,
        dtype,
        footprint=mask,
        into=dtype,
        threads=_checks.threads(threads),
    )


def gaussian_filter(
    input: Any,
    sigma: float,
    output: Optional[Any] = None,
    truncate: float = 4.0,
    *,
    threads: int = 1,
) -> da.Array:
    """zorvane.gaussian_filter chunk by chunk; output is a dtype (or None)."""
    array = _checked(input)
    dtype = _checks.filter_dtype(output, array.dtype)
    probe = np.zeros((1,) * array.ndim, array.dtype)
    _filters.gaussian_filter(probe, sigma, output=dtype, truncate=truncate)
    radius = int(np.floor(truncate * sigma + 0.5))
    depth = {axis: (radius, radius) for axis in range(array.ndim)}
    return _overlap(
        "gaussian_filter",
        array,
        depth,
        _gaussian_block,
        dtype,
        sigma=float(sigma),
        into=dtype,
        truncate=float(truncate),
        threads=_checks.threads(threads),
    )


def _extremum_block(block: np.ndarray, maxima: bool, footprint: np.ndarray, strict: bool, threads: int):
    find = _analysis.neighborhood_maxima if maxima else _analysis.neighborhood_minima
    return find(block, footprint, strict=strict, threads=threads)


def _local_extrema(maxima: bool, image: Any, footprint: Optional[Any], strict: bool, threads: int) -> da.Array:
    array = _checked(image, name="image")
    if footprint is None:
        neighborhood = Neighborhood.connectivity(array.ndim, array.ndim)
    else:
        neighborhood = resolve(footprint, None, array.ndim)
    mask = _footprint_array(neighborhood)
    return _overlap(
        "neighborhood_maxima" if maxima else "neighborhood_minima",
        array,
        _depth(_offsets_of(mask), array.ndim, False),
        _extremum_block,
        np.dtype(np.bool_),
        maxima=maxima,
        footprint=mask,
        strict=bool(strict),
        threads=_checks.threads(threads),
    )


def neighborhood_maxima(
    image: Any, footprint: Optional[Any] = None, *, strict: bool = False, threads: int = 1
) -> da.Array:
    """zorvane.neighborhood_maxima chunk by chunk (bool); default footprint the 3^ndim box."""
    return _local_extrema(True, image, footprint, strict, threads)


def neighborhood_minima(
    image: Any, footprint: Optional[Any] = None, *, strict: bool = False, threads: int = 1
) -> da.Array:
    """zorvane.neighborhood_minima chunk by chunk (bool); default footprint the 3^ndim box."""
    return _local_extrema(False, image, footprint, strict, threads)


def local_maxima(image: Any, footprint: Optional[Any] = None, *, strict: bool = False, threads: int = 1) -> da.Array:
    """Deprecated: neighborhood_maxima, under the name it had (scikit-image's
    local_maxima is regional_maxima)."""
    _analysis._warn_renamed("local_maxima", "neighborhood_maxima", "regional_maxima", "zorvane.dask")
    return neighborhood_maxima(image, footprint, strict=strict, threads=threads)


def local_minima(image: Any, footprint: Optional[Any] = None, *, strict: bool = False, threads: int = 1) -> da.Array:
    """Deprecated: neighborhood_minima, under the name it had (scikit-image's
    local_minima is regional_minima)."""
    _analysis._warn_renamed("local_minima", "neighborhood_minima", "regional_minima", "zorvane.dask")
    return neighborhood_minima(image, footprint, strict=strict, threads=threads)
