"""Regional extrema chunk by chunk: plateaus joined across chunks like
components."""

from __future__ import annotations

import functools
from operator import getitem
from typing import Any, Dict, Optional, Tuple

import numpy as np

import dask
import dask.array as da
from dask.highlevelgraph import HighLevelGraph

from .. import _checks
from .. import analysis as _analysis
from .. import morphology as _morphology
from ..neighborhood import Neighborhood
from ._common import _checked
from ._join import (
    _Layout,
    _as_two_dimensional,
    _faces,
    _fit_label_chunks,
    _join_flags,
    _join_tasks,
    _label_structure,
    _zone_labels,
)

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
