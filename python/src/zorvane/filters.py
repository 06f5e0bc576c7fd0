"""Linear filters exact at the border: weighted sums and means over the
neighbors inside the image, and the Gaussian."""

from __future__ import annotations

import math
from typing import Optional, Sequence, Union

import numpy as np
from numpy.typing import ArrayLike, DTypeLike

from . import _checks, _zorvane
from .neighborhood import Neighborhood, resolve

__all__ = ["correlate", "mean_filter", "gaussian_filter"]

Output = Union[np.ndarray, DTypeLike, None]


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
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """Correlation with weights, over the in-bounds neighbors only.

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
        Divide by the sum of the in-bounds weights.
    threads, workers
        As for grey_dilation.
    """
    count = _checks.threads(threads, workers)
    image = _checks.image(input)
    kernel = _kernel(weights, image.ndim)
    members = kernel != 0
    if not members.any():
        members[...] = True
    mask = Neighborhood(members)
    result = _filter_output(output, image)
    values = kernel[members].tolist()
    core_input = _checks.c_order(image)
    _zorvane.correlate(core_input, result, mask._description, values, bool(normalize), count)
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
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The mean over the in-bounds members of the footprint.

    ``out[x] = mean(input[x + o])`` over the members o with ``x + o`` inside
    the image: at the border the mean of fewer pixels, never of padding.
    Equal to ``uniform_filter(input) / uniform_filter(ones)`` with
    scipy.ndimage's mode='constant' for a box (size=), and to the same ratio
    of ``correlate`` calls for any footprint. size, footprint are those of
    grey_dilation; output, threads, workers those of correlate.
    """
    count = _checks.threads(threads, workers)
    image = _checks.image(input)
    mask = resolve(footprint, size, image.ndim)
    result = _filter_output(output, image)
    _zorvane.mean_filter(_checks.c_order(image), result, mask._description, count)
    return result


def gaussian_filter(
    input: ArrayLike,
    sigma: float,
    output: Output = None,
    truncate: float = 4.0,
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The Gaussian of standard deviation sigma along every axis, exact at the border.

    In the interior ``scipy.ndimage.gaussian_filter(input, sigma,
    truncate=truncate)``; at the border the weights of the pixels inside the
    image are renormalised (scipy's mode='constant' result divided by the
    same filter of ones). output, threads, workers are those of correlate.
    """
    count = _checks.threads(threads, workers)
    image = _checks.image(input)
    deviation, reach = (_positive(value, name) for value, name in ((sigma, "sigma"), (truncate, "truncate")))
    result = _filter_output(output, image)
    _zorvane.gaussian_filter(_checks.c_order(image), result, deviation, reach, count)
    return result


def _positive(value: object, name: str) -> float:
    number = _checks.real(value, name)
    if not math.isfinite(number) or number <= 0:
        raise ValueError(f"{name}: must be finite and above 0, not {value}")
    return number
