"""Morphological reconstruction chunk by chunk, in rounds, and what rests on
it: the h-extrema.

Reconstruction by dilation is the smallest fixpoint above the marker of
``J = min(mask, max(J, dilate(J)))``; a value may travel through any number
of chunks, so no fixed overlap gives it. The rounds:

1. Each chunk, with the halo of its neighbors that the footprint reaches
   (values flow from x - o to x), is reconstructed on its own from the
   marker: every value is at most the whole-array result, since any path
   inside the block is a path in the array.
2. A round reconstructs again, with the native whole-array reconstruction,
   each chunk whose halo changed in the previous round: its block (the chunk
   with the halo) takes the current values as marker. Values only rise
   (dilation) and stay at most the result.
3. When no chunk's halo changed, every chunk is a fixpoint given its
   neighbors, so the array is a fixpoint of the geodesic dilation above the
   marker and below the result: the result itself.

A round hops information one chunk further along its path, so the number
of rounds is the largest number of chunk hops on the path that gives an
element its value (plus one): a handful on images whose structures are
about the size of a chunk, up to one per chunk crossed for a mask shaped as
a snake through every chunk. Each round's graph depends on the previous
round's changes: the rounds are computed when the function is called (on
the given scheduler, or dask's current one), the state persisted between
rounds, and the result is a dask array backed by the last round's persisted
chunks. Only the chunks whose halo changed are recomputed; each task holds
one block of the marker and the mask.

Reconstruction by erosion is the dual, with the same direction of flow.
"""

from __future__ import annotations

import functools
import itertools
import logging
from operator import getitem
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np

import dask
import dask.array as da
from dask.delayed import Delayed
from dask.highlevelgraph import HighLevelGraph

from .. import _checks
from ..reconstruction import _METHODS, _as_unsigned, _full_box, _height, _neighborhood
from ..reconstruction import h_maxima as _whole_h_maxima
from ..reconstruction import h_minima as _whole_h_minima
from ..reconstruction import reconstruction as _whole_reconstruction
from ..neighborhood import Neighborhood
from ._common import _checked, _depth, _fit_chunks, _footprint_array

_log = logging.getLogger("zorvane.dask")

Block = Tuple[int, ...]


# --- where the blocks lie ---------------------------------------------------


class _Halo:
    """The chunk grid of an array and, for a depth per axis (elements
    before, after), where each chunk's block (the chunk with its halo) takes
    its pieces from and which neighbors read each chunk."""

    def __init__(self, chunks: Tuple[Tuple[int, ...], ...], depth: Dict[int, Tuple[int, int]]):
        self.chunks = chunks
        self.grid = tuple(len(c) for c in chunks)
        self.depth = [depth[axis] for axis in range(len(chunks))]
        self.blocks = list(np.ndindex(*self.grid))

    def _sides(self, block: Block, axis: int) -> List[int]:
        """The pieces of the block along an axis: -1 (the halo before), 0
        (the chunk), 1 (the halo after), where they exist."""
        before, after = self.depth[axis]
        sides = [-1] if block[axis] > 0 and before > 0 else []
        sides.append(0)
        if block[axis] < self.grid[axis] - 1 and after > 0:
            sides.append(1)
        return sides

    def pieces(self, block: Block) -> List[Tuple[Tuple[int, ...], Block, Tuple[slice, ...]]]:
        """The block's pieces in C order of their sides: (sides, the chunk
        they come from, the slices into it)."""
        found = []
        for sides in itertools.product(*(self._sides(block, k) for k in range(len(block)))):
            source = tuple(i + s for i, s in zip(block, sides))
            slices = []
            for axis, side in enumerate(sides):
                before, after = self.depth[axis]
                size = self.chunks[axis][source[axis]]
                slices.append(slice(size - before, size) if side < 0 else slice(0, after) if side > 0 else slice(None))
            found.append((sides, source, tuple(slices)))
        return found

    def block_sizes(self) -> Tuple[Tuple[int, ...], ...]:
        """The blocks' sizes along each axis: the chunks with their halo."""
        sizes = []
        for axis, lengths in enumerate(self.chunks):
            before, after = self.depth[axis]
            last = len(lengths) - 1
            sizes.append(tuple(n + (before if i > 0 else 0) + (after if i < last else 0) for i, n in enumerate(lengths)))
        return tuple(sizes)

    def nesting(self, block: Block) -> Tuple[int, ...]:
        """The number of pieces along each axis of the block."""
        return tuple(len(self._sides(block, k)) for k in range(len(block)))

    def core(self, block: Block) -> Tuple[slice, ...]:
        """The chunk within its block."""
        return tuple(
            slice(lead, lead + self.chunks[k][i])
            for k, (i, lead) in enumerate(
                (i, self.depth[k][0] if -1 in self._sides(block, k) else 0) for k, i in enumerate(block)
            )
        )

    def readers(self, block: Block) -> List[Tuple[Block, Tuple[slice, ...]]]:
        """The neighbors whose blocks hold part of this chunk, and the part
        of the chunk each holds."""
        found = []
        for direction in itertools.product((-1, 0, 1), repeat=len(block)):
            reader = tuple(i + d for i, d in zip(block, direction))
            if not any(direction) or not all(0 <= i < n for i, n in zip(reader, self.grid)):
                continue
            slices = []
            for axis, d in enumerate(direction):
                before, after = self.depth[axis]
                size = self.chunks[axis][block[axis]]
                # A reader after this chunk takes its last `before` elements.
                slices.append(slice(size - before, size) if d > 0 else slice(0, after) if d < 0 else slice(None))
            if all(s.start is None or s.stop > s.start for s in slices):
                found.append((reader, tuple(slices)))
        return found


def _nest(items: Sequence[Any], nesting: Tuple[int, ...]) -> Any:
    """Items in C order as nested lists of the given lengths (np.block's
    layout)."""
    if len(nesting) == 1:
        return list(items)
    step = len(items) // nesting[0]
    return [_nest(items[i * step:(i + 1) * step], nesting[1:]) for i in range(nesting[0])]


def _assemble(nested: Any) -> np.ndarray:
    """A block from its pieces (nested lists, as np.block takes them)."""
    return np.block(nested) if isinstance(nested, list) else nested


# --- the tasks --------------------------------------------------------------


def _local_reconstruction(marker: np.ndarray, mask: np.ndarray, erosion: bool, footprint: np.ndarray, threads: int):
    return _whole_reconstruction(
        marker, mask, "erosion" if erosion else "dilation", footprint, threads=threads
    )


def _raised(new: np.ndarray, old: np.ndarray, erosion: bool) -> np.ndarray:
    """Where the new values are better than the old (NaN never is)."""
    return new < old if erosion else new > old


def _changed_readers(new: np.ndarray, old: np.ndarray, erosion: bool, readers) -> List[Block]:
    """The neighbors whose halo changed: part of the chunk they hold rose."""
    raised = _raised(new, old, erosion)
    return [reader for reader, part in readers if raised[part].any()]


def _first_round(seed_pieces, mask_pieces, erosion, footprint, threads, core, readers, check):
    """The chunk reconstructed within its block from the marker; the
    neighbors whose halo changed; whether the chunk's seed crosses the mask
    (check: the seed must not)."""
    seed, mask = _assemble(seed_pieces), _assemble(mask_pieces)
    result = _local_reconstruction(seed, mask, erosion, footprint, threads)[core]
    start = (np.maximum if erosion else np.minimum)(seed[core], mask[core])
    crossed = bool(np.any(_raised(seed[core], mask[core], erosion))) if check else False
    return np.ascontiguousarray(result), _changed_readers(result, start, erosion, readers), crossed


def _next_round(state_pieces, mask_pieces, erosion, footprint, threads, core, readers):
    """The chunk reconstructed within its block from the current values;
    the neighbors whose halo changed."""
    state, mask = _assemble(state_pieces), _assemble(mask_pieces)
    result = _local_reconstruction(state, mask, erosion, footprint, threads)[core]
    return np.ascontiguousarray(result), _changed_readers(result, state[core], erosion, readers)


def _collect(*flags: Any) -> List[Any]:
    return list(flags)


# --- running the rounds -----------------------------------------------------


class _Runner:
    """Persists and computes on one scheduler: a distributed Client (its
    persist keeps the chunks on the workers), any scheduler dask.persist
    takes, or None for dask's current one."""

    def __init__(self, scheduler: Any):
        self.client = scheduler if hasattr(scheduler, "persist") and hasattr(scheduler, "gather") else None
        self.scheduler = scheduler

    def persist(self, *collections: Any) -> List[Any]:
        if self.client is not None:
            return list(self.client.persist(list(collections)))
        return list(dask.persist(*collections, scheduler=self.scheduler))

    def compute(self, collection: Any) -> Any:
        if self.client is not None:
            return self.client.gather(self.client.compute(collection))
        return dask.compute(collection, scheduler=self.scheduler)[0]


def _piece_tasks(dsk: Dict, name: str, source_name: str, halo: _Halo, block: Block) -> Any:
    """Adds the tasks of a block's pieces taken from the chunks of
    source_name (one task per piece, shared by the blocks that hold it);
    returns their keys nested as np.block takes them, or the chunk's own
    key when the block is the chunk."""
    keys = []
    for sides, source, slices in halo.pieces(block):
        if not any(sides):
            keys.append((source_name,) + source)
            continue
        key = (name, source, sides)
        dsk.setdefault(key, (getitem, (source_name,) + source, slices))
        keys.append(key)
    if len(keys) == 1:
        return keys[0]
    return _nest(keys, halo.nesting(block))


def _blocks_array(name: str, layer: Dict, dependencies: List[Any], halo: _Halo, dtype: np.dtype, ndim: int) -> da.Array:
    graph = HighLevelGraph.from_collections(name, layer, dependencies=dependencies)
    return da.Array(graph, name, halo.chunks, dtype=dtype, meta=np.empty((0,) * ndim, dtype))


def _mask_blocks(mask: da.Array, halo: _Halo) -> da.Array:
    """The mask's blocks (each chunk with its halo) as an array of one block
    per chunk, to persist once for every round."""
    name = "zorvane-reconstruction-mask-" + dask.base.tokenize(mask, halo.depth)
    dsk: Dict = {}
    for b in halo.blocks:
        dsk[(name,) + b] = (_assemble, _piece_tasks(dsk, name + "-piece", mask.name, halo, b))
    graph = HighLevelGraph.from_collections(name, dsk, dependencies=[mask])
    return da.Array(graph, name, halo.block_sizes(), dtype=mask.dtype, meta=np.empty((0,) * mask.ndim, mask.dtype))


def _rounds(
    seed: da.Array,
    mask: da.Array,
    erosion: bool,
    footprint: np.ndarray,
    depth: Dict[int, Tuple[int, int]],
    threads: int,
    runner: _Runner,
    check: bool,
) -> Tuple[da.Array, bool, int]:
    """The reconstruction of seed under mask (same chunks, same dtype):
    the persisted result, whether a seed crossed the mask (check), and the
    number of rounds."""
    halo = _Halo(seed.chunks, depth)
    options = dict(erosion=erosion, footprint=footprint, threads=threads)
    token = dask.base.tokenize(seed, mask, erosion, footprint, depth)
    (masks,) = runner.persist(_mask_blocks(mask, halo))

    name = f"zorvane-reconstruction-round-0-{token}"
    dsk: Dict = {}
    for b in halo.blocks:
        task = functools.partial(_first_round, core=halo.core(b), readers=halo.readers(b), check=check, **options)
        dsk[(name, "out") + b] = (task, _piece_tasks(dsk, name + "-seed", seed.name, halo, b), (masks.name,) + b)
    state, changed, crossed = _persist_round(runner, name, dsk, list(halo.blocks), [seed, masks], halo, seed.dtype, 3)
    rounds = 1
    active = _activated(changed)
    while active:
        previous = state
        name = f"zorvane-reconstruction-round-{rounds}-{token}"
        dsk = {}
        for b in halo.blocks:
            if b not in active:
                dsk[(name,) + b] = (previous.name,) + b
                continue
            task = functools.partial(_next_round, core=halo.core(b), readers=halo.readers(b), **options)
            dsk[(name, "out") + b] = (task, _piece_tasks(dsk, name + "-piece", previous.name, halo, b), (masks.name,) + b)
        state, changed = _persist_round(runner, name, dsk, sorted(active), [previous, masks], halo, seed.dtype, 2)
        rounds += 1
        active = _activated(changed)
    _log.debug("reconstruction: %d rounds over %d chunks", rounds, len(halo.blocks))
    return state, bool(crossed), rounds


def _persist_round(runner, name, dsk, computed, dependencies, halo, dtype, outputs):
    """Persists a round's chunks (the computed blocks' tasks in dsk under
    (name, "out") + block, the others already there) and gathers, for the
    computed blocks, the neighbors whose halo changed (and with three
    outputs whether a seed crossed the mask, any)."""
    for b in computed:
        dsk[(name,) + b] = (getitem, (name, "out") + b, 0)
        for item in range(1, outputs):
            dsk[(name, "flag", item) + b] = (getitem, (name, "out") + b, item)
    flags_key = (name, "flags")
    dsk[flags_key] = (_collect,) + tuple(
        [(name, "flag", item) + b for b in computed] for item in range(1, outputs)
    )
    state = _blocks_array(name, dsk, dependencies, halo, dtype, len(halo.grid))
    flags = Delayed(flags_key, HighLevelGraph.from_collections(name, dsk, dependencies=dependencies), layer=name)
    state, flags = runner.persist(state, flags)
    gathered = runner.compute(flags)
    changed = gathered[0]
    if outputs == 3:
        return state, changed, any(gathered[1])
    return state, changed


def _activated(changed: List[List[Block]]) -> set:
    return {reader for readers in changed for reader in readers}


# --- the chunked forms ------------------------------------------------------


def _same_chunks(seed: da.Array, mask: da.Array, depth: Dict[int, Tuple[int, int]]) -> Tuple[da.Array, da.Array]:
    """Seed and mask on one grid whose chunks take the depth."""
    if mask.chunks != seed.chunks:
        mask = mask.rechunk(seed.chunks)
    seed, _ = _fit_chunks(seed, depth, "reconstruction")
    if mask.chunks != seed.chunks:
        mask = mask.rechunk(seed.chunks)
    return seed, mask


def _reconstruct(
    seed: da.Array,
    mask: da.Array,
    erosion: bool,
    neighborhood: Neighborhood,
    threads: int,
    scheduler: Any,
    check: bool = False,
) -> Tuple[da.Array, bool]:
    """The reconstruction of seed under mask (one shape and dtype) and
    whether some seed crossed the mask (check), the rounds computed."""
    footprint = _footprint_array(neighborhood)
    depth = _depth(neighborhood.offsets, seed.ndim, True)
    seed, mask = _same_chunks(seed, mask, depth)
    if seed.size == 0:
        return seed, False
    result, crossed, _ = _rounds(seed, mask, erosion, footprint, depth, threads, _Runner(scheduler), check)
    return result, crossed


def _common_dtype(seed: da.Array, mask: da.Array) -> np.dtype:
    dtype = np.result_type(seed.dtype, mask.dtype).newbyteorder("=")
    if dtype not in _checks.PIXEL_DTYPES:
        raise TypeError(f"mask: the common dtype {dtype} of marker and mask is not supported")
    return dtype


def reconstruction(
    marker: Any,
    mask: Any,
    method: str = "dilation",
    footprint: Optional[Any] = None,
    *,
    threads: int = 1,
    scheduler: Any = None,
) -> da.Array:
    """zorvane.reconstruction chunk by chunk, equal to the whole-array result
    for any chunking: the rounds of module _reconstruction, computed when
    called.

    marker, mask, method and footprint are those of zorvane.reconstruction
    (an output array cannot be given); threads is the thread count of each
    chunk's task; scheduler runs the rounds: a distributed Client, a name or
    function dask.persist takes, or None for dask's current scheduler.
    Returns a dask array backed by the persisted chunks of the result.
    """
    seeds = _checked(marker, name="marker")
    limit = _checked(mask, name="mask")
    if seeds.shape != limit.shape:
        raise ValueError(f"mask: shape {limit.shape} differs from the marker's {seeds.shape}")
    if not isinstance(method, str) or method not in _METHODS:
        raise ValueError(f"method: {method!r} is neither 'dilation' nor 'erosion'")
    neighborhood = _neighborhood(footprint, seeds.ndim, _full_box(seeds.ndim))
    dtype = _common_dtype(seeds, limit)
    count = _checks.threads(threads)
    _whole_reconstruction(np.zeros((1,) * seeds.ndim, dtype), np.zeros((1,) * seeds.ndim, dtype), method, neighborhood)
    result, _ = _reconstruct(seeds.astype(dtype), limit.astype(dtype), method == "erosion", neighborhood, count, scheduler)
    return result


# --- h-extrema --------------------------------------------------------------


def _shift_block(block: np.ndarray, height: Any, lower: bool) -> np.ndarray:
    """The block moved by height toward the worse side (lower: down), as
    the whole-array h-extrema move it: integers saturating, floats in their
    own precision with the allowance for rounding, 2 * 10^-digits10 times
    the magnitude."""
    dtype = block.dtype
    if dtype.kind == "f":
        step = dtype.type(height)
        resolution = dtype.type(10.0 ** -np.finfo(dtype).precision)
        slack = (dtype.type(2) * resolution) * np.abs(block)
        return (block - step) - slack if lower else (block + step) + slack
    info = np.iinfo(dtype)
    step = dtype.type(height)
    with np.errstate(over="ignore"):
        if lower:
            return np.where(block < int(info.min) + int(height), dtype.type(info.min), block - step)
        return np.where(block > int(info.max) - int(height), dtype.type(info.max), block + step)


def _as_unsigned_block(block: np.ndarray) -> np.ndarray:
    return _as_unsigned(np.ascontiguousarray(block))


def _marks_block(image: np.ndarray, rec: np.ndarray, height: Any, within: Any) -> np.ndarray:
    """The elements whose residue image - rec (or rec - image) reaches the
    height, none when the height exceeds the range (within False)."""
    if not within:
        return np.zeros(image.shape, bool)
    if image.dtype.kind == "f":
        residue = np.abs(image.astype(np.float64) - rec.astype(np.float64))
        return (residue >= float(height)) & (image == image)
    wide = np.uint64
    with np.errstate(over="ignore"):
        residue = np.where(image >= rec, image.astype(wide) - rec.astype(wide), rec.astype(wide) - image.astype(wide))
    return residue >= wide(height)


def _within_range(lowest: Any, highest: Any, height: Any, dtype: np.dtype) -> bool:
    """Whether the height is at most the image's range (highest - lowest,
    in the dtype for floats, exactly for integers); NaN extents (no value)
    leave nothing to mark, which the marks' NaN test gives."""
    if dtype.kind == "f":
        with np.errstate(invalid="ignore", over="ignore"):
            return not float(height) > float(dtype.type(highest - lowest))
    return not int(height) > int(highest) - int(lowest)


def _fmin(values: np.ndarray, axis: Any = None, keepdims: bool = False) -> np.ndarray:
    return np.fmin.reduce(values, axis=axis, keepdims=keepdims)


def _fmax(values: np.ndarray, axis: Any = None, keepdims: bool = False) -> np.ndarray:
    return np.fmax.reduce(values, axis=axis, keepdims=keepdims)


def _extent(array: da.Array) -> Tuple[da.Array, da.Array]:
    """The smallest and largest values, NaN left out (NaN when none)."""
    if array.dtype.kind != "f":
        return array.min(), array.max()
    low = da.reduction(array, _fmin, _fmin, dtype=array.dtype)
    high = da.reduction(array, _fmax, _fmax, dtype=array.dtype)
    return low, high


def _h_marks(array: da.Array, h: Any, neighborhood: Neighborhood, minima: bool, threads: int, scheduler: Any) -> da.Array:
    """The h-extrema of a checked image: the rounds of the reconstruction of
    the shifted image computed, the marks lazy."""
    height = _height(h, array.dtype)
    if array.dtype.kind in "iu":
        info = np.iinfo(array.dtype)
        if height > int(info.max) - int(info.min):
            return da.zeros(array.shape, dtype=bool, chunks=array.chunks)
        if height > info.max:
            unsigned = np.dtype(f"u{array.dtype.itemsize}")
            array = array.map_blocks(_as_unsigned_block, dtype=unsigned)
    shifted = array.map_blocks(_shift_block, height=height, lower=not minima, dtype=array.dtype)
    rec, _ = _reconstruct(shifted, array, minima, neighborhood, threads, scheduler)
    image = array.rechunk(rec.chunks)
    lowest, highest = _extent(array)
    within = dask.delayed(_within_range, pure=True)(lowest, highest, height, array.dtype)
    return da.map_blocks(_marks_block, image, rec, height=height, within=within, dtype=bool)


def _h_extrema(image: Any, h: Any, footprint: Any, threads: int, scheduler: Any, minima: bool) -> da.Array:
    array = _checked(image, name="image")
    if array.dtype == np.bool_:
        raise TypeError("image: dtype bool has no heights; use uint8")
    count = _checks.threads(threads)
    neighborhood = _neighborhood(footprint, array.ndim, _full_box(array.ndim))
    (_whole_h_minima if minima else _whole_h_maxima)(np.zeros((1,) * array.ndim, array.dtype), h, neighborhood)
    return _h_marks(array, h, neighborhood, minima, count, scheduler)


def h_maxima(image: Any, h: Any, footprint: Optional[Any] = None, *, threads: int = 1, scheduler: Any = None) -> da.Array:
    """zorvane.h_maxima chunk by chunk (bool), equal to the whole-array
    result; the reconstruction's rounds are computed when called (see
    reconstruction for threads and scheduler)."""
    return _h_extrema(image, h, footprint, threads, scheduler, False)


def h_minima(image: Any, h: Any, footprint: Optional[Any] = None, *, threads: int = 1, scheduler: Any = None) -> da.Array:
    """zorvane.h_minima chunk by chunk (bool); see h_maxima."""
    return _h_extrema(image, h, footprint, threads, scheduler, True)

