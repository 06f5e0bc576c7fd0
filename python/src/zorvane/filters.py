"""Linear filters: weighted sums and means, 1-D correlations and the
Gaussian, exact at the border by default (mode='ignore': only the
neighbors inside the image) or under scipy.ndimage's border modes."""

from __future__ import annotations

import math
from typing import Any, List, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike, DTypeLike

from . import _checks, _zorvane
from .neighborhood import Neighborhood, origin_bounds, origins, resolve, with_origin

__all__ = ["correlate", "correlate1d", "mean_filter", "gaussian_filter"]

Output = Union[np.ndarray, DTypeLike, None]
Origin = Union[int, Sequence[int]]
PerAxis = Union[float, Sequence[float]]


def _filter_output(output: Output, image: np.ndarray) -> np.ndarray:
    """The output of a filter: an array, or a new one of a dtype the filters
    write (the input's, float32 or float64; float64 for bool input)."""
    if output is None or not isinstance(output, np.ndarray):
        dtype = _checks.filter_dtype(output, image.dtype)
        return np.empty(image.shape, dtype)
    _checks.filter_dtype(output.dtype, image.dtype)
    return _checks.output(output, image, output.dtype)


def correlate(
    input: ArrayLike,
    weights: ArrayLike,
    output: Output = None,
    normalize: bool = False,
    *,
    mode: str = "ignore",
    cval: float = 0.0,
    origin: Origin = 0,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """Correlation with weights, over the in-bounds neighbors by default.

    ``out[x] = sum(w[o] * input[x + o])`` over the offsets o of the weights
    array (centred by 'middle-high', scipy's origin 0) with ``x + o`` inside
    the image. Equal to ``scipy.ndimage.correlate(input, weights,
    mode='constant', cval=0)``. With normalize=True the sum is divided by the
    sum of the in-bounds weights: the border-exact weighted mean (0 where
    that sum is 0).

    Parameters
    ----------
    input : array_like
        Any of the package's dtypes, one or more dimensions.
    weights : array_like
        Finite real numbers (not complex, not masked), at most input.ndim
        dimensions (fewer act along the last axes). Zero weights are
        skipped.
    output : numpy.ndarray or dtype, optional
        The dtype written: input's (the default; float64 for bool input),
        float32 or float64. Sums are formed in float64 (float32 for float32
        input); integer outputs take them rounded to the nearest integer,
        halves away from zero, saturated to the dtype's range (scipy
        truncates and wraps). An array is written in place.
    normalize : bool, optional
        Divide by the sum of the in-bounds weights (with a mode other than
        'ignore': of all weights).
    mode : str, optional
        'ignore' (only the neighbors inside the image take part) or one of
        scipy.ndimage's modes ('constant', 'nearest', 'reflect', 'mirror',
        'wrap' and the grid- synonyms): the neighbors outside read the image
        extended by that mode, or cval, and
        ``correlate(input, weights, mode=m, cval=c)`` is scipy's (up to the
        conversion of integer outputs above).
    cval : float, optional
        The value outside for mode='constant'.
    origin : int or sequence of int, optional
        scipy's origin, per axis of weights: the weights move by -origin,
        within scipy's range ``-(n // 2) <= origin <= (n - 1) // 2``.
    threads, workers
        As for grey_dilation.
    """
    count = _checks.threads(threads, workers)
    image = _checks.image(input)
    code, value = _checks.border(mode, cval)
    kernel = _kernel(weights, image.ndim)
    members = kernel != 0
    if not members.any():
        members[...] = True
    mask = with_origin(Neighborhood(members), origin, origin_bounds(kernel, None), image.ndim)
    result = _filter_output(output, image)
    values = kernel[members].tolist()
    core_input = _checks.c_order(image)
    _zorvane.correlate(
        core_input, result, mask._description, values, bool(normalize), count, code, value
    )
    return result


def _kernel(weights: ArrayLike, ndim: int) -> np.ndarray:
    """The weights of a correlation over ndim axes, checked, as float64."""
    values = _checks.real_array(weights, "weights")
    try:
        kernel = values.astype(np.float64)
    except (TypeError, ValueError):
        raise TypeError("weights: must be an array of real numbers") from None
    if kernel.ndim == 0 or kernel.size == 0:
        raise ValueError("weights: must have at least one dimension and one element")
    if kernel.ndim > ndim:
        raise ValueError(f"weights: has {kernel.ndim} dimensions, more than the input's {ndim}")
    if not np.isfinite(kernel).all():
        raise ValueError("weights: must be finite")
    return kernel


def mean_filter(
    input: ArrayLike,
    size: Optional[Union[int, Sequence[int]]] = None,
    footprint: Optional[Union[Neighborhood, ArrayLike]] = None,
    output: Output = None,
    *,
    mode: str = "ignore",
    cval: float = 0.0,
    origin: Origin = 0,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The mean over the in-bounds members of the footprint (by default).

    ``out[x] = mean(input[x + o])`` over the members o with ``x + o`` inside
    the image: at the border the mean of fewer pixels, never of padding.
    Equal to ``uniform_filter(input) / uniform_filter(ones)`` with
    scipy.ndimage's mode='constant' for a box (size=), and to the same ratio
    of ``correlate`` calls for any footprint. With another mode, the mean
    over all members, those outside reading the image extended by the mode
    (or cval): ``uniform_filter(input, size, mode=m, cval=c, origin=o)``
    for a box. size, footprint are those of grey_dilation; output, mode,
    cval, origin (per axis of the footprint's extent), threads, workers
    those of correlate.
    """
    count = _checks.threads(threads, workers)
    image = _checks.image(input)
    code, value = _checks.border(mode, cval)
    mask = resolve(footprint, size, image.ndim)
    mask = with_origin(mask, origin, origin_bounds(footprint, mask), image.ndim)
    result = _filter_output(output, image)
    _zorvane.mean_filter(_checks.c_order(image), result, mask._description, count, code, value)
    return result


def gaussian_filter(
    input: ArrayLike,
    sigma: PerAxis,
    order: Union[int, Sequence[int]] = 0,
    *,
    mode: Union[str, Sequence[str]] = "ignore",
    cval: float = 0.0,
    truncate: float = 4.0,
    radius: Union[None, int, Sequence[Optional[int]]] = None,
    output: Output = None,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The Gaussian of standard deviation sigma (per axis), or its derivatives.

    With a mode other than 'ignore' (per axis, or one for all) it is
    ``scipy.ndimage.gaussian_filter(input, sigma, order, mode=mode,
    cval=cval, truncate=truncate, radius=radius)``: scipy's 1-D kernels
    (radius ``int(truncate * sigma + 0.5)`` unless radius gives it), one
    pass per axis from axis 0 on, axes of sigma 0 left alone. With 'ignore'
    (the default), the same in the interior; at the border an order-0 pass
    divides by the weights of the pixels inside the image (scipy's
    mode='constant' result divided by the same filter of ones), a
    derivative pass sums its taps inside the image. output, threads,
    workers are those of correlate.
    """
    count = _checks.threads(threads, workers)
    image = _checks.image(input)
    ndim = max(image.ndim, 1)
    sigmas = [_sigma(value) for value in _per_axis(sigma, ndim, "sigma")]
    orders = [_order(value) for value in _per_axis(order, ndim, "order")]
    reach = _positive(truncate, "truncate")
    radii = [_radius(value) for value in _per_axis(radius, ndim, "radius")]
    modes = _per_axis(mode, ndim, "mode", strings=True)
    codes = [_checks.border(m, cval)[0] for m in modes]
    value = _checks.real(cval, "cval")
    result = _filter_output(output, image)
    _zorvane.gaussian_filter_axes(
        _checks.c_order(image), result, sigmas, orders, reach, radii, codes, value, count
    )
    return result


def correlate1d(
    input: ArrayLike,
    weights: ArrayLike,
    axis: int = -1,
    *,
    mode: str = "ignore",
    cval: float = 0.0,
    origin: int = 0,
    output: Output = None,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The 1-D correlation with weights along axis.

    ``out[..., i, ...] = sum(w[k] * input[..., i + k - n // 2 - origin, ...])``
    for n weights. With a mode other than 'ignore' it is
    ``scipy.ndimage.correlate1d(input, weights, axis, mode=mode, cval=cval,
    origin=origin)``; with 'ignore' only the taps inside the image take
    part (no renormalisation). output, threads, workers are those of
    correlate.
    """
    count = _checks.threads(threads, workers)
    image = _checks.image(input)
    code, value = _checks.border(mode, cval)
    kernel = _kernel(weights, 1)
    if kernel.ndim != 1:
        raise ValueError("weights: must be one-dimensional")
    ndim = max(image.ndim, 1)
    index = _checks._integer(axis, "axis")
    if not -ndim <= index < ndim:
        raise ValueError(f"axis: {index} is outside {-ndim} .. {ndim - 1}")
    shift = origins(origin, origin_bounds(kernel, None))[0]
    result = _filter_output(output, image)
    first = -(kernel.size // 2) - shift
    _zorvane.correlate1d(
        _checks.c_order(image), result, kernel.tolist(), index % ndim, first, count, code, value
    )
    return result


def _per_axis(value: Any, ndim: int, name: str, strings: bool = False) -> List[Any]:
    """One entry per axis: the value for every axis, or a sequence of ndim."""
    single = value is None or isinstance(value, str) if strings else not _is_sequence(value)
    if single:
        return [value] * ndim
    entries = list(value)
    if len(entries) != ndim:
        raise ValueError(f"{name}: has {len(entries)} entries for {ndim} axes")
    return entries


def _is_sequence(value: Any) -> bool:
    return isinstance(value, (list, tuple, np.ndarray)) and np.ndim(value) == 1


def _sigma(value: Any) -> float:
    number = _checks.real(value, "sigma")
    if not math.isfinite(number) or number < 0:
        raise ValueError(f"sigma: must be finite and at least 0, not {value}")
    return number


def _order(value: Any) -> int:
    number = _checks._integer(value, "order")
    if number < 0:
        raise ValueError(f"order: must be at least 0, not {number}")
    return number


def _radius(value: Any) -> int:
    """A radius in taps, -1 for none (from truncate)."""
    if value is None:
        return -1
    number = _checks._integer(value, "radius")
    if number < 0:
        raise ValueError(f"radius: must be at least 0, not {number}")
    return number


def _positive(value: object, name: str) -> float:
    number = _checks.real(value, name)
    if not math.isfinite(number) or number <= 0:
        raise ValueError(f"{name}: must be finite and above 0, not {value}")
    return number
