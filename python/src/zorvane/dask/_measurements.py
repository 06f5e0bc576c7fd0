"""Measurements on the regions of a label image, chunk by chunk: scipy's
measurements (zorvane.ndimage's) as tree reductions of per-chunk tables.

Each chunk measures its regions with the whole-array core (one table per
chunk: the regions present in it and their counts, sums, centred sums of
squares, extrema with their positions in the whole array, boxes and
weighted sums); the tables are merged in chunk order by a tree of tasks
(``_FAN_IN`` tables per task), and the last task formats the merged table
as the whole-array function formats its own.

Exactness against the whole-array form:

- Counts, extrema, their positions (the first in C order: ties are broken
  by the position, not by the chunk), boxes and histograms are exact.
- Sums of integer (and bool) values of up to 32 bits are exact int64 sums,
  as the whole array's, and so are the means (the same division).
- Floating sums (and those of 64-bit integers): the whole-array core sums
  each run of equal labels along a row in order and adds the runs with
  Neumaier's compensation, within (L + 2) * 2**-53 * sum(|x|) of the exact
  sum for rows of L elements. Here each chunk's sum is the core's (within
  that bound for the chunk's part of the rows), and the chunks' sums are
  added in chunk order with the same compensation (within 2 * 2**-53 *
  sum(|x|) more), so the chunked sum is within (L + 4) * 2**-53 * sum(|x|)
  of the exact one and within 2 * (L + 3) * 2**-53 * sum(|x|) of the
  whole-array sum (terms of order n * 2**-106 aside). Values whose partial
  sums are all exact (integers in floats, below 2**53) give the same sums
  bit for bit. The whole-array sums themselves move within that bound
  with their thread count.
- Variances: each chunk's (count, mean, centred sum of squares) are merged
  by Chan's pairwise update in chunk order, as the core merges its runs:
  as accurate as the two-pass form, not bit for bit the whole array's.
- Centers of mass: each chunk's weighted sums (value times subscript) are
  its center times its mass from the core, moved to the whole array's
  subscripts (integer values: rounded back to the integers they are, so
  exact below 2**52); where a chunk's mass is 0 or not finite they are
  summed from its elements instead. They are merged with compensation:
  exact for integer values, else within the bound of the sums (over the
  mass, which may be small against sum(|x|)).

Memory: a chunk's table holds the regions present in it (a long index of
integer labels is cut to the chunk's label range first), so sparse and
huge labels cost what the chunk holds; the merged tables grow to the
regions of the whole array in the last levels. Histograms hold (regions,
bins) per task. median and labeled_comprehension gather every measured
value (with its row, and position) into their last task.

There is no count function (scipy has none): ``sum_labels(ones, labels,
index)`` is the count, exactly.

What is computed when: functions whose whole-array form returns an array
(an index sequence) return a lazy dask array of one chunk; those that
return numbers, tuples, lists, dicts or object arrays compute the graph
when called (on dask's current scheduler) and return the same values.
``index`` is taken as given (a number, a sequence or a numpy array) when
the graph is built.
"""

from __future__ import annotations

import functools
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

import numpy as np

import dask
import dask.array as da
from dask.delayed import Delayed
from dask.highlevelgraph import HighLevelGraph

from .. import _checks, _zorvane
from .. import measurements as _regions
from ..ndimage import _measurements as _whole
from ._common import _as_dask

__all__ = [
    "sum",
    "sum_labels",
    "mean",
    "variance",
    "standard_deviation",
    "minimum",
    "maximum",
    "median",
    "extrema",
    "minimum_position",
    "maximum_position",
    "center_of_mass",
    "histogram",
    "find_objects",
    "labeled_comprehension",
    "value_indices",
]

# Tables merged per task of the tree: 20,000 chunks take four levels.
_FAN_IN = 16

# A selection of integer labels longer than this is cut to each chunk's
# label range before the chunk is measured.
_SMALL_SELECTION = 1024

# Below this magnitude a float64 holds every int64 exactly.
_EXACT_DOUBLE = 2.0**53


# --- the regions an index selects ---------------------------------------------


class _Plan(_whole._Groups):
    """Which regions the measurement has and how the caller's index maps
    onto them, decided when the graph is built (no chunk is read).

    kind: "whole" (no labels: one region), "positive" (no index: the
    positive labels as one region), "labels" (integer labels, one region
    per selected label) or "codes" (floating labels: the index's values,
    compared with the labels as the whole-array form compares them).
    selection: the sorted distinct labels (or floating values) measured;
    the table has one row per entry (one row for "whole" and "positive").
    scalar, index_shape, rows, found: as in the whole-array form; take()
    and empty_group() are its own.
    """

    def __init__(self, value_dtype: np.dtype, label_dtype: Optional[np.dtype], index: Any,
                 shape: Tuple[int, ...]) -> None:  # no _Groups state: nothing is read
        self.dtype = np.dtype(value_dtype)
        self.shape = shape
        self.scalar = True
        self.index_shape: Tuple[int, ...] = ()
        self.rows = np.zeros(1, np.intp)
        self.found = np.ones(1, bool)
        self.selection: Optional[np.ndarray] = None
        if label_dtype is None:
            self.kind = "whole"
        elif index is None:
            self.kind = "positive"
        else:
            self._select(np.dtype(label_dtype), index)

    def _select(self, label_dtype: np.dtype, index: Any) -> None:
        self.scalar = bool(np.isscalar(index))
        wanted = np.asarray(index)
        self.index_shape = wanted.shape
        wanted = wanted.ravel()
        if label_dtype.kind in "biu":
            self.kind = "labels"
            as_read = np.dtype(np.uint8) if label_dtype.kind == "b" else label_dtype.newbyteorder("=")
            self.selection, self.rows, self.found = _regions.index_rows(as_read, wanted)
            return
        # Floating labels: a wanted value is found where some label equals
        # it (NaN equals nothing); unfound ones have empty rows, which the
        # results give as the whole-array form gives an absent label.
        self.kind = "codes"
        common = np.result_type(label_dtype, wanted.dtype)
        self.selection = np.unique(wanted.astype(common))
        self.rows = np.searchsorted(self.selection, wanted.astype(common))
        self.rows[self.rows >= self.selection.size] = 0
        self.found = np.ones(wanted.shape, bool)

    @property
    def size(self) -> int:
        """The table's rows."""
        return 1 if self.selection is None else int(self.selection.size)


def _read_labels(labels: np.ndarray, plan: _Plan) -> Tuple[Optional[np.ndarray], Optional[np.ndarray]]:
    """A chunk's labels as the core reads them, and the core's selection."""
    if plan.kind == "whole":
        return None, None
    if plan.kind == "positive":
        if labels.dtype.kind in "biu":
            return _regions.label_array(labels), None
        return _regions.c_order(labels > 0).view(np.uint8), None
    if plan.kind == "labels":
        return _regions.label_array(labels), plan.selection
    if plan.kind == "present":
        read = _regions.label_array(labels)
        present = _regions.present_labels(read, 1)
        return read, present[present > 0]
    return _codes(labels, plan.selection), np.arange(plan.size, dtype=np.int64)


def _codes(labels: np.ndarray, selection: np.ndarray) -> np.ndarray:
    """Each element's row in the selection (sorted), -1 where its label is
    not there (NaN never is)."""
    exact_compare = all(d.kind in "iu" and d != np.uint64 for d in (selection.dtype, labels.dtype))
    if selection.size and exact_compare and int(selection[-1]) - int(selection[0]) + 1 == selection.size:
        # A range of labels (dense ones): the row is the label less the first.
        low, high = selection[0], selection[-1]
        inside = (labels >= low) & (labels <= high)
        return np.where(inside, labels.astype(np.int64) - np.int64(low), -1)
    common = labels.astype(selection.dtype, copy=False)
    place = np.minimum(np.searchsorted(selection, common), max(selection.size - 1, 0))
    hit = selection[place] == common if selection.size else np.zeros(labels.shape, bool)
    return np.where(hit, place, -1).astype(np.int64)


def _element_rows(labels: Optional[np.ndarray], plan: _Plan, shape: Tuple[int, ...]) -> np.ndarray:
    """Each element's row in the table, -1 for the elements not measured."""
    read, selection = _read_labels(labels, plan) if labels is not None else (None, None)
    return _local_rows(read, selection, shape)


# --- the operands -------------------------------------------------------------


def _operands(input: Any, labels: Any) -> Tuple[da.Array, Optional[da.Array]]:
    """input and labels as dask arrays of one shape and one chunking (labels
    broadcast as the whole-array form broadcasts them)."""
    values = _as_dask(input, "input")
    if values.dtype.kind == "c":
        raise TypeError("Complex type not supported")
    if labels is None:
        return values, None
    label_array = _as_dask(labels, "labels")
    try:
        shape = np.broadcast_shapes(values.shape, label_array.shape)
    except ValueError as error:
        raise ValueError(f"labels: shape {label_array.shape} does not broadcast with "
                         f"the input's {values.shape}") from error
    if values.shape != shape:
        values = da.broadcast_to(values, shape)
    label_array = da.broadcast_to(label_array, shape).rechunk(values.chunks)
    return values, label_array


def _stand_in(array: Optional[da.Array]) -> Optional[np.ndarray]:
    """One element of the array's dtype and dimensions, for the whole-array
    function's checks at graph build."""
    return None if array is None else np.zeros((1,) * array.ndim, array.dtype)


def _label_stand_in(labels: Optional[da.Array], index: Any) -> Optional[np.ndarray]:
    """One label of the labels' dtype that the index selects (its first
    entry, where the dtype holds it), so that the stand-in's region is not
    empty: an empty scalar region raises in the minimum's checks."""
    if labels is None:
        return None
    wanted = np.asarray(1 if index is None else index).ravel()
    first = wanted[0] if wanted.size else 1
    try:
        with np.errstate(invalid="ignore", over="ignore"):
            return np.full((1,) * labels.ndim, first).astype(labels.dtype)
    except (TypeError, ValueError):
        return np.ones((1,) * labels.ndim, labels.dtype)


def _origins(array: da.Array) -> Dict[Tuple[int, ...], Tuple[int, ...]]:
    """Each chunk's first element in the whole array."""
    starts = [np.concatenate([[0], np.cumsum(c)[:-1]]).astype(int).tolist() for c in array.chunks]
    return {b: tuple(starts[k][i] for k, i in enumerate(b)) for b in np.ndindex(*array.numblocks)}


# --- per-chunk tables -----------------------------------------------------------
#
# A table is a dict of columns over its rows: "key" (sorted table rows, or
# label values), "count", and the columns of the statistics asked for. Only
# rows with elements are kept, so that sparse labels give small tables.


def _exact_sums(values: np.ndarray, rows: np.ndarray, size: int) -> np.ndarray:
    """Exact int64 sums per row of integer values of up to 32 bits: their
    low and high 16 bits summed apart, each exactly in float64."""
    wide = values.astype(np.int64)
    taken = rows >= 0
    low = np.bincount(rows[taken], weights=(wide & 0xFFFF)[taken], minlength=size)
    high = np.bincount(rows[taken], weights=(wide >> 16)[taken], minlength=size)
    return (high.astype(np.int64) << 16) + low.astype(np.int64)


def _exact_integers(dtype: np.dtype) -> bool:
    """Whether the core sums values of this dtype exactly (int64)."""
    return dtype.kind in "biu" and dtype.itemsize <= 4


def _global_positions(local: np.ndarray, chunk_shape: Tuple[int, ...], origin: Tuple[int, ...],
                      shape: Tuple[int, ...]) -> np.ndarray:
    """Flat C indices in a chunk as flat C indices in the whole array."""
    if not shape:
        return np.zeros(local.shape, np.int64)
    coords = np.unravel_index(local.astype(np.intp), chunk_shape)
    return np.ravel_multi_index(tuple(c + o for c, o in zip(coords, origin)), shape).astype(np.int64)


def _weighted_sums(values: np.ndarray, rows: np.ndarray, size: int, origin: Tuple[int, ...]) -> np.ndarray:
    """Per row and axis, the sum of value times the element's subscript in
    the whole array: shape (size, ndim)."""
    taken = rows >= 0
    flat_rows = rows[taken]
    weight = values.astype(np.float64)
    columns = []
    for axis in range(values.ndim):
        subscript = np.arange(values.shape[axis], dtype=np.float64) + origin[axis]
        along = subscript.reshape((-1,) + (1,) * (values.ndim - axis - 1))
        # (bincount gives int64 zeros when nothing is taken: float64 always)
        columns.append(np.bincount(flat_rows, weights=(weight * along)[taken], minlength=size).astype(np.float64))
    return np.stack(columns, axis=1) if columns else np.zeros((size, 0))


def _no_rows(ndim: int, value_dtype: np.dtype) -> Dict[str, np.ndarray]:
    """The core's table of no region, every column there."""
    core = {name: np.zeros(0) for name in ("count", "sum", "mean", "variance")}
    core.update({side: np.zeros(0, value_dtype) for side in ("minimum", "maximum")})
    core.update({name: np.zeros(0, np.uint64) for name in ("minimum_position", "maximum_position")})
    core.update({name: np.zeros((0, ndim), np.uint64) for name in ("bbox_lower", "bbox_upper")})
    return core


def _chunk_selection(read: np.ndarray, selection: Optional[np.ndarray], plan: Any) -> Tuple[Any, int]:
    """The part of a long selection of integer labels within the chunk's
    label range, and the row of its first entry: the core's table of a
    chunk then has the chunk's rows, not every selected label's."""
    if plan.kind != "labels" or selection.size <= _SMALL_SELECTION or read.size == 0:
        return selection, 0
    first = int(np.searchsorted(selection, read.min(), "left"))
    last = int(np.searchsorted(selection, read.max(), "right"))
    return selection[first:last], first


def _local_rows(read: Optional[np.ndarray], selection: Optional[np.ndarray], shape: Tuple[int, ...]) -> np.ndarray:
    """Each element's row in the chunk's table, -1 for those not measured."""
    if read is None:
        return np.zeros(shape, np.int64)
    if selection is None:
        return np.where(read > 0, 0, -1).astype(np.int64)
    return _codes(read, selection)


def _weighted_from_centers(core: Dict[str, np.ndarray], present: np.ndarray, integral: bool,
                           origin: Tuple[int, ...]) -> Optional[np.ndarray]:
    """The weighted sums in the whole array's subscripts from the core's
    centers and masses (integer ones rounded back to the integers they
    are), or None where they cannot be recovered: a mass of 0, infinite or
    NaN, or sums past float64's integers."""
    mass = core["sum"][present][:, None]
    with np.errstate(invalid="ignore", over="ignore"):
        local = core["center_of_mass"][present] * mass
    if integral:
        local = np.rint(local)
    if not (np.all(np.isfinite(local)) and np.all(mass != 0)):
        return None
    if integral and np.abs(local).max(initial=0) >= _EXACT_DOUBLE / 2:
        return None
    return local + mass * np.array(origin, np.float64)


def _chunk_table(values: Optional[np.ndarray], labels: Optional[np.ndarray], plan: _Plan,
                 origin: Tuple[int, ...], shape: Tuple[int, ...], columns: frozenset,
                 threads: int) -> Dict[str, np.ndarray]:
    """One chunk's table of the regions present in it: the columns named
    (sum, variance, extrema, bbox, weighted) besides key and count."""
    block_shape = (values if values is not None else labels).shape
    read, selection = _read_labels(labels, plan) if labels is not None else (None, None)
    if plan.kind == "whole":
        read = None
    offset = 0
    if read is not None and selection is not None:
        selection, offset = _chunk_selection(read, selection, plan)
    value_image = None if values is None else _regions.value_array(values, "input")
    measures = (_regions.SUM if columns & {"sum", "variance", "weighted"} else 0) | (
        _regions.VARIANCE if "variance" in columns else 0) | (
        _regions.MINIMUM | _regions.MAXIMUM if "extrema" in columns else 0) | (
        _regions.BOUNDING_BOX if "bbox" in columns else 0) | (
        _regions.CENTER_OF_MASS if "weighted" in columns else 0)
    with np.errstate(invalid="ignore", divide="ignore"):
        core = _regions.measure(read, value_image, selection, measures, threads)
    if core["count"].size == 0:  # no region: the core leaves out the columns
        value_dtype = np.float64 if value_image is None else value_image.dtype
        core = _no_rows(len(block_shape), value_dtype)
    present = np.flatnonzero(core["count"] > 0)
    size = 1 if selection is None else selection.size
    keys = selection if plan.kind == "present" else present.astype(np.int64) + offset
    table = {"key": keys, "count": core["count"][present].astype(np.int64)}
    if "sum" in columns:
        table.update(_chunk_sums(core, present, value_image, lambda: _local_rows(read, selection, block_shape), size))
    if "variance" in columns:
        table["mean"] = core["mean"][present]
        with np.errstate(invalid="ignore"):
            table["squares"] = core["variance"][present] * table["count"]
    if "extrema" in columns:
        for side in ("minimum", "maximum"):
            table[side] = core[side][present]
            table[side + "_position"] = _global_positions(core[side + "_position"][present], block_shape,
                                                          origin, shape)
    if "bbox" in columns:
        table["bbox_lower"] = core["bbox_lower"][present].astype(np.int64) + np.array(origin, np.int64)
        table["bbox_upper"] = core["bbox_upper"][present].astype(np.int64) + np.array(origin, np.int64)
    if "weighted" in columns:
        integral = value_image is None or value_image.dtype.kind in "biu"
        weighted = _weighted_from_centers(core, present, integral, origin) if present.size else None
        if weighted is None:  # summed here instead
            weights = value_image if value_image is not None else np.ones(block_shape, np.uint8)
            weighted = _weighted_sums(weights, _local_rows(read, selection, block_shape), size, origin)[present]
        table["weighted"] = weighted
        table["weighted_error"] = np.zeros(weighted.shape)
    return table


def _chunk_sums(core: Dict[str, np.ndarray], present: np.ndarray, values: Optional[np.ndarray],
                rows: Callable[[], np.ndarray], size: int) -> Dict[str, np.ndarray]:
    """The sum columns of a chunk's table: exact int64 sums of integers of
    up to 32 bits (recounted past float64's integers), else the core's
    floating sums with a compensation term."""
    sums = core["sum"]
    if values is not None and _exact_integers(values.dtype):
        exact = _exact_sums(values, rows(), size) if np.any(np.abs(sums) >= _EXACT_DOUBLE) else sums.astype(np.int64)
        return {"sum": exact[present]}
    return {"sum": sums[present], "sum_error": np.zeros(present.size)}


# --- merging tables ---------------------------------------------------------------


def _neumaier(total: np.ndarray, error: np.ndarray, x: np.ndarray) -> Tuple[np.ndarray, np.ndarray]:
    """total + x with Neumaier's compensation, as the core adds: an
    infinite or NaN total stops the compensation."""
    with np.errstate(invalid="ignore", over="ignore"):
        summed = total + x
        lost = np.where(np.abs(total) >= np.abs(x), (total - summed) + x, (x - summed) + total)
        error = np.where(np.isfinite(summed), error + lost, error)
    return summed, error


def _precedes(a: np.ndarray, b: np.ndarray, lower: bool) -> np.ndarray:
    """a before b in the order of minimums (lower) or maximums: NaN first."""
    strictly = a < b if lower else a > b
    if a.dtype.kind == "f":
        strictly = strictly | (np.isnan(a) & ~np.isnan(b))
    return strictly


def _same(a: np.ndarray, b: np.ndarray) -> np.ndarray:
    equal = a == b
    if a.dtype.kind == "f":
        equal = equal | (np.isnan(a) & np.isnan(b))
    return equal


def _empty_like(table: Dict[str, np.ndarray], keys: np.ndarray) -> Dict[str, np.ndarray]:
    """A table of the keys with nothing counted yet, the columns of table."""
    n = keys.size
    merged = {"key": keys}
    for name, column in table.items():
        if name != "key":
            merged[name] = np.zeros((n,) + column.shape[1:], column.dtype)
    if "bbox_lower" in merged:
        merged["bbox_lower"][...] = np.iinfo(np.int64).max
    return merged


def _merge_into(merged: Dict[str, np.ndarray], table: Dict[str, np.ndarray]) -> None:
    """Adds table (a later part of the array in chunk order) into merged."""
    at = np.searchsorted(merged["key"], table["key"])
    before = merged["count"][at]
    first = before == 0
    count = table["count"]
    if "sum" in table:
        if "sum_error" in table:
            total, error = _neumaier(merged["sum"][at], merged["sum_error"][at], table["sum"])
            merged["sum"][at], merged["sum_error"][at] = _neumaier(total, error, table["sum_error"])
        else:
            merged["sum"][at] += table["sum"]
    if "squares" in table:
        _chan(merged, at, before, table)
    if "minimum" in table:
        for side, lower in (("minimum", True), ("maximum", False)):
            old, old_at = merged[side][at], merged[side + "_position"][at]
            new, new_at = table[side], table[side + "_position"]
            wins = first | _precedes(new, old, lower) | (_same(new, old) & (new_at < old_at))
            merged[side][at] = np.where(wins, new, old)
            merged[side + "_position"][at] = np.where(wins, new_at, old_at)
    if "bbox_lower" in table:
        merged["bbox_lower"][at] = np.minimum(merged["bbox_lower"][at], table["bbox_lower"])
        merged["bbox_upper"][at] = np.maximum(merged["bbox_upper"][at], table["bbox_upper"])
    if "weighted" in table:
        total, error = _neumaier(merged["weighted"][at], merged["weighted_error"][at], table["weighted"])
        merged["weighted"][at], merged["weighted_error"][at] = _neumaier(total, error, table["weighted_error"])
    merged["count"][at] = before + count


def _chan(merged: Dict[str, np.ndarray], at: np.ndarray, before: np.ndarray, table: Dict[str, np.ndarray]) -> None:
    """Chan's pairwise update of the means and centred sums of squares."""
    a = before.astype(np.float64)
    b = table["count"].astype(np.float64)
    with np.errstate(invalid="ignore"):
        delta = table["mean"] - merged["mean"][at]
        mean = merged["mean"][at] + delta * (b / (a + b))
        squares = merged["squares"][at] + table["squares"] + delta * delta * (a * b / (a + b))
    first = before == 0
    merged["mean"][at] = np.where(first, table["mean"], mean)
    merged["squares"][at] = np.where(first, table["squares"], squares)


def _merge_tables(tables: List[Dict[str, np.ndarray]]) -> Dict[str, np.ndarray]:
    """The tables' regions merged, in the tables' order."""
    keys = np.unique(np.concatenate([t["key"] for t in tables]))
    merged = _empty_like(tables[0], keys)
    for table in tables:
        if table["key"].size:
            _merge_into(merged, table)
    return merged


# --- the graph ---------------------------------------------------------------------


def _tree(name: str, leaves: List[Any], combine: Callable[[List[Any]], Any]) -> Tuple[Dict[Any, Any], Any]:
    """Tasks combining the leaves' results in order, _FAN_IN at a time: the
    graph and the root's key."""
    dsk: Dict[Any, Any] = {}
    level = 0
    keys = []
    for i, task in enumerate(leaves):
        dsk[(name, level, i)] = task
        keys.append((name, level, i))
    while len(keys) > 1 or level == 0:
        level += 1
        groups = [keys[i:i + _FAN_IN] for i in range(0, len(keys), _FAN_IN)]
        keys = []
        for i, group in enumerate(groups):
            dsk[(name, level, i)] = (combine, group)
            keys.append((name, level, i))
    return dsk, keys[0]


def _chunk_tasks(name: str, values: Optional[da.Array], labels: Optional[da.Array], plan_key: Any,
                 block_function: Any) -> List[Any]:
    """One task per chunk, in C order of the chunks: block_function(values
    chunk, labels chunk, plan, origin=...)."""
    like = values if values is not None else labels
    tasks = []
    for block, origin in _origins(like).items():
        tasks.append((
            functools.partial(block_function, origin=origin),
            None if values is None else (values.name,) + block,
            None if labels is None else (labels.name,) + block,
            plan_key,
        ))
    return tasks


def _reduction(purpose: str, values: Optional[da.Array], labels: Optional[da.Array], plan: Any,
               block_function: Any, combine: Any, finish: Any) -> Tuple[HighLevelGraph, Any]:
    """The graph of a measurement: a task per chunk, the tree combining
    their results, and finish(root, plan) as the last task (its key is the
    second result: the layer's name)."""
    token = dask.base.tokenize(purpose, values, labels, plan.__dict__ if hasattr(plan, "__dict__") else plan,
                               block_function, finish)
    name = f"zorvane-{purpose}-{token}"
    plan_key = (name, "plan")
    leaves = _chunk_tasks(name, values, labels, plan_key, block_function)
    dsk, root = _tree(name + "-tree", leaves, combine)
    dsk[plan_key] = plan
    dsk[name] = (finish, root, plan_key)
    dependencies = [a for a in (values, labels) if a is not None]
    graph = HighLevelGraph.from_collections(name, dsk, dependencies=dependencies)
    return graph, name


def _as_result(graph: HighLevelGraph, key: Any, lazy_shape: Optional[Tuple[int, ...]], dtype: Any) -> Any:
    """The result: a dask array of one chunk of lazy_shape, or the value
    computed now (lazy_shape None)."""
    if lazy_shape is None:
        return Delayed(key, graph).compute()
    name = key + "-array"
    layer = {(name,) + (0,) * len(lazy_shape): key}
    layers = dict(graph.layers, **{name: layer})
    array_graph = HighLevelGraph(layers, dict(graph.dependencies, **{name: {key}}))
    return da.Array(array_graph, name, tuple((n,) for n in lazy_shape), dtype=dtype)


# --- statistics: counts, sums, variances, extrema, centers of mass ----------------


def _statistics_block(values, labels, plan, origin, columns, threads):
    return _chunk_table(values, labels, plan, origin, plan.shape, columns, threads)


def _dense(table: Dict[str, np.ndarray], plan: _Plan) -> Dict[str, np.ndarray]:
    """The merged table as the core's table over the selection: every row,
    empty ones as the core gives them (count 0, sum 0, mean and variance
    NaN, extrema and positions 0, center NaN)."""
    size, rows = plan.size, table["key"]
    core: Dict[str, np.ndarray] = {"count": np.zeros(size, np.int64)}
    core["count"][rows] = table["count"]
    counts = core["count"].astype(np.float64)
    if "sum" in table:
        total = np.zeros(size)
        total[rows] = table["sum"] + table["sum_error"] if "sum_error" in table else table["sum"].astype(np.float64)
        core["sum"] = total
        with np.errstate(invalid="ignore", divide="ignore"):
            core["mean"] = total / counts
    if "squares" in table:
        squares = np.full(size, np.nan)
        squares[rows] = table["squares"]
        with np.errstate(invalid="ignore", divide="ignore"):
            core["variance"] = squares / counts
    if "minimum" in table:
        for side in ("minimum", "maximum"):
            core[side] = np.zeros(size, table[side].dtype)
            core[side][rows] = table[side]
            core[side + "_position"] = np.zeros(size, np.int64)
            core[side + "_position"][rows] = table[side + "_position"]
    if "weighted" in table:
        weighted = np.zeros((size, table["weighted"].shape[1]))
        weighted[rows] = table["weighted"] + table["weighted_error"]
        with np.errstate(invalid="ignore", divide="ignore"):
            core["center_of_mass"] = weighted / core["sum"][:, None]
    return core


def _statistics(input: Any, labels: Any, index: Any, columns: Sequence[str], threads: Any,
                workers: Any, check: Callable[..., Any]):
    """What a statistic's graph is built from: the plan, the operands and
    the task function of a chunk. check is the whole-array function, called
    on a stand-in of one element (its argument errors, now)."""
    count = _checks.threads(threads, workers)
    values, label_array = _operands(input, labels)
    check(_stand_in(values), _label_stand_in(label_array, index), index)
    plan = _Plan(values.dtype, None if label_array is None else label_array.dtype, index, values.shape)
    block = functools.partial(_statistics_block, columns=frozenset(columns), threads=count)
    return plan, values, label_array, block


def _built(purpose, input, labels, index, columns, threads, workers, check, finish):
    """The graph and result key of a statistic formatted by finish(core, plan)."""
    plan, values, label_array, block = _statistics(input, labels, index, columns, threads, workers, check)
    graph, key = _reduction(purpose, values, label_array, plan, block, _merge_tables,
                            functools.partial(_finish_dense, format=finish))
    return plan, graph, key


def _finish_dense(table, plan, format):
    return format(_dense(table, plan), plan)


def _format_sum(core, plan):
    sums = plan.take(core["sum"], 0.0)
    if plan.scalar:
        return _whole._sum_type(plan.dtype).type(sums[0])
    return sums


def _format_mean(core, plan):
    counts = plan.take(core["count"].astype(np.intp), 0)
    sums = plan.take(core["sum"], 0.0)
    if plan.scalar:
        counts, sums = int(counts[0]), _whole._sum_type(plan.dtype).type(sums[0])
    with np.errstate(invalid="ignore", divide="ignore"):
        return np.float64(sums) / np.asanyarray(counts).astype(np.float64)


def _format_variance(core, plan, root=False):
    counts = plan.take(core["count"].astype(np.intp), 0)
    with np.errstate(invalid="ignore"):
        squares = plan.take(np.nan_to_num(core["variance"]) * core["count"], 0.0)
    if plan.scalar:
        counts, squares = int(counts[0]), np.float64(squares[0])
    with np.errstate(invalid="ignore", divide="ignore"):
        result = squares / np.asanyarray(counts).astype(float)
    return np.sqrt(result) if root else result


def _sum_statistic(purpose, format, columns, input, labels, index, threads, workers, check, dtype=np.float64):
    plan, graph, key = _built(purpose, input, labels, index, columns, threads, workers, check, format)
    return _as_result(graph, key, None if plan.scalar else plan.index_shape, dtype)


def sum_labels(input: Any, labels: Any = None, index: Any = None, *, threads: int = 1,
               workers: Optional[int] = None) -> Any:
    """zorvane.ndimage.sum_labels chunk by chunk: a float64 dask array for an
    index sequence, the number (computed now) otherwise. Integer values of
    up to 32 bits: exactly the whole-array sums; floating ones within the
    bound of the module's note."""
    return _sum_statistic("sum-labels", _format_sum, ("sum",), input, labels, index, threads, workers,
                          _whole.sum_labels)


def sum(input: Any, labels: Any = None, index: Any = None, *, threads: int = 1,
        workers: Optional[int] = None) -> Any:
    """zorvane.ndimage.sum chunk by chunk: sum_labels."""
    return sum_labels(input, labels, index, threads=threads, workers=workers)


def mean(input: Any, labels: Any = None, index: Any = None, *, threads: int = 1,
         workers: Optional[int] = None) -> Any:
    """zorvane.ndimage.mean chunk by chunk (float64; NaN for an empty region):
    a dask array for an index sequence, the number (computed now) otherwise."""
    return _sum_statistic("mean", _format_mean, ("sum",), input, labels, index, threads, workers, _whole.mean)


def variance(input: Any, labels: Any = None, index: Any = None, *, threads: int = 1,
             workers: Optional[int] = None) -> Any:
    """zorvane.ndimage.variance chunk by chunk: the chunks' centred sums of
    squares merged by Chan's update in chunk order. A dask array for an
    index sequence, the number (computed now) otherwise."""
    return _sum_statistic("variance", _format_variance, ("variance",), input, labels, index, threads,
                          workers, _whole.variance)


def standard_deviation(input: Any, labels: Any = None, index: Any = None, *, threads: int = 1,
                       workers: Optional[int] = None) -> Any:
    """zorvane.ndimage.standard_deviation chunk by chunk: sqrt(variance)."""
    return _sum_statistic("standard-deviation", functools.partial(_format_variance, root=True),
                          ("variance",), input, labels, index, threads, workers, _whole.standard_deviation)


def _raise_empty(core, plan):
    if plan.empty_group(core["count"]):
        raise ValueError("zero-size array to reduction operation minimum which has no identity")


def _format_extremum(core, plan, side):
    _raise_empty(core, plan)
    taken = plan.take(core[side].astype(plan.dtype), 0)
    return plan.dtype.type(taken[0]) if plan.scalar else taken


def _format_positions(core, plan, side):
    _raise_empty(core, plan)
    taken = plan.take(core[side + "_position"].astype(np.intp), 0)
    flat = np.intp(taken[0]) if plan.scalar else taken
    return _whole._subscripts(flat, plan.shape, np.isscalar(flat))


def _format_extrema(core, plan):
    low = _format_extremum(core, plan, "minimum")
    high = _format_extremum(core, plan, "maximum")
    return (low, high, _format_positions(core, plan, "minimum"), _format_positions(core, plan, "maximum"))


def _value_dtype(input: Any) -> np.dtype:
    return _as_dask(input, "input").dtype


def minimum(input: Any, labels: Any = None, index: Any = None, *, threads: int = 1,
            workers: Optional[int] = None) -> Any:
    """zorvane.ndimage.minimum chunk by chunk, in the input's dtype (exact; a
    region holding NaN has NaN): a dask array for an index sequence, the
    number (computed now) otherwise."""
    return _sum_statistic("minimum", functools.partial(_format_extremum, side="minimum"), ("extrema",),
                          input, labels, index, threads, workers, _whole.minimum, _value_dtype(input))


def maximum(input: Any, labels: Any = None, index: Any = None, *, threads: int = 1,
            workers: Optional[int] = None) -> Any:
    """zorvane.ndimage.maximum chunk by chunk; see minimum."""
    return _sum_statistic("maximum", functools.partial(_format_extremum, side="maximum"), ("extrema",),
                          input, labels, index, threads, workers, _whole.maximum, _value_dtype(input))


def _computed(purpose, format, columns, input, labels, index, threads, workers, check):
    plan, graph, key = _built(purpose, input, labels, index, columns, threads, workers, check, format)
    return Delayed(key, graph)


def minimum_position(input: Any, labels: Any = None, index: Any = None, *, threads: int = 1,
                     workers: Optional[int] = None) -> Any:
    """zorvane.ndimage.minimum_position chunk by chunk: the first position in
    C order of each minimum, a tuple (a list of them for a sequence),
    computed now."""
    return _minimum_position(input, labels, index, threads=threads, workers=workers).compute()


def _minimum_position(input, labels=None, index=None, *, threads=1, workers=None) -> Delayed:
    return _computed("minimum-position", functools.partial(_format_positions, side="minimum"), ("extrema",),
                     input, labels, index, threads, workers, _whole.minimum_position)


def maximum_position(input: Any, labels: Any = None, index: Any = None, *, threads: int = 1,
                     workers: Optional[int] = None) -> Any:
    """zorvane.ndimage.maximum_position chunk by chunk; see minimum_position."""
    return _maximum_position(input, labels, index, threads=threads, workers=workers).compute()


def _maximum_position(input, labels=None, index=None, *, threads=1, workers=None) -> Delayed:
    return _computed("maximum-position", functools.partial(_format_positions, side="maximum"), ("extrema",),
                     input, labels, index, threads, workers, _whole.maximum_position)


def extrema(input: Any, labels: Any = None, index: Any = None, *, threads: int = 1,
            workers: Optional[int] = None) -> Any:
    """zorvane.ndimage.extrema chunk by chunk: (minimums, maximums, their
    positions), computed now."""
    return _extrema(input, labels, index, threads=threads, workers=workers).compute()


def _extrema(input, labels=None, index=None, *, threads=1, workers=None) -> Delayed:
    return _computed("extrema", _format_extrema, ("extrema",), input, labels, index, threads, workers,
                     _whole.extrema)


def _format_center(core, plan):
    centers = plan.take(core["center_of_mass"], np.nan)
    if plan.scalar:
        return tuple(np.float64(c) for c in centers[0])
    return [tuple(v) for v in centers.reshape(-1, len(plan.shape))]


def center_of_mass(input: Any, labels: Any = None, index: Any = None, *, threads: int = 1,
                   workers: Optional[int] = None) -> Any:
    """zorvane.ndimage.center_of_mass chunk by chunk: a tuple of float64 (a
    list of them for a sequence), computed now."""
    return _center_of_mass(input, labels, index, threads=threads, workers=workers).compute()


def _center_of_mass(input, labels=None, index=None, *, threads=1, workers=None) -> Delayed:
    return _computed("center-of-mass", _format_center, ("sum", "weighted"), input, labels, index, threads,
                     workers, _whole.center_of_mass)


# --- histograms ----------------------------------------------------------------------


def _histogram_block(values, labels, plan, origin, edges, threads):
    """A chunk's dense histograms (rows by bins) and counts per row."""
    read, selection = _read_labels(labels, plan) if labels is not None else (None, None)
    value_image = _regions.value_array(values, "input")
    histograms = _zorvane.region_histograms(read, value_image, selection, edges, threads).astype(np.int64)
    counts = _regions.measure(read, value_image, selection, 0, threads)["count"].astype(np.int64)
    return {"histograms": histograms, "count": counts}


def _add_histograms(parts: List[Dict[str, np.ndarray]]) -> Dict[str, np.ndarray]:
    return {name: np.sum([p[name] for p in parts], axis=0) for name in ("histograms", "count")}


def _format_histograms(merged, plan, single):
    """The whole array's histogram, or its object array over the index."""
    counts = merged["histograms"]
    if single:
        return counts[0]
    present = merged["count"] > 0  # no histogram for an empty region
    result = np.empty(plan.rows.size, object)
    for i, (row, found) in enumerate(zip(plan.rows, plan.found)):
        result[i] = counts[row].copy() if found and present[row] else None
    return result[0] if plan.scalar else result.reshape(plan.index_shape)


def histogram(input: Any, min: Any, max: Any, bins: int, labels: Any = None, index: Any = None, *,
              threads: int = 1, workers: Optional[int] = None) -> Any:
    """zorvane.ndimage.histogram chunk by chunk: the chunks' int64 counts
    added (exact). Without labels or index a lazy dask array of the bins'
    counts; with both the object array (or one histogram, or None) computed
    now. Each chunk's task holds a (regions, bins) table."""
    count = _checks.threads(threads, workers)
    values, label_array = _operands(input, labels)
    _whole.histogram(_stand_in(values), min, max, bins, _label_stand_in(label_array, index), index)
    edges = [float(e) for e in np.linspace(min, max, bins + 1)]
    plan = _Plan(values.dtype, None if label_array is None else label_array.dtype, index, values.shape)
    single = labels is None or index is None
    block = functools.partial(_histogram_block, edges=edges, threads=count)
    graph, key = _reduction("histogram", values, label_array, plan, block, _add_histograms,
                            functools.partial(_format_histograms, single=single))
    return _as_result(graph, key, (len(edges) - 1,) if single else None, np.int64)


# --- medians and comprehensions: the regions' values gathered ------------------------


def _gather_block(values, labels, plan, origin, positions):
    """The measured elements of a chunk: their rows, values (and flat
    positions in the whole array), in C order of the chunk."""
    shape = (values if values is not None else labels).shape
    rows = _element_rows(labels, plan, shape)
    taken = rows >= 0
    part = {"rows": rows[taken]}
    if values is not None:
        part["values"] = _regions.value_array(values, "input")[taken]
    if positions:
        local = np.flatnonzero(taken.ravel())
        part["positions"] = _global_positions(local, shape, origin, plan.shape)
    return part


def _concatenate(parts: List[Dict[str, np.ndarray]]) -> Dict[str, np.ndarray]:
    return {name: np.concatenate([p[name] for p in parts]) for name in parts[0]}


def _format_medians(gathered, plan):
    """numpy.median's middle average per region, as the whole-array form."""
    lower, upper, counts = _zorvane.region_medians(
        gathered["rows"], gathered["values"], np.arange(plan.size, dtype=np.int64), 1)
    return _whole._middle_values(lower, upper, counts, plan.dtype, plan)


def median(input: Any, labels: Any = None, index: Any = None, *, threads: int = 1,
           workers: Optional[int] = None) -> Any:
    """zorvane.ndimage.median chunk by chunk, exact: the measured elements'
    values are gathered (chunk by chunk, in a tree) into the last task,
    which takes the medians. Memory: that task holds every measured value
    with an int64 row each (the whole array without labels). A dask array
    for an index sequence, the number (computed now) otherwise."""
    _checks.threads(threads, workers)
    values, label_array = _operands(input, labels)
    _whole.median(_stand_in(values), _label_stand_in(label_array, index), index)
    plan = _Plan(values.dtype, None if label_array is None else label_array.dtype, index, values.shape)
    block = functools.partial(_gather_block, positions=False)
    graph, key = _reduction("median", values, label_array, plan, block, _concatenate, _format_medians)
    dtype = np.float64 if plan.dtype.kind in "biu" else plan.dtype
    return _as_result(graph, key, None if plan.scalar else plan.index_shape, dtype)


def _c_order(gathered: Dict[str, np.ndarray]) -> Dict[str, np.ndarray]:
    """The gathered elements by row, each row's in C order."""
    order = np.lexsort((gathered["positions"], gathered["rows"]))
    return {name: column[order] for name, column in gathered.items()}


def _comprehend_all(gathered, plan, func, pass_positions):
    """func on every measured element, in C order."""
    ordered = _c_order(gathered)
    values = ordered["values"]
    return func(values) if not pass_positions else func(values, ordered["positions"].astype(np.intp))


def _comprehend(gathered, plan, func, out_dtype, default, pass_positions, as_scalar):
    """func on each region's values (and positions) in C order."""
    ordered = _c_order(gathered)
    bounds = np.searchsorted(ordered["rows"], np.arange(plan.size + 1))
    output = np.zeros(plan.index_shape, out_dtype)
    output[...] = default
    for i, (row, found) in enumerate(zip(plan.rows, plan.found)):
        begin, end = bounds[row], bounds[row + 1]
        if not found or begin == end:
            continue
        values = ordered["values"][begin:end]
        where = ordered["positions"][begin:end].astype(np.intp)
        output.flat[i] = func(values) if not pass_positions else func(values, where)
    return output[0] if as_scalar else output


def labeled_comprehension(input: Any, labels: Any, index: Any, func: Callable[..., Any], out_dtype: Any,
                          default: Any, pass_positions: bool = False, *, threads: int = 1,
                          workers: Optional[int] = None) -> Any:
    """zorvane.ndimage.labeled_comprehension chunk by chunk: each region's
    values (and flat positions) gathered in C order into the last task,
    which calls func on them; func must pickle to the workers (a
    module-level function) on a cluster of processes. Memory: that task
    holds every measured value with its row and position. A dask array of
    out_dtype for an index sequence; otherwise func's result, computed now."""
    _checks.threads(threads, workers)
    as_scalar = np.isscalar(index)
    if labels is None and index is not None:
        raise ValueError("index without defined labels")
    try:
        values, label_array = _operands(input, labels)
    except ValueError as error:
        raise ValueError("input and labels must have the same shape "
                         "(excepting dimensions with width 1)") from error
    block = functools.partial(_gather_block, positions=True)
    if label_array is None or index is None:
        plan = _Plan(values.dtype, None if label_array is None else label_array.dtype, None, values.shape)
        finish = functools.partial(_comprehend_all, func=func, pass_positions=bool(pass_positions))
        return Delayed(*_reduction_pair("comprehension", values, label_array, plan, block, finish)).compute()
    wanted = np.atleast_1d(index)
    if np.any(wanted.astype(label_array.dtype).astype(wanted.dtype) != wanted):
        raise ValueError("Cannot convert index values from <%s> to <%s> "
                         "(labels' type) without loss of precision" % (wanted.dtype, label_array.dtype))
    plan = _Plan(values.dtype, label_array.dtype, wanted.astype(label_array.dtype), values.shape)
    finish = functools.partial(_comprehend, func=func, out_dtype=out_dtype, default=default,
                               pass_positions=bool(pass_positions), as_scalar=as_scalar)
    key, graph = _reduction_pair("comprehension", values, label_array, plan, block, finish)
    return _as_result(graph, key, None if as_scalar else wanted.shape, np.dtype(out_dtype))


def _reduction_pair(purpose, values, labels, plan, block, finish):
    """A gathering reduction: the result's key and the graph."""
    graph, key = _reduction(purpose, values, labels, plan, block, _concatenate, finish)
    return key, graph


# --- value indices and objects: the labels present -------------------------------------


def _value_block(values, labels, plan, origin, ignore):
    """A chunk's elements but those of the ignored value: values and flat
    positions in the whole array."""
    image = _regions.label_array(labels, "arr").ravel()
    kept = np.ones(image.shape, bool) if ignore is None else image != ignore
    return {"values": image[kept], "positions": _global_positions(np.flatnonzero(kept), labels.shape,
                                                                  origin, plan.shape)}


def _format_value_indices(gathered, plan, dtype):
    order = np.lexsort((gathered["positions"], gathered["values"]))
    values, positions = gathered["values"][order], gathered["positions"][order]
    distinct, starts = np.unique(values, return_index=True)
    ends = np.append(starts[1:], values.size)
    coordinates = tuple(c.astype(np.int64) for c in np.unravel_index(positions.astype(np.intp), plan.shape))
    return {dtype.type(value): tuple(c[b:e] for c in coordinates)
            for value, b, e in zip(distinct.tolist(), starts, ends)}


class _Shape:
    """The plan of a reduction that needs only the array's shape."""

    def __init__(self, shape: Tuple[int, ...]) -> None:
        self.shape = shape


def value_indices(arr: Any, *, ignore_value: Any = None, threads: int = 1,
                  workers: Optional[int] = None) -> Dict[Any, Tuple[np.ndarray, ...]]:
    """zorvane.ndimage.value_indices chunk by chunk, computed now: each
    chunk's values and positions gathered into the last task, which holds
    the whole result (as the whole-array form does)."""
    _checks.threads(threads, workers)
    if not isinstance(arr, (np.ndarray, da.Array)) or arr.dtype.kind not in "iu":
        raise ValueError("Parameter 'arr' must be an integer array")
    array = _as_dask(arr, "arr")
    ignore = None
    if ignore_value is not None:
        ignore = np.zeros(1, array.dtype)[0] + array.dtype.type(ignore_value)
    block = functools.partial(_value_block, ignore=ignore)
    finish = functools.partial(_format_value_indices, dtype=array.dtype)
    graph, key = _reduction("value-indices", None, array, _Shape(array.shape), block, _concatenate, finish)
    return Delayed(key, graph).compute()


def _label_image(labels: np.ndarray) -> np.ndarray:
    """find_objects' reading of a chunk: integers (bool as uint8), other
    values cast to intp."""
    if labels.dtype.kind not in "biu":
        labels = labels.astype(np.intp)
    return _regions.label_array(labels, "input")


def _objects_block(values, labels, plan, origin, top, threads):
    """A chunk's table of the positive labels present (up to top, if above
    0): labels as keys, counts and boxes in the whole array."""
    image = _label_image(labels).reshape(labels.shape or (1,))
    present = _regions.present_labels(image, threads)
    present = present[present > 0]
    if top > 0:
        present = present[present <= top]
    core = _regions.measure(image, None, present, _regions.BOUNDING_BOX, threads)
    if present.size == 0:
        core = _no_rows(image.ndim, np.float64)
    shift = np.array(origin, np.int64)
    return {"key": present, "count": core["count"].astype(np.int64),
            "bbox_lower": core["bbox_lower"].astype(np.int64) + shift,
            "bbox_upper": core["bbox_upper"].astype(np.int64) + shift}


def _format_objects(table, plan, top, limit):
    keys = table["key"]
    last = top if top > 0 else (int(keys.max()) if keys.size else 0)
    boxes: List[Optional[Tuple[slice, ...]]] = [None] * last
    for label, low, high in zip(keys.tolist(), table["bbox_lower"], table["bbox_upper"]):
        boxes[label - 1] = () if not plan.shape else tuple(slice(int(a), int(b)) for a, b in zip(low, high))
    return boxes + [None] * (limit - len(boxes))


def find_objects(input: Any, max_label: int = 0, *, threads: int = 1,
                 workers: Optional[int] = None) -> List[Optional[Tuple[slice, ...]]]:
    """zorvane.ndimage.find_objects chunk by chunk, computed now: the
    chunks' boxes of the labels present merged (the tables hold only the
    labels in each chunk), the list of slices of labels 1 .. max_label
    (default the largest), None for an absent one."""
    count = _checks.threads(threads, workers)
    array = _as_dask(input, "input")
    if array.dtype.kind == "c":
        raise TypeError("Complex type not supported")
    read_dtype = _label_image(np.zeros(0, array.dtype)).dtype
    limit = 0 if max_label is None or max_label < 1 else int(max_label)
    top = min(limit, int(np.iinfo(read_dtype).max))
    block = functools.partial(_objects_block, top=top, threads=count)
    finish = functools.partial(_format_objects, top=top, limit=limit)
    graph, key = _reduction("find-objects", None, array, _Shape(array.shape), block, _merge_tables, finish)
    return Delayed(key, graph).compute()
