"""Morphological reconstruction chunk by chunk, in sweeps over the chunks,
and what rests on it: the h-extrema.

Reconstruction by dilation is the smallest fixpoint above the marker of
``J = min(mask, max(J, dilate(J)))``; a value may travel through any number
of chunks, so no fixed overlap gives it. Instead, the chunk-level form of
the whole-array algorithm's raster and anti-raster scans:

1. A sweep visits the chunks in C order (forward) or its reverse
   (backward). Each chunk's block, the chunk with the halo of its neighbors
   that the footprint reaches (values flow from x - o to x), is
   reconstructed by the native whole-array reconstruction, its values as
   marker: the neighbors already visited in this sweep give their new
   values, the others their values of the last sweep. Any path inside a
   block is a path in the array, so every value stays at most the result;
   values only rise (dilation).
2. A chunk is reconstructed when it is pending (a neighbor's part in its
   halo changed after the chunk's last visit) or when a neighbor visited
   before it in this sweep changed that part; else it keeps its values.
   The neighbors visited before a change are pending for the next sweep,
   which starts at the first pending chunk.
3. When nothing is pending, every chunk is a fixpoint given its
   neighbors, so the array is a fixpoint of the geodesic dilation above the
   marker and below the result: the result itself.

A sweep carries a value along any path that is monotone in the sweep's
order through the chunks, so the number of sweeps is about the number of
turns back on the path that gives an element its value: 2 to 5 on the
volumes measured (the first sweep, the one that finds nothing pending
included), one per row pair for a mask shaped as a snake through chunks of
one row. Each sweep's graph depends on the previous one's changes: the
sweeps are computed when the function is called (on the given scheduler, or
dask's current one), and the result is a dask array backed by the last
sweep's chunks (futures on a distributed cluster, which keeps them). A
task holds one block of the values and the mask; between sweeps the
scheduler holds the chunks and the mask's blocks (the mask with its halos).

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
import dask.threaded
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

    def nesting(self, block: Block) -> Tuple[int, ...]:
        """The number of pieces along each axis of the block."""
        return tuple(len(self._sides(block, k)) for k in range(len(block)))

    def core(self, block: Block) -> Tuple[slice, ...]:
        """The chunk within its block."""
        slices = []
        for axis, i in enumerate(block):
            lead = self.depth[axis][0] if -1 in self._sides(block, axis) else 0
            slices.append(slice(lead, lead + self.chunks[axis][i]))
        return tuple(slices)

    def faces(self, block: Block) -> List[Tuple[Tuple[int, ...], Tuple[slice, ...]]]:
        """The parts of the chunk its readers hold, by the side of the
        reader's block they lie on (the chunk minus the reader)."""
        return [(tuple(i - r for i, r in zip(block, reader)), part) for reader, part in self.readers(block)]

    def parts(self, block: Block, own: Any, piece: Any) -> Any:
        """The block's pieces, nested as np.block takes them (own alone when
        the block is the chunk): own for the chunk, and piece(neighbor,
        sides, slices), a task, for each neighbor's."""
        parts = [own if not any(sides) else piece(source, sides, slices) for sides, source, slices in self.pieces(block)]
        return parts[0] if len(parts) == 1 else _nest(parts, self.nesting(block))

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


def _faces_of(values: np.ndarray, faces: Optional[List[Tuple[Tuple[int, ...], Tuple[slice, ...]]]]) -> Optional[Dict]:
    """The parts of a chunk that its neighbors' blocks hold, by the side of
    each neighbor's block they lie on (None without faces): on a cluster one
    small task per chunk gives its neighbors their halo."""
    if faces is None:
        return None
    return {sides: np.ascontiguousarray(values[part]) for sides, part in faces}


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
    return _whole_reconstruction(marker, mask, "erosion" if erosion else "dilation", footprint, threads=threads)


def _raised(new: np.ndarray, old: np.ndarray, erosion: bool) -> np.ndarray:
    """Where the new values are better than the old (NaN never is)."""
    return new < old if erosion else new > old


def _sweep_block(own, pieces, mask, upstream, pending, me, core, readers, faces, erosion, footprint, threads, first,
                 check):
    """One chunk's step of a sweep: (its values, their faces for the
    neighbors, the neighbors whose halo changed, whether its seed crosses
    the mask (check)).

    own: its values before the step (the seed in the first sweep); pieces:
    its block's values, the neighbors feeding it (see _feeds) their new ones;
    upstream: the changed neighbors of those. The chunk is reconstructed
    within its block when pending or when an upstream change reaches it;
    else it keeps its values, being a fixpoint given its neighbors."""
    if not pending and not any(me in changed for changed in upstream):
        return own, _faces_of(own, faces), [], False
    values = _local_reconstruction(_assemble(pieces), mask, erosion, footprint, threads)[core]
    before = own
    if first:
        # The values the neighbors saw: the seed limited by the mask.
        before = (np.maximum if erosion else np.minimum)(own, mask[core])
    raised = _raised(values, before, erosion)
    changed = [reader for reader, part in readers if raised[part].any()]
    crossed = bool(np.any(_raised(own, mask[core], erosion))) if check else False
    values = np.ascontiguousarray(values)
    return values, _faces_of(values, faces), changed, crossed


# --- running the sweeps -----------------------------------------------------
#
# Each sweep's graph is a plain dict of tasks on handles of the chunks: the
# arrays themselves on a local scheduler, futures on a distributed cluster
# (where the chunks stay on the workers). Only the blocks of the sweep are
# in it, so a sweep costs its tasks, not the whole grid's.


class _Runner:
    """Runs graphs on one scheduler: a distributed Client, a name or get
    function dask takes, or None for dask's current scheduler."""

    def __init__(self, scheduler: Any):
        get = dask.base.get_scheduler(scheduler=scheduler) or dask.threaded.get
        client = getattr(get, "__self__", None)
        self.client = client if hasattr(client, "gather") and hasattr(client, "persist") else None
        self.get = get

    def blocks(self, *arrays: da.Array) -> List[Dict[Block, Any]]:
        """The arrays computed: per array, the handle of each chunk."""
        if self.client is not None:
            persisted = self.client.persist(list(arrays))
        else:
            persisted = dask.persist(*arrays, scheduler=self.get)
        found = []
        for array in persisted:
            graph = dict(array.__dask_graph__())
            found.append({b: graph[(array.name,) + b] for b in np.ndindex(*array.numblocks)})
        return found

    def run(self, dsk: Dict, keys: List[Any]) -> List[Any]:
        """The handles of the keys' results (nested as the keys are)."""
        if self.client is not None:
            return self.client.get(dsk, keys, sync=False)
        return self.get(dsk, keys)

    def gather(self, handles: Any) -> Any:
        return self.client.gather(handles) if self.client is not None else handles

    def compute(self, collection: Any) -> Any:
        """A collection computed (a list of them, computed together)."""
        if self.client is not None:
            return self.client.gather(self.client.compute(collection))
        if isinstance(collection, list):
            return list(dask.compute(*collection, scheduler=self.get))
        return dask.compute(collection, scheduler=self.get)[0]


def _sweeps(
    seed: da.Array,
    mask: da.Array,
    erosion: bool,
    footprint: np.ndarray,
    depth: Dict[int, Tuple[int, int]],
    threads: int,
    runner: _Runner,
    check: bool,
) -> Tuple[Dict[Block, Any], bool, int]:
    """The reconstruction of seed under mask (same chunks, same dtype): the
    handles of the result's chunks, whether a seed crossed the mask (check),
    and the number of sweeps."""
    halo = _Halo(seed.chunks, depth)
    token = dask.base.tokenize(seed, mask, erosion, footprint, depth)
    keyed = runner.client is not None
    state, mask_chunks = runner.blocks(seed, mask)
    masks = _mask_blocks(runner, halo, mask_chunks, token)
    del mask_chunks
    options = dict(erosion=erosion, footprint=footprint, threads=threads)
    pending, crossed, sweeps = set(halo.blocks), False, 0
    index = {b: i for i, b in enumerate(halo.blocks)}
    while pending:
        # Forward and backward in turn, from the first pending block: no
        # change reaches the blocks before it in this sweep.
        if sweeps % 2 == 0:
            order = halo.blocks[min(index[b] for b in pending):]
        else:
            order = halo.blocks[max(index[b] for b in pending)::-1]
        name = f"zorvane-reconstruction-sweep-{sweeps}-{token}"
        first = sweeps == 0
        outputs, flags = _sweep(runner, halo, name, order, state, masks, pending, keyed, first, check and first, options)
        state.update(outputs)
        position = {b: i for i, b in enumerate(order)}
        pending = {r for b, (changed, _) in zip(order, flags) for r in changed if not _feeds(b, r, position)}
        crossed = crossed or any(c for _, c in flags)
        sweeps += 1
    _log.debug("reconstruction: %d sweeps over %d chunks", sweeps, len(halo.blocks))
    return state, crossed, sweeps


def _mask_blocks(runner: _Runner, halo: _Halo, chunks: Dict[Block, Any], token: str) -> Dict[Block, Any]:
    """The handles of the mask's blocks (each chunk with its halo)."""
    name = "zorvane-reconstruction-mask-" + token
    dsk: Dict = {(name, "faces") + b: (_faces_of, chunks[b], halo.faces(b)) for b in halo.blocks}
    for b in halo.blocks:
        dsk[(name, "block") + b] = (_assemble, halo.parts(b, chunks[b], lambda source, sides, _: (getitem, (name, "faces") + source, sides)))
    handles = runner.run(dsk, [(name, "block") + b for b in halo.blocks])
    return dict(zip(halo.blocks, handles))


def _sweep(runner, halo, name, order, state, masks, pending, keyed, first, check, options):
    """One sweep over the blocks in order, each taking the new values of its
    feeding neighbors (see _feeds): the handles of the new chunks, and per
    block (the changed neighbors, whether its seed crossed the mask). On a
    cluster (keyed) the chunks stay there and only the flags come back."""
    dsk: Dict = {}
    position = {b: i for i, b in enumerate(order)}

    def output(b, item):
        """A part of block b's output: a task of its own on a cluster (read
        by several tasks), else run within the task that reads it."""
        if not keyed:
            return (getitem, (name, "out") + b, item)
        key = (name, ("values", "faces", "changed")[item]) + b
        dsk.setdefault(key, (getitem, (name, "out") + b, item))
        return key

    def old_faces(b):
        key = (name, "old-faces") + b
        dsk.setdefault(key, (_faces_of, state[b], halo.faces(b)))
        return key

    for b in order:
        def piece(source, sides, slices, b=b):
            """On a cluster from the neighbor's faces, else sliced from its values."""
            if keyed:
                return (getitem, output(source, 1) if _feeds(source, b, position) else old_faces(source), sides)
            return (getitem, output(source, 0) if _feeds(source, b, position) else state[source], slices)

        upstream = [output(source, 2) for sides, source, _ in halo.pieces(b) if any(sides) and _feeds(source, b, position)]
        task = functools.partial(
            _sweep_block, me=b, core=halo.core(b), readers=halo.readers(b), faces=halo.faces(b) if keyed else None, first=first,
            check=check, **options
        )
        dsk[(name, "out") + b] = (task, state[b], halo.parts(b, state[b], piece), masks[b], upstream, b in pending)
    if not keyed:
        results = runner.run(dsk, [(name, "out") + b for b in order])
        return {b: r[0] for b, r in zip(order, results)}, [(r[2], r[3]) for r in results]
    for b in order:
        output(b, 0)
        dsk[(name, "flags") + b] = (_flags, (name, "out") + b)
    chunks, flags = runner.run(dsk, [[(name, "values") + b for b in order], [(name, "flags") + b for b in order]])
    return dict(zip(order, chunks)), runner.gather(flags)


def _feeds(source: Block, block: Block, position: Dict[Block, int]) -> bool:
    """Whether a block takes a neighbor's new values in a sweep: the
    neighbor across a face visited before it. Only faces, so that a sweep's
    longest chain of tasks crosses the grid once along each axis (corners
    and edges would make it about twice as long per axis); a change that
    reaches a neighbor that does not take it waits for the next sweep."""
    if source not in position or block not in position or position[source] >= position[block]:
        return False
    return sum(a != b for a, b in zip(source, block)) == 1


def _flags(out: Tuple[Any, ...]) -> Tuple[Any, ...]:
    """A block's flags without its values: all that comes back from a cluster."""
    return out[2:]


def _from_blocks(handles: Dict[Block, Any], chunks: Tuple[Tuple[int, ...], ...], dtype: np.dtype, name: str) -> da.Array:
    """A dask array whose chunks are the handles (arrays or futures)."""
    dsk = {(name,) + b: handle for b, handle in handles.items()}
    graph = HighLevelGraph.from_collections(name, dsk, dependencies=())
    return da.Array(graph, name, chunks, dtype=dtype, meta=np.empty((0,) * len(chunks), dtype))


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
    whether some seed crossed the mask (check), the sweeps computed."""
    footprint = _footprint_array(neighborhood)
    depth = _depth(neighborhood.offsets, seed.ndim, True)
    seed, mask = _same_chunks(seed, mask, depth)
    if seed.size == 0:
        return seed, False
    handles, crossed, _ = _sweeps(seed, mask, erosion, footprint, depth, threads, _Runner(scheduler), check)
    name = "zorvane-reconstruction-" + dask.base.tokenize(seed, mask, erosion, footprint)
    return _from_blocks(handles, seed.chunks, seed.dtype, name), crossed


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
    for any chunking: the sweeps of module _reconstruction, computed when
    called.

    marker, mask, method and footprint are those of zorvane.reconstruction
    (an output array cannot be given); threads is the thread count of each
    chunk's task; scheduler runs the sweeps: a distributed Client, a name or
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
        with np.errstate(invalid="ignore", over="ignore"):  # infinities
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
        with np.errstate(invalid="ignore"):  # infinities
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
    """The h-extrema of a checked image: the sweeps of the reconstruction of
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
    result; the reconstruction's sweeps are computed when called (see
    reconstruction for threads and scheduler)."""
    return _h_extrema(image, h, footprint, threads, scheduler, False)


def h_minima(image: Any, h: Any, footprint: Optional[Any] = None, *, threads: int = 1, scheduler: Any = None) -> da.Array:
    """zorvane.h_minima chunk by chunk (bool); see h_maxima."""
    return _h_extrema(image, h, footprint, threads, scheduler, True)

