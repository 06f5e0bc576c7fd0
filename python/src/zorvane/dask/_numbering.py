"""Labeling chunk by chunk, components numbered as the whole-array labeling
numbers them."""

from __future__ import annotations

import functools
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np

import dask
import dask.array as da
from dask.highlevelgraph import HighLevelGraph

from .. import _checks
from ._common import _checked
from ._join import (
    _Layout,
    _as_two_dimensional,
    _describe_components,
    _fit_label_chunks,
    _join_tasks,
    _label_structure,
    _elect_owners,
    _zone_labels,
)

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
