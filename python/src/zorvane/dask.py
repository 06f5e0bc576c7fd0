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

Labeling labels each chunk twice, once for the join across chunks and once
for the result, so that no chunk's labels wait for the join; each task
holds one chunk, its labels and the labels on chunk borders. Flat
zones and the regional extrema, whose plateaus may span any number of
chunks, have no chunked form here.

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
from . import analysis as _analysis
from . import filters as _filters
from . import morphology as _morphology
from .neighborhood import Neighborhood, face_connectivity, resolve

__all__ = [
    "RechunkWarning",
    "grey_dilation",
    "grey_erosion",
    "binary_dilation",
    "binary_erosion",
    "correlate",
    "mean_filter",
    "gaussian_filter",
    "local_maxima",
    "local_minima",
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
    return _filters.gaussian_filter(block, sigma, into, truncate, threads=threads)


def _as_dask(input: Any) -> da.Array:
    if isinstance(input, da.Array):
        return input
    return da.asarray(input)


def _checked(input: Any, dtypes: frozenset = _checks.PIXEL_DTYPES) -> da.Array:
    """The input as a dask array, with the package's dtype and dimension
    checks (on an empty stand-in: nothing is computed)."""
    array = _as_dask(input)
    if array.ndim == 0:
        raise ValueError("input: must have at least one dimension")
    _checks.image(np.empty((1,) * array.ndim, array.dtype), "input", dtypes)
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
    kernel = np.asarray(weights, dtype=np.float64)
    _filters.correlate(np.zeros((1,) * array.ndim, array.dtype), kernel, dtype)  # the checks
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
    _filters.gaussian_filter(np.zeros((1,) * array.ndim, array.dtype), sigma, dtype, truncate)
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
    find = _analysis.local_maxima if maxima else _analysis.local_minima
    return find(block, footprint, strict=strict, threads=threads)


def _local_extrema(maxima: bool, image: Any, footprint: Optional[Any], strict: bool, threads: int) -> da.Array:
    array = _checked(image)
    if footprint is None:
        neighborhood = Neighborhood.connectivity(array.ndim, array.ndim)
    else:
        neighborhood = resolve(footprint, None, array.ndim)
    mask = _footprint_array(neighborhood)
    return _overlap(
        "local_maxima" if maxima else "local_minima",
        array,
        _depth(_offsets_of(mask), array.ndim, False),
        _extremum_block,
        np.dtype(np.bool_),
        maxima=maxima,
        footprint=mask,
        strict=bool(strict),
        threads=_checks.threads(threads),
    )


def local_maxima(image: Any, footprint: Optional[Any] = None, *, strict: bool = False, threads: int = 1) -> da.Array:
    """zorvane.local_maxima chunk by chunk (bool); default footprint the 3^ndim box."""
    return _local_extrema(True, image, footprint, strict, threads)


def local_minima(image: Any, footprint: Optional[Any] = None, *, strict: bool = False, threads: int = 1) -> da.Array:
    """zorvane.local_minima chunk by chunk (bool); default footprint the 3^ndim box."""
    return _local_extrema(False, image, footprint, strict, threads)


# --- labeling ---------------------------------------------------------------
#
# 1. Each chunk is labelled on its own; its labels 1..n are numbered by first
#    appearance in C order, and the chunk's summary holds the flat index of
#    each label's first element (local and global).
# 2. For every pair of chunks that the structure reaches across (faces,
#    edges, corners), the elements within the structure's reach of the shared
#    boundary give the pairs of labels that touch.
# 3. One task joins those pairs (connected components over the labels that
#    touch a chunk border only) and elects, per joined component, the part
#    whose first element comes first: its owner. The other parts take the
#    owner's number.
# 4. The number of a component is the rank of its first element in C order.
#    Each chunk counts the first elements of the components it owns per row
#    (all axes but the last); an exclusive C-order prefix sum over those
#    counts, a dask array of one element per row and chunk, gives each chunk
#    the number of components that start before each of its rows.
# 5. Each chunk relabels through a table of its labels' numbers.
#
# Per task, memory is one chunk and its labels; the join is proportional to
# the labels on chunk borders.




def _label_block(block: np.ndarray, structure: np.ndarray) -> np.ndarray:
    """One chunk's labels, int32, numbered 1 .. n by first element in C order
    (as the whole-array labeling numbers them)."""
    labels, _ = _analysis.label(block, structure, np.empty(block.shape, np.int32))
    return labels


def _summary(labels: np.ndarray, origin: Tuple[int, ...], shape: Tuple[int, ...]) -> Dict[str, Any]:
    """The chunk's label count and the flat index of each label's first
    element, in the chunk (C order) and in the whole array."""
    values = labels.ravel()
    where = np.flatnonzero(values)
    running = np.maximum.accumulate(values[where]) if where.size else where
    starts = np.flatnonzero(np.diff(running, prepend=0))
    first_local = where[starts].astype(np.int64)
    coords = np.unravel_index(first_local, labels.shape)
    global_coords = tuple(c + o for c, o in zip(coords, origin))
    first_global = np.ravel_multi_index(global_coords, shape).astype(np.int64)
    return {"count": int(first_local.size), "first_local": first_local, "first_global": first_global}


def _describe(
    labels: np.ndarray,
    origin: Tuple[int, ...],
    shape: Tuple[int, ...],
    slabs: Dict[Tuple[int, ...], Tuple[slice, ...]],
) -> Tuple[Dict[str, Any], Dict[Tuple[int, ...], np.ndarray], Tuple[np.ndarray, np.ndarray]]:
    """Everything the join needs of one chunk: its summary, copies of its
    labels within the structure's reach of each neighbor (by direction), and
    the labels found there with their first global indices."""
    summary = _summary(labels, origin, shape)
    faces = {direction: np.ascontiguousarray(labels[where]) for direction, where in slabs.items()}
    if faces:
        border = np.unique(np.concatenate([face.ravel() for face in faces.values()]))
        border = border[border != 0].astype(np.int64)
    else:
        border = np.empty(0, np.int64)
    return summary, faces, (border, summary["first_global"][border - 1])


def _block_pairs(
    faces: Dict[Tuple[int, ...], np.ndarray],
    neighbors: List[Dict[Tuple[int, ...], np.ndarray]],
    directions: List[Tuple[int, ...]],
    origins: List[Tuple[Tuple[int, ...], Tuple[int, ...]]],
    offsets: np.ndarray,
) -> List[np.ndarray]:
    """The touching label pairs between a chunk and each of its neighbors
    in the given directions (origins: of the chunk's slab, of the neighbor's)."""
    found = []
    for neighbor, direction, (origin, neighbor_origin) in zip(neighbors, directions, origins):
        back = tuple(-x for x in direction)
        found.append(_touching_pairs(faces[direction], origin, neighbor[back], neighbor_origin, offsets))
    return found


def _touching_pairs(
    slab_a: np.ndarray,
    origin_a: Sequence[int],
    slab_b: np.ndarray,
    origin_b: Sequence[int],
    offsets: np.ndarray,
) -> np.ndarray:
    """The distinct pairs (label in a, label in b), shape (k, 2), of elements
    p in slab a and p + o in slab b for the structure's offsets o."""
    found = []
    lo_a, lo_b = np.asarray(origin_a), np.asarray(origin_b)
    hi_a, hi_b = lo_a + slab_a.shape, lo_b + slab_b.shape
    for offset in offsets:
        low = np.maximum(lo_a, lo_b - offset)
        high = np.minimum(hi_a, hi_b - offset)
        if np.any(low >= high):
            continue
        a = slab_a[tuple(slice(l, h) for l, h in zip(low - lo_a, high - lo_a))]
        b = slab_b[tuple(slice(l, h) for l, h in zip(low + offset - lo_b, high + offset - lo_b))]
        both = (a != 0) & (b != 0)
        if both.any():
            found.append((a[both].astype(np.int64) << 32) | b[both].astype(np.int64))
    if not found:
        return np.empty((0, 2), np.int64)
    keys = np.unique(np.concatenate(found))
    return np.stack([keys >> 32, keys & 0xFFFFFFFF], axis=1)


def _resolve(
    counts: Sequence[int],
    borders: Sequence[Tuple[np.ndarray, np.ndarray]],
    pair_blocks: Sequence[Tuple[int, int]],
    pairs: Sequence[np.ndarray],
) -> Dict[str, Any]:
    """Joins the touching labels; per chunk, the labels that another chunk's
    part owns and, for each, its owner's entry in the owner table."""
    from scipy.sparse import coo_matrix
    from scipy.sparse.csgraph import connected_components

    nblocks = len(counts)
    base = np.concatenate([[0], np.cumsum(counts, dtype=np.int64)[:-1]])
    nodes = np.concatenate([base[b] + borders[b][0] for b in range(nblocks)] + [np.empty(0, np.int64)])
    firsts = np.concatenate([borders[b][1] for b in range(nblocks)] + [np.empty(0, np.int64)])
    node_block = np.concatenate(
        [np.full(len(borders[b][0]), b, np.int64) for b in range(nblocks)] + [np.empty(0, np.int64)]
    )
    empty = {"nonowned": [np.empty(0, np.int64)] * nblocks, "targets": [np.empty(0, np.int64)] * nblocks}
    edges = [
        np.stack([base[a] + p[:, 0], base[b] + p[:, 1]], axis=1)
        for (a, b), p in zip(pair_blocks, pairs)
        if len(p)
    ]
    if not edges:
        return dict(empty, owner_block=np.empty(0, np.int64), owner_local=np.empty(0, np.int64))
    edges = np.concatenate(edges)
    order = np.argsort(nodes)
    nodes, firsts, node_block = nodes[order], firsts[order], node_block[order]
    ends = np.searchsorted(nodes, edges)
    graph = coo_matrix((np.ones(len(ends), np.int8), (ends[:, 0], ends[:, 1])), shape=(len(nodes),) * 2)
    _, component = connected_components(graph, directed=False)
    # The owner of a component: its node with the smallest first index.
    by_first = np.lexsort((firsts, component))
    head = np.ones(len(by_first), bool)
    head[1:] = component[by_first[1:]] != component[by_first[:-1]]
    owner_of_component = np.empty(component.max() + 1, np.int64)
    owner_of_component[component[by_first[head]]] = by_first[head]
    owner = owner_of_component[component]
    nonowned = np.flatnonzero(owner != np.arange(len(nodes)))
    table_nodes, target = np.unique(owner[nonowned], return_inverse=True)
    local = nodes - base[node_block]
    result = {
        "nonowned": [],
        "targets": [],
        "owner_block": node_block[table_nodes],
        "owner_local": local[table_nodes],
    }
    blocks_of = node_block[nonowned]
    for b in range(nblocks):
        mine = blocks_of == b
        result["nonowned"].append(local[nonowned[mine]])
        result["targets"].append(target[mine].astype(np.int64))
    return result


def _resolved_part(resolution: Dict[str, Any], block: int) -> Dict[str, np.ndarray]:
    """What one chunk needs of the join: its non-owned labels with their
    targets, and the owner-table entries it owns (positions and labels)."""
    mine = np.flatnonzero(resolution["owner_block"] == block)
    return {
        "nonowned": resolution["nonowned"][block],
        "targets": resolution["targets"][block],
        "owned_entries": mine,
        "owned_labels": resolution["owner_local"][mine],
    }


def _owned_mask(summary: Dict[str, Any], part: Dict[str, np.ndarray]) -> np.ndarray:
    owned = np.ones(summary["count"], bool)
    owned[part["nonowned"] - 1] = False
    return owned


def _row_counts(summary: Dict[str, Any], part: Dict[str, np.ndarray], shape: Tuple[int, ...]) -> np.ndarray:
    """Per row of the chunk (all axes but the last), the components owned
    here whose first element lies in that row; shape ``shape[:-1] + (1,)``."""
    rows = summary["first_local"][_owned_mask(summary, part)] // shape[-1]
    rows_count = int(np.prod(shape[:-1]))
    return np.bincount(rows, minlength=rows_count).reshape(shape[:-1] + (1,))


def _ranks(
    summary: Dict[str, Any], part: Dict[str, np.ndarray], before: np.ndarray, shape: Tuple[int, ...]
) -> np.ndarray:
    """The number of each owned label (0 for the others; index 0 is the
    background): one more than the components whose first element comes
    earlier in C order."""
    owned = _owned_mask(summary, part)
    rows = summary["first_local"][owned] // shape[-1]
    per_row = np.bincount(rows, minlength=int(np.prod(shape[:-1])))
    earlier_rows_here = np.cumsum(per_row) - per_row
    rank = before.ravel()[rows] + np.arange(rows.size) - earlier_rows_here[rows] + 1
    numbers = np.zeros(summary["count"] + 1, np.int64)
    numbers[1:][owned] = rank
    return numbers


def _owner_numbers(resolution: Dict[str, Any], picks: List[Tuple[np.ndarray, np.ndarray]]) -> np.ndarray:
    """The numbers of the owners in the owner table, from each chunk's picks."""
    table = np.zeros(len(resolution["owner_block"]), np.int64)
    for positions, numbers in picks:
        table[positions] = numbers
    return table


def _pick(numbers: np.ndarray, part: Dict[str, np.ndarray]) -> Tuple[np.ndarray, np.ndarray]:
    return part["owned_entries"], numbers[part["owned_labels"]]


def _relabel(
    block: np.ndarray,
    numbers: np.ndarray,
    part: Dict[str, np.ndarray],
    owners: np.ndarray,
    structure: np.ndarray,
    dtype: np.dtype,
) -> np.ndarray:
    """The chunk labelled again, its labels replaced by their components'
    numbers. Labeling twice keeps no chunk's labels waiting for the join:
    only the input chunk, a quarter of its int32 labels for uint8 input."""
    labels = _label_block(block, structure)
    table = numbers.astype(dtype)
    table[part["nonowned"]] = owners[part["targets"]]
    return table[labels]


def _exclusive_c_order_cumsum(counts: da.Array) -> da.Array:
    """For every element, the sum of the elements before it in C order."""
    total = da.zeros_like(counts)
    for axis in range(counts.ndim):
        level = counts.sum(axis=tuple(range(axis + 1, counts.ndim)), keepdims=True)
        total = total + (da.cumsum(level, axis=axis) - level)
    return total


def _label_structure(structure: Optional[Any], ndim: int) -> Tuple[np.ndarray, np.ndarray]:
    """The structure's symmetric closure as an odd-sized footprint of ndim
    axes and as offsets (the center left out)."""
    neighborhood = face_connectivity(ndim) if structure is None else resolve(structure, None, ndim, "structure")
    footprint = _footprint_array(neighborhood.symmetric())
    footprint = footprint.reshape((1,) * (ndim - footprint.ndim) + footprint.shape)
    offsets = _offsets_of(footprint)
    return footprint, offsets[np.any(offsets != 0, axis=1)]


def _fit_label_chunks(array: da.Array, reach: np.ndarray) -> da.Array:
    """Chunks at least as thick as the structure's reach: touching elements
    then lie in the same or in adjacent chunks."""
    depth = {axis: (int(r), int(r)) for axis, r in enumerate(reach)}
    fitted, _ = _fit_chunks(array, depth, "label")
    return fitted


def label(input: Any, structure: Optional[Any] = None) -> Tuple[da.Array, da.Array]:
    """zorvane.label chunk by chunk: the labels and their count, equal to the
    whole-array result element for element, the numbers included (components
    numbered by their first element in C order).

    Parameters
    ----------
    input : dask.array.Array or array_like
        Nonzero elements are foreground.
    structure : Neighborhood or array_like, optional
        Which elements touch: those one of the members' offsets (or its
        reflection) apart; any shape. Default: face connectivity.

    Returns
    -------
    labels : dask.array.Array of int32 (int64 from 2^31 elements on)
    count : dask.array.Array, 0-d, the number of components
    """
    array = _checked(input)
    flat = array.ndim == 1
    if flat:
        array = array[None, :]
        if structure is not None and not isinstance(structure, Neighborhood):
            structure = np.asarray(structure)
    footprint, offsets = _label_structure(structure, array.ndim)
    reach = np.abs(offsets).max(axis=0) if len(offsets) else np.zeros(array.ndim, int)
    array = _fit_label_chunks(array, reach)
    labels, count = _label_chunked(array, footprint, offsets, reach)
    return (labels[0] if flat else labels), count


def _label_chunked(array: da.Array, footprint: np.ndarray, offsets: np.ndarray, reach: np.ndarray):
    """The labeling's task graph, built as plain dictionaries (one layer per
    stage): building it through dask.delayed merges graphs per call and grows
    with the square of the chunk count."""
    from operator import getitem

    from dask.highlevelgraph import HighLevelGraph

    shape, grid, chunks = array.shape, array.numblocks, array.chunks
    # The whole-array labeling's dtype.
    dtype = np.dtype(np.int32 if array.size <= 2**31 - 1 else np.int64)
    starts = [np.concatenate([[0], np.cumsum(c)[:-1]]).astype(int).tolist() for c in chunks]
    block_ids = list(np.ndindex(*grid))
    index_of = {b: i for i, b in enumerate(block_ids)}
    ndim = len(grid)

    def box(b):
        return (
            tuple(starts[k][b[k]] for k in range(ndim)),
            tuple(int(chunks[k][b[k]]) for k in range(ndim)),
        )

    local = array.map_blocks(_label_block, structure=footprint, dtype=np.int32)
    token = dask.base.tokenize(local, offsets)
    names = {stage: f"zorvane-label-{stage}-{token}" for stage in ("join", "rows", "final", "count")}
    join = names["join"]

    # Directions towards the chunks the structure reaches: every neighbor
    # across a face, an edge or a corner along the axes of nonzero reach.
    directions = [
        d for d in (tuple(x - 1 for x in t) for t in np.ndindex(*(3,) * ndim))
        if any(d) and all(r > 0 or x == 0 for x, r in zip(d, reach))
    ]

    def slab(b, d):
        lo, size = box(b)
        slices, origin = [], []
        for k, x in enumerate(d):
            width = min(int(reach[k]), size[k])
            begin = size[k] - width if x > 0 else 0
            end = width if x < 0 else size[k]
            slices.append(slice(begin, end))
            origin.append(lo[k] + begin)
        return tuple(slices), tuple(origin)

    def inside(b):
        return all(0 <= b[k] < grid[k] for k in range(ndim))

    dsk: Dict[Any, Any] = {}
    for b in block_ids:
        lo, _ = box(b)
        toward = [d for d in directions if inside(tuple(x + y for x, y in zip(b, d)))]
        slabs = {d: slab(b, d)[0] for d in toward}
        dsk[(join, "describe") + b] = (
            functools.partial(_describe, origin=lo, shape=shape, slabs=slabs),
            (local.name,) + b,
        )
        for item, what in enumerate(("summary", "faces", "border")):
            dsk[(join, what) + b] = (getitem, (join, "describe") + b, item)
        forward = [d for d in toward if d > (0,) * ndim]
        neighbors = [tuple(x + y for x, y in zip(b, d)) for d in forward]
        origins = [(slab(b, d)[1], slab(n, tuple(-x for x in d))[1]) for d, n in zip(forward, neighbors)]
        dsk[(join, "pairs") + b] = (
            functools.partial(_block_pairs, directions=forward, origins=origins, offsets=offsets),
            (join, "faces") + b,
            [(join, "faces") + n for n in neighbors],
        )
        dsk[(join, "count") + b] = (_count, (join, "summary") + b)
    pair_blocks = [
        (index_of[b], index_of[tuple(x + y for x, y in zip(b, d))])
        for b in block_ids
        for d in directions
        if d > (0,) * ndim and inside(tuple(x + y for x, y in zip(b, d)))
    ]
    dsk[(join, "resolution")] = (
        functools.partial(_resolve_blocks, pair_blocks=pair_blocks),
        [(join, "count") + b for b in block_ids],
        [(join, "border") + b for b in block_ids],
        [(join, "pairs") + b for b in block_ids],
    )
    for b in block_ids:
        dsk[(join, "part") + b] = (_resolved_part, (join, "resolution"), index_of[b])

    # Components starting before each row of each chunk, in C order.
    rows = names["rows"]
    for b in block_ids:
        dsk[(rows,) + b] = (functools.partial(_row_counts, shape=box(b)[1]), (join, "summary") + b, (join, "part") + b)
    row_chunks = tuple(chunks[:-1]) + ((1,) * grid[-1],)
    row_graph = HighLevelGraph.from_collections(rows, dsk, dependencies=[local])
    row_counts = da.Array(row_graph, rows, row_chunks, dtype=np.int64)
    before = _exclusive_c_order_cumsum(row_counts)

    final, count = names["final"], names["count"]
    tail: Dict[Any, Any] = {}
    for b in block_ids:
        tail[(final, "numbers") + b] = (
            functools.partial(_ranks, shape=box(b)[1]),
            (join, "summary") + b,
            (join, "part") + b,
            (before.name,) + b,
        )
        tail[(final, "pick") + b] = (_pick, (final, "numbers") + b, (join, "part") + b)
    tail[(final, "owners")] = (
        _owner_numbers,
        (join, "resolution"),
        [(final, "pick") + b for b in block_ids],
    )
    for b in block_ids:
        tail[(final,) + b] = (
            functools.partial(_relabel, structure=footprint, dtype=dtype),
            (array.name,) + b,
            (final, "numbers") + b,
            (join, "part") + b,
            (final, "owners"),
        )
    tail[(count,)] = (_total, [(join, "count") + b for b in block_ids], (join, "resolution"))
    graph = HighLevelGraph.from_collections(final, tail, dependencies=[array, row_counts, before])
    labels = da.Array(graph, final, chunks, dtype=dtype)
    total = da.Array(
        HighLevelGraph.from_collections(count, {(count,): tail[(count,)]}, dependencies=[row_counts]),
        count,
        (),
        dtype=np.int64,
    )
    return labels, total


def _resolve_blocks(
    counts: Sequence[int],
    borders: Sequence[Tuple[np.ndarray, np.ndarray]],
    pairs: Sequence[List[np.ndarray]],
    pair_blocks: Sequence[Tuple[int, int]],
) -> Dict[str, Any]:
    return _resolve(counts, borders, pair_blocks, [p for block in pairs for p in block])


def _count(summary: Dict[str, Any]) -> int:
    return summary["count"]


def _total(counts: Sequence[int], resolution: Dict[str, Any]) -> int:
    return int(sum(counts)) - int(sum(len(n) for n in resolution["nonowned"]))
