"""The join of per-chunk labels into components of the whole array, which
labeling, flat zones, the regional extrema and every operation on
components use."""

from __future__ import annotations

import functools
from operator import getitem
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np

import dask.array as da

from .. import analysis as _analysis
from ..neighborhood import face_connectivity, resolve
from ._common import _fit_chunks, _footprint_array, _offsets_of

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
        self._toward: Dict[Tuple[Tuple[bool, bool], ...], List[Tuple[int, ...]]] = {}
        self._boxes: Dict[Tuple[int, ...], Tuple[Tuple[int, ...], Tuple[int, ...]]] = {}

    def box(self, block: Tuple[int, ...]) -> Tuple[Tuple[int, ...], Tuple[int, ...]]:
        """The chunk's first element and its shape."""
        known = self._boxes.get(block)
        if known is None:  # (asked for many times per chunk while the graph is built)
            origin = tuple(self.starts[k][i] for k, i in enumerate(block))
            known = self._boxes[block] = origin, tuple(int(self.chunks[k][i]) for k, i in enumerate(block))
        return known

    def step(self, block: Tuple[int, ...], direction: Tuple[int, ...]) -> Tuple[int, ...]:
        return tuple(x + y for x, y in zip(block, direction))

    def toward(self, block: Tuple[int, ...]) -> List[Tuple[int, ...]]:
        """The directions of the chunk's neighbors inside the grid."""
        # They depend only on which axes have chunks before and after this
        # one: at most 4^ndim cases, found once each (graphs of many chunks
        # build in time).
        where = tuple((i > 0, i < n - 1) for i, n in zip(block, self.grid))
        known = self._toward.get(where)
        if known is None:
            known = self._toward[where] = [
                d for d in self.directions
                if all((x >= 0 or before) and (x <= 0 or after) for x, (before, after) in zip(d, where))
            ]
        return known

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
    # The offsets that reach from slab a into slab b, found for all at once:
    # most reach across no face (a face pair takes a third of a box's).
    lows = np.maximum(lo_a, lo_b - offsets)
    highs = np.minimum(hi_a, hi_b - offsets)
    reaching = np.flatnonzero(np.all(lows < highs, axis=1))
    for offset, low, high in zip(offsets[reaching], lows[reaching], highs[reaching]):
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
    return _join_reduced(counts, borders, pairs, pair_blocks, summed=False)


def _join_sums(counts, borders, pairs, pair_blocks) -> List[Tuple[np.ndarray, np.ndarray]]:
    """Per chunk, its border labels and the sum of the values (int64, such
    as the parts' sizes) over the component each belongs to."""
    return _join_reduced(counts, borders, pairs, pair_blocks, summed=True)


def _join_reduced(counts, borders, pairs, pair_blocks, summed: bool) -> List[Tuple[np.ndarray, np.ndarray]]:
    """Per chunk, its border labels and the sum (summed) or the OR of the
    border labels' attributes over the component each belongs to."""
    joined = _border_components(counts, borders, pairs, pair_blocks)
    component, attribute = joined["component"], joined["attribute"]
    if summed:
        # bincount sums in float64: exact to 2^53, past any array's size.
        per_node = np.bincount(component, weights=attribute, minlength=1).astype(np.int64)[component]
    else:
        flag = np.bincount(component, weights=attribute, minlength=1) > 0
        per_node = flag[component] if len(component) else np.empty(0, bool)
    # The nodes come by chunk: each chunk's are one run of them.
    cuts = np.searchsorted(joined["block"], np.arange(1, joined["blocks"]))
    return list(zip(np.split(joined["label"], cuts), np.split(per_node, cuts)))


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
