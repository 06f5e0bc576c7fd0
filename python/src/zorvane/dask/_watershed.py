"""The seeded watershed on chunked arrays, equal to the whole-array flood.

How it works (docs/chunked-watershed.md has the reasoning):

1. Flood levels. The flood pops elements in nondecreasing order of their
   level, the smallest over paths from a seed of the largest value on the
   path: a reconstruction by erosion of the seeds' values under the image.
   Chunks compute it by sweeps: each chunk reconstructs itself with the
   current levels of the one-element ring around it held fixed, in raster
   order then in reverse raster order (each chunk reads the ring its
   predecessors in the sweep have just written). A chunk whose ring did not
   change is passed through. The sweeps stop changing at the exact levels;
   a last sweep with no change anywhere certifies them.
2. Parents. An element takes the label of its neighbor that pops first.
   From the levels alone, each element gets the set of neighbors that can
   be that first one (those of the smallest level, narrowed by what the
   queue's order fixes: seeds first in C order, then elements queued at a
   lower level, earlier levels first). The true parent is always in it.
3. Labels. Components of the graph of those candidate edges (scipy's
   connected components per chunk, joined across chunks in one task over
   the chunks' borders): every component holds seeds of one label, which
   is then every member's label.
4. Where a component holds seeds of two labels, order keys within each
   level (steps from the level's roots, then the root's key; sweeps like
   the levels') narrow the candidates, and the components are joined
   again. A component still holding two labels is a place where the
   flood's order between fronts is not fixed by what the chunks compute:
   TiedFrontsError at compute time, rather than a guess.
"""

from __future__ import annotations

from operator import getitem
from typing import Any, Dict, List, Optional, Tuple

import functools
import warnings

import numpy as np
from scipy import sparse
from scipy.sparse import csgraph

import dask.array as da
from dask.highlevelgraph import HighLevelGraph
from dask.base import tokenize

from ..reconstruction import reconstruction as _reconstruct
from ..skimage import _watershed as _whole
from ._common import RechunkWarning, _as_dask
from ._extrema import regional_minima as _regional_minima
from ._numbering import label as _label
from ._join import _Layout

__all__ = ["watershed", "TiedFrontsError"]

# Order codes of float64 values: int64 in the same order, -0.0 as 0.0, NaN
# above +inf (all NaN equal), and a code above every value for elements the
# flood never reaches (outside the mask, or not connected to a seed).
_NAN_CODE = np.int64(0x7FF0000000000001)
_UNREACHED = np.int64(np.iinfo(np.int64).max)

# Classes of a candidate parent m of x, in the order the queue pops equal
# levels: seeds (by C index), elements whose value is their level and that
# were queued at a lower level (by that level), those queued at their own
# level (order unknown), and elements below their level (flooded in a burst
# from a neighbor at that level; order unknown against the others).
_SEED, _EARLY, _LATE, _BURST, _NONE = 0, 1, 2, 3, 4


class TiedFrontsError(ValueError):
    """Fronts of different labels meet at equal flood levels where the
    queue's order between them depends on the whole flood."""


# --- element codes ----------------------------------------------------------


def _order_codes(values: np.ndarray, region: np.ndarray) -> np.ndarray:
    """int64 codes in the order of float64 values; _UNREACHED outside region."""
    bits = (values.astype(np.float64) + 0.0).view(np.int64)
    codes = np.where(bits < 0, bits ^ np.int64(0x7FFFFFFFFFFFFFFF), bits)
    codes[np.isnan(values)] = _NAN_CODE
    codes[~region] = _UNREACHED
    return codes


def _static(values: np.ndarray, seeds: np.ndarray, region: np.ndarray) -> Tuple[np.ndarray, tuple]:
    """A chunk's order codes and its seeds (see _seed_list)."""
    region = region.astype(bool)
    return _order_codes(values, region), _seed_list(np.where(region, seeds, 0))


# Seeds are kept between stages as a list, (flat indices in the chunk,
# labels): markers are usually sparse, and a dense int32 copy per chunk
# would stay alive from the first task to the last.


def _seed_list(seeds: np.ndarray) -> tuple:
    """The nonzero labels of a chunk's seeds and their flat indices, with the shape."""
    flat = seeds.ravel()
    where = np.flatnonzero(flat)
    return where, flat[where].astype(np.int32), seeds.shape


def _dense_seeds(seed_list: tuple) -> np.ndarray:
    """The chunk's seeds' labels from their list (0: no seed)."""
    where, labels, shape = seed_list
    seeds = np.zeros(int(np.prod(shape)), np.int32)
    seeds[where] = labels
    return seeds.reshape(shape)


# --- rings of one element around a chunk --------------------------------------


def _side(direction: Tuple[int, ...]) -> Tuple[slice, ...]:
    """The layer of a chunk on the side of direction (0: the whole axis)."""
    return tuple(slice(0, 1) if d < 0 else slice(-1, None) if d > 0 else slice(None) for d in direction)


def _ring_place(direction: Tuple[int, ...]) -> Tuple[slice, ...]:
    """Where the neighbor in direction lies in the chunk padded by one."""
    return tuple(slice(0, 1) if d < 0 else slice(-1, None) if d > 0 else slice(1, -1) for d in direction)


def _faces(arrays: Tuple[np.ndarray, ...], directions: List[Tuple[int, ...]]) -> Dict[Tuple[int, ...], tuple]:
    """The layers of the chunk that its neighbors read, per direction from it."""
    return {d: tuple(np.ascontiguousarray(a[_side(d)]) for a in arrays) for d in directions}


def _padded(center: np.ndarray, fill: Any, neighbor_faces: List[Tuple[Tuple[int, ...], np.ndarray]]) -> np.ndarray:
    """center padded by one element: the neighbors' layers where given
    (direction from the chunk, layer), fill elsewhere."""
    block = np.full(tuple(n + 2 for n in center.shape), fill, center.dtype)
    block[(slice(1, -1),) * center.ndim] = center
    for direction, layer in neighbor_faces:
        block[_ring_place(direction)] = layer
    return block


# --- sweeps: a chunk solved with the ring around it held fixed ---------------------


def _opposite(direction: Tuple[int, ...]) -> Tuple[int, ...]:
    return tuple(-d for d in direction)


def _sweep(step: Any, fills: tuple, state: tuple, static: Any, *around: Any) -> tuple:
    """One chunk's state (arrays, the ring it last used, changed) solved by
    step(padded arrays, static) with the ring read from its neighbors
    (around: direction, neighbor faces, flattened); passed through when the
    ring is the one it last used, or when static is None (a stage the
    computation does not need)."""
    arrays, used, _ = state
    if static is None:
        return arrays, used, False
    pairs = list(zip(around[0::2], around[1::2]))
    ring = [_layers(read, _opposite(d)) for d, read in pairs]
    if used is not None and all(all(map(np.array_equal, r, u)) for r, u in zip(ring, used)):
        return arrays, used, False
    padded = tuple(
        _padded(a, fill, [(d, r[k]) for (d, _), r in zip(pairs, ring)])
        for k, (a, fill) in enumerate(zip(arrays, fills))
    )
    solved = step(padded, static)
    return solved, ring, not all(map(np.array_equal, solved, arrays))


def _state_faces(state: tuple, directions: List[Tuple[int, ...]]) -> Tuple[dict, bool]:
    """The layers a chunk's neighbors read, and whether its last sweep changed it."""
    return _faces(state[0], directions), state[2]


def _layers(read: tuple, side: Tuple[int, ...]) -> tuple:
    """The layers on one side of a neighbor, from its faces (faces, changed)
    or, for small chunks, from its whole state (arrays, ring, changed)."""
    if len(read) == 3:
        return tuple(np.ascontiguousarray(a[_side(side)]) for a in read[0])
    return read[0][side]


def _all_settled(*reads: tuple) -> bool:
    return not any(read[-1] for read in reads)


def _inner(ndim: int) -> Tuple[slice, ...]:
    return (slice(1, -1),) * ndim


def _level_step(padded: tuple, static: tuple, footprint: np.ndarray) -> tuple:
    """The chunk's flood levels: the reconstruction by erosion of its levels
    under its order codes, the ring's levels held fixed."""
    (marker,) = padded
    limit = marker.copy()
    limit[_inner(marker.ndim)] = static[0]
    rebuilt = _reconstruct(marker, limit, "erosion", footprint)
    return (np.ascontiguousarray(rebuilt[_inner(marker.ndim)]),)


def _initial_levels(static: tuple) -> tuple:
    codes, seed_list = static
    levels = np.full(codes.shape, _UNREACHED)
    levels.ravel()[seed_list[0]] = codes.ravel()[seed_list[0]]
    return (levels,), None, True


# --- candidate parents --------------------------------------------------------------


def _offsets(footprint: np.ndarray) -> List[Tuple[int, ...]]:
    center = np.array(footprint.shape) // 2
    return [tuple(int(x) for x in m - center) for m in np.argwhere(footprint) if np.any(m != center)]


def _shifted(block: np.ndarray, offset: Tuple[int, ...]) -> np.ndarray:
    """block (a chunk padded by one) at x + offset for every x of the chunk."""
    return block[tuple(slice(1 + o, block.shape[k] - 1 + o) for k, o in enumerate(offset))]


def _lowest_around(padded: np.ndarray, offsets: List[Tuple[int, ...]]) -> np.ndarray:
    lowest = np.full(tuple(n - 2 for n in padded.shape), _UNREACHED)
    for offset in offsets:
        np.minimum(lowest, _shifted(padded, offset), out=lowest)
    return lowest


def _rings(pairs: List[tuple], count: int) -> List[List[tuple]]:
    """Per array of the neighbors' faces, the (direction, layer) pairs."""
    return [[(d, faces[_opposite(d)][k]) for d, faces in pairs] for k in range(count)]


def _classes(state: tuple, static: tuple, footprint: np.ndarray, *around: Any) -> Tuple[np.ndarray, np.ndarray]:
    """The chunk's levels and each element's class as a candidate parent."""
    (levels,) = state[0]
    codes, seed_list = static
    ring = [(d, _layers(read, _opposite(d))[0]) for d, read in zip(around[0::2], around[1::2])]
    lowest = _lowest_around(_padded(levels, _UNREACHED, ring), _offsets(footprint))
    classes = np.full(levels.shape, _NONE, np.int8)
    reached = levels != _UNREACHED
    at_value = reached & (codes == levels)
    classes[reached & (codes < levels)] = _BURST
    classes[at_value & (lowest >= levels)] = _LATE
    classes[at_value & (lowest < levels)] = _EARLY
    classes.ravel()[seed_list[0]] = _SEED
    return levels, classes


def _ranks(classes: np.ndarray, lowest: np.ndarray, origin: tuple, shape: tuple) -> np.ndarray:
    """Each element's rank within its class (seeds: C index in the whole
    array; early: the level it was queued at, the lowest around it). Cheap
    from the levels, so recomputed where needed rather than kept."""
    ranks = np.zeros(classes.shape, np.int64)
    early = classes == _EARLY
    ranks[early] = lowest[early]
    where = np.flatnonzero(classes == _SEED)
    local = np.unravel_index(where, classes.shape)
    ranks.ravel()[where] = np.ravel_multi_index(tuple(i + o for i, o in zip(local, origin)), shape)
    return ranks


def _with_ranks(
    classes_here: tuple, footprint: np.ndarray, origin: tuple, shape: tuple, level_ring: list
) -> Tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray]:
    """The chunk's levels padded by the ring's, and its classes and ranks."""
    levels, classes = classes_here
    padded_levels = _padded(levels, _UNREACHED, level_ring)
    lowest = _lowest_around(padded_levels, _offsets(footprint))
    return padded_levels, levels, classes, _ranks(classes, lowest, origin, shape)


def _class_faces(
    classes_here: tuple, footprint: np.ndarray, origin: tuple, shape: tuple, directions: list, *around: Any
) -> dict:
    """The layers of levels, classes and ranks that the chunk's neighbors read."""
    ring = [(d, _layers(read, _opposite(d))[0]) for d, read in zip(around[0::2], around[1::2])]
    _, levels, classes, ranks = _with_ranks(classes_here, footprint, origin, shape, ring)
    return _faces((levels, classes, ranks), directions)


def _tied_lowest(levels: np.ndarray, seeds: np.ndarray, offsets: List[Tuple[int, ...]]):
    """Per offset, where x + o has the lowest level around a flooded non-seed x."""
    lowest = _lowest_around(levels, offsets)
    flooded = (seeds == 0) & (levels[_inner(levels.ndim)] != _UNREACHED)
    return [(o, flooded & (_shifted(levels, o) == lowest)) for o in offsets]


def _class_edges(levels, classes, ranks, seeds, offsets):
    """For each offset o, where x + o (in the padded arrays) may be the
    neighbor of x that pops first: those of the lowest level, the first
    group among the seeds and early ones, or else all late ones, and every
    burst one."""
    tied = _tied_lowest(levels, seeds, offsets)
    best_class = np.full(seeds.shape, _BURST, np.int8)
    for o, here in tied:
        np.minimum(best_class, np.where(here, _shifted(classes, o), _BURST).astype(np.int8), out=best_class)
    best_rank = np.full(seeds.shape, _UNREACHED)
    for o, here in tied:
        first = here & (_shifted(classes, o) == best_class)
        np.minimum(best_rank, np.where(first, _shifted(ranks, o), _UNREACHED), out=best_rank)
    for o, here in tied:
        cls, rank = _shifted(classes, o), _shifted(ranks, o)
        first = (cls == best_class) & ((best_class == _LATE) | (rank == best_rank))
        yield o, here & ((cls == _BURST) | first)


def _key_edges(levels, steps, roots, seeds, offsets):
    """For each offset o, where x + o may be the neighbor of x that pops
    first: those of the lowest level and, among them, of the smallest order
    key (steps within the level, then the root's key)."""
    tied = _tied_lowest(levels, seeds, offsets)
    best_step = np.full(seeds.shape, _UNREACHED)
    for o, here in tied:
        np.minimum(best_step, np.where(here, _shifted(steps, o), _UNREACHED), out=best_step)
    best_root = np.full(seeds.shape, _UNREACHED)
    for o, here in tied:
        first = here & (_shifted(steps, o) == best_step)
        np.minimum(best_root, np.where(first, _shifted(roots, o), _UNREACHED), out=best_root)
    for o, here in tied:
        yield o, here & (_shifted(steps, o) == best_step) & (_shifted(roots, o) == best_root)


def _padded_flat(chunk_shape: tuple, origin: tuple, shape: tuple) -> np.ndarray:
    """The flat index in the whole array of every element of the chunk
    padded by one (clipped at the array's edges)."""
    strides = np.cumprod((1,) + tuple(shape[:0:-1]))[::-1]
    flat = np.zeros(tuple(n + 2 for n in chunk_shape), np.int64)
    for axis, (n, o, size, stride) in enumerate(zip(chunk_shape, origin, shape, strides)):
        place = np.clip(np.arange(-1, n + 1) + o, 0, size - 1) * stride
        flat += place.reshape((-1,) + (1,) * (len(chunk_shape) - axis - 1))
    return flat


def _parts(edges, levels: np.ndarray, seed_list: tuple, origin: tuple, shape: tuple) -> Tuple[np.ndarray, dict]:
    """The chunk's components of candidate edges (0: not flooded; the
    smallest unsigned dtype that holds them) and what the join needs: each
    component's smallest and largest seed label, the components on the
    chunk's border by flat index, and the edges to elements of other chunks
    (component here, flat index there)."""
    local = np.arange(levels.size).reshape(levels.shape)
    padded_local = _padded(local, -1, [])
    padded_flat = _padded_flat(levels.shape, origin, shape)
    sources, targets, out_sources, out_targets = [], [], [], []
    for o, edge in edges:
        there = _shifted(padded_local, o)
        inside = edge & (there >= 0)
        sources.append(local[inside])
        targets.append(there[inside])
        outside = edge & (there < 0)
        out_sources.append(local[outside])
        out_targets.append(_shifted(padded_flat, o)[outside])
    sources, targets = np.concatenate(sources), np.concatenate(targets)
    graph = sparse.coo_matrix((np.ones(len(sources), np.int8), (sources, targets)), shape=(levels.size,) * 2)
    _, pieces = csgraph.connected_components(graph, directed=True, connection="weak")
    flooded = (levels != _UNREACHED).ravel()
    kept, inverse = np.unique(pieces[flooded], return_inverse=True)
    del pieces
    count = len(kept) + 1
    # The numbers live until the relabel: kept as small as their count allows.
    numbers = np.zeros(levels.size, np.min_scalar_type(count))
    numbers[flooded] = inverse + 1
    smallest = np.full(count, np.iinfo(np.int64).max)
    largest = np.full(count, np.iinfo(np.int64).min)
    where, labels, _ = seed_list
    np.minimum.at(smallest, numbers[where], labels)
    np.maximum.at(largest, numbers[where], labels)
    numbers = numbers.reshape(levels.shape)
    border = np.zeros(levels.shape, bool)
    for axis in range(levels.ndim):
        border[(slice(None),) * axis + (0,)] = True
        border[(slice(None),) * axis + (-1,)] = True
    border &= numbers > 0
    summary = {
        "count": count,
        "smallest": smallest,
        "largest": largest,
        "border_flat": padded_flat[_inner(levels.ndim)][border],
        "border_parts": numbers[border],
        "edge_parts": numbers.ravel()[np.concatenate(out_sources)],
        "edge_flat": np.concatenate(out_targets),
    }
    return numbers, summary


def _class_parts(
    classes_here: tuple, seed_list: tuple, footprint: np.ndarray, origin: tuple, shape: tuple, *around: Any
) -> Tuple[np.ndarray, dict]:
    """Components of the edges the classes allow."""
    pairs = list(zip(around[0::2], around[1::2]))
    level_ring, class_ring, rank_ring = _rings(pairs, 3)
    padded_levels, levels, classes, ranks = _with_ranks(classes_here, footprint, origin, shape, level_ring)
    padded_classes = _padded(classes, _NONE, class_ring)
    padded_ranks = _padded(ranks, 0, rank_ring)
    del classes, ranks
    seeds = _dense_seeds(seed_list)
    edges = _class_edges(padded_levels, padded_classes, padded_ranks, seeds, _offsets(footprint))
    return _parts(edges, levels, seed_list, origin, shape)


# --- order keys within a level, when the classes leave fronts tied ------------------------
#
# Within a level c the queue pops the elements of value c first in, first
# out: those queued before the level began (the roots: seeds, then early
# ones by the level they were queued at), then in steps, each element
# queued by one of the step before (or by the burst that followed one),
# every element of a burst right after the element it started from. So an
# element's order key is (steps from the roots, the key of its root), the
# smallest over its neighbors of its level: plus one step for an element
# of value c, none for one below c (a burst's). Strictly smaller keys pop
# first; equal keys may pop in either order.


def _key_static(
    join: tuple, classes_here: tuple, footprint: np.ndarray, origin: tuple, shape: tuple, *around: Any
) -> Any:
    """What a chunk's key sweeps read (None when the classes left no tie)."""
    if join[0] != "tied":
        return None
    pairs = list(zip(around[0::2], around[1::2]))
    padded_levels, _, classes, ranks = _with_ranks(classes_here, footprint, origin, shape, _rings(pairs, 1)[0])
    roots = (classes == _SEED) | (classes == _EARLY)
    return padded_levels, roots, (classes == _LATE).astype(np.int64), classes, ranks


def _initial_keys(key_static: Any, ndim: int) -> tuple:
    if key_static is None:
        empty = np.zeros((1,) * ndim, np.int64)
        return (empty, empty), None, False
    _, roots, _, classes, ranks = key_static
    steps = np.where(roots, 0, _UNREACHED)
    root_keys = np.where(roots, ranks, _UNREACHED)
    # steps counts 2 per step plus the root's class (seeds 0, early 1):
    # one comparison orders by steps, then seeds before early roots.
    early = classes == _EARLY
    steps = np.where(early, 1, steps)
    return (steps, root_keys), None, True


def _key_step(padded: tuple, key_static: tuple, footprint: np.ndarray) -> tuple:
    """The chunk's keys relaxed to stability with the ring's held fixed."""
    steps, root_keys = (np.array(a) for a in padded)
    levels, roots, late = key_static[0], key_static[1], key_static[2]
    inner = _inner(steps.ndim)
    here_levels = levels[inner]
    free = ~roots & (here_levels != _UNREACHED)
    own_steps, own_roots = steps[inner], root_keys[inner]
    offsets = _offsets(footprint)
    changed = True
    while changed:
        changed = False
        for o in offsets:
            their_steps = _shifted(steps, o)
            through = free & (_shifted(levels, o) == here_levels) & (their_steps != _UNREACHED)
            step = np.where(through, their_steps + 2 * late, _UNREACHED)
            root = _shifted(root_keys, o)
            better = through & ((step < own_steps) | ((step == own_steps) & (root < own_roots)))
            if better.any():
                own_steps[better] = step[better]
                own_roots[better] = root[better]
                changed = True
    return np.ascontiguousarray(own_steps), np.ascontiguousarray(own_roots)


def _key_parts(
    join: tuple, classes_here: tuple, key_state: tuple, seed_list: tuple, footprint: np.ndarray,
    origin: tuple, shape: tuple, *around: Any,
) -> Tuple[np.ndarray, dict]:
    """Components of the edges the order keys allow (nothing when the
    classes left no tie)."""
    if join[0] != "tied":
        return None, None
    triples = list(zip(around[0::3], around[1::3], around[2::3]))
    level_ring = [(d, faces[_opposite(d)][0]) for d, faces, _ in triples]
    key_rings = [[(d, _layers(keys, _opposite(d))[k]) for d, _, keys in triples] for k in range(2)]
    levels = _padded(classes_here[0], _UNREACHED, level_ring)
    steps = _padded(key_state[0][0], _UNREACHED, key_rings[0])
    roots = _padded(key_state[0][1], _UNREACHED, key_rings[1])
    edges = _key_edges(levels, steps, roots, _dense_seeds(seed_list), _offsets(footprint))
    return _parts(edges, classes_here[0], seed_list, origin, shape)


# --- the join and the labels ----------------------------------------------------------


_NOT_SETTLED = (
    "watershed: the chunked flood did not settle within the sweeps planned for this "
    "chunking; pass more sweeps= or rechunk to fewer, larger chunks"
)


def _join_labels(settled: bool, *summaries: dict) -> tuple:
    """("labels", per chunk the label of each of its components), or
    ("tied", None) where a component holds seeds of two labels."""
    if not settled:
        raise RuntimeError(_NOT_SETTLED)
    bases = np.cumsum([0] + [s["count"] for s in summaries])
    border_flat = np.concatenate([s["border_flat"] for s in summaries])
    border_nodes = np.concatenate([s["border_parts"].astype(np.int64) + b for s, b in zip(summaries, bases)])
    order = np.argsort(border_flat, kind="stable")
    border_flat, border_nodes = border_flat[order], border_nodes[order]
    near = np.concatenate([s["edge_parts"].astype(np.int64) + b for s, b in zip(summaries, bases)])
    far = border_nodes[np.searchsorted(border_flat, np.concatenate([s["edge_flat"] for s in summaries]))]
    total = int(bases[-1])
    graph = sparse.coo_matrix((np.ones(len(near), np.int8), (near, far)), shape=(total, total))
    _, whole = csgraph.connected_components(graph, directed=True, connection="weak")
    smallest = np.full(total, np.iinfo(np.int64).max)
    largest = np.full(total, np.iinfo(np.int64).min)
    np.minimum.at(smallest, whole, np.concatenate([s["smallest"] for s in summaries]))
    np.maximum.at(largest, whole, np.concatenate([s["largest"] for s in summaries]))
    flooded = np.ones(total, bool)
    flooded[bases[:-1]] = False  # part 0 of each chunk: not flooded
    if np.any(flooded & (smallest[whole] != largest[whole])):
        return "tied", None
    labels = np.where(flooded, smallest[whole], 0).astype(np.int32)
    return "labels", [labels[bases[i] : bases[i + 1]] for i in range(len(summaries))]


_TIED = (
    "watershed: fronts of different labels meet at equal flood levels where the order of "
    "the whole flood decides between them, which the chunks cannot compute; use "
    "zorvane.skimage.segmentation.watershed on the whole array"
)


def _join_keys(first: tuple, settled: bool, *summaries: Any) -> tuple:
    """The labels from the order keys' components, where the classes left a tie."""
    if first[0] != "tied":
        return first
    joined = _join_labels(settled, *summaries)
    if joined[0] == "tied":
        raise TiedFrontsError(_TIED)
    return joined


def _relabel(first: tuple, parts: tuple, key_parts: tuple, final: tuple, block: int) -> np.ndarray:
    numbers = parts[0] if first[0] != "tied" else key_parts[0]
    return final[1][block][numbers]


# --- the graph ----------------------------------------------------------------------------


def _sweep_count(grid: Tuple[int, ...]) -> int:
    """Sweeps planned per stage: a sweep crosses each run of chunks in one
    direction, so a path that turns back across chunk borders needs one
    more per turn. On the test volumes (every chunking, a basin snaking
    through every chunk) the last sweep that changed anything was at most
    the 5th. The last planned sweep certifies that nothing changes any more:
    a stage still changing there is refused at compute time (a RuntimeError
    that suggests larger chunks), never guessed."""
    turns = sum(n - 1 for n in grid)
    return min(2 + 2 * turns, max(4 + turns, 10))


# Chunks of at most this many elements are read whole by their neighbors.
_SMALL_CHUNK = 4096


class _Plan:
    """Keys and neighbor lists of the watershed's graph."""

    def __init__(self, values: da.Array, footprint: np.ndarray, token: str):
        self.layout = _Layout(values, np.ones(values.ndim, int))
        self.members = set(_offsets(footprint))
        self.directions = [d for d in self.layout.directions if d in self.members]
        self.token = token
        self.small = int(np.prod([max(c) for c in values.chunks])) <= _SMALL_CHUNK
        self.dsk: Dict[Any, Any] = {}

    def key(self, stage: str, block: Optional[tuple] = None) -> Any:
        name = f"watershed-{stage}-{self.token}"
        return name if block is None else (name, *block)

    def around(self, block: tuple, *stages: Any) -> list:
        """direction, then the stages' keys of the neighbor there (a stage:
        a name, or a function of the direction), flattened."""
        out = []
        for d in self.layout.toward(block):
            if d in self.members:
                out.append(d)
                for stage in stages:
                    out.append(self.key(stage(d) if callable(stage) else stage, self.layout.step(block, d)))
        return out

    def sweeps(
        self, prefix: str, initial: str, static: str, step: Any, fills: tuple, most: Optional[int] = None
    ) -> Tuple[str, str]:
        """Sweeps from the initial states (at most `most`): in raster order,
        then reversed, alternately; the final state stage and the stage its
        neighbors read (its faces; for small chunks the states themselves,
        which saves a task per chunk and sweep)."""
        count = most or _sweep_count(self.layout.grid)
        faces = (lambda s: f"{prefix}-{s}" if s else initial) if self.small else (lambda s: f"{prefix}-faces-{s}")
        if not self.small:
            for block in self.layout.blocks:
                self.dsk[self.key(faces(0), block)] = (_state_faces, self.key(initial, block), self.directions)
        previous = initial
        for s in range(1, count + 1):
            forward = s % 2 == 1

            def version(d, s=s, forward=forward):
                earlier = d < (0,) * len(d) if forward else d > (0,) * len(d)
                return faces(s if earlier else s - 1)

            for block in self.layout.blocks:
                self.dsk[self.key(f"{prefix}-{s}", block)] = (
                    _sweep, step, fills, self.key(previous, block), self.key(static, block),
                    *self.around(block, version),
                )
                if not self.small:
                    self.dsk[self.key(faces(s), block)] = (
                        _state_faces, self.key(f"{prefix}-{s}", block), self.directions,
                    )
            previous = f"{prefix}-{s}"
        self.dsk[self.key(f"{prefix}-settled")] = (
            _all_settled, *[self.key(faces(count), b) for b in self.layout.blocks],
        )
        return previous, faces(count)


def _chunked_flood(
    values: da.Array, seeds: da.Array, region: da.Array, footprint: np.ndarray, sweeps: Optional[int]
) -> da.Array:
    plan = _Plan(values, footprint, tokenize(values, seeds, region, footprint))
    dsk, key, blocks = plan.dsk, plan.key, plan.layout.blocks
    for block in blocks:
        dsk[key("static", block)] = (_static, (values.name, *block), (seeds.name, *block), (region.name, *block))
        dsk[key("levels-0", block)] = (_initial_levels, key("static", block))
        # The seeds alone for the later stages: the codes go once the
        # classes are known.
        dsk[key("seed-labels", block)] = (getitem, key("static", block), 1)
    level_step = functools.partial(_level_step, footprint=footprint)
    levels, level_faces = plan.sweeps("levels", "levels-0", "static", level_step, (_UNREACHED,), sweeps)
    for block in blocks:
        origin, _ = plan.layout.box(block)
        dsk[key("classes", block)] = (
            _classes, key(levels, block), key("static", block), footprint, *plan.around(block, level_faces),
        )
        dsk[key("class-faces", block)] = (
            _class_faces, key("classes", block), footprint, origin, values.shape, plan.directions,
            *plan.around(block, level_faces),
        )
    for block in blocks:
        origin, _ = plan.layout.box(block)
        dsk[key("parts", block)] = (
            _class_parts, key("classes", block), key("seed-labels", block), footprint, origin, values.shape,
            *plan.around(block, "class-faces"),
        )
        dsk[key("summary", block)] = (getitem, key("parts", block), 1)
    dsk[key("first")] = (_join_labels, key("levels-settled"), *[key("summary", b) for b in blocks])
    for block in blocks:
        origin, _ = plan.layout.box(block)
        dsk[key("key-static", block)] = (
            _key_static, key("first"), key("classes", block), footprint, origin, values.shape,
            *plan.around(block, "class-faces"),
        )
        dsk[key("keys-0", block)] = (_initial_keys, key("key-static", block), values.ndim)
    key_step = functools.partial(_key_step, footprint=footprint)
    keys, key_faces = plan.sweeps("keys", "keys-0", "key-static", key_step, (_UNREACHED, _UNREACHED), sweeps)
    for block in blocks:
        origin, _ = plan.layout.box(block)
        dsk[key("key-parts", block)] = (
            _key_parts, key("first"), key("classes", block), key(keys, block), key("seed-labels", block),
            footprint, origin, values.shape, *plan.around(block, "class-faces", key_faces),
        )
        dsk[key("key-summary", block)] = (getitem, key("key-parts", block), 1)
    dsk[key("final")] = (
        _join_keys, key("first"), key("keys-settled"), *[key("key-summary", b) for b in blocks],
    )
    out = f"watershed-{plan.token}"
    for block in blocks:
        dsk[(out, *block)] = (
            _relabel, key("first"), key("parts", block), key("key-parts", block), key("final"),
            plan.layout.index[block],
        )
    graph = HighLevelGraph.from_collections(out, dsk, dependencies=[values, seeds, region])
    return da.Array(graph, out, values.chunks, np.int32, meta=np.empty((0,) * values.ndim, np.int32))


# --- the public function ------------------------------------------------------------------------


def _same_shape(array: da.Array, image: da.Array, name: str) -> None:
    if array.shape != image.shape:
        raise ValueError(
            f"`{name}` (shape {array.shape}) must have same shape as `image` (shape {image.shape})"
        )


def _footprint(ndim: int, connectivity: Any, offset: Any) -> np.ndarray:
    """The connectivity as a centred 3 x ... x 3 footprint without center,
    or NotImplementedError for what the chunked flood does not take."""
    footprint, center = _whole._footprint(ndim, connectivity, offset)
    footprint = np.array(footprint, bool)
    if any(n not in (1, 3) for n in footprint.shape) or np.any(center != np.array(footprint.shape) // 2):
        raise NotImplementedError(
            "watershed: the chunked flood takes connectivities of one element's reach "
            "around a centred offset"
        )
    if not np.array_equal(footprint, footprint[(slice(None, None, -1),) * ndim]):
        raise NotImplementedError("watershed: the chunked flood takes symmetric connectivities only")
    footprint = np.pad(footprint, [((3 - n) // 2,) * 2 for n in footprint.shape])
    footprint[(1,) * ndim] = False
    return footprint


def watershed(
    image: Any,
    markers: Any = None,
    connectivity: Any = 1,
    offset: Optional[Any] = None,
    mask: Any = None,
    compactness: float = 0,
    watershed_line: bool = False,
    *,
    sweeps: Optional[int] = None,
) -> da.Array:
    """skimage.segmentation.watershed on a dask array: int32 labels equal,
    element for element and for any chunking, to
    ``zorvane.skimage.segmentation.watershed`` on the whole array.

    Plain flooding from markers (an array, or None: the regional minima,
    without a mask) with a connectivity of one element's reach (skimage's
    connectivity 1 to ndim, or a symmetric 3 x ... x 3 array around its
    center). A marker count, compactness > 0 and watershed_line raise
    NotImplementedError, as do wider or asymmetric connectivities. The result is lazy; computing
    it raises TiedFrontsError where fronts of different labels meet at
    equal flood levels in a way only the whole flood's order decides
    (plateaus shared by several labels), and never returns a result that
    differs from the whole array's.

    sweeps (keyword only) is the number of sweeps planned per stage (at
    least 2); by default it grows with the chunk grid (see _sweep_count).
    Winding floods (noise with few markers) may need more: the computation
    then raises a RuntimeError that says so, rather than guess.
    """
    if sweeps is not None and (isinstance(sweeps, bool) or not isinstance(sweeps, (int, np.integer)) or sweeps < 2):
        raise ValueError(f"sweeps: must be an integer of at least 2, not {sweeps!r}")
    array = _as_dask(image, "image")
    if array.ndim == 0:
        raise ValueError("image: must have at least one dimension")
    if markers is not None and np.isscalar(markers):
        raise NotImplementedError("watershed: the chunked flood takes markers as an array or None, not a count")
    seeds = None if markers is None else _as_dask(markers, "markers")
    if seeds is not None:
        _same_shape(seeds, array, "markers")
    region = None if mask is None else _as_dask(mask, "mask")
    if region is not None:
        _same_shape(region, array, "mask")
    stand_in = np.zeros((1,) * array.ndim, array.dtype)
    _whole.watershed(
        stand_in,
        None if seeds is None else np.zeros(stand_in.shape, seeds.dtype),
        connectivity,
        offset,
        None if region is None else np.ones(stand_in.shape, region.dtype),
        compactness,
        watershed_line,
    )
    if compactness > 0 or watershed_line:
        raise NotImplementedError("watershed: the chunked flood is plain flooding (no compactness, no line)")
    if seeds is None and region is not None:
        raise NotImplementedError("watershed: the chunked flood takes no mask when it floods from the minima")
    footprint = _footprint(array.ndim, connectivity, offset)
    if array.size == 0:
        return da.zeros(array.shape, dtype=np.int32, chunks=array.chunks)
    values = array.astype(np.float64)
    if region is None:
        region = da.ones(array.shape, dtype=bool, chunks=array.chunks)
    region = region.astype(bool).rechunk(array.chunks)
    if seeds is None:
        seeds = _minima_markers(values, footprint)
    seeds = (seeds * region).astype(np.int32).rechunk(array.chunks)
    if not footprint.any():
        return da.where(region, seeds, 0).astype(np.int32)
    return _chunked_flood(values, seeds, region, footprint, sweeps)


def _minima_markers(values: da.Array, footprint: np.ndarray) -> da.Array:
    """The regional minima labelled by components under the connectivity,
    numbered by first element in C order: the whole-array flood's seeds
    when markers is None."""
    structure = footprint.copy()
    structure[(1,) * values.ndim] = True
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RechunkWarning)
        labels, _ = _label(_regional_minima(values, structure), structure)
    return labels
