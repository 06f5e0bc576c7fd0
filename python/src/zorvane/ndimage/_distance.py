"""scipy.ndimage's distance transforms on zorvane's: distance_transform_edt,
distance_transform_cdt and distance_transform_bf, with scipy 1.10's
arguments, results, dtypes and RuntimeErrors.

Results are scipy's bit for bit, the indices of equidistant background
elements included. Where scipy 1.10 has a plain fault, these functions do
the sound thing instead:

- arguments are all checked before anything is written (scipy checks a
  wrong ``distances`` array of distance_transform_edt only after writing
  ``indices``);
- distance_transform_edt and _bf refuse a ``sampling`` entry that is not a
  positive finite number (ValueError); scipy computes with it;
- distance_transform_cdt refuses, with RuntimeError, a metric name it does
  not know (scipy crashes the interpreter) and a metric array of another
  rank than the input (scipy returns values of no meaning), and reads a
  metric array's nonzero elements as its members (scipy reads the bytes of
  a non-bool array as truth values).
"""

from __future__ import annotations

from typing import Any, List, Optional

import numpy as np

from .. import _checks, _zorvane
from ..distance import _binary, feature_dtype
from ..neighborhood import Neighborhood
from . import _support

__all__ = ["distance_transform_bf", "distance_transform_cdt", "distance_transform_edt"]


def _argument_check(distances_out: bool, indices_out: bool, return_distances: Any,
                    return_indices: Any) -> None:
    """scipy's RuntimeError for a combination of return flags and outputs
    that asks for nothing or gives an output that is not returned."""
    messages = []
    if not return_distances and not return_indices:
        messages.append("at least one of return_distances/return_indices must be True")
    if distances_out and not return_distances:
        messages.append("return_distances must be True if distances is supplied")
    if indices_out and not return_indices:
        messages.append("return_indices must be True if indices is supplied")
    if messages:
        raise RuntimeError(", ".join(messages))


def _foreground(input: Any) -> np.ndarray:
    """The input as scipy reads it: nonzero is foreground, a scalar one element."""
    _checks.unmasked(input, "input")
    values = np.atleast_1d(np.asarray(input))
    if values.dtype.kind not in "biuf":
        values = values.astype(bool)
    return _binary(values, "input")


def _sampling(sampling: Any, ndim: int) -> List[float]:
    if sampling is None:
        return [1.0] * ndim
    entries = _support.normalize_sequence(sampling, ndim)
    spacing = [float(entry) for entry in np.asarray(entries, dtype=np.float64)]
    for entry in spacing:
        if not (entry > 0 and np.isfinite(entry)):
            raise ValueError(f"sampling: {entry} is not a positive finite spacing")
    return spacing


def _check_indices(indices: np.ndarray, shape: tuple, shape_first: bool) -> None:
    """scipy's checks of an indices array, in the order the function makes them."""
    checks = [
        (indices.shape != (len(shape),) + shape, "indices array has wrong shape"),
        (indices.dtype.type != np.int32, "indices array must be int32"),
    ]
    if not shape_first:
        checks.reverse()
    for failed, message in checks:
        if failed:
            raise RuntimeError(message)


def _write_indices(features: np.ndarray, indices: Optional[np.ndarray], threads: int) -> np.ndarray:
    """The subscripts of the flat features, into indices (or a new int32 array)."""
    target = indices
    if (target is None or not target.flags.c_contiguous or not target.flags.writeable
            or not target.dtype.isnative):
        target = np.empty((features.ndim,) + features.shape, np.int32)
    _zorvane.feature_subscripts(features, target, threads)
    if indices is not None and target is not indices:
        indices[...] = target
    return indices if indices is not None else target


def _results(return_distances: Any, dt_inplace: bool, distances: Any, return_indices: Any,
             ft_inplace: bool, indices: Any) -> Any:
    result = []
    if return_distances and not dt_inplace:
        result.append(distances)
    if return_indices and not ft_inplace:
        result.append(indices)
    if len(result) == 2:
        return tuple(result)
    if len(result) == 1:
        return result[0]
    return None


def _native_distances(distances: Optional[np.ndarray], shape: tuple, dtype: Any) -> np.ndarray:
    """A C-contiguous array the core writes: distances itself when it is one."""
    if distances is not None and distances.flags.c_contiguous and distances.flags.writeable \
            and distances.dtype.isnative:
        return distances
    return np.empty(shape, dtype)


def distance_transform_edt(input, sampling=None, return_distances=True, return_indices=False,
                           distances=None, indices=None, *, threads=1, workers=None):
    """Exact Euclidean distance transform, ``scipy.ndimage.
    distance_transform_edt``: the distance of every nonzero element to the
    nearest zero element, with ``sampling`` the spacing along each axis,
    and the indices of that element (int32, shape ``(ndim,) + shape``).

    Equal to scipy's bit for bit, ties included. Without any zero element
    the results are scipy's too (indices -1 along axis 0 and 0 along the
    others, and the distances to that index). ``threads`` or ``workers``
    share each pass among threads; results do not depend on them.
    """
    count = _checks.threads(threads, workers)
    ft_inplace = isinstance(indices, np.ndarray)
    dt_inplace = isinstance(distances, np.ndarray)
    _argument_check(dt_inplace, ft_inplace, return_distances, return_indices)
    mask = _foreground(input)
    spacing = _sampling(sampling, mask.ndim)
    if ft_inplace:
        _check_indices(indices, mask.shape, shape_first=True)
    if dt_inplace:
        if distances.shape != mask.shape:
            raise RuntimeError("distances array has wrong shape")
        if distances.dtype.type != np.float64:
            raise RuntimeError("distances array must be float64")
    want_features = bool(return_indices)
    features = np.empty(mask.shape, feature_dtype(mask.size)) if want_features else None
    dt = None
    if return_distances:
        dt = _native_distances(distances if dt_inplace else None, mask.shape, np.float64)
    _zorvane.euclidean_distance(mask, dt, features, spacing, count)
    reached = mask.size == 0 or (
        features.flat[0] >= 0 if features is not None else np.isfinite(dt.flat[0]))
    if reached:
        if dt_inplace and dt is not distances:
            distances[...] = dt
        ft = _write_indices(features, indices if ft_inplace else None, count) if want_features else None
    else:
        ft = _without_background(mask, spacing, dt, distances if dt_inplace else None,
                                 indices if ft_inplace else None, want_features)
    return _results(return_distances, dt_inplace, dt, return_indices, ft_inplace, ft)


def _without_background(mask, spacing, dt, distances, indices, want_features):
    """scipy's results for an image with no zero element, which its feature
    transform leaves at index -1 along axis 0 and 0 along the others (the
    values it started from), the distances measured to that index."""
    ft = indices if indices is not None else np.zeros((mask.ndim,) + mask.shape, np.int32)
    ft[...] = 0
    if mask.ndim and mask.size:
        ft[0] = -1
    if dt is not None:
        offsets = (ft - np.indices(mask.shape, dtype=ft.dtype)).astype(np.float64)
        for axis, spacing_along in enumerate(spacing):
            offsets[axis] *= spacing_along
        np.multiply(offsets, offsets, offsets)
        dt[...] = np.sqrt(np.add.reduce(offsets, axis=0))
        if distances is not None and dt is not distances:
            distances[...] = dt
    return ft if want_features else None


def _cdt_metric(metric: Any, ndim: int) -> Optional[Neighborhood]:
    """The chamfer metric's Neighborhood, None for a metric with no member."""
    if isinstance(metric, str):
        if metric in ("taxicab", "cityblock", "manhattan"):
            return Neighborhood.connectivity(ndim, 1)
        if metric == "chessboard":
            return Neighborhood.connectivity(ndim, ndim)
        raise RuntimeError("invalid metric provided")
    try:
        structure = np.asarray(metric)
    except Exception as error:
        raise RuntimeError("invalid metric provided") from error
    for size in structure.shape:
        if size != 3:
            raise RuntimeError("metric sizes must be equal to 3")
    if structure.ndim != ndim:
        raise RuntimeError("metric rank must equal the input rank")
    if structure.dtype.kind not in "biuf":
        raise RuntimeError("invalid metric provided")
    if not structure.any():
        return None
    return Neighborhood(structure != 0)


def distance_transform_cdt(input, metric="chessboard", return_distances=True,
                           return_indices=False, distances=None, indices=None, *, threads=1,
                           workers=None):
    """Chamfer distance transform, ``scipy.ndimage.distance_transform_cdt``:
    int32 distances (-1 where no zero element is reachable) and int32
    indices, scipy's. The two raster scans run on one thread (each element
    depends on those before it); ``threads`` and ``workers`` are taken for
    uniformity and checked."""
    count = _checks.threads(threads, workers)
    ft_inplace = isinstance(indices, np.ndarray)
    dt_inplace = isinstance(distances, np.ndarray)
    _argument_check(dt_inplace, ft_inplace, return_distances, return_indices)
    _checks.unmasked(input, "input")
    values = np.atleast_1d(np.asarray(input))
    neighborhood = _cdt_metric(metric, values.ndim)
    if dt_inplace:
        if distances.dtype.type != np.int32:
            raise RuntimeError("distances must be of int32 type")
        if distances.shape != values.shape:
            raise RuntimeError("distances has wrong shape")
    if ft_inplace:
        _check_indices(indices, values.shape, shape_first=False)
    mask = _foreground(values).reshape(values.shape)
    dt = _native_distances(distances if dt_inplace else None, mask.shape, np.int32)
    features = np.empty(mask.shape, np.int64) if return_indices else None
    if neighborhood is None:
        dt[...] = np.where(mask, -1, 0)
        if features is not None:
            features[...] = np.arange(mask.size).reshape(mask.shape)
    else:
        _zorvane.chamfer_distance(mask, dt, features, neighborhood._description)
    if dt_inplace and dt is not distances:
        distances[...] = dt
    ft = None
    if return_indices:
        ft = _write_indices(features, indices if ft_inplace else None, count)
    return _results(return_distances, dt_inplace, dt, return_indices, ft_inplace, ft)


_BF_METRICS = {"euclidean": 0, "taxicab": 1, "cityblock": 1, "manhattan": 1, "chessboard": 2}

# What scipy's brute force leaves where it finds no zero element: its
# starting values, the largest double (as a distance, its square root) and
# unsigned int, index 0.
_NO_BACKGROUND = {0: np.sqrt(np.finfo(np.float64).max), 1: 2**32 - 1, 2: 2**32 - 1}


def distance_transform_bf(input, metric="euclidean", sampling=None, return_distances=True,
                          return_indices=False, distances=None, indices=None, *, threads=1,
                          workers=None):
    """Brute-force distance transform, ``scipy.ndimage.distance_transform_bf``:
    float64 Euclidean distances (with sampling) or uint32 taxicab and
    chessboard ones, and int32 indices, scipy's, ties included. Shared
    among ``threads`` by elements."""
    count = _checks.threads(threads, workers)
    ft_inplace = isinstance(indices, np.ndarray)
    dt_inplace = isinstance(distances, np.ndarray)
    _argument_check(dt_inplace, ft_inplace, return_distances, return_indices)
    _checks.unmasked(input, "input")
    values = np.asarray(input)
    code = _BF_METRICS.get(metric.lower())
    if code is None:
        raise RuntimeError("distance metric not supported")
    mask = _foreground(values).reshape(values.shape) if values.ndim else _foreground(values)
    spacing = _sampling(sampling, mask.ndim)
    dtype = np.float64 if code == 0 else np.uint32
    if return_distances and distances is not None:
        if distances.shape != mask.shape:
            raise RuntimeError("distances array has wrong shape")
        if distances.dtype.type != dtype:
            raise RuntimeError(f"distances array must be {np.dtype(dtype).name}")
    if ft_inplace:
        _check_indices(indices, mask.shape, shape_first=False)
    native = np.empty(mask.shape, np.float64) if return_distances else None
    features = np.empty(mask.shape, np.int64) if return_indices else None
    _zorvane.brute_force_distance(mask, code, native, features, spacing, count)
    dt = None
    if return_distances:
        native[np.isinf(native)] = _NO_BACKGROUND[code]
        dt = distances if dt_inplace else np.empty(mask.shape, dtype)
        dt[...] = native
    ft = None
    if return_indices:
        features[features < 0] = 0
        ft = _write_indices(features, indices if ft_inplace else None, count)
    return _results(return_distances, dt_inplace, dt, return_indices, ft_inplace, ft)
