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
   is then every member's label; a component with seeds of two labels is a
   place where the flood's order between fronts is not fixed by the levels,
   and the computation stops with an error rather than guess.
"""

from __future__ import annotations

from operator import getitem
from typing import Any, Dict, List, Optional, Tuple

import numpy as np
from scipy import sparse
from scipy.sparse import csgraph

import dask.array as da
from dask.highlevelgraph import HighLevelGraph
from dask.base import tokenize

from ..reconstruction import reconstruction as _reconstruct
from ..skimage import _watershed as _whole
from ._common import _as_dask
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


def _static(values: np.ndarray, seeds: np.ndarray, region: np.ndarray) -> Tuple[np.ndarray, np.ndarray]:
    """A chunk's order codes and its seeds' labels (0: no seed)."""
    region = region.astype(bool)
    return _order_codes(values, region), np.where(region, seeds, 0).astype(np.int32)


def _initial_state(static: Tuple[np.ndarray, np.ndarray]) -> Tuple[np.ndarray, Optional[list], bool]:
    codes, seeds = static
    return np.where(seeds != 0, codes, _UNREACHED), None, True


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


# --- flood levels by sweeps ------------------------------------------------------


def _sweep(state: tuple, static: tuple, footprint: np.ndarray, *around: Any) -> tuple:
    """One chunk's levels reconstructed with the ring read from its neighbors
    (around: direction, neighbor faces pairs, flattened); passed through when
    the ring is the one it last used."""
    levels, used, _ = state
    pairs = list(zip(around[0::2], around[1::2]))
    ring = [faces[0][tuple(-d for d in direction)][0] for direction, faces in pairs]
    if used is not None and all(np.array_equal(a, b) for a, b in zip(ring, used)):
        return levels, used, False
    located = [(direction, layer) for (direction, _), layer in zip(pairs, ring)]
    marker = _padded(levels, _UNREACHED, located)
    limit = _padded(static[0], _UNREACHED, located)
    rebuilt = _reconstruct(marker, limit, "erosion", footprint)
    inner = np.ascontiguousarray(rebuilt[(slice(1, -1),) * levels.ndim])
    return inner, ring, not np.array_equal(inner, levels)


def _level_faces(state: tuple, directions: List[Tuple[int, ...]]) -> Tuple[dict, bool]:
    return _faces((state[0],), directions), state[2]


def _all_settled(*faces: Tuple[dict, bool]) -> bool:
    return not any(changed for _, changed in faces)


# --- candidate parents --------------------------------------------------------------


def _offsets(footprint: np.ndarray) -> List[Tuple[int, ...]]:
    center = np.array(footprint.shape) // 2
    return [tuple(int(x) for x in m - center) for m in np.argwhere(footprint) if np.any(m != center)]


def _shifted(block: np.ndarray, offset: Tuple[int, ...]) -> np.ndarray:
    """block (a chunk padded by one) at x + offset for every x of the chunk."""
    return block[tuple(slice(1 + o, block.shape[k] - 1 + o) for k, o in enumerate(offset))]


def _classes(
    state: tuple, static: tuple, footprint: np.ndarray, origin: tuple, shape: tuple, *around: Any
) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The chunk's levels, each element's class as a candidate parent and
    its rank within the class (seeds: C index; early: the level it was
    queued at)."""
    levels = state[0]
    codes, seeds = static
    pairs = list(zip(around[0::2], around[1::2]))
    ring = [(d, faces[0][tuple(-x for x in d)][0]) for d, faces in pairs]
    padded = _padded(levels, _UNREACHED, ring)
    lowest = np.full(levels.shape, _UNREACHED)
    for offset in _offsets(footprint):
        np.minimum(lowest, _shifted(padded, offset), out=lowest)
    classes = np.full(levels.shape, _NONE, np.int8)
    ranks = np.zeros(levels.shape, np.int64)
    reached = levels != _UNREACHED
    at_value = reached & (codes == levels)
    classes[reached & (codes < levels)] = _BURST
    classes[at_value & (lowest >= levels)] = _LATE
    early = at_value & (lowest < levels)
    classes[early] = _EARLY
    ranks[early] = lowest[early]
    is_seed = seeds != 0
    classes[is_seed] = _SEED
    grid = np.indices(levels.shape)
    index = np.ravel_multi_index(tuple(g + o for g, o in zip(grid, origin)), shape)
    ranks[is_seed] = index[is_seed]
    return levels, classes, ranks


def _class_faces(classes: tuple, directions: List[Tuple[int, ...]]) -> dict:
    return _faces(classes, directions)


def _candidate_edges(
    levels: np.ndarray, classes: np.ndarray, ranks: np.ndarray, seeds: np.ndarray, footprint: np.ndarray
):
    """For each offset o, where x + o (in the padded arrays) may be the
    neighbor of x that pops first: those of the lowest level, the first
    group among the seeds and early ones, or else all late ones, and every
    burst one."""
    inner = (slice(1, -1),) * levels.ndim
    offsets = _offsets(footprint)
    lowest = np.full(levels[inner].shape, _UNREACHED)
    for o in offsets:
        np.minimum(lowest, _shifted(levels, o), out=lowest)
    flooded = (seeds == 0) & (levels[inner] != _UNREACHED)
    best_class = np.full(lowest.shape, _BURST, np.int8)
    for o in offsets:
        tied = flooded & (_shifted(levels, o) == lowest)
        np.minimum(best_class, np.where(tied, _shifted(classes, o), _BURST).astype(np.int8), out=best_class)
    best_rank = np.full(lowest.shape, _UNREACHED)
    for o in offsets:
        tied = flooded & (_shifted(levels, o) == lowest) & (_shifted(classes, o) == best_class)
        np.minimum(best_rank, np.where(tied, _shifted(ranks, o), _UNREACHED), out=best_rank)
    for o in offsets:
        tied = flooded & (_shifted(levels, o) == lowest)
        cls, rank = _shifted(classes, o), _shifted(ranks, o)
        first = (cls == best_class) & ((best_class == _LATE) | (rank == best_rank))
        yield o, tied & ((cls == _BURST) | first)


def _components(
    classes_here: tuple, static: tuple, footprint: np.ndarray, origin: tuple, shape: tuple, *around: Any
) -> Tuple[np.ndarray, dict]:
    """The chunk's components of candidate edges (0: not flooded) and what
    the join needs: each component's smallest and largest seed label, the
    components on the chunk's border by flat index, and the edges to
    elements of other chunks (component here, flat index there)."""
    levels, classes, ranks = classes_here
    seeds = static[1]
    pairs = list(zip(around[0::2], around[1::2]))
    rings = [[(d, faces[tuple(-x for x in d)][k]) for d, faces in pairs] for k in range(3)]
    padded_levels = _padded(levels, _UNREACHED, rings[0])
    padded_classes = _padded(classes, _NONE, rings[1])
    padded_ranks = _padded(ranks, 0, rings[2])
    local = np.arange(levels.size).reshape(levels.shape)
    padded_local = _padded(local, -1, [])
    grid = np.indices(tuple(n + 2 for n in levels.shape)) - 1
    padded_flat = np.ravel_multi_index(
        tuple(np.clip(g + o, 0, n - 1) for g, o, n in zip(grid, origin, shape)), shape
    )
    sources, targets, out_sources, out_targets = [], [], [], []
    for o, edge in _candidate_edges(padded_levels, padded_classes, padded_ranks, seeds, footprint):
        there = _shifted(padded_local, o)
        inside = edge & (there >= 0)
        sources.append(local[inside])
        targets.append(there[inside])
        outside = edge & (there < 0)
        out_sources.append(local[outside])
        out_targets.append(_shifted(padded_flat, o)[outside])
    graph = sparse.coo_matrix(
        (np.ones(sum(len(s) for s in sources), np.int8), (np.concatenate(sources), np.concatenate(targets))),
        shape=(levels.size, levels.size),
    )
    _, pieces = csgraph.connected_components(graph, directed=True, connection="weak")
    flooded = (levels != _UNREACHED).ravel()
    numbers = np.zeros(levels.size, np.int64)
    kept, inverse = np.unique(pieces[flooded], return_inverse=True)
    numbers[flooded] = inverse + 1
    count = len(kept) + 1
    smallest = np.full(count, np.iinfo(np.int64).max)
    largest = np.full(count, np.iinfo(np.int64).min)
    seeded = (seeds != 0).ravel()
    np.minimum.at(smallest, numbers[seeded], seeds.ravel()[seeded])
    np.maximum.at(largest, numbers[seeded], seeds.ravel()[seeded])
    border = np.zeros(levels.shape, bool)
    for axis in range(levels.ndim):
        border[(slice(None),) * axis + (0,)] = True
        border[(slice(None),) * axis + (-1,)] = True
    border &= numbers.reshape(levels.shape) > 0
    interior_flat = padded_flat[(slice(1, -1),) * levels.ndim]
    summary = {
        "count": count,
        "smallest": smallest,
        "largest": largest,
        "border_flat": interior_flat[border],
        "border_parts": numbers.reshape(levels.shape)[border],
        "edge_parts": numbers[np.concatenate(out_sources)],
        "edge_flat": np.concatenate(out_targets),
    }
    return numbers.reshape(levels.shape).astype(np.int64), summary


# --- the join and the labels ----------------------------------------------------------


def _join_labels(settled: bool, *summaries: dict) -> List[np.ndarray]:
    """Per chunk, the label of each of its components."""
    if not settled:
        raise RuntimeError(
            "watershed: the chunked flood levels did not settle within the sweeps planned for "
            "this chunking; rechunk to fewer, larger chunks"
        )
    bases = np.cumsum([0] + [s["count"] for s in summaries])
    border_flat = np.concatenate([s["border_flat"] for s in summaries])
    border_nodes = np.concatenate([s["border_parts"] + b for s, b in zip(summaries, bases)])
    order = np.argsort(border_flat, kind="stable")
    border_flat, border_nodes = border_flat[order], border_nodes[order]
    near = np.concatenate([s["edge_parts"] + b for s, b in zip(summaries, bases)])
    far_flat = np.concatenate([s["edge_flat"] for s in summaries])
    far = border_nodes[np.searchsorted(border_flat, far_flat)]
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
        raise TiedFrontsError(
            "watershed: fronts of different labels meet at equal flood levels where the order "
            "of the whole flood decides between them, which the chunks cannot compute; use "
            "zorvane.skimage.segmentation.watershed on the whole array"
        )
    labels = np.where(flooded, smallest[whole], 0).astype(np.int32)
    return [labels[bases[i] : bases[i + 1]] for i in range(len(summaries))]


def _relabel(parts: Tuple[np.ndarray, dict], tables: List[np.ndarray], block: int) -> np.ndarray:
    return tables[block][parts[0]]


# --- the graph ----------------------------------------------------------------------------


def _sweep_count(grid: Tuple[int, ...]) -> int:
    """Sweeps planned: two per chunk along the axes' longest run, and one to
    certify; a flood whose levels need more is refused at compute time."""
    return 2 + 2 * sum(n - 1 for n in grid)


def _chunked_flood(values: da.Array, seeds: da.Array, region: da.Array, footprint: np.ndarray) -> da.Array:
    layout = _Layout(values, np.ones(values.ndim, int))
    members = set(_offsets(footprint))
    directions = [d for d in layout.directions if d in members]
    token = tokenize(values, seeds, region, footprint)
    name = lambda stage: f"watershed-{stage}-{token}"  # noqa: E731
    dsk: Dict[Any, Any] = {}
    for block in layout.blocks:
        dsk[(name("static"), *block)] = (
            _static, (values.name, *block), (seeds.name, *block), (region.name, *block)
        )
        dsk[(name("sweep-0"), *block)] = (_initial_state, (name("static"), *block))
        dsk[(name("faces-0"), *block)] = (_level_faces, (name("sweep-0"), *block), directions)

    def neighbors(block, version):
        around = []
        for d in layout.toward(block):
            if d in members:
                around += [d, (version(d), *layout.step(block, d))]
        return around

    sweeps = _sweep_count(layout.grid)
    for s in range(1, sweeps + 1):
        forward = s % 2 == 1
        ahead = (lambda d: d < (0,) * len(d)) if forward else (lambda d: d > (0,) * len(d))
        for block in layout.blocks:
            version = lambda d: name(f"faces-{s}" if ahead(d) else f"faces-{s - 1}")  # noqa: E731
            dsk[(name(f"sweep-{s}"), *block)] = (
                _sweep, (name(f"sweep-{s - 1}"), *block), (name("static"), *block), footprint,
                *neighbors(block, version),
            )
            dsk[(name(f"faces-{s}"), *block)] = (_level_faces, (name(f"sweep-{s}"), *block), directions)
    last = lambda d: name(f"faces-{sweeps}")  # noqa: E731
    dsk[name("settled")] = (_all_settled, *[(name(f"faces-{sweeps}"), *b) for b in layout.blocks])
    for block in layout.blocks:
        origin, _ = layout.box(block)
        dsk[(name("classes"), *block)] = (
            _classes, (name(f"sweep-{sweeps}"), *block), (name("static"), *block), footprint, origin,
            values.shape, *neighbors(block, last),
        )
        dsk[(name("class-faces"), *block)] = (_class_faces, (name("classes"), *block), directions)
    for block in layout.blocks:
        origin, _ = layout.box(block)
        dsk[(name("parts"), *block)] = (
            _components, (name("classes"), *block), (name("static"), *block), footprint, origin,
            values.shape, *neighbors(block, lambda d: name("class-faces")),
        )
        dsk[(name("summary"), *block)] = (getitem, (name("parts"), *block), 1)
    dsk[name("join")] = (_join_labels, name("settled"), *[(name("summary"), *b) for b in layout.blocks])
    out = f"watershed-{token}"
    for block in layout.blocks:
        dsk[(out, *block)] = (_relabel, (name("parts"), *block), name("join"), layout.index[block])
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
) -> da.Array:
    """skimage.segmentation.watershed on a dask array: int32 labels equal,
    element for element and for any chunking, to
    ``zorvane.skimage.segmentation.watershed`` on the whole array.

    Plain flooding from given markers (an array) with a connectivity of one
    element's reach (skimage's connectivity 1 to ndim, or a symmetric
    3 x ... x 3 array). markers=None, a marker count, compactness > 0 and
    watershed_line raise NotImplementedError. The result is lazy; computing
    it raises TiedFrontsError where fronts of different labels meet at
    equal flood levels in a way only the whole flood's order decides
    (plateaus shared by several labels), and never returns a result that
    differs from the whole array's.
    """
    array = _as_dask(image, "image")
    if array.ndim == 0:
        raise ValueError("image: must have at least one dimension")
    if markers is None or np.isscalar(markers):
        raise NotImplementedError("watershed: the chunked flood needs markers as an array")
    seeds = _as_dask(markers, "markers")
    _same_shape(seeds, array, "markers")
    region = da.ones(array.shape, bool, chunks=array.chunks) if mask is None else _as_dask(mask, "mask")
    _same_shape(region, array, "mask")
    stand_in = np.zeros((1,) * array.ndim, array.dtype)
    _whole.watershed(
        stand_in, np.zeros(stand_in.shape, seeds.dtype), connectivity, offset,
        np.ones(stand_in.shape, region.dtype), compactness, watershed_line,
    )
    if compactness > 0 or watershed_line:
        raise NotImplementedError("watershed: the chunked flood is plain flooding (no compactness, no line)")
    footprint = _footprint(array.ndim, connectivity, offset)
    region = region.astype(bool).rechunk(array.chunks)
    seeds = (seeds * region).astype(np.int32).rechunk(array.chunks)
    values = array.astype(np.float64)
    if not footprint.any():
        return da.where(region, seeds, 0).astype(np.int32)
    return _chunked_flood(values, seeds, region, footprint)
