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

Labeling, flat zones and the regional extrema label each chunk, join the
labels that meet across chunks (one task, proportional to the labels on
chunk borders), and label each chunk again for the result, so that no
chunk's labels wait for the join: each task holds one chunk (with its
overlap for the extrema), its labels and the labels on its borders.
Plateaus spanning any number of chunks are joined like components.

The pixel graph is an edge list here, each chunk giving the edges whose
source it holds: a CSR matrix over every element of a volume past memory
would fit on no machine.

Requires dask (``pip install dask[array]`` or python3-dask); import this
module as ``import zorvane.dask``.
"""

from __future__ import annotations

import functools
import warnings
from operator import getitem
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np

import dask
import dask.array as da
from dask.array.overlap import ensure_minimum_chunksize
from dask.highlevelgraph import HighLevelGraph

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
    "neighborhood_maxima",
    "neighborhood_minima",
    # Deprecated names of the two above, kept for one release.
    "local_maxima",
    "local_minima",
    "label",
    "regional_maxima",
    "regional_minima",
    "pixel_graph",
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
    return _filters.gaussian_filter(block, sigma, output=into, truncate=truncate, threads=threads)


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


# --- labels joined across chunks --------------------------------------------
#
# Labeling, flat zones and the regional extrema all join per-chunk labels
# into components of the whole array:
#
# 1. Each chunk is labelled on its own (components, or flat zones: zones of
#    equal elements); its labels 1..n are numbered by first appearance in C
#    order.
# 2. For every pair of chunks that the structure reaches across (faces,
#    edges, corners), the elements within the structure's reach of the shared
#    boundary give the pairs of labels that touch (and, for flat zones, hold
#    equal values).
# 3. One task joins those pairs: connected components over the labels that
#    touch a chunk border only, so the join is proportional to them.
# 4. Each chunk relabels through a table of its labels: the components'
#    numbers (labeling) or their marks (extrema). Chunks are labelled again
#    for that, so that no chunk's labels wait in memory for the join.
#
# Labeling numbers a component by the rank of its first element in C order.
# The join elects, per component, the part whose first element comes first:
# its owner, whose number the other parts take. Each chunk counts the first
# elements of the components it owns per row (all axes but the last); an
# exclusive C-order prefix sum over those counts, a dask array of one element
# per row and chunk, gives each chunk the number of components that start
# before each of its rows.
#
# The regional extrema mark a plateau (a flat zone) when none of its elements
# has a higher (lower) neighbor: each chunk flags its zones from the chunk
# and the overlap around it, and the join ORs the flags of a plateau's parts.


class _Layout:
    """Where the chunks of an array lie, and the neighbors across faces,
    edges and corners that a structure of the given reach per axis joins
    (chunks are at least as thick as the reach)."""

    def __init__(self, array: da.Array, reach: np.ndarray):
        self.shape, self.grid, self.chunks = array.shape, array.numblocks, array.chunks
        self.reach = [int(r) for r in reach]
        self.starts = [np.concatenate([[0], np.cumsum(c)[:-1]]).astype(int).tolist() for c in self.chunks]
        self.blocks = list(np.ndindex(*self.grid))
        self.index = {b: i for i, b in enumerate(self.blocks)}
        steps = (tuple(x - 1 for x in t) for t in np.ndindex(*(3,) * array.ndim))
        self.directions = [d for d in steps if any(d) and all(r > 0 or x == 0 for x, r in zip(d, self.reach))]

    def box(self, block: Tuple[int, ...]) -> Tuple[Tuple[int, ...], Tuple[int, ...]]:
        """The chunk's first element and its shape."""
        origin = tuple(self.starts[k][i] for k, i in enumerate(block))
        return origin, tuple(int(self.chunks[k][i]) for k, i in enumerate(block))

    def step(self, block: Tuple[int, ...], direction: Tuple[int, ...]) -> Tuple[int, ...]:
        return tuple(x + y for x, y in zip(block, direction))

    def toward(self, block: Tuple[int, ...]) -> List[Tuple[int, ...]]:
        """The directions of the chunk's neighbors inside the grid."""
        return [d for d in self.directions if all(0 <= i < n for i, n in zip(self.step(block, d), self.grid))]

    def forward(self, block: Tuple[int, ...]) -> List[Tuple[int, ...]]:
        """The directions of the neighbors it pairs with: each pair once."""
        return [d for d in self.toward(block) if d > (0,) * len(d)]

    def slab(self, block: Tuple[int, ...], direction: Tuple[int, ...]) -> Tuple[Tuple[slice, ...], Tuple[int, ...]]:
        """The part of the chunk within the reach of its neighbor in that
        direction: slices into the chunk, and the slab's first element."""
        origin, size = self.box(block)
        slices, first = [], []
        for k, x in enumerate(direction):
            width = min(self.reach[k], size[k])
            begin = size[k] - width if x > 0 else 0
            slices.append(slice(begin, width if x < 0 else size[k]))
            first.append(origin[k] + begin)
        return tuple(slices), tuple(first)

    def pairs(self) -> List[Tuple[int, int]]:
        """The chunk pairs, as indices into blocks, in the join's order."""
        return [(self.index[b], self.index[self.step(b, d)]) for b in self.blocks for d in self.forward(b)]


def _zone_labels(block: np.ndarray, structure: np.ndarray, flat_zones: bool, threads: int = 1) -> np.ndarray:
    """One chunk's labels, int32, numbered 1 .. n by first element in C order
    (as the whole-array labeling numbers them)."""
    labels, _ = _analysis.label(block, structure, np.empty(block.shape, np.int32), flat_zones=flat_zones, threads=threads)
    return labels


def _first_elements(
    first_local: np.ndarray, chunk_shape: Tuple[int, ...], origin: Tuple[int, ...], shape: Tuple[int, ...]
) -> Dict[str, Any]:
    """The flat index of each label's first element, in the chunk (C order)
    and in the whole array."""
    coords = np.unravel_index(first_local, chunk_shape)
    global_coords = tuple(c + o for c, o in zip(coords, origin))
    first_global = np.ravel_multi_index(global_coords, shape).astype(np.int64)
    return {"first_local": first_local, "first_global": first_global}


def _faces(
    labels: np.ndarray, values: Optional[np.ndarray], slabs: Dict[Tuple[int, ...], Tuple[slice, ...]]
) -> Tuple[Dict[Tuple[int, ...], Tuple[np.ndarray, Optional[np.ndarray]]], np.ndarray]:
    """Copies of the chunk's labels (and values, for flat zones) in each
    slab, by direction, and the labels found there, sorted."""
    faces = {
        direction: (
            np.ascontiguousarray(labels[where]),
            None if values is None else np.ascontiguousarray(values[where]),
        )
        for direction, where in slabs.items()
    }
    if not faces:
        return faces, np.empty(0, np.int64)
    border = np.unique(np.concatenate([face.ravel() for face, _ in faces.values()]))
    return faces, border[border != 0].astype(np.int64)


def _describe_components(
    block: np.ndarray,
    structure: np.ndarray,
    flat_zones: bool,
    threads: int,
    origin: Tuple[int, ...],
    shape: Tuple[int, ...],
    slabs: Dict[Tuple[int, ...], Tuple[slice, ...]],
) -> Tuple[int, Dict, Tuple[np.ndarray, np.ndarray], Dict[str, Any]]:
    """What the join needs of one chunk, labelled here: its label count, its
    faces, its border labels with their first global indices, and the first
    elements of all its labels (kept in the chunk's tasks)."""
    labels, first_local = _analysis._label_block(
        block, structure, np.empty(block.shape, np.int32), flat_zones, threads
    )
    firsts = dict(_first_elements(first_local, block.shape, origin, shape), count=len(first_local))
    faces, border = _faces(labels, block if flat_zones else None, slabs)
    return len(first_local), faces, (border, firsts["first_global"][border - 1]), firsts


def _same(a: np.ndarray, b: np.ndarray) -> np.ndarray:
    """Elementwise equality as flat zones see it: every NaN equals every NaN."""
    if a.dtype.kind in "fc":
        return (a == b) | (np.isnan(a) & np.isnan(b))
    return a == b


def _block_pairs(
    faces: Dict[Tuple[int, ...], Tuple[np.ndarray, Optional[np.ndarray]]],
    neighbors: List[Dict[Tuple[int, ...], Tuple[np.ndarray, Optional[np.ndarray]]]],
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
    face_a: Tuple[np.ndarray, Optional[np.ndarray]],
    origin_a: Sequence[int],
    face_b: Tuple[np.ndarray, Optional[np.ndarray]],
    origin_b: Sequence[int],
    offsets: np.ndarray,
) -> np.ndarray:
    """The distinct pairs (label in a, label in b), shape (k, 2), of elements
    p in slab a and p + o in slab b for the structure's offsets o, both
    labelled (components) or of the same value (flat zones)."""
    (labels_a, values_a), (labels_b, values_b) = face_a, face_b
    found = []
    lo_a, lo_b = np.asarray(origin_a), np.asarray(origin_b)
    hi_a, hi_b = lo_a + labels_a.shape, lo_b + labels_b.shape
    for offset in offsets:
        low = np.maximum(lo_a, lo_b - offset)
        high = np.minimum(hi_a, hi_b - offset)
        if np.any(low >= high):
            continue
        in_a = tuple(slice(l, h) for l, h in zip(low - lo_a, high - lo_a))
        in_b = tuple(slice(l, h) for l, h in zip(low + offset - lo_b, high + offset - lo_b))
        a, b = labels_a[in_a], labels_b[in_b]
        touch = (a != 0) & (b != 0) if values_a is None else _same(values_a[in_a], values_b[in_b])
        if touch.any():
            found.append((a[touch].astype(np.int64) << 32) | b[touch].astype(np.int64))
    if not found:
        return np.empty((0, 2), np.int64)
    keys = np.unique(np.concatenate(found))
    return np.stack([keys >> 32, keys & 0xFFFFFFFF], axis=1)


def _border_components(
    counts: Sequence[int],
    borders: Sequence[Tuple[np.ndarray, np.ndarray]],
    pairs: Sequence[List[np.ndarray]],
    pair_blocks: Sequence[Tuple[int, int]],
) -> Dict[str, np.ndarray]:
    """The labels on chunk borders as nodes (by chunk, then label: their
    chunk, label and attribute) and the component of each node."""
    from scipy.sparse import coo_matrix
    from scipy.sparse.csgraph import connected_components

    base = np.concatenate([[0], np.cumsum(counts, dtype=np.int64)[:-1]])
    empty = [np.empty(0, np.int64)]
    # Each chunk's border labels are sorted and below the next chunk's base,
    # so the nodes are sorted.
    nodes = np.concatenate([base[b] + labels for b, (labels, _) in enumerate(borders)] + empty)
    node_block = np.concatenate([np.full(len(labels), b, np.int64) for b, (labels, _) in enumerate(borders)] + empty)
    attribute = np.concatenate([values for _, values in borders] + empty)
    edges = [
        np.stack([base[a] + p[:, 0], base[b] + p[:, 1]], axis=1)
        for (a, b), p in zip(pair_blocks, (p for block in pairs for p in block))
        if len(p)
    ]
    ends = np.searchsorted(nodes, np.concatenate(edges + [np.empty((0, 2), np.int64)]))
    graph = coo_matrix((np.ones(len(ends), np.int8), (ends[:, 0], ends[:, 1])), shape=(len(nodes),) * 2)
    _, component = connected_components(graph, directed=False)
    return {
        "block": node_block,
        "label": nodes - base[node_block],
        "attribute": attribute,
        "component": component.astype(np.int64),
        "blocks": len(counts),
    }


def _elect_owners(counts, borders, pairs, pair_blocks) -> Dict[str, Any]:
    """Joins the touching labels; per chunk, the labels that another chunk's
    part owns and, for each, its owner's entry in the owner table."""
    joined = _border_components(counts, borders, pairs, pair_blocks)
    nblocks, component, firsts = joined["blocks"], joined["component"], joined["attribute"]
    result = {
        "nonowned": [np.empty(0, np.int64)] * nblocks,
        "targets": [np.empty(0, np.int64)] * nblocks,
        "owner_block": np.empty(0, np.int64),
        "owner_local": np.empty(0, np.int64),
    }
    if not len(component):
        return result
    # The owner of a component: its node with the smallest first index.
    by_first = np.lexsort((firsts, component))
    head = np.ones(len(by_first), bool)
    head[1:] = component[by_first[1:]] != component[by_first[:-1]]
    owner_of_component = np.empty(component.max() + 1, np.int64)
    owner_of_component[component[by_first[head]]] = by_first[head]
    owner = owner_of_component[component]
    nonowned = np.flatnonzero(owner != np.arange(len(component)))
    table_nodes, target = np.unique(owner[nonowned], return_inverse=True)
    result["owner_block"] = joined["block"][table_nodes]
    result["owner_local"] = joined["label"][table_nodes]
    blocks_of = joined["block"][nonowned]
    result["nonowned"] = [joined["label"][nonowned[blocks_of == b]] for b in range(nblocks)]
    result["targets"] = [target[blocks_of == b].astype(np.int64) for b in range(nblocks)]
    return result


def _join_flags(counts, borders, pairs, pair_blocks) -> List[Tuple[np.ndarray, np.ndarray]]:
    """Per chunk, its border labels and the OR of the flags over the
    component each belongs to."""
    joined = _border_components(counts, borders, pairs, pair_blocks)
    flag = np.bincount(joined["component"], weights=joined["attribute"], minlength=1) > 0
    joined_flag = flag[joined["component"]] if len(joined["component"]) else np.empty(0, bool)
    blocks_of = joined["block"]
    return [(joined["label"][blocks_of == b], joined_flag[blocks_of == b]) for b in range(joined["blocks"])]


def _join_tasks(
    layout: _Layout,
    name: str,
    describe: Any,
    offsets: np.ndarray,
    join: Any,
) -> Dict[Any, Any]:
    """The tasks that join the chunks' labels. describe(block, slabs) gives
    the task of a chunk's (count, faces, border, per-label data); join(counts,
    borders, pairs, pair_blocks) is the task of key (name, "join")."""
    dsk: Dict[Any, Any] = {}
    for b in layout.blocks:
        slabs = {d: layout.slab(b, d)[0] for d in layout.toward(b)}
        dsk[(name, "describe") + b] = describe(b, slabs)
        for item, what in enumerate(("count", "faces", "border", "per-label")):
            dsk[(name, what) + b] = (getitem, (name, "describe") + b, item)
        forward = layout.forward(b)
        neighbors = [layout.step(b, d) for d in forward]
        origins = [(layout.slab(b, d)[1], layout.slab(n, tuple(-x for x in d))[1]) for d, n in zip(forward, neighbors)]
        dsk[(name, "pairs") + b] = (
            functools.partial(_block_pairs, directions=forward, origins=origins, offsets=offsets),
            (name, "faces") + b,
            [(name, "faces") + n for n in neighbors],
        )
    dsk[(name, "join")] = (
        functools.partial(join, pair_blocks=layout.pairs()),
        [(name, "count") + b for b in layout.blocks],
        [(name, "border") + b for b in layout.blocks],
        [(name, "pairs") + b for b in layout.blocks],
    )
    return dsk


def _label_structure(
    structure: Optional[Any], ndim: int, name: str = "structure"
) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The structure's symmetric closure as an odd-sized footprint of ndim
    axes, its offsets (the center left out) and its reach per axis; name is
    the argument's, for the errors."""
    neighborhood = face_connectivity(ndim) if structure is None else resolve(structure, None, ndim, name)
    footprint = _footprint_array(neighborhood.symmetric())
    footprint = footprint.reshape((1,) * (ndim - footprint.ndim) + footprint.shape)
    offsets = _offsets_of(footprint)
    offsets = offsets[np.any(offsets != 0, axis=1)]
    reach = np.abs(offsets).max(axis=0) if len(offsets) else np.zeros(ndim, int)
    return footprint, offsets, reach


def _fit_label_chunks(array: da.Array, reach: np.ndarray, operation: str) -> da.Array:
    """Chunks at least as thick as the structure's reach: touching elements
    then lie in the same or in adjacent chunks."""
    depth = {axis: (int(r), int(r)) for axis, r in enumerate(reach)}
    fitted, _ = _fit_chunks(array, depth, operation)
    return fitted


def _as_two_dimensional(array: da.Array, structure: Optional[Any], name: str) -> Tuple[da.Array, Optional[Any]]:
    """A 1-D array as one row, with its structure checked against one axis,
    for the chunk geometry (which pairs rows); others unchanged."""
    if array.ndim != 1:
        return array, structure
    if structure is not None:
        structure = resolve(structure, None, 1, name)
    return array[None, :], structure


# --- labeling ---------------------------------------------------------------


def label(
    input: Any, structure: Optional[Any] = None, *, flat_zones: bool = False, threads: int = 1
) -> Tuple[da.Array, da.Array]:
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
    flat_zones : bool, optional
        Label the flat zones instead: maximal connected sets of equal
        elements (NaN equal to NaN), covering the whole array.
    threads : int, optional
        The thread count of each chunk's task.

    Returns
    -------
    labels : dask.array.Array of int32 (int64 from 2^31 elements on)
    count : dask.array.Array, 0-d, the number of components
    """
    array = _checked(input)
    threads = _checks.threads(threads)
    one_dimensional = array.ndim == 1
    array, structure = _as_two_dimensional(array, structure, "structure")
    footprint, offsets, reach = _label_structure(structure, array.ndim)
    array = _fit_label_chunks(array, reach, "label")
    labels, count = _label_chunked(array, footprint, offsets, reach, bool(flat_zones), threads)
    return (labels[0] if one_dimensional else labels), count


def _label_chunked(
    array: da.Array, footprint: np.ndarray, offsets: np.ndarray, reach: np.ndarray, flat_zones: bool, threads: int
):
    """The labeling's task graph, built as plain dictionaries (one layer per
    stage): building it through dask.delayed merges graphs per call and grows
    with the square of the chunk count."""
    layout = _Layout(array, reach)
    # The whole-array labeling's dtype.
    dtype = np.dtype(np.int32 if array.size <= 2**31 - 1 else np.int64)
    token = dask.base.tokenize(array, offsets, flat_zones)
    join, rows, final, count = (f"zorvane-label-{stage}-{token}" for stage in ("join", "rows", "final", "count"))

    def describe(b, slabs):
        task = functools.partial(
            _describe_components,
            structure=footprint,
            flat_zones=flat_zones,
            threads=threads,
            origin=layout.box(b)[0],
            shape=array.shape,
            slabs=slabs,
        )
        return (task, (array.name,) + b)

    dsk = _join_tasks(layout, join, describe, offsets, _elect_owners)
    for b in layout.blocks:
        dsk[(join, "part") + b] = (_resolved_part, (join, "join"), layout.index[b])
    dsk.update(_components_before_rows(layout, rows, (join, "per-label"), (join, "part")))
    for b in layout.blocks:
        dsk[(final, "numbers") + b] = (
            functools.partial(_ranks, block=b, shape=layout.box(b)[1]),
            (join, "per-label") + b,
            (join, "part") + b,
            [(rows, "scan", k) + b[:k] for k in range(len(b))],
        )
        dsk[(final, "pick") + b] = (_pick, (final, "numbers") + b, (join, "part") + b)
    dsk[(final, "owners")] = (_owner_numbers, (join, "join"), [(final, "pick") + b for b in layout.blocks])
    for b in layout.blocks:
        dsk[(final,) + b] = (
            functools.partial(_relabel, structure=footprint, flat_zones=flat_zones, threads=threads, dtype=dtype),
            (array.name,) + b,
            (final, "numbers") + b,
            (join, "part") + b,
            (final, "owners"),
        )
    labels = da.Array(HighLevelGraph.from_collections(final, dsk, dependencies=[array]), final, layout.chunks, dtype)
    counting = {key: task for key, task in dsk.items() if key[0] == join}
    counting[(count,)] = (_total, [(join, "count") + b for b in layout.blocks], (join, "join"))
    total = da.Array(HighLevelGraph.from_collections(count, counting, dependencies=[array]), count, (), dtype=np.int64)
    return labels, total


def _components_before_rows(layout: _Layout, name: str, summaries: Tuple, parts: Tuple) -> Dict[Any, Any]:
    """The tasks giving, per chunk, the number of components whose first
    element comes before each of its rows (all axes but the last) in C
    order: key (name, "scan", k) + block[:k] for k = 0 .. ndim - 1, indexed
    by block[k] (see _rows_before).

    In C order, the rows before row (i_0, .., i_(m-1)) are, for each k, those
    that share i_0 .. i_(k-1) and have a smaller i_k; and in the row itself,
    the chunks before along the last axis. So per level k, the components
    per (i_0 .. i_k) summed over the chunks of equal block[:k+1], then an
    exclusive prefix sum along axis k across the chunks of equal block[:k]:
    a few small tasks per chunk row, not dask's generic sums and cumsums.
    """
    dsk: Dict[Any, Any] = {}
    levels = len(layout.grid) - 1
    for b in layout.blocks:
        dsk[(name,) + b] = (
            functools.partial(_row_partials, shape=layout.box(b)[1]),
            summaries + b,
            parts + b,
        )
    for k in range(levels):
        prefixes = sorted({b[: k + 1] for b in layout.blocks})
        for prefix in prefixes:
            members = [(name,) + b for b in layout.blocks if b[: k + 1] == prefix]
            dsk[(name, "level", k) + prefix] = (functools.partial(_sum_level, level=k), members)
        for prefix in sorted({b[:k] for b in layout.blocks}):
            chain = [(name, "level", k) + prefix + (j,) for j in range(layout.grid[k])]
            dsk[(name, "scan", k) + prefix] = (_exclusive_scan_along, chain)
    for prefix in sorted({b[:levels] for b in layout.blocks}):
        chain = [(name,) + prefix + (j,) for j in range(layout.grid[levels])]
        dsk[(name, "scan", levels) + prefix] = (_exclusive_scan_across, chain)
    return dsk


def _row_partials(summary: Dict[str, Any], part: Dict[str, np.ndarray], shape: Tuple[int, ...]) -> List[np.ndarray]:
    """Per row of the chunk (all axes but the last), the components owned
    here whose first element lies in it, summed over the trailing row axes:
    entry k sums over the row axes after k (shape[:k+1]); the last entry is
    the rows' own counts (shape[:-1])."""
    rows = summary["first_local"][_owned_mask(summary, part)] // shape[-1]
    counts = np.bincount(rows, minlength=int(np.prod(shape[:-1]))).reshape(shape[:-1])
    levels = len(shape) - 1
    return [counts.sum(axis=tuple(range(k + 1, levels))) for k in range(levels)] + [counts]


def _sum_level(partials: List[List[np.ndarray]], level: int) -> np.ndarray:
    return sum(p[level] for p in partials)


def _exclusive_scan_along(levels: List[np.ndarray]) -> List[np.ndarray]:
    """Exclusive prefix sums along the last axis of the chunks laid side by
    side along it, chunk by chunk."""
    whole = np.concatenate(levels, axis=-1)
    before = np.cumsum(whole, axis=-1) - whole
    return np.split(before, np.cumsum([level.shape[-1] for level in levels])[:-1], axis=-1)


def _exclusive_scan_across(partials: List[List[np.ndarray]]) -> List[np.ndarray]:
    """Per chunk along the last axis, the sum of the rows' counts of the
    chunks before it."""
    before, running = [], 0
    for p in partials:
        before.append(running)
        running = running + p[-1]
    return before


def _rows_before(scans: List[List[np.ndarray]], block: Tuple[int, ...], shape: Tuple[int, ...]) -> np.ndarray:
    """The components before each row of the chunk, from the scans (shape[:-1])."""
    levels = len(shape) - 1
    total = np.zeros(shape[:-1], np.int64) + scans[levels][block[levels]]
    for k in range(levels):
        total += scans[k][block[k]].reshape(shape[: k + 1] + (1,) * (levels - k - 1))
    return total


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


def _ranks(
    summary: Dict[str, Any],
    part: Dict[str, np.ndarray],
    scans: List[List[np.ndarray]],
    block: Tuple[int, ...],
    shape: Tuple[int, ...],
) -> np.ndarray:
    """The number of each owned label (0 for the others; index 0 is the
    background): one more than the components whose first element comes
    earlier in C order."""
    owned = _owned_mask(summary, part)
    rows = summary["first_local"][owned] // shape[-1]
    per_row = np.bincount(rows, minlength=int(np.prod(shape[:-1])))
    earlier_rows_here = np.cumsum(per_row) - per_row
    before = _rows_before(scans, block, shape).ravel()
    rank = before[rows] + np.arange(rows.size) - earlier_rows_here[rows] + 1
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
    flat_zones: bool,
    threads: int,
    dtype: np.dtype,
) -> np.ndarray:
    """The chunk labelled again, its labels replaced by their components'
    numbers. Labeling twice keeps no chunk's labels waiting for the join:
    only the input chunk, a quarter of its int32 labels for uint8 input."""
    labels = _zone_labels(block, structure, flat_zones, threads)
    table = numbers.astype(dtype)
    table[part["nonowned"]] = owners[part["targets"]]
    # np.take is about twice as fast as indexing for a large index array.
    return np.take(table, labels)


def _total(counts: Sequence[int], resolution: Dict[str, Any]) -> int:
    return int(sum(counts)) - int(sum(len(n) for n in resolution["nonowned"]))


# --- regional extrema -------------------------------------------------------


def _exceeded(block: np.ndarray, neighbors: np.ndarray, maxima: bool, threads: int) -> np.ndarray:
    """Elements with a higher (maxima) or lower neighbor among the offsets
    of the footprint neighbors (symmetric, without its center), counting
    only neighbors inside the block; NaN neighbors never count, as the
    dilation (erosion) skips them."""
    if not neighbors.any():
        return np.zeros(block.shape, bool)
    if maxima:
        return _morphology.grey_dilation(block, footprint=neighbors, threads=threads) > block
    return _morphology.grey_erosion(block, footprint=neighbors, threads=threads) < block


# A chunk keeps the elements of its open border plateaus (index and label,
# 8 bytes each) for its marks when they are at most this share of it: a byte
# per element at most, the size of a uint8 chunk. Beyond, it labels again.
_KEPT_SHARE = 1 / 8


def _describe_plateaus(
    block: np.ndarray,
    core: Tuple[slice, ...],
    structure: np.ndarray,
    neighbors: np.ndarray,
    maxima: bool,
    threads: int,
    slabs: Dict[Tuple[int, ...], Tuple[slice, ...]],
) -> Tuple[int, Dict, Tuple[np.ndarray, np.ndarray], Tuple[np.ndarray, Optional[Tuple[np.ndarray, np.ndarray]]]]:
    """What the join needs of one chunk (block: the chunk with its overlap;
    core: the chunk in it): its plateau count, its faces, its border
    plateaus with their flags, and, kept in the chunk's tasks, the flags of
    all its plateaus with the elements of its open border plateaus (None
    when too many). A plateau's flag: one of its elements has a higher
    (lower) neighbor; open: not flagged here, so that only the join decides
    it."""
    values = block[core]
    zones = np.empty(values.shape, np.int32)
    labels, count = _analysis.label(values, structure, zones, flat_zones=True, threads=threads)
    exceeded = _exceeded(block, neighbors, maxima, threads)[core]
    flags = np.zeros(count + 1, bool)
    flags[labels[exceeded]] = True
    faces, border = _faces(labels, values, slabs)
    open_border = border[~flags[border]]
    return count, faces, (border, flags[border]), (flags, _plateau_elements(labels, count, open_border))


def _plateau_elements(
    labels: np.ndarray, count: int, plateaus: np.ndarray
) -> Optional[Tuple[np.ndarray, np.ndarray]]:
    """The flat indices and labels of the elements of the given plateaus
    (labels 1 .. count), or None when they are more than _KEPT_SHARE of the
    chunk."""
    chosen = np.zeros(count + 1, bool)
    chosen[plateaus] = True
    where = np.flatnonzero(np.take(chosen, labels))
    if where.size > labels.size * _KEPT_SHARE:
        return None
    return where.astype(np.int32 if labels.size <= 2**31 - 1 else np.int64), labels.ravel()[where]


def _mark_plateaus(
    block: np.ndarray,
    per_label: Tuple[np.ndarray, Optional[Tuple[np.ndarray, np.ndarray]]],
    joined: Tuple[np.ndarray, np.ndarray],
    core: Tuple[slice, ...],
    structure: np.ndarray,
    maxima: bool,
    threads: int,
) -> np.ndarray:
    """The chunk's marks (block: the chunk with its overlap; core: the chunk
    in it): its plateaus whose whole plateau across chunks has no higher
    (lower) neighbor (joined: the chunk's border plateaus and their joined
    flags); NaN never.

    A plateau that does not reach the chunk's border slabs has all its
    neighbors in the block, so the block's own regional extrema are exact
    for it. A border plateau flagged here is flagged in the block too, so
    unmarked there as it must be; only the open border plateaus' kept
    elements take the joined flags. Without kept elements the chunk is
    labelled again."""
    flags, kept = per_label
    table = flags.copy()
    border, border_flags = joined
    table[border] = border_flags
    values = block[core]
    if kept is None:
        marks = ~np.take(table, _zone_labels(values, structure, True, threads))
    else:
        find = _analysis.regional_maxima if maxima else _analysis.regional_minima
        marks = np.ascontiguousarray(find(block, structure, threads=threads)[core])
        where, labels = kept
        marks.ravel()[where] = ~np.take(table, labels)
    if block.dtype.kind == "f":
        marks &= ~np.isnan(values)
    return marks


def _regional_extrema(maxima: bool, image: Any, footprint: Optional[Any], threads: int) -> da.Array:
    """The regional extrema's task graph: the join of the chunks' flat zones,
    flagged from each chunk and its overlap."""
    array = _checked(image, name="image")
    threads = _checks.threads(threads)
    if footprint is None:
        footprint = Neighborhood.connectivity(array.ndim, array.ndim)
    one_dimensional = array.ndim == 1
    array, footprint = _as_two_dimensional(array, footprint, "footprint")
    structure, offsets, reach = _label_structure(footprint, array.ndim, "footprint")
    operation = "regional_maxima" if maxima else "regional_minima"
    array = _fit_label_chunks(array, reach, operation)
    layout = _Layout(array, reach)
    # Axes of one chunk take no overlap.
    depth = {axis: int(r) if n > 1 else 0 for axis, (r, n) in enumerate(zip(reach, array.numblocks))}
    overlapped = da.overlap.overlap(array, depth=depth, boundary="none")
    neighbors = structure.copy()
    neighbors[tuple(np.array(structure.shape) // 2)] = False
    token = dask.base.tokenize(array, structure, maxima)
    # Hyphens only: dask's key_split then names the tasks by their stage.
    stem = "zorvane-" + operation.replace("_", "-")
    join, final = f"{stem}-join-{token}", f"{stem}-final-{token}"

    def core(b):
        """The chunk in its overlapped block."""
        lead = [depth[k] if i > 0 else 0 for k, i in enumerate(b)]
        return tuple(slice(first, first + size) for first, size in zip(lead, layout.box(b)[1]))

    def describe(b, slabs):
        task = functools.partial(
            _describe_plateaus,
            core=core(b),
            structure=structure,
            neighbors=neighbors,
            maxima=maxima,
            threads=threads,
            slabs=slabs,
        )
        return (task, (overlapped.name,) + b)

    dsk = _join_tasks(layout, join, describe, offsets, _join_flags)
    for b in layout.blocks:
        dsk[(join, "part") + b] = (getitem, (join, "join"), layout.index[b])
        dsk[(final,) + b] = (
            functools.partial(_mark_plateaus, core=core(b), structure=structure, maxima=maxima, threads=threads),
            (overlapped.name,) + b,
            (join, "per-label") + b,
            (join, "part") + b,
        )
    graph = HighLevelGraph.from_collections(final, dsk, dependencies=[overlapped])
    marks = da.Array(graph, final, layout.chunks, dtype=np.bool_)
    return marks[0] if one_dimensional else marks


def regional_maxima(image: Any, footprint: Optional[Any] = None, *, threads: int = 1) -> da.Array:
    """zorvane.regional_maxima chunk by chunk (bool), plateaus spanning any
    number of chunks included; default footprint the 3^ndim box.

    threads is the thread count of each chunk's task.
    """
    return _regional_extrema(True, image, footprint, threads)


def regional_minima(image: Any, footprint: Optional[Any] = None, *, threads: int = 1) -> da.Array:
    """zorvane.regional_minima chunk by chunk (bool); see regional_maxima."""
    return _regional_extrema(False, image, footprint, threads)


# --- pixel graph ------------------------------------------------------------
#
# The whole-array pixel graph is one CSR matrix over all nodes, which no
# machine holds for a volume past its memory. Its chunked form is the edge
# list: every chunk emits the edges whose source lies in it, from the chunk
# and the overlap its footprint reaches (targets are x + o). Node ids are
# flat C indices into the whole array, which need no count across chunks.


def _chunk_edges(
    block: np.ndarray,
    mask: Optional[np.ndarray],
    core: Tuple[slice, ...],
    origin: Tuple[int, ...],
    shape: Tuple[int, ...],
    footprint: np.ndarray,
    edge_function: Any,
    spacing: List[float],
    threads: int,
) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The edges whose source lies in the chunk (core: the chunk in block,
    the chunk with its overlap; origin: block's first element in the whole
    array): sources, targets as flat indices of the whole array, values."""
    graph, nodes = _analysis.pixel_graph(
        block, footprint, mask, edge_function, spacing=spacing, threads=threads
    )
    sources = np.repeat(nodes, np.diff(graph.indptr))
    source_coords = np.unravel_index(sources, block.shape)
    in_core = np.ones(len(sources), bool)
    for axis, where in enumerate(core):
        in_core &= (source_coords[axis] >= where.start) & (source_coords[axis] < where.stop)
    target_coords = np.unravel_index(nodes[graph.indices[in_core]], block.shape)

    def whole(coords):
        return np.ravel_multi_index(tuple(c + o for c, o in zip(coords, origin)), shape).astype(np.int64)

    kept_sources = tuple(c[in_core] for c in source_coords)
    return whole(kept_sources), whole(target_coords), graph.data[in_core]


def _mask_like(mask: Any, array: da.Array) -> da.Array:
    """The mask as a bool or uint8 dask array chunked like the image."""
    flags = _as_dask(mask, "mask")
    _checks.real_array(np.empty(0, flags.dtype), "mask")
    if flags.shape != array.shape:
        raise ValueError(f"mask: shape {flags.shape} differs from the image's {array.shape}")
    if flags.dtype not in _checks.BINARY_DTYPES:
        flags = flags != 0
    return flags.rechunk(array.chunks)


def pixel_graph(
    image: Any,
    footprint: Optional[Any] = None,
    mask: Optional[Any] = None,
    edge_function: Optional[Any] = None,
    *,
    connectivity: Optional[int] = None,
    spacing: Optional[Any] = None,
    threads: int = 1,
) -> Tuple[da.Array, da.Array, da.Array]:
    """zorvane.pixel_graph chunk by chunk, as an edge list: the whole-array
    CSR matrix of a volume past memory fits nowhere.

    The arguments are zorvane.pixel_graph's. edge_function is called once
    per chunk (with the chunk's edges), and on a worker process it must be
    picklable: a module-level function.

    Returns
    -------
    sources, targets : dask.array.Array of int64
        Flat C indices into image of each edge's ends, chunk by chunk (the
        edges of a source follow the footprint's member order).
    values : dask.array.Array
        The edge values, float64 (or edge_function's dtype).

    The edges are the whole-array graph's: with ``nodes`` the flat indices
    of the nodes (``np.flatnonzero(mask)``, or every element), entry
    ``(searchsorted(nodes, sources[k]), searchsorted(nodes, targets[k]))``
    of the whole-array matrix is ``values[k]``. The arrays' chunk sizes are
    unknown until computed.
    """
    array = _checked(image, name="image")
    members = _footprint_array(_analysis._graph_neighborhood(footprint, connectivity, array.ndim))
    lengths = _analysis._spacing(spacing, array.ndim)
    flags = None if mask is None else _mask_like(mask, array)
    # The whole-array operation on a stand-in of one element checks the
    # rest and gives the values' dtype (edge_function sees empty arrays).
    stand_in = np.zeros((1,) * array.ndim, array.dtype)
    flag_stand_in = None if flags is None else np.ones(stand_in.shape, flags.dtype)
    graph, _ = _analysis.pixel_graph(stand_in, members, flag_stand_in, edge_function, spacing=lengths)
    depth = _depth(_offsets_of(members), array.ndim, False)
    array, depth = _fit_chunks(array, depth, "pixel_graph")
    if flags is not None:
        flags = flags.rechunk(array.chunks)
    return _edge_arrays(array, flags, depth, members, edge_function, lengths, _checks.threads(threads), graph.dtype)


def _edge_arrays(array, flags, depth, members, edge_function, lengths, threads, value_dtype):
    """The edge list's task graph: one task per chunk on the chunk and its
    overlap, and the three arrays taking their part of each."""
    overlapped = da.overlap.overlap(array, depth=depth, boundary="none")
    overlapped_flags = None if flags is None else da.overlap.overlap(flags, depth=depth, boundary="none")
    layout = _Layout(array, np.zeros(array.ndim, int))
    token = dask.base.tokenize(overlapped, overlapped_flags, members, edge_function, lengths)
    name = f"zorvane-pixel-graph-{token}"
    edges: Dict[Any, Any] = {}
    for i, b in enumerate(layout.blocks):
        origin, size = layout.box(b)
        lead = [depth[k][0] if b[k] > 0 else 0 for k in range(array.ndim)]
        edges[(name, i)] = (
            functools.partial(
                _chunk_edges,
                core=tuple(slice(l, l + s) for l, s in zip(lead, size)),
                origin=tuple(o - l for o, l in zip(origin, lead)),
                shape=array.shape,
                footprint=members,
                edge_function=edge_function,
                spacing=lengths,
                threads=threads,
            ),
            (overlapped.name,) + b,
            None if overlapped_flags is None else (overlapped_flags.name,) + b,
        )
    dependencies = [overlapped] + ([] if overlapped_flags is None else [overlapped_flags])
    chunks = ((np.nan,) * len(layout.blocks),)
    results = []
    for item, (part, dtype) in enumerate((("sources", np.int64), ("targets", np.int64), ("values", value_dtype))):
        part_name = f"{name}-{part}"
        layer = dict(edges)
        layer.update({(part_name, i): (getitem, (name, i), item) for i in range(len(layout.blocks))})
        graph = HighLevelGraph.from_collections(part_name, layer, dependencies=dependencies)
        results.append(da.Array(graph, part_name, chunks, dtype=dtype))
    return tuple(results)
