"""scipy.ndimage's measurements on the regions of a label image, computed
by zorvane's one-pass region statistics.

Arguments, return types (numpy scalars for one region, arrays or lists of
tuples for an index sequence) and errors are scipy 1.10's. Where results
differ:

- Sums, means, variances and centers of mass are summed along runs of
  equal labels and the runs added with compensation (integer values of up
  to 32 bits exactly); scipy adds in order. Both are within
  (n - 1) * 2**-53 * sum(|x|) of the exact sum for a region of n elements,
  so they differ by at most twice that, in practice by a few units in the
  last place.
- A minimum or maximum that occurs more than once is reported at its
  first position in C order; scipy's sort does not keep that order for an
  index sequence, so it may report another of the equal positions.
- A region holding a NaN has the minimum and maximum NaN, at the first
  NaN, as numpy.min and numpy.max give and scipy gives without labels;
  with an index sequence scipy's minimum ignores NaN.
- The median of a label absent from the image is NaN; scipy gives the
  least value of the whole input there.
- labeled_comprehension passes each region's values in C order; scipy's
  sort leaves their order within a region arbitrary.
"""

from __future__ import annotations

from typing import Any, Callable, Dict, List, Optional, Tuple

import numpy as np

from .. import _checks, _zorvane
from .. import analysis as _analysis
from .. import measurements as _regions

__all__ = [
    "label",
    "find_objects",
    "value_indices",
    "labeled_comprehension",
    "sum",
    "sum_labels",
    "mean",
    "variance",
    "standard_deviation",
    "minimum",
    "maximum",
    "median",
    "minimum_position",
    "maximum_position",
    "extrema",
    "center_of_mass",
    "histogram",
]

_builtin_sum = sum


class _Groups:
    """Values and labels as the core reads them, and how the caller's index
    maps onto the regions of the core's table.

    scalar: one result (no labels, no index, or a scalar index), else one
    per index entry, in index's shape. selection: the core's sorted labels
    (None: every positive label, one region). rows / found: for each index
    entry its row in the table and whether its label is there.
    """

    def __init__(self, input: Any, labels: Any, index: Any, values_needed: bool = True) -> None:
        _checks.unmasked(input, "input")
        array = np.asarray(input)
        if np.iscomplexobj(array):
            raise TypeError("Complex type not supported")
        self.input = array
        self.shape = array.shape
        self.labels: Optional[np.ndarray] = None
        self.selection: Optional[np.ndarray] = None
        self.scalar = True
        self.index_shape: Tuple[int, ...] = ()
        self.rows = np.zeros(1, np.intp)
        self.found = np.ones(1, bool)
        if labels is not None:
            _checks.unmasked(labels, "labels")
            label_array = np.asarray(labels)
            try:
                array, label_array = np.broadcast_arrays(array, label_array)
            except ValueError as error:  # scipy's type, with the argument named
                raise ValueError(f"labels: shape {label_array.shape} does not broadcast with "
                                 f"the input's {array.shape}") from error
            self.input = array
            self.shape = array.shape
            self._map_labels(label_array, index)
        self.values = _regions.value_array(self.input, "input") if values_needed else None

    def _map_labels(self, labels: np.ndarray, index: Any) -> None:
        if index is None:
            if labels.dtype.kind in "iu":
                self.labels = _regions.label_array(labels)
            else:
                self.labels = _regions.c_order(labels > 0).view(np.uint8)
            return
        self.scalar = bool(np.isscalar(index))
        wanted = np.asarray(index)
        self.index_shape = wanted.shape
        wanted = wanted.ravel()
        if labels.dtype.kind in "biu":
            self.labels = _regions.label_array(labels)
            self.selection, self.rows, self.found = _regions.index_rows(self.labels.dtype, wanted)
            return
        # Floating labels: their distinct values, numbered.
        distinct, codes = np.unique(labels, return_inverse=True)
        self.labels = _regions.c_order(codes.reshape(labels.shape).astype(np.int64))
        place = np.minimum(np.searchsorted(distinct, wanted), max(distinct.size - 1, 0))
        known = (distinct[place] == wanted) if distinct.size else np.zeros(wanted.shape, bool)
        self.selection, self.rows, self.found = _regions.index_rows(
            np.dtype(np.int64), np.where(known, place, -1))

    def measure(self, measures: int, threads: int) -> Dict[str, np.ndarray]:
        return _regions.measure(self.labels, self.values, self.selection, measures, threads)

    def take(self, column: np.ndarray, empty: Any) -> np.ndarray:
        """column's rows for the index entries (empty for absent labels), in
        index's shape (with the trailing axes of a per-axis column)."""
        if column.shape[0] == 0:
            result = np.zeros((self.rows.size,) + column.shape[1:], column.dtype)
        else:
            result = column[self.rows]
        result[~self.found] = empty
        if self.scalar:
            return result
        return result.reshape(self.index_shape + column.shape[1:])

    def empty_group(self, counts: np.ndarray) -> bool:
        return self.scalar and (not self.found[0] or counts[self.rows[0]] == 0)


def _threads(threads: Any, workers: Any) -> int:
    return _checks.threads(threads, workers)


def _sum_type(dtype: np.dtype) -> np.dtype:
    """numpy's dtype of an array's sum."""
    return np.zeros(1, dtype).sum().dtype


def _stats(input: Any, labels: Any = None, index: Any = None, centered: bool = False,
           *, threads: int = 1, workers: Optional[int] = None) -> Tuple[Any, ...]:
    """scipy's counts and sums (and centered sums of squares) per index entry."""
    count = _threads(threads, workers)
    groups = _Groups(input, labels, index)
    core = groups.measure(_regions.SUM | (_regions.VARIANCE if centered else 0), count)
    counts = groups.take(core["count"].astype(np.intp), 0)
    sums = groups.take(core["sum"], 0.0)
    squares = None
    if centered:
        with np.errstate(invalid="ignore"):
            squares = groups.take(np.nan_to_num(core["variance"]) * core["count"], 0.0)
    if groups.scalar:
        total = _sum_type(groups.input.dtype).type(sums[0])
        result: Tuple[Any, ...] = (int(counts[0]), total)
        return result + ((np.float64(squares[0]),) if centered else ())
    return (counts, sums) + ((squares,) if centered else ())


def sum_labels(input: Any, labels: Any = None, index: Any = None, *,
               threads: int = 1, workers: Optional[int] = None) -> Any:
    """scipy.ndimage.sum_labels; see the module's note on the summation."""
    return _stats(input, labels, index, threads=threads, workers=workers)[1]


def sum(input: Any, labels: Any = None, index: Any = None, *,
        threads: int = 1, workers: Optional[int] = None) -> Any:
    """scipy.ndimage.sum: sum_labels."""
    return sum_labels(input, labels, index, threads=threads, workers=workers)


def mean(input: Any, labels: Any = None, index: Any = None, *,
         threads: int = 1, workers: Optional[int] = None) -> Any:
    """scipy.ndimage.mean: float64, NaN for an empty region."""
    counts, sums = _stats(input, labels, index, threads=threads, workers=workers)
    with np.errstate(invalid="ignore", divide="ignore"):
        return np.float64(sums) / np.asanyarray(counts).astype(np.float64)


def variance(input: Any, labels: Any = None, index: Any = None, *,
             threads: int = 1, workers: Optional[int] = None) -> Any:
    """scipy.ndimage.variance: the population variance, float64; the
    runs' centered sums of squares are combined pairwise (as stable as
    scipy's two passes)."""
    counts, _, squares = _stats(input, labels, index, centered=True, threads=threads,
                                workers=workers)
    with np.errstate(invalid="ignore", divide="ignore"):
        return squares / np.asanyarray(counts).astype(float)


def standard_deviation(input: Any, labels: Any = None, index: Any = None, *,
                       threads: int = 1, workers: Optional[int] = None) -> Any:
    """scipy.ndimage.standard_deviation: sqrt(variance)."""
    return np.sqrt(variance(input, labels, index, threads=threads, workers=workers))


def _select(input: Any, labels: Any = None, index: Any = None, find_min: bool = False,
            find_max: bool = False, find_min_positions: bool = False,
            find_max_positions: bool = False, find_median: bool = False, *,
            threads: int = 1, workers: Optional[int] = None) -> List[Any]:
    """scipy's list of the minimums, their flat positions, the maximums,
    their flat positions and the medians, those asked for, in that order."""
    count = _threads(threads, workers)
    groups = _Groups(input, labels, index)
    dtype = groups.input.dtype
    measures = (_regions.MINIMUM if find_min or find_min_positions else 0) | (
        _regions.MAXIMUM if find_max or find_max_positions else 0)
    core = groups.measure(measures, count)
    if groups.empty_group(core["count"]) and measures:
        raise ValueError("zero-size array to reduction operation minimum which has no identity")
    result: List[Any] = []

    def add(column: np.ndarray, convert: Callable[[Any], Any]) -> None:
        taken = groups.take(column, 0)
        result.append(convert(taken[0]) if groups.scalar else taken)

    if find_min:
        add(core["minimum"].astype(dtype), dtype.type)
    if find_min_positions:
        add(core["minimum_position"].astype(np.intp), np.intp)
    if find_max:
        add(core["maximum"].astype(dtype), dtype.type)
    if find_max_positions:
        add(core["maximum_position"].astype(np.intp), np.intp)
    if find_median:
        result.append(_medians(groups, count))
    return result


def _medians(groups: _Groups, threads: int) -> Any:
    """numpy.median's middle average: in float64 for integers and bool, in
    the input's floating dtype otherwise."""
    lower, upper, counts = _zorvane.region_medians(groups.labels, groups.values, groups.selection,
                                                  threads)
    return _middle_values(lower, upper, counts, groups.input.dtype, groups)


def _middle_values(lower: np.ndarray, upper: np.ndarray, counts: np.ndarray, dtype: np.dtype, groups: Any) -> Any:
    """The medians from each region's two middle values (lower, upper) and
    count, shaped for the index as groups says (its scalar, rows,
    empty_group and take): NaN for an empty region."""
    if dtype.kind in "biu":
        middle = (lower.astype(np.float64) + upper.astype(np.float64)) / 2.0
    else:
        middle = (lower + upper) / dtype.type(2)
    middle[counts == 0] = np.nan
    if groups.scalar:
        if groups.empty_group(counts):
            return np.float64(np.nan) if dtype.kind in "biu" else dtype.type(np.nan)
        return middle[groups.rows[0]]
    return groups.take(middle, np.nan)


def minimum(input: Any, labels: Any = None, index: Any = None, *,
            threads: int = 1, workers: Optional[int] = None) -> Any:
    """scipy.ndimage.minimum, in the input's dtype; 0 for an absent label."""
    return _select(input, labels, index, find_min=True, threads=threads, workers=workers)[0]


def maximum(input: Any, labels: Any = None, index: Any = None, *,
            threads: int = 1, workers: Optional[int] = None) -> Any:
    """scipy.ndimage.maximum, in the input's dtype; 0 for an absent label."""
    return _select(input, labels, index, find_max=True, threads=threads, workers=workers)[0]


def median(input: Any, labels: Any = None, index: Any = None, *,
           threads: int = 1, workers: Optional[int] = None) -> Any:
    """scipy.ndimage.median: NaN sorts last, as in numpy.median; NaN for an
    absent label (scipy: the input's least value)."""
    return _select(input, labels, index, find_median=True, threads=threads, workers=workers)[0]


def _subscripts(flat: Any, shape: Tuple[int, ...], scalar: bool) -> Any:
    """Flat C indices as scipy's tuples (a list of them for a sequence)."""
    dims = np.array(shape)
    products = np.cumprod([1] + list(dims[:0:-1]))[::-1]
    if scalar:
        return tuple((flat // products) % dims)
    return [tuple(v) for v in (np.asarray(flat).reshape(-1, 1) // products) % dims]


def minimum_position(input: Any, labels: Any = None, index: Any = None, *,
                     threads: int = 1, workers: Optional[int] = None) -> Any:
    """scipy.ndimage.minimum_position: the first in C order."""
    flat = _select(input, labels, index, find_min_positions=True, threads=threads,
                   workers=workers)[0]
    return _subscripts(flat, np.shape(input), np.isscalar(flat))


def maximum_position(input: Any, labels: Any = None, index: Any = None, *,
                     threads: int = 1, workers: Optional[int] = None) -> Any:
    """scipy.ndimage.maximum_position: the first in C order."""
    flat = _select(input, labels, index, find_max_positions=True, threads=threads,
                   workers=workers)[0]
    return _subscripts(flat, np.shape(input), np.isscalar(flat))


def extrema(input: Any, labels: Any = None, index: Any = None, *,
            threads: int = 1, workers: Optional[int] = None) -> Any:
    """scipy.ndimage.extrema: (minimums, maximums, their positions)."""
    low, low_at, high, high_at = _select(
        input, labels, index, find_min=True, find_max=True, find_min_positions=True,
        find_max_positions=True, threads=threads, workers=workers)
    shape = np.shape(input)
    scalar = np.isscalar(low)
    return low, high, _subscripts(low_at, shape, scalar), _subscripts(high_at, shape, scalar)


def center_of_mass(input: Any, labels: Any = None, index: Any = None, *,
                   threads: int = 1, workers: Optional[int] = None) -> Any:
    """scipy.ndimage.center_of_mass: a tuple of float64 subscripts (a list
    of them for a sequence); NaN or inf for a region of mass 0."""
    count = _threads(threads, workers)
    groups = _Groups(input, labels, index)
    with np.errstate(invalid="ignore", divide="ignore"):
        core = groups.measure(_regions.CENTER_OF_MASS, count)
    centers = groups.take(core["center_of_mass"], np.nan)
    if groups.scalar:
        return tuple(np.float64(c) for c in centers[0])
    return [tuple(v) for v in centers.reshape(-1, len(groups.shape))]


def histogram(input: Any, min: Any, max: Any, bins: int, labels: Any = None, index: Any = None,
              *, threads: int = 1, workers: Optional[int] = None) -> Any:
    """scipy.ndimage.histogram: numpy.histogram's counts over
    linspace(min, max, bins + 1) (int64), an object array of them for a
    sequence, None for an absent label."""
    count = _threads(threads, workers)
    edges = np.linspace(min, max, bins + 1)
    if np.any(edges[:-1] > edges[1:]):
        raise ValueError("`bins` must increase monotonically, when an array")
    if labels is None and index is not None:
        raise ValueError("index without defined labels")
    groups = _Groups(input, labels, index)
    counts = _zorvane.region_histograms(groups.labels, groups.values, groups.selection,
                                        [float(e) for e in edges], count).astype(np.int64)
    if labels is None or index is None:
        return counts[0]
    present = groups.measure(0, count)["count"] > 0  # no histogram for an empty region
    result = np.empty(groups.rows.size, object)
    for i, (row, found) in enumerate(zip(groups.rows, groups.found)):
        result[i] = counts[row].copy() if found and present[row] else None
    return result[0] if groups.scalar else result.reshape(groups.index_shape)


def labeled_comprehension(input: Any, labels: Any, index: Any, func: Callable[..., Any],
                          out_dtype: Any, default: Any, pass_positions: bool = False, *,
                          threads: int = 1, workers: Optional[int] = None) -> Any:
    """scipy.ndimage.labeled_comprehension; each region's values (and flat
    positions) are passed in C order."""
    count = _threads(threads, workers)
    as_scalar = np.isscalar(index)
    array = np.asarray(input)
    if labels is None:
        if index is not None:
            raise ValueError("index without defined labels")
        flat = array.ravel()
        return func(flat) if not pass_positions else func(flat, np.arange(flat.size))
    try:
        array, label_array = np.broadcast_arrays(array, np.asarray(labels))
    except ValueError as error:
        raise ValueError("input and labels must have the same shape "
                         "(excepting dimensions with width 1)") from error
    positions = np.arange(array.size)
    if index is None:
        chosen = (label_array > 0).ravel()
        values = array.ravel()[chosen]
        return func(values) if not pass_positions else func(values, positions[chosen])
    wanted = np.atleast_1d(index)
    if np.any(wanted.astype(label_array.dtype).astype(wanted.dtype) != wanted):
        raise ValueError("Cannot convert index values from <%s> to <%s> "
                         "(labels' type) without loss of precision"
                         % (wanted.dtype, label_array.dtype))
    groups = _Groups(array, label_array, wanted.astype(label_array.dtype), values_needed=False)
    offsets, elements = _zorvane.region_elements(groups.labels, groups.selection, count)
    flat = array.ravel()
    output = np.zeros(wanted.shape, out_dtype)
    output[...] = default
    for i, (row, found) in enumerate(zip(groups.rows, groups.found)):
        if not found or offsets[row] == offsets[row + 1]:
            continue
        where = elements[offsets[row]:offsets[row + 1]].astype(np.intp)
        output.flat[i] = func(flat[where]) if not pass_positions else func(flat[where], where)
    return output[0] if as_scalar else output


def value_indices(arr: Any, *, ignore_value: Any = None, threads: int = 1,
                  workers: Optional[int] = None) -> Dict[Any, Tuple[np.ndarray, ...]]:
    """scipy.ndimage.value_indices: for each distinct value (but
    ignore_value), ascending, the tuple of index arrays (int64, C order)
    where it occurs."""
    count = _threads(threads, workers)
    if not isinstance(arr, np.ndarray) or arr.dtype.kind not in "iu":
        raise ValueError("Parameter 'arr' must be an integer array")
    labels = _regions.label_array(arr, "arr")
    present = _regions.present_labels(labels, count)
    if ignore_value is not None:
        present = present[present != np.zeros(1, arr.dtype)[0] + arr.dtype.type(ignore_value)]
    offsets, elements = _zorvane.region_elements(labels, present, count)
    coordinates = np.unravel_index(elements.astype(np.intp), arr.shape)
    coordinates = tuple(c.astype(np.int64) for c in coordinates)
    return {
        arr.dtype.type(value): tuple(c[offsets[r]:offsets[r + 1]] for c in coordinates)
        for r, value in enumerate(present.tolist())
    }


def find_objects(input: Any, max_label: int = 0, *, threads: int = 1,
                 workers: Optional[int] = None) -> List[Optional[Tuple[slice, ...]]]:
    """scipy.ndimage.find_objects: the slices of each label 1 .. max_label
    (default the largest), None for an absent one."""
    count = _threads(threads, workers)
    array = np.asarray(input)
    if np.iscomplexobj(array):
        raise TypeError("Complex type not supported")
    if array.dtype.kind not in "biu":
        array = array.astype(np.intp)
    image = _regions.label_array(array, "input")
    if image.ndim == 0:  # the single element's box is ()
        boxes = _regions.bounding_slices(image.reshape(1), max_label, count)
        return [None if box is None else () for box in boxes]
    return _regions.bounding_slices(image, max_label, count)


def generate_structure(rank: int) -> np.ndarray:
    """scipy's default structure: the face neighbors and the center."""
    if rank < 1:
        return np.array(True)
    grid = np.indices((3,) * rank)
    return np.abs(grid - 1).sum(axis=0) <= 1


def _each_element(array: np.ndarray) -> Tuple[np.ndarray, int]:
    """Labels in C order for a structure without neighbors."""
    labels = np.zeros(array.shape, np.intp if array.size >= 2**31 - 2 else np.int32)
    foreground = array != 0
    found = int(np.count_nonzero(foreground))
    labels[foreground] = np.arange(1, found + 1)
    return labels, found


# The label dtypes the core writes in place; others take a copy.
_NATIVE_LABELS = frozenset(np.dtype(t) for t in (np.uint16, np.int32, np.uint32, np.int64, np.uint64))


def label(input: Any, structure: Any = None, output: Any = None, *, threads: int = 1,
          workers: Optional[int] = None) -> Any:
    """scipy.ndimage.label on zorvane.label: (labels, count), or the count
    alone when output is an array (written in place; output=input works)."""
    count = _threads(threads, workers)
    array = np.asarray(input)
    if np.iscomplexobj(array):
        raise TypeError("Complex type not supported")
    if structure is None:
        structure = generate_structure(array.ndim)
    structure = np.asarray(structure, dtype=bool)
    if structure.ndim != array.ndim:
        raise RuntimeError("structure and input must have equal rank")
    if any(size != 3 for size in structure.shape):
        raise ValueError("structure dimensions must be equal to 3")
    wide = array.size >= 2**31 - 2
    provided = isinstance(output, np.ndarray)
    if provided:
        if output.shape != array.shape:
            raise ValueError("output shape not correct")
    else:
        output = np.empty(array.shape, (np.intp if wide else np.int32) if output is None else output)
    if array.ndim == 0 or array.size == 0:
        found = (1 if array != 0 else 0) if array.ndim == 0 else 0
        output[...] = found
        return found if provided else (output, found)
    if np.count_nonzero(structure) - structure[(1,) * structure.ndim] == 0:
        labels, found = _each_element(array)  # no neighbor: every element alone
    elif (output.dtype in _NATIVE_LABELS and output.flags.c_contiguous and output.flags.writeable
          and not np.shares_memory(output, array)):
        _, found = _analysis.label(array, structure, output, threads=count)  # in place
        return found if provided else (output, found)
    else:
        labels, found = _analysis.label(array, structure, threads=count)
    if output.dtype != labels.dtype or not output.flags.writeable:
        with np.errstate(over="ignore", invalid="ignore"):
            output[...] = labels
        if not np.array_equal(output, labels):
            raise RuntimeError("insufficient bit-depth in requested output type")
    else:
        output[...] = labels
    return found if provided else (output, found)
