"""Peaks and the tools of label images: peak_local_max, find_boundaries,
clear_border, relabel_sequential (with ArrayMap) and expand_labels."""

from __future__ import annotations

import math
import numbers
from typing import Any, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _checks, _zorvane
from .neighborhood import Neighborhood, resolve

__all__ = [
    "ArrayMap",
    "clear_border",
    "expand_labels",
    "find_boundaries",
    "peak_local_max",
    "relabel_sequential",
]

Footprint = Union[Neighborhood, ArrayLike]

# The core's peak types; the others are widened to one that keeps their order.
_PEAK_WIDENED = {
    np.dtype(np.bool_): np.dtype(np.uint8),
    np.dtype(np.int8): np.dtype(np.int32),
    np.dtype(np.int16): np.dtype(np.int32),
    np.dtype(np.uint16): np.dtype(np.uint32),
}
# The core's label types; the others are widened the same way.
_LABEL_WIDENED = {
    np.dtype(np.bool_): np.dtype(np.uint8),
    np.dtype(np.int8): np.dtype(np.int32),
    np.dtype(np.int16): np.dtype(np.int32),
    np.dtype(np.uint16): np.dtype(np.uint32),
    np.dtype(np.float32): np.dtype(np.float64),
}
_LABEL_DTYPES = _checks.PIXEL_DTYPES
_INTEGER_LABELS = frozenset(d for d in _checks.PIXEL_DTYPES if d.kind in "iu")
_MAP_DTYPES = frozenset(
    np.dtype(t) for t in (np.uint8, np.uint16, np.uint32, np.uint64, np.int32, np.int64)
)
_BOUNDARY_MODES = {"thick": 0, "inner": 1, "outer": 2}


def _widened(array: np.ndarray, widened: dict) -> np.ndarray:
    values = _checks.c_order(array)
    target = widened.get(values.dtype)
    return values if target is None else values.astype(target)


def _lowest(dtype: np.dtype) -> Any:
    if dtype.kind == "f":
        return -math.inf
    if dtype.kind == "b":
        return 0
    return int(np.iinfo(dtype).min)


def _count(value: Any, name: str, allow_none: bool = True) -> Optional[int]:
    """A non-negative count, or None (no limit) for None or infinity."""
    if value is None and allow_none:
        return None
    if isinstance(value, float) and math.isinf(value) and value > 0:
        return None
    if not _checks.is_integer(value):
        raise TypeError(f"{name}: must be a non-negative integer, not {value!r}")
    count = int(value)
    if count < 0:
        raise ValueError(f"{name}: must be at least 0, not {count}")
    return count


def _p_norm(p_norm: Any) -> float:
    p = _checks.real(p_norm, "p_norm")
    if not p >= 1:
        raise ValueError(f"p_norm: must be at least 1 (inf for the largest difference), not {p}")
    return p


def _border_widths(exclude_border: Any, ndim: int) -> Tuple[int, ...]:
    if isinstance(exclude_border, (bool, np.bool_)) or not isinstance(exclude_border, (numbers.Integral, Sequence)):
        raise TypeError(
            f"exclude_border: must be an integer or a sequence of one per axis, not {exclude_border!r}"
        )
    if isinstance(exclude_border, Sequence):
        widths = tuple(exclude_border)
        if len(widths) != ndim:
            raise ValueError(f"exclude_border: has {len(widths)} entries for {ndim} axes")
    else:
        widths = (exclude_border,) * ndim
    for width in widths:
        if isinstance(width, (bool, np.bool_)) or not _checks.is_integer(width) or width < 0:
            raise ValueError(f"exclude_border: widths must be non-negative integers, not {width!r}")
    return tuple(int(w) for w in widths)


def candidate_locations(
    values: np.ndarray, footprint: Neighborhood, outside: Any, threads: int
) -> np.ndarray:
    """The flat C-order indices (uint64, ascending) of the elements equal to
    the maximum of their footprint, a member outside reading ``outside``."""
    widened = _widened(values, _PEAK_WIDENED)
    return _zorvane.peak_candidates(widened, footprint._description, float(outside), threads)


def least_passing(dtype: np.dtype, threshold: Any) -> Any:
    """The smallest value v of dtype for which numpy finds
    ``np.array([v], dtype) > threshold``, as a Python scalar, or None when
    no value passes: the elements of an array of dtype above threshold, as
    numpy compares them (its casts included), are those of at least v,
    since the comparison of an element with a scalar does not depend on the
    other elements and does not decrease with the element."""
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        bits = np.dtype(f"i{dtype.itemsize}")
        top = int(np.array(np.inf, dtype).view(bits))  # the key of +inf

        def value(key: int) -> Any:  # keys ascend with the values, -top - 1 being -inf
            magnitude = np.array(key if key >= 0 else -1 - key, bits).view(dtype)
            return magnitude if key >= 0 else -magnitude

        low, high = -top - 1, top
    elif dtype.kind == "b":
        low, high, value = 0, 1, bool
    else:
        info = np.iinfo(dtype)
        low, high, value = int(info.min), int(info.max), int

    def passes(key: int) -> bool:
        return bool(np.greater(np.array([value(key)], dtype), threshold)[0])

    if not passes(high):
        return None
    while low < high:  # passes(high); the least passing key lies in [low, high]
        middle = (low + high) // 2
        if passes(middle):
            high = middle
        else:
            low = middle + 1
    return np.array(value(low), dtype).item()


def select_peaks(values: np.ndarray, footprint: Neighborhood, outside: Any, trivial_empty: bool,
                 threshold: Any, widths: Tuple[int, ...], skimage_order: bool, spacing: float,
                 p: float, max_out: Optional[int], threads: int) -> np.ndarray:
    """The peaks' C-order subscripts (int64 rows), computed in one native
    call: the candidates of the footprint (``outside`` read beyond the
    image; none when every element is one and trivial_empty is set), those
    above threshold (as numpy compares, None: no threshold) and outside the
    border widths, ordered highest first (ties in ascending position, or,
    with skimage_order, as numpy's argsort of the negated values orders
    them), then spaced greedily (see spaced)."""
    if threshold is None:
        at_least = _lowest(values.dtype)
    else:
        at_least = least_passing(values.dtype, threshold)
        if at_least is None:
            return np.empty((0, values.ndim), np.int64)
    lowest = int(np.iinfo(values.dtype).min) if values.dtype.kind == "i" else 0
    widened = _widened(values, _PEAK_WIDENED)
    limit = 2**63 - 1 if max_out is None else max_out
    return _zorvane.select_peaks(
        widened, footprint._description, outside, bool(trivial_empty), at_least,
        [int(w) for w in widths], 1 if skimage_order else 0, lowest, float(spacing), float(p),
        limit, threads)


def spaced(locations: np.ndarray, shape: Tuple[int, ...], spacing: float, p: float,
           max_out: Optional[int]) -> np.ndarray:
    """The positions in locations (flat indices, in the order of preference)
    that a greedy selection keeps: each one at least spacing (p-norm) from
    every one kept before it, at most max_out."""
    limit = 2**63 - 1 if max_out is None else max_out
    flat = np.ascontiguousarray(locations, np.uint64)
    return _zorvane.spaced_peaks(flat, list(shape), float(spacing), float(p), limit)


def peak_local_max(
    image: ArrayLike,
    min_distance: int = 1,
    *,
    threshold: Optional[float] = None,
    footprint: Optional[Footprint] = None,
    exclude_border: Union[int, Sequence[int]] = 0,
    num_peaks: Optional[int] = None,
    p_norm: float = math.inf,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The peaks of an image, highest first, at least min_distance apart.

    A peak candidate is an element equal to the maximum of the image over
    its footprint (only elements inside the image take part: exact borders)
    and above ``threshold``; NaN is never one and never exceeds one. The
    candidates, ordered by value, highest first, ties in C order, are then
    taken greedily: each is kept when no kept one lies closer than
    min_distance (Minkowski p_norm distance), up to num_peaks.

    Parameters
    ----------
    image : array_like
        Any real dtype.
    min_distance : int, optional
        The distance kept between peaks, and the footprint's default: the
        full box of side ``2 * min_distance + 1``.
    threshold : float, optional
        Peaks must exceed it; default: none (every candidate).
    footprint : Neighborhood or array_like, optional
        The neighborhood of the maximum.
    exclude_border : int or sequence of ints, optional
        No peak within this many elements of the border (one width per
        axis, or one for all).
    num_peaks : int, optional
        At most this many peaks.
    p_norm : float, optional
        The Minkowski p of the distance, >= 1 (inf: the largest coordinate
        difference, 2: Euclidean).
    threads, workers
        As for grey_dilation; the peaks do not depend on them.

    Returns
    -------
    numpy.ndarray
        int64, shape (peaks, ndim): the subscripts of the peaks.
    """
    count = _checks.threads(threads, workers)
    array = _checks.image(image, "image")
    if array.dtype.kind not in "biuf":
        raise TypeError(f"image: dtype {array.dtype} is not supported")
    distance = _checks.real(min_distance, "min_distance")
    if not distance >= 0:
        raise ValueError(f"min_distance: must be at least 0, not {min_distance}")
    widths = _border_widths(exclude_border, array.ndim)
    limit = _count(num_peaks, "num_peaks")
    p = _p_norm(p_norm)
    limit_value = None if threshold is None else _checks.real(threshold, "threshold")
    if footprint is None:
        side = 2 * int(math.floor(distance)) + 1
        neighborhood = Neighborhood.box((side,) * array.ndim)
    else:
        neighborhood = resolve(footprint, None, array.ndim)
    values = _checks.c_order(array)
    return select_peaks(values, neighborhood, _lowest(values.dtype), False, limit_value, widths,
                        False, distance, p, limit, count)


def _labels(value: Any, name: str, dtypes: frozenset = _LABEL_DTYPES) -> np.ndarray:
    array = _checks.real_array(value, name)
    if array.dtype not in dtypes and array.dtype.newbyteorder("=") not in dtypes:
        raise TypeError(
            f"{name}: dtype {array.dtype} is not supported; use an integer (or bool) dtype"
        )
    return array


def _largest(dtype: np.dtype) -> Any:
    if dtype.kind == "f":
        return math.inf
    if dtype.kind == "b":
        return 1
    return int(np.iinfo(dtype).max)


def find_boundaries(
    label_img: ArrayLike,
    connectivity: int = 1,
    mode: str = "thick",
    background: Any = 0,
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The boundaries between labeled regions.

    With the neighbors of ``Neighborhood.connectivity(ndim, connectivity)``
    (in-bounds ones only), mode:

    - ``'thick'``: every element with a neighbor of another label;
    - ``'inner'``: the thick ones whose label is not background;
    - ``'outer'``: the thick ones that are background, or that touch (in
      the full 3^ndim box) another label than their own and background:
      exactly, where the box's largest label differs from its smallest
      with background read as the dtype's largest value;
    - ``'subpixel'``: an array of ``2 * s - 1`` elements along each axis of
      size s, the labels at the even subscripts; an element between them is
      True when its 3^ndim box (clamped to the array) holds two labels
      other than the dtype's largest value, which fills the in-between
      elements.

    scikit-image 0.19's find_boundaries, for any number of dimensions.

    Parameters
    ----------
    label_img : array_like
        Labels of any integer, bool or floating dtype.
    connectivity : int, optional
        1 (faces) to ndim (corners); below 1 no element has a neighbor.
    mode : str, optional
        'thick', 'inner', 'outer' or 'subpixel'.
    background : int, optional
        The background label of 'inner' and 'outer'.
    threads, workers
        As for grey_dilation.

    Returns
    -------
    numpy.ndarray
        bool.
    """
    return _boundaries(label_img, connectivity, mode, background, None,
                       _checks.threads(threads, workers))


def _boundaries(label_img: Any, connectivity: Any, mode: Any, background: Any,
                outer_filler: Any, count: int) -> np.ndarray:
    """find_boundaries, background read as outer_filler (default: the
    dtype's largest value) in the outer mode's comparison."""
    labels = _labels(label_img, "label_img")
    if labels.ndim == 0:
        raise ValueError("label_img: must have at least one dimension")
    rank = _checks._integer(connectivity, "connectivity")
    if mode not in _BOUNDARY_MODES and mode != "subpixel":
        raise ValueError(f"mode: {mode!r} is not one of 'thick', 'inner', 'outer', 'subpixel'")
    values = _widened(labels, _LABEL_WIDENED)
    largest = _largest(labels.dtype)
    if mode == "subpixel":
        out = np.empty(tuple(max(2 * s - 1, 0) for s in labels.shape), np.bool_)
        _zorvane.subpixel_boundaries(values, out, _as_label(largest, values.dtype), count)
        return out
    out = np.empty(labels.shape, np.bool_)
    if rank < 1:
        out[...] = False
        return out
    neighborhood = Neighborhood.connectivity(labels.ndim, min(rank, labels.ndim))
    back = _as_label(background, values.dtype, "background")
    filler = largest if outer_filler is None else outer_filler
    _zorvane.find_boundaries(values, out, neighborhood._description, _BOUNDARY_MODES[mode], back,
                             _as_label(filler, values.dtype), count)
    return out


def _as_label(value: Any, dtype: np.dtype, name: str = "background") -> Any:
    """value as the core's label type reads it: a Python int or float
    within the dtype's range (a background outside it matches no label)."""
    if dtype.kind == "f":
        return float(_checks.real(value, name))
    if _checks.is_integer(value):
        number = int(value)
        info = np.iinfo(dtype)
        return number if info.min <= number <= info.max else None
    number = _checks.real(value, name)
    if number != int(number):
        return None
    return int(number)


def clear_border(
    labels: ArrayLike,
    buffer_size: int = 0,
    bgval: Any = 0,
    mask: Optional[ArrayLike] = None,
    *,
    out: Optional[np.ndarray] = None,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """Clears the objects that touch the image border (or leave a mask).

    The objects are the connected sets of equal nonzero labels (full
    connectivity, as scikit-image's label). An object with an element in
    the ``buffer_size + 1`` outermost layers of any axis, or, with a mask,
    on an element where the mask is False, is set to bgval; when that
    border holds a 0 element, every 0 element is set to bgval too.
    scikit-image 0.19's clear_border.

    Parameters
    ----------
    labels : array_like
        Integer or bool labels.
    buffer_size : int, optional
        The layers examined beyond the outermost one; ignored with a mask.
    bgval : int, optional
        The value of the cleared elements.
    mask : array_like of bool, optional
        labels' shape; the objects meeting its False elements are cleared.
    out : numpy.ndarray, optional
        labels' shape and dtype, written in place (may be labels itself).
    threads, workers
        As for grey_dilation.

    Returns
    -------
    numpy.ndarray
        out, or a new array.
    """
    count = _checks.threads(threads, workers)
    array = _labels(labels, "labels", _INTEGER_LABELS | {np.dtype(np.bool_)})
    if array.ndim == 0:
        raise ValueError("labels: must have at least one dimension")
    inside = None
    if mask is not None:
        inside = _checks.as_array(mask, "mask")
        if inside.shape != array.shape:
            raise ValueError(f"mask: shape {inside.shape} differs from the labels' {array.shape}")
        if inside.dtype != np.bool_:
            raise TypeError(f"mask: dtype {inside.dtype} is not bool")
        inside = np.ascontiguousarray(inside).view(np.uint8)
        width = 0
    else:
        width = _checks._integer(buffer_size, "buffer_size")
        if any(width >= s for s in array.shape):
            raise ValueError(f"buffer_size: {width} is not below every size of {array.shape}")
        if width < 0:
            raise ValueError(f"buffer_size: must be at least 0, not {width}")
        width += 1
    value = _checks.real(bgval, "bgval")
    if out is not None:
        _checks.output(out, array, array.dtype.newbyteorder("="), "out")
    result = out if out is not None else np.empty(array.shape, array.dtype.newbyteorder("="))
    if result is not array:
        result[...] = array
    values = result if result.dtype not in _LABEL_WIDENED else result.astype(_LABEL_WIDENED[result.dtype])
    cleared = _clear_value(value, values.dtype)
    _zorvane.clear_border(values, width, inside, cleared, count)
    if values is not result:
        result[...] = values
    return result


def _clear_value(value: float, dtype: np.dtype) -> Any:
    """bgval as the labels' dtype holds it (numpy's cast of a Python number)."""
    return np.array(value).astype(dtype).item() if not float(value).is_integer() else \
        np.array(int(value)).astype(dtype).item()


def _map_view(array: np.ndarray) -> np.ndarray:
    """array as one of the map's integer dtypes: itself, or widened."""
    values = _checks.c_order(array)
    if values.dtype in _MAP_DTYPES:
        return values
    if values.dtype.kind == "b":
        return values.view(np.uint8)
    return values.astype(np.int64 if values.dtype.kind == "i" else np.uint64)


def map_labels(values: np.ndarray, from_values: np.ndarray, to_values: np.ndarray,
               out: Optional[np.ndarray] = None) -> np.ndarray:
    """out[i] = to_values[j] where values[i] == from_values[j], else 0:
    scikit-image's map_array, for integer values. from_values need not be
    sorted; to_values gives the dtype."""
    source = _map_view(np.asarray(values))
    keys = np.asarray(from_values).astype(source.dtype)
    order = np.argsort(keys, kind="stable")
    keys = np.ascontiguousarray(keys[order])
    targets = np.asarray(to_values)[order]
    dtype = targets.dtype
    if out is None:
        out = np.empty(np.shape(values), dtype)
    written = out if out.dtype in _MAP_DTYPES and out.flags.c_contiguous else \
        np.empty(out.shape, np.int64 if out.dtype.kind in "ib" else np.uint64)
    _zorvane.map_labels(source, keys, np.ascontiguousarray(targets.astype(written.dtype)), written)
    if written is not out:
        out[...] = written
    return out


class ArrayMap:
    """A map from integers to values that behaves as the array
    ``a[in_values] = out_values`` (0 elsewhere) when indexed, without
    holding that array: scikit-image's ArrayMap.

    Indexing with an integer gives its value; with an array or a slice
    (``None`` stop: up to ``len(map)``), an array of values; with a bool
    array, the values of its True positions. Integers not among in_values
    map to 0. ``numpy.asarray(map)`` makes the whole array.
    """

    def __init__(self, in_values: np.ndarray, out_values: np.ndarray) -> None:
        self.in_values = in_values
        self.out_values = out_values
        self._max_str_lines = 4
        self._array = None

    def __len__(self) -> int:
        """One more than the largest in-value."""
        return np.max(self.in_values) + 1

    def __array__(self, dtype: Any = None) -> np.ndarray:
        if dtype is None:
            dtype = self.out_values.dtype
        output = np.zeros(np.max(self.in_values) + 1, dtype=dtype)
        output[self.in_values] = self.out_values
        return output

    @property
    def dtype(self) -> np.dtype:
        return self.out_values.dtype

    def __repr__(self) -> str:
        return f"ArrayMap({repr(self.in_values)}, {repr(self.out_values)})"

    def __str__(self) -> str:
        def line(i: int) -> str:
            return f"  {self.in_values[i]} → {self.out_values[i]}"

        if len(self.in_values) <= self._max_str_lines + 1:
            lines = [line(i) for i in range(len(self.in_values))]
        else:
            half = self._max_str_lines // 2
            lines = [line(i) for i in range(half)] + ["  ..."] + \
                [line(i) for i in range(-half, 0)]
        return "\n".join(["ArrayMap:"] + lines)

    def __call__(self, arr: Any) -> Any:
        return self.__getitem__(arr)

    def __getitem__(self, index: Any) -> Any:
        scalar = np.isscalar(index)
        if scalar:
            index = np.array([index])
        elif isinstance(index, slice):
            start = index.start or 0
            stop = index.stop if index.stop is not None else len(self)
            index = np.arange(start, stop, index.step)
        if index.dtype == bool:
            index = np.flatnonzero(index)
        out = map_labels(index, self.in_values.astype(index.dtype, copy=False), self.out_values)
        return out[0] if scalar else out

    def __setitem__(self, indices: Any, values: Any) -> None:
        if self._array is None:
            self._array = self.__array__()
        self._array[indices] = values
        self.in_values = np.flatnonzero(self._array)
        self.out_values = self._array[self.in_values]


def relabel_sequential(
    label_field: ArrayLike, offset: int = 1
) -> Tuple[np.ndarray, ArrayMap, ArrayMap]:
    """Relabels to offset, offset + 1, ... in the order of the labels, 0
    staying 0.

    scikit-image 0.19's relabel_sequential: the output dtype is the input's
    unless the largest new label needs a larger unsigned one (or reaches
    the input dtype's largest value), and the maps are ArrayMaps.

    Parameters
    ----------
    label_field : array_like
        Non-negative integer labels.
    offset : int, optional
        The first new label, at least 1.

    Returns
    -------
    relabeled : numpy.ndarray
    forward_map, inverse_map : ArrayMap
        Old labels to new ones, and back.
    """
    field = _checks.as_array(label_field, "label_field")
    if offset <= 0:
        raise ValueError("offset: must be strictly positive")
    if field.dtype.kind not in "iub":
        raise TypeError(f"label_field: dtype {field.dtype} is not an integer dtype")
    if field.size and field.dtype.kind == "i" and np.min(field) < 0:
        raise ValueError("label_field: cannot relabel negative labels")
    offset = int(offset)
    in_vals = _zorvane.distinct_labels(_map_view(field)).astype(field.dtype)
    if len(in_vals) and in_vals[0] == 0:
        out_vals = np.concatenate([[0], np.arange(offset, offset + len(in_vals) - 1)])
    else:
        out_vals = np.arange(offset, offset + len(in_vals))
    output_type = _relabeled_dtype(field.dtype, out_vals)
    out_vals = out_vals.astype(output_type)
    out_array = map_labels(field, in_vals, out_vals, np.empty(field.shape, output_type))
    return out_array, ArrayMap(in_vals, out_vals), ArrayMap(out_vals, in_vals)


def _relabeled_dtype(input_type: np.dtype, out_vals: np.ndarray) -> np.dtype:
    """The input's dtype unless the largest new label needs a larger one."""
    largest = out_vals[-1] if len(out_vals) else 0
    required = np.min_scalar_type(largest)
    if input_type.itemsize < required.itemsize:
        return required
    if input_type.kind != "b" and largest < np.iinfo(input_type).max:
        return input_type
    return required


def expand_labels(
    label_image: ArrayLike,
    distance: float = 1,
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """Grows every label into the background elements at most ``distance``
    (Euclidean) from it, each taking the label of its nearest labeled
    element, without overwriting any label.

    Of several nearest labeled elements, the one scipy's
    distance_transform_edt picks (zorvane.distance_transform's ties):
    scikit-image 0.19's expand_labels.

    Parameters
    ----------
    label_image : array_like
        Labels of any of the package's dtypes; 0 is background.
    distance : float, optional
        How far the labels grow.
    threads, workers
        As for distance_transform.

    Returns
    -------
    numpy.ndarray
        label_image's dtype.
    """
    count = _checks.threads(threads, workers)
    labels = _checks.image(label_image, "label_image")
    reach = _checks.real(distance, "distance")
    values = _checks.c_order(labels)
    from .distance import distance_transform

    distances, nearest = distance_transform(values == 0, return_indices=True, flat_indices=True,
                                            threads=count)
    out = np.zeros(values.shape, values.dtype)
    grown = distances <= reach
    out[grown] = values.reshape(-1)[nearest[grown]]
    return out
