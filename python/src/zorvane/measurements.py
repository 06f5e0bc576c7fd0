"""Statistics of the regions of a label image, in one threaded pass:
counts, sums, means, variances, extrema and their positions, bounding
boxes and centers of mass; and each region's bounding box as slices."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np
from numpy.typing import ArrayLike

from . import _checks, _zorvane

__all__ = ["RegionTable", "region_statistics", "find_objects"]

# The core's flags of the statistics (zorvane::measure).
SUM, VARIANCE, MINIMUM, MAXIMUM, BOUNDING_BOX, CENTER_OF_MASS = 1, 2, 4, 8, 16, 32
EVERYTHING = 63

# A label range at most this many times the element count (or this many
# labels) is measured as a range: one read per run instead of a search.
_DENSE_LABELS = 1 << 16

# Each statistic of region_statistics and the core's flag that gives it.
_MEASURES = {
    "count": 0,
    "sum": SUM,
    "mean": SUM,
    "variance": VARIANCE,
    "standard_deviation": VARIANCE,
    "minimum": MINIMUM,
    "minimum_position": MINIMUM,
    "maximum": MAXIMUM,
    "maximum_position": MAXIMUM,
    "bbox": BOUNDING_BOX,
    "center_of_mass": CENTER_OF_MASS,
}


@dataclass(frozen=True)
class RegionTable:
    """The statistics of regions, one row per label.

    Attributes (None for a statistic not gathered)
    ----------
    label : numpy.ndarray
        The labels described, one per row.
    count : numpy.ndarray
        int64 element counts.
    sum, mean, variance : numpy.ndarray
        float64; variance is the population variance (divided by count),
        scipy's. NaN for a region without elements.
    minimum, maximum : numpy.ndarray
        The values' dtype (bool as uint8 would be: its own dtype); NaN for a
        region that holds a NaN.
    minimum_position, maximum_position : numpy.ndarray
        int64 of shape (rows, ndim): the first occurrence in C order.
    bbox_start, bbox_stop : numpy.ndarray
        int64 of shape (rows, ndim): the bounding box is
        ``tuple(slice(a, b) for a, b in zip(bbox_start[r], bbox_stop[r]))``.
    center_of_mass : numpy.ndarray
        float64 of shape (rows, ndim), weighted by the values (the centroid
        of the elements without values).
    """

    label: np.ndarray
    count: np.ndarray
    sum: Optional[np.ndarray]
    mean: Optional[np.ndarray]
    variance: Optional[np.ndarray]
    minimum: Optional[np.ndarray]
    minimum_position: Optional[np.ndarray]
    maximum: Optional[np.ndarray]
    maximum_position: Optional[np.ndarray]
    bbox_start: Optional[np.ndarray]
    bbox_stop: Optional[np.ndarray]
    center_of_mass: Optional[np.ndarray]

    @property
    def standard_deviation(self) -> Optional[np.ndarray]:
        return None if self.variance is None else np.sqrt(self.variance)

    @property
    def bbox(self) -> Optional[List[Tuple[slice, ...]]]:
        """Each row's bounding box as a tuple of slices."""
        if self.bbox_start is None or self.bbox_stop is None:
            return None
        return [tuple(slice(int(a), int(b)) for a, b in zip(start, stop))
                for start, stop in zip(self.bbox_start, self.bbox_stop)]

    def __len__(self) -> int:
        return int(self.label.size)


def label_array(labels: Any, name: str = "labels") -> np.ndarray:
    """A C-order integer label array the core reads: bool as uint8."""
    _checks.unmasked(labels, name)
    array = np.asarray(labels)
    if array.dtype.kind == "b":
        array = array.view(np.uint8)
    if array.dtype.kind not in "iu":
        raise TypeError(f"{name}: dtype {array.dtype} is not an integer type")
    return c_order(array.astype(array.dtype.newbyteorder("="), copy=False))


def value_array(values: Any, name: str = "values") -> np.ndarray:
    """A C-order value array the core reads: bool as uint8."""
    _checks.unmasked(values, name)
    array = np.asarray(values)
    if array.dtype.kind == "b":
        array = array.view(np.uint8)
    native = array.dtype.newbyteorder("=")
    if native not in _checks.PIXEL_DTYPES:
        raise TypeError(f"{name}: dtype {array.dtype} is not supported")
    return c_order(array.astype(native, copy=False))


def c_order(array: np.ndarray) -> np.ndarray:
    """array, or a C-order copy; 0-d arrays stay 0-d."""
    return array if array.flags.c_contiguous else array.copy(order="C")


def present_labels(labels: np.ndarray, threads: int) -> np.ndarray:
    """The distinct labels of a C-order integer array, ascending."""
    if labels.size == 0:
        return np.zeros(0, labels.dtype)
    low, high = int(labels.min()), int(labels.max())
    if high - low < max(_DENSE_LABELS, labels.size // 4):
        candidates = np.arange(low, high + 1).astype(labels.dtype)
        counts = _zorvane.region_statistics(labels, None, candidates, 0, threads)["count"]
        return candidates[counts > 0]
    return np.unique(labels)


def index_rows(
    label_dtype: np.dtype, wanted: np.ndarray
) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The core's selection for the wanted labels (their distinct values
    that the label dtype holds, ascending) and, per wanted label, its row in
    the core's table and whether it has one."""
    with np.errstate(invalid="ignore", over="ignore"):
        cast = wanted.astype(label_dtype)
        representable = cast.astype(wanted.dtype) == wanted
    selection = np.unique(cast[representable])
    rows = np.searchsorted(selection, cast)
    rows[~representable | (rows >= selection.size)] = 0
    found = representable & (selection.size > 0)
    if selection.size:
        found &= selection[rows] == cast
    return selection, rows, found


def measure(
    labels: Optional[np.ndarray],
    values: Optional[np.ndarray],
    selection: Optional[np.ndarray],
    measures: int,
    threads: int,
) -> Dict[str, np.ndarray]:
    """The core's table; selection (sorted, distinct, the labels' dtype) or
    None for all positive labels as one region."""
    return _zorvane.region_statistics(labels, values, selection, measures, threads)


def region_statistics(
    labels: ArrayLike,
    values: Optional[ArrayLike] = None,
    index: Optional[ArrayLike] = None,
    *,
    statistics: Optional[Sequence[str]] = None,
    threads: int = 1,
    workers: Optional[int] = None,
) -> RegionTable:
    """Every statistic of the labeled regions, in one pass over the image.

    Parameters
    ----------
    labels : array_like
        Integer labels of any integer dtype (bool too); they need not be
        consecutive and may be negative.
    values : array_like, optional
        The values measured, of the labels' shape; without them every value
        is 1 (sums are counts, centers of mass centroids).
    index : array_like, optional
        The labels to describe, in this order (repeats allowed; labels absent
        from the image get count 0). Default: every nonzero label present,
        ascending.
    statistics : sequence of str, optional
        The statistics to gather (default all): names of RegionTable's
        columns, "bbox" for both bbox columns. The count is always there;
        the other columns are None. Fewer statistics make the pass faster.
    threads, workers
        As for grey_dilation. Counts, extrema, positions and boxes do not
        depend on them; sums, means, variances and centers of mass differ
        between thread counts by at most (L + 2) * 2**-53 * sum(|x|) per
        region, for rows of L elements.

    Returns
    -------
    RegionTable
    """
    count = _checks.threads(threads, workers)
    label_image = label_array(labels)
    value_image = None
    boolean = False
    if values is not None:
        boolean = np.asarray(values).dtype.kind == "b"
        value_image = value_array(values)
        if value_image.shape != label_image.shape:
            raise ValueError(
                f"values: shape {value_image.shape} differs from the labels' {label_image.shape}"
            )
    if index is None:
        wanted = present_labels(label_image, count)
        wanted = wanted[wanted != 0]
    else:
        wanted = np.atleast_1d(np.asarray(index))
        if wanted.dtype.kind not in "iub" or wanted.ndim != 1:
            raise TypeError("index: must be a 1-D sequence of integer labels")
    if statistics is None:
        names: Sequence[str] = list(_MEASURES)
    else:
        names = [statistics] if isinstance(statistics, str) else list(statistics)
        for name in names:
            if name not in _MEASURES:
                raise ValueError(f"statistics: unknown statistic {name!r}; use some of {list(_MEASURES)}")
    return _table(label_image, value_image, wanted, names, count, boolean)


def _table(
    labels: np.ndarray,
    values: Optional[np.ndarray],
    wanted: np.ndarray,
    names: Sequence[str],
    threads: int,
    boolean: bool,
) -> RegionTable:
    """The table of the wanted labels, in their order, of the statistics
    named; boolean: the values were bool, and so are the extrema."""
    measures = 0
    for name in names:
        measures |= _MEASURES[name]
    selection, rows, found = index_rows(labels.dtype, wanted)
    core = measure(labels, values, selection, measures, threads)

    def take(name: str, empty: Any) -> Optional[np.ndarray]:
        if name not in core:
            return None
        column = core[name]
        if selection.size == 0:
            return np.full((wanted.size,) + column.shape[1:], empty, column.dtype)
        result = column[rows]
        result[~found] = empty
        return result

    minimum, maximum = take("minimum", 0), take("maximum", 0)
    if boolean and minimum is not None:
        minimum = minimum.astype(bool)
    if boolean and maximum is not None:
        maximum = maximum.astype(bool)
    shape = labels.shape

    def positions(name: str) -> Optional[np.ndarray]:
        flat = take(name, 0)
        if flat is None:
            return None
        if not shape:
            return np.zeros((flat.size, 0), np.int64)
        return np.stack(np.unravel_index(flat.astype(np.intp), shape), axis=1).astype(np.int64)

    def as_int64(column: Optional[np.ndarray]) -> Optional[np.ndarray]:
        return None if column is None else column.astype(np.int64)

    asked = set(names)
    return RegionTable(
        label=wanted,
        count=as_int64(take("count", 0)),
        sum=take("sum", 0.0) if "sum" in asked else None,
        mean=take("mean", np.nan) if "mean" in asked else None,
        variance=take("variance", np.nan),
        minimum=minimum if "minimum" in asked else None,
        minimum_position=positions("minimum_position") if "minimum_position" in asked else None,
        maximum=maximum if "maximum" in asked else None,
        maximum_position=positions("maximum_position") if "maximum_position" in asked else None,
        bbox_start=as_int64(take("bbox_lower", 0)),
        bbox_stop=as_int64(take("bbox_upper", 0)),
        center_of_mass=take("center_of_mass", np.nan),
    )


def find_objects(
    labels: ArrayLike,
    max_label: Optional[int] = None,
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> List[Optional[Tuple[slice, ...]]]:
    """The bounding box of each label 1 .. max_label as a tuple of slices,
    None for a label absent: ``scipy.ndimage.find_objects``.

    Parameters
    ----------
    labels : array_like
        Integer labels; labels below 1 and above max_label are ignored.
    max_label : int, optional
        Default: the largest label.
    threads, workers
        As for grey_dilation; the boxes do not depend on them.
    """
    count = _checks.threads(threads, workers)
    image = label_array(labels)
    return bounding_slices(image, max_label, count)


def bounding_slices(
    image: np.ndarray, max_label: Optional[int], threads: int
) -> List[Optional[Tuple[slice, ...]]]:
    """find_objects' list; max_label None or below 1: up to the largest label.
    The core finds the largest label in the same pass as the boxes."""
    limit = 0 if max_label is None or max_label < 1 else int(max_label)
    top = min(limit, int(np.iinfo(image.dtype).max))
    boxes: List[Optional[Tuple[slice, ...]]] = _zorvane.bounding_slices(image, top, threads)
    return boxes + [None] * (limit - len(boxes))  # labels absent or beyond the dtype's range
