"""Distance transforms chunk by chunk: scipy.ndimage's distance_transform_edt,
_cdt and _bf on dask arrays, equal to zorvane.ndimage's on the whole array.

The transforms are separable: one pass per axis, from the first axis to the
last, each over whole lines along its axis. The input's chunks are merged
along the axes of a group of consecutive passes (one axis, or more while a
chunk holds at most four input chunks), so that every chunk holds whole
lines along them; the group's passes run chunk by chunk, and the next group
rechunks again, each rechunk moving pieces the size of the input's chunks.
A task holds one such chunk: for input chunks of c elements along an axis
of n, the n / c input chunks along it, at about 17 bytes per element for
the Euclidean transform (the foreground, the squared distances, the
features in and out). Chunks of fewer than _MIN_TASK_ELEMENTS are merged
along the other axes too: tasks that small cost more than they hold.

The Euclidean passes are the whole-array transform's own (the native
``euclidean_group``), so ties and rounding are the same. Between groups
only the features travel (the flat index of each element's nearest zero
element so far, int32 below 2^31 elements): the squared distance after the
passes along axes 0..k is, bit for bit, the sum in axis order of
((feature_j - x_j) * sampling_j)^2 over j <= k, which is how the passes
form it. The last group gives the distances, or, with the indices, the
features from which both are made in the input's chunks.

Where no element is zero, the results are the whole-array functions' for
an image without background. (The whole-array Euclidean transform tells
that case by its first element; so does each chunk here, by its own, which
differs only when a sampling so large that squared distances overflow to
infinity meets a zero element.)
"""

from __future__ import annotations

import math
from typing import Any, List, Sequence, Tuple

import numpy as np

import dask.array as da

from .. import _checks, _zorvane
from ..distance import feature_dtype
from ..ndimage import _distance as _whole
from ._common import _as_dask

__all__ = ["distance_transform_bf", "distance_transform_cdt", "distance_transform_edt"]


# --- arguments ----------------------------------------------------------------


def _refuse_outputs(distances: Any, indices: Any) -> None:
    """Output arrays cannot be written by a lazy computation."""
    for name, value in (("distances", distances), ("indices", indices)):
        if value is not None:
            raise TypeError(
                f"{name}: output arrays are not supported on dask arrays; "
                f"use the returned array instead")


def _input_array(input: Any) -> da.Array:
    """The input as a dask array of at least one dimension (a scalar is
    one element, as the whole-array functions read it)."""
    array = _as_dask(input, "input")
    return array.reshape((1,)) if array.ndim == 0 else array


def _stand_in(array: da.Array) -> np.ndarray:
    """One zero element per axis of the input's dtype: the whole-array
    function on it checks the arguments and reads no chunk."""
    return np.zeros((1,) * array.ndim, array.dtype)


def _foreground_block(block: np.ndarray) -> np.ndarray:
    """Nonzero (NaN included) is foreground."""
    if block.dtype.kind not in "biuf":
        block = block.astype(bool)
    return block != 0


def _foreground(array: da.Array) -> da.Array:
    """The foreground as a bool dask array (a bool input as it is)."""
    return array if array.dtype == np.bool_ else array.map_blocks(_foreground_block, dtype=bool)


# --- chunk geometry -------------------------------------------------------------


def _starts(chunks: Tuple[Tuple[int, ...], ...]) -> Tuple[Tuple[int, ...], ...]:
    """Each chunk's first element along each axis, for _origin."""
    return tuple(tuple(int(s) for s in np.cumsum((0,) + sizes[:-1])) for sizes in chunks)


def _origin(starts: Tuple[Tuple[int, ...], ...], block_id: Tuple[int, ...]) -> Tuple[int, ...]:
    """The chunk's first element in the whole array (block_id: dask's
    place of the chunk in the grid; no task of its own, unlike block_info)."""
    block_id = block_id[len(block_id) - len(starts):]  # after a new leading axis
    return tuple(axis_starts[b] for axis_starts, b in zip(starts, block_id))


def _coordinates(origin: Sequence[int], block_shape: Sequence[int]) -> List[np.ndarray]:
    """Each axis's whole-array coordinate over the chunk, broadcastable."""
    ndim = len(block_shape)
    return [
        (start + np.arange(size, dtype=np.int64)).reshape((size,) + (1,) * (ndim - 1 - axis))
        for axis, (start, size) in enumerate(zip(origin, block_shape))
    ]


# Chunks of fewer elements cost more in tasks than they save in memory: the
# chunks of the passes are merged up to this size along the other axes.
_MIN_TASK_ELEMENTS = 2**18


def _pass_groups(array: da.Array) -> List[List[int]]:
    """Consecutive axes whose passes run in one task: as many as fit in
    four times the larger of the input's largest chunk and
    _MIN_TASK_ELEMENTS when the chunks are whole along them; an axis alone
    when even it does not."""
    room = 4 * max(_MIN_TASK_ELEMENTS, math.prod(max(sizes) for sizes in array.chunks))
    groups: List[List[int]] = []
    for axis in range(array.ndim):
        if groups and math.prod(max(c) for c in _line_chunks(array, groups[-1] + [axis])) <= room:
            groups[-1].append(axis)
        else:
            groups.append([axis])
    return groups


def _line_chunks(array: da.Array, whole: Sequence[int]) -> Tuple[Tuple[int, ...], ...]:
    """The input's chunks merged along the axes `whole`, so that every chunk
    holds whole lines along them, and along the others (the last first)
    while chunks hold fewer than _MIN_TASK_ELEMENTS: going from one group's
    chunks to the next's moves pieces as large as the input's chunks."""
    chunks = [(array.shape[a],) if a in whole else array.chunks[a] for a in range(array.ndim)]
    for axis in reversed(range(array.ndim)):
        largest = math.prod(max(sizes) for sizes in chunks)
        if largest >= _MIN_TASK_ELEMENTS:
            break
        if axis not in whole:
            growth = -(-_MIN_TASK_ELEMENTS // largest)
            chunks[axis] = _merged_runs(chunks[axis], growth * max(chunks[axis]))
    return tuple(chunks)


def _merged_runs(sizes: Sequence[int], target: int) -> Tuple[int, ...]:
    """Consecutive chunk sizes summed into runs of at least target (the
    last run may be shorter)."""
    runs, total = [], 0
    for size in sizes:
        total += size
        if total >= target:
            runs.append(total)
            total = 0
    if total:
        runs.append(total)
    return tuple(runs)


# --- Euclidean ------------------------------------------------------------------


def _edt_group_block(source, shape, starts, done, axes, sampling, exact, feature_type, threads,
                     last=False, block_id=None):
    """A group of passes along `axes` on a chunk whole along them: from the
    foreground (the first group) or from the features of the passes along
    the axes before (`done` of them). The features, or, after the last
    group when only the distances are asked for (`last`), the distances."""
    origin = list(_origin(starts, block_id))
    source = np.ascontiguousarray(source)
    if not last:
        features = np.empty(source.shape, feature_type)
        _zorvane.euclidean_group(source, features, None, origin, list(shape), done, list(axes),
                                 sampling, exact, threads)
        return features
    distances = np.empty(source.shape, np.float64)
    _zorvane.euclidean_group(source, None, distances, origin, list(shape), done, list(axes),
                             sampling, exact, threads)
    if distances.size and np.isinf(distances.flat[0]):  # no background anywhere
        return _without_background(origin, distances.shape, sampling)[0]
    return distances


def _without_background(origin, block_shape, sampling):
    """The whole-array results where no element is background: index -1
    along axis 0 and 0 along the others, the distances to that index."""
    ndim = len(block_shape)
    indices = np.zeros((ndim,) + tuple(block_shape), np.int32)
    indices[0] = -1
    positions = np.stack(np.broadcast_arrays(*_coordinates(origin, block_shape))).astype(np.int32)
    offsets = (indices - positions).astype(np.float64)
    for axis, spacing in enumerate(sampling):
        offsets[axis] *= spacing
    np.multiply(offsets, offsets, offsets)
    return np.sqrt(np.add.reduce(offsets, axis=0)), indices


def _distances_from_features(features, origin, shape, sampling) -> np.ndarray:
    """The distances after every pass, from the features: the square roots
    of the passes' squared distances, bit for bit."""
    distances = np.empty(features.shape, np.float64)
    _zorvane.euclidean_group(np.ascontiguousarray(features), None, distances, list(origin),
                             list(shape), len(shape), [], sampling, False, 1)
    return distances


def _edt_distances_block(features, shape, starts, sampling, block_id=None):
    origin = _origin(starts, block_id)
    if features.size and features.flat[0] < 0:  # no background anywhere
        return _without_background(origin, features.shape, sampling)[0]
    return _distances_from_features(features, origin, shape, sampling)


def _edt_indices_block(features, shape, starts, sampling, block_id=None):
    if features.size and features.flat[0] < 0:
        return _without_background(_origin(starts, block_id), features.shape, sampling)[1]
    indices = np.empty((features.ndim,) + features.shape, np.int32)
    for axis, along in enumerate(np.unravel_index(features, shape)):
        indices[axis] = along
    return indices


def _edt_passes(mask: da.Array, sampling: List[float], threads: int, last: bool) -> da.Array:
    """The passes of the whole-array transform over mask, chunked like it:
    the flat features, or the distances when `last` (see _edt_group_block)."""
    shape = mask.shape
    exact = all(s == 1.0 for s in sampling) and all(n < 2**16 for n in shape)
    dtype = feature_type = feature_dtype(mask.size)
    values, done = mask, 0
    groups = _pass_groups(mask)
    for number, axes in enumerate(groups):
        chunks = _line_chunks(mask, axes)
        gives_distances = last and number + 1 == len(groups)
        if gives_distances:
            dtype = np.float64
        values = values.rechunk(chunks).map_blocks(
            _edt_group_block, shape=shape, starts=_starts(chunks), done=done, axes=axes,
            sampling=sampling, exact=exact, feature_type=feature_type, threads=threads,
            last=gives_distances, dtype=dtype)
        done += len(axes)
    return values.rechunk(mask.chunks)


def distance_transform_edt(input, sampling=None, return_distances=True, return_indices=False,
                           distances=None, indices=None, *, threads=1, workers=None):
    """zorvane.ndimage.distance_transform_edt chunk by chunk: the exact
    Euclidean distance of every nonzero element to the nearest zero element
    (float64) and that element's indices (int32, shape ``(ndim,) + shape``),
    bit for bit the whole-array results, ties and the image without any
    zero element included, for any chunking.

    Lazy dask arrays chunked like the input (the indices with one chunk
    along their first axis). ``distances`` and ``indices`` output arrays are
    refused (TypeError). ``threads`` (or ``workers``) is each task's thread
    count. Memory per task: the input's chunks along one axis, whole lines
    along it, at about 17 bytes per element (see the module's notes).
    """
    _refuse_outputs(distances, indices)
    count = _checks.threads(threads, workers)
    array = _input_array(input)
    _whole.distance_transform_edt(_stand_in(array), sampling, return_distances, return_indices)
    sampling = _whole._sampling(sampling, array.ndim)
    if array.size == 0:
        return _empty_results(array, return_distances, return_indices, np.float64)
    mask = _foreground(array)
    if not return_indices:
        return _edt_passes(mask, sampling, count, last=True)
    features = _edt_passes(mask, sampling, count, last=False)
    indices = features.map_blocks(
        _edt_indices_block, shape=array.shape, starts=_starts(features.chunks), sampling=sampling,
        dtype=np.int32, new_axis=0, chunks=((array.ndim,),) + features.chunks)
    if not return_distances:
        return indices
    distances = features.map_blocks(
        _edt_distances_block, shape=array.shape, starts=_starts(features.chunks),
        sampling=sampling, dtype=np.float64)
    return distances, indices


def _empty_results(array: da.Array, return_distances: bool, return_indices: bool, dtype: Any):
    """The results of an input without elements."""
    results = []
    if return_distances:
        results.append(da.empty(array.shape, dtype=dtype, chunks=array.chunks))
    if return_indices:
        results.append(da.empty((array.ndim,) + array.shape, dtype=np.int32,
                                chunks=((array.ndim,),) + array.chunks))
    return tuple(results) if len(results) == 2 else results[0]


# --- chamfer: taxicab and chessboard --------------------------------------------
#
# The whole-array chamfer transform is two raster scans, each element
# depending on every one before it. With the face neighbors (taxicab) or the
# whole 3^n box (chessboard) its distances are the exact L1 and L-infinity
# distances to the nearest zero element, which are separable: along each
# axis in turn, d(x) = min over g of d(g) + |g - x| (taxicab) or
# max(d(g), |g - x|) (chessboard), in integers.

_FAR = np.int64(2**40)  # no zero element reached yet (int64 inside a task)
_FAR_INT32 = np.iinfo(np.int32).max  # the same between tasks


def _taxicab_pass(values: np.ndarray, axis: int) -> np.ndarray:
    """min over g of values[g] + |g - x| along axis: running minima of
    values[g] - g forward and values[g] + g backward."""
    shape = [1] * values.ndim
    shape[axis] = values.shape[axis]
    position = np.arange(values.shape[axis], dtype=np.int64).reshape(shape)
    forward = position + np.minimum.accumulate(values - position, axis=axis)
    backward = np.flip(np.minimum.accumulate(np.flip(values + position, axis), axis=axis), axis)
    return np.minimum(forward, backward - position)


def _chessboard_pass(values: np.ndarray, axis: int) -> np.ndarray:
    """min over g of max(values[g], |g - x|) along axis, by growing offsets d:
    once d reaches the largest result of the lines that hold a zero element,
    no farther g can lower any (lines without one stay _FAR)."""
    result = values.copy()
    reached = np.minimum.reduce(values, axis=axis, keepdims=True) < _FAR
    length = values.shape[axis]

    def part(array, start, stop):
        index = [slice(None)] * array.ndim
        index[axis] = slice(start, stop)
        return array[tuple(index)]

    for d in range(1, length):
        if d >= np.max(result, where=np.broadcast_to(reached, result.shape), initial=0):
            break
        np.minimum(part(result, d, None), np.maximum(part(values, None, length - d), d),
                   out=part(result, d, None))
        np.minimum(part(result, None, length - d), np.maximum(part(values, d, None), d),
                   out=part(result, None, length - d))
    return result


_CHAMFER_PASSES = {"taxicab": _taxicab_pass, "chessboard": _chessboard_pass}


def _chamfer_block(block: np.ndarray, axes: Sequence[int], metric: str) -> np.ndarray:
    """A group of passes on a chunk whole along axes: of the foreground
    (bool: the first group) or of the distances so far (int32)."""
    if block.dtype == np.bool_:
        values = np.where(block, _FAR, 0)
    else:
        values = np.where(block == _FAR_INT32, _FAR, block.astype(np.int64))
    for axis in axes:
        values = _CHAMFER_PASSES[metric](values, axis)
    return np.where(values >= _FAR, _FAR_INT32, values).astype(np.int32)


def _chamfer_distances(mask: da.Array, metric: str, unreached: int, dtype: Any) -> da.Array:
    """The taxicab or chessboard distances chunked like mask, `unreached`
    where the image has no zero element."""
    values = mask
    for axes in _pass_groups(mask):
        values = values.rechunk(_line_chunks(mask, axes)).map_blocks(
            _chamfer_block, axes=axes, metric=metric, dtype=np.int32)
    values = values.rechunk(mask.chunks)
    return values.map_blocks(_replace_far, unreached=unreached, dtype=dtype)


def _replace_far(values: np.ndarray, unreached: int) -> np.ndarray:
    return np.where(values == _FAR_INT32, unreached, values).astype(
        np.uint32 if unreached > _FAR_INT32 else np.int32)


def _chamfer_kind(metric: Any, ndim: int) -> str:
    """'taxicab', 'chessboard' or 'none' (a metric array without members)
    for a metric the whole-array function has accepted; NotImplementedError
    for metric arrays of other members."""
    if isinstance(metric, str):
        return "chessboard" if metric == "chessboard" else "taxicab"
    members = np.asarray(metric) != 0
    if not members.any():
        return "none"
    members[(1,) * ndim] = True  # the center is no step
    steps = np.abs(np.indices(members.shape) - 1).sum(axis=0)
    if members.all():
        return "chessboard"
    if np.array_equal(members, steps <= 1):
        return "taxicab"
    raise NotImplementedError(
        "distance_transform_cdt: on dask arrays the metric is 'taxicab', 'chessboard' or "
        "their structures (the face neighbors, the whole 3^n box); other metric arrays are "
        "not implemented")


def _own_indices_block(block: np.ndarray, starts, block_id=None) -> np.ndarray:
    coordinates = _coordinates(_origin(starts, block_id), block.shape)
    return np.stack(np.broadcast_arrays(*coordinates)).astype(np.int32)


def _no_step_block(block: np.ndarray) -> np.ndarray:
    return np.where(_foreground_block(block), -1, 0).astype(np.int32)


def distance_transform_cdt(input, metric="chessboard", return_distances=True,
                           return_indices=False, distances=None, indices=None, *, threads=1,
                           workers=None):
    """zorvane.ndimage.distance_transform_cdt chunk by chunk: int32
    distances equal to the whole-array ones for any chunking, -1 everywhere
    when there is no zero element.

    Metrics: 'taxicab' ('cityblock', 'manhattan'), 'chessboard' and their
    metric arrays; a metric array without members. ``return_indices``
    (the raster scans' choice among equidistant zero elements, which
    depends on every element scanned before) is not implemented for the
    taxicab and chessboard metrics, nor are other metric arrays:
    NotImplementedError. Output arrays are refused (TypeError). threads and
    workers are checked, as by the whole-array function; the passes are
    numpy's (a chessboard pass costs its line length times the largest
    distance on its chunk's lines).
    """
    _refuse_outputs(distances, indices)
    _checks.threads(threads, workers)
    array = _input_array(input)
    _whole.distance_transform_cdt(_stand_in(array), metric, return_distances, return_indices)
    kind = _chamfer_kind(metric, array.ndim)
    if kind != "none" and return_indices:
        raise NotImplementedError(
            "distance_transform_cdt: return_indices is not implemented on dask arrays for the "
            f"{kind} metric (its choice among equidistant zero elements follows the raster "
            "scans of the whole array)")
    if array.size == 0:
        return _empty_results(array, return_distances, return_indices, np.int32)
    results = []
    if kind == "none":
        if return_distances:
            results.append(array.map_blocks(_no_step_block, dtype=np.int32))
        if return_indices:
            results.append(array.map_blocks(_own_indices_block, starts=_starts(array.chunks),
                                            dtype=np.int32, new_axis=0,
                                            chunks=((array.ndim,),) + array.chunks))
    elif return_distances:
        mask = _foreground(array)
        results.append(_chamfer_distances(mask, kind, -1, np.int32))
    return tuple(results) if len(results) == 2 else results[0] if results else None


# --- brute force ----------------------------------------------------------------


def _bf_euclidean_block(features, shape, starts, block_id=None):
    """The brute force's Euclidean distances (unit sampling) from the
    features: the nearest zero element's, or what it leaves without one."""
    if features.size and features.flat[0] < 0:
        return np.full(features.shape, _whole._NO_BACKGROUND[0])
    return _distances_from_features(features, _origin(starts, block_id), shape,
                                    [1.0] * len(shape))


def distance_transform_bf(input, metric="euclidean", sampling=None, return_distances=True,
                          return_indices=False, distances=None, indices=None, *, threads=1,
                          workers=None):
    """zorvane.ndimage.distance_transform_bf chunk by chunk: distances
    equal to the whole-array ones for any chunking, by the separable passes
    (the brute force's minimum is the nearest zero element's distance).

    Euclidean distances (float64) with unit sampling: the Euclidean
    transform's, whose sums are then exact integers. Taxicab and chessboard
    distances (uint32): the chamfer transform's. Without any zero element,
    the brute force's values. Not implemented (NotImplementedError):
    ``return_indices`` (the brute force takes the last of equidistant zero
    elements in memory order, which no pass sees), and the Euclidean metric
    with a sampling other than 1, where the minimum over rounded sums may
    differ from the passes' in the last bit. Output arrays are refused
    (TypeError).
    """
    _refuse_outputs(distances, indices)
    count = _checks.threads(threads, workers)
    array = _input_array(input)
    _whole.distance_transform_bf(_stand_in(array), metric, sampling, return_distances,
                                 return_indices)
    if return_indices:
        raise NotImplementedError(
            "distance_transform_bf: return_indices is not implemented on dask arrays (the "
            "brute force takes the last of equidistant zero elements in memory order)")
    code = _whole._BF_METRICS[metric.lower()]
    spacing = _whole._sampling(sampling, array.ndim)
    if code == 0 and any(s != 1.0 for s in spacing):
        raise NotImplementedError(
            "distance_transform_bf: the Euclidean metric with a sampling other than 1 is not "
            "implemented on dask arrays")
    dtype = np.float64 if code == 0 else np.uint32
    if array.size == 0:
        return _empty_results(array, True, False, dtype)
    mask = _foreground(array)
    if code == 0:
        features = _edt_passes(mask, spacing, count, last=False)
        return features.map_blocks(_bf_euclidean_block, shape=array.shape,
                                   starts=_starts(features.chunks), dtype=np.float64)
    kind = "taxicab" if code == 1 else "chessboard"
    return _chamfer_distances(mask, kind, _whole._NO_BACKGROUND[code], np.uint32)
