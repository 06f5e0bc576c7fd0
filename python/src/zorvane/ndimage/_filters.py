"""scipy.ndimage's filters on zorvane's compiled core.

Every function has scipy 1.10's signature, defaults, output dtypes, casts
and errors; _support holds the argument handling they share. Each takes two
keywords scipy has not: ``threads`` (default 1) and scipy's ``workers``
(-1 for every CPU), and runs without the GIL; results do not depend on the
thread count.

How results are formed, as scipy forms them:
- 1-D passes (correlate1d and the filters built from it, uniform,
  minimum/maximum with size=) extend each line by the mode, in float64
  (float32 sums for float32 inputs, but into integer outputs); filters of
  several passes store each pass in the output's dtype, so integer
  outputs are truncated (towards 0, and wrapped where they overflow) after
  every pass, as in scipy. correlate1d's sums (Gaussians, sobel, prewitt,
  laplace too) are formed in scipy's order of operations, weights it takes
  as symmetric within 2^-52 included, so float64 results are scipy's to
  the bit and truncated integer outputs its truncations (a constant image
  stays constant where scipy's does); float32 sums may differ in their
  last bits.
- N-D filters (correlate, convolve, footprints, ranks, generic_filter) read
  every location's neighbors as the mode gives them, the border value
  where 'constant' reaches outside; correlate skips weights within 2^-52 of
  0, as scipy does (a NaN there does not spread).
- Values are doubles on the way: 64-bit integers beyond 2^53 lose digits,
  as in scipy (the rank and footprint filters select among the exact
  pixels and store the result through a double, which is the same).
- The border value of the footprint filters (minimum and maximum with a
  footprint, ranks) is cval cast to the pixel type, as in scipy; the
  others take it as a double.
- NaN: sums carry it; rank, median and percentile filters order it after
  every number (as numpy.sort does); minimum and maximum filters take it as
  missing data, NaN only where every value is NaN (scipy's results with NaN
  depend on where the NaN lies).
"""

from __future__ import annotations

import numbers
import operator
import warnings
from typing import Any, Callable, Dict, Sequence, Tuple

import numpy as np

from .. import _checks, _zorvane
from ..neighborhood import Neighborhood
from . import _support

__all__ = [
    "correlate1d",
    "convolve1d",
    "gaussian_filter1d",
    "gaussian_filter",
    "prewitt",
    "sobel",
    "generic_laplace",
    "laplace",
    "gaussian_laplace",
    "generic_gradient_magnitude",
    "gaussian_gradient_magnitude",
    "correlate",
    "convolve",
    "uniform_filter1d",
    "uniform_filter",
    "minimum_filter1d",
    "maximum_filter1d",
    "minimum_filter",
    "maximum_filter",
    "rank_filter",
    "median_filter",
    "percentile_filter",
    "generic_filter1d",
    "generic_filter",
]

# ---------------------------------------------------------------------------
# The core's calls: outputs written in place with scipy's casts, or through
# a float64 temporary where the core cannot write them (other layouts,
# swapped bytes, memory shared with the input).


def _source(array: np.ndarray) -> np.ndarray:
    """What the core reads: C order, native bytes; bool as its bytes, which
    the filters' own passes may have left other than 0 and 1 (scipy's)."""
    array = _checks.c_order(array)
    return array.view(np.uint8) if array.dtype == np.bool_ else array


def _run(output: np.ndarray, source: np.ndarray, native: Callable[..., None], *args: Any) -> np.ndarray:
    """native(source, values, *args): values the output itself when the
    native may write it (the source's dtype or float64, bool as its byte;
    C-contiguous, native bytes), else a float64 temporary stored into it
    with scipy's casts. In-place calls (memory shared with the output) read
    a copy of the source: copying is cheaper than storing a temporary."""
    written = np.dtype(np.uint8) if output.dtype == np.bool_ else output.dtype
    if np.may_share_memory(source, output):
        source = source.copy()
    direct = (
        written in (source.dtype, np.dtype(np.float64))
        and output.flags.c_contiguous
        and output.flags.writeable
    )
    values = output if direct else np.empty(output.shape, np.float64)
    native(source, values.view(np.uint8) if values.dtype == np.bool_ else values, *args)
    if not direct:
        _support.store(values, output)
    return output


def _mask(footprint: np.ndarray, origins: Sequence[int]) -> Any:
    """The core's description of a boolean footprint centred as scipy
    centres it (size // 2), moved by scipy's origins."""
    return Neighborhood(footprint).shifted([-int(o) for o in origins])._description


def _cval(cval: Any) -> float:
    if np.iscomplexobj(cval):
        raise ValueError("Cannot provide a complex-valued cval when the input is real.")
    return float(cval)



# The core's linear filters write the source's dtype (bool as its byte),
# float32 or float64, truncating integers as scipy's casts do.
_CORE_FLOATS = (np.dtype(np.float32), np.dtype(np.float64))


def _through_core(
    input: np.ndarray, output: np.ndarray, passes: Sequence[Any], run: Callable[..., None], lines: bool = True
) -> np.ndarray:
    """run(source, values, passes) for a sequence of passes whose results
    scipy stores in the output one after the other. Into the output itself
    where the core writes it; else the first pass into float64 stored with
    scipy's casts, the others from there in the output's dtype. In-place
    calls (memory shared with the input) read a copy of the input. lines:
    the passes are scipy's 1-D filters, which store as _support.store says
    (else its N-D correlate). float32
    inputs sum in float32, but into integer outputs in float64 as scipy
    sums them, so that their truncations are scipy's."""
    source = _source(input)
    view = output.view(np.uint8) if output.dtype == np.bool_ else output
    if source.dtype == np.float32 and view.dtype.kind in "iu":
        source = source.astype(np.float64)
    elif np.may_share_memory(source, output):
        source = source.copy()
    if view.dtype not in _CORE_FLOATS and view.dtype != source.dtype:
        values = np.empty(source.shape, np.float64)
        run(source, values, passes[:1])
        source = np.empty(source.shape, view.dtype.newbyteorder("="))
        _support.store(values, source, lines)
        passes = passes[1:]
        if not passes:
            np.copyto(view, source, casting="unsafe")
            return output
    direct = view.flags.c_contiguous and view.flags.writeable and view.dtype.isnative
    work = view if direct else np.empty(source.shape, view.dtype.newbyteorder("="))
    run(source, work, passes)
    if not direct:
        np.copyto(view, work, casting="unsafe")
    return output


def _as_scipy_sums_them(weights: Sequence[float]) -> list:
    """The weights as scipy's correlate1d uses them: odd weights it finds
    symmetric (or antisymmetric) within 2^-52 sum in pairs, each pair with
    the weight of its low tap; the core then sees them mirrored exactly."""
    w = np.array(weights, dtype=np.float64)
    half = len(w) // 2
    if len(w) % 2 and half:
        low, high = w[half - 1 :: -1], w[half + 1 :]
        eps = np.finfo(np.float64).eps
        # As scipy tests it: a NaN difference does not break the symmetry.
        if not (np.abs(high - low) > eps).any():
            w[half + 1 :] = low
        elif not (np.abs(high + low) > eps).any():
            w[half + 1 :] = -low
    return w.tolist()


def _separable(input: np.ndarray, output: np.ndarray, passes: Sequence[Any], cval: float, count: int) -> np.ndarray:
    """The 1-D passes (axis, weights, first, mode code) of the core, each
    summed as scipy's correlate1d sums it and stored in the output's dtype
    as scipy stores it."""
    passes = [(axis, _as_scipy_sums_them(weights), first, code) for axis, weights, first, code in passes]

    def run(source, values, passes):
        _zorvane.separable_passes(source, values, list(passes), cval, count, True, True)

    return _through_core(input, output, passes, run)


def _uniform(input: np.ndarray, output: np.ndarray, passes: Sequence[Any], cval: float, count: int) -> np.ndarray:
    """The core's means over the lines of the passes (axis, size, origin,
    mode code), each stored in the output's dtype as scipy stores it; one
    box where the output is floating-point and one mode serves every axis
    (the same means up to rounding)."""

    def line(ndim, axis, size, origin):
        shape = [1] * ndim
        shape[axis] = size
        shifts = [0] * ndim
        shifts[axis] = -origin
        return Neighborhood(np.ones(shape, bool)).shifted(shifts)._description

    def box(ndim, passes):
        shape, shifts = [1] * ndim, [0] * ndim
        for axis, size, origin, _ in passes:
            shape[axis], shifts[axis] = size, -origin
        return Neighborhood(np.ones(shape, bool)).shifted(shifts)._description

    def run(source, values, passes):
        if values.dtype in _CORE_FLOATS and len({code for *_, code in passes}) == 1:
            _zorvane.mean_filter(source, values, box(source.ndim, passes), count, passes[0][3], cval, True)
            return
        for index, (axis, size, origin, code) in enumerate(passes):
            target = values if index == len(passes) - 1 else np.empty(values.shape, values.dtype)
            _zorvane.mean_filter(source, target, line(source.ndim, axis, size, origin), count, code, cval, True)
            source = target

    return _through_core(input, output, passes, run)

# ---------------------------------------------------------------------------
# Complex inputs and weights: the real filters on the parts, as scipy does.


def _complex_via_real_components(
    func: Callable[..., np.ndarray], input: np.ndarray, weights: np.ndarray, output: np.ndarray, cval: Any, **kwargs: Any
) -> np.ndarray:
    complex_input = input.dtype.kind == "c"
    complex_weights = weights.dtype.kind == "c"
    if complex_input and complex_weights:
        func(input.real, weights.real, output=output.real, cval=np.real(cval), **kwargs)
        output.real -= func(input.imag, weights.imag, output=None, cval=np.imag(cval), **kwargs)
        func(input.real, weights.imag, output=output.imag, cval=np.real(cval), **kwargs)
        output.imag += func(input.imag, weights.real, output=None, cval=np.imag(cval), **kwargs)
    elif complex_input:
        func(input.real, weights, output=output.real, cval=np.real(cval), **kwargs)
        func(input.imag, weights, output=output.imag, cval=np.imag(cval), **kwargs)
    else:
        if np.iscomplexobj(cval):
            raise ValueError("Cannot provide a complex-valued cval when the input is real.")
        func(input, weights.real, output=output.real, cval=cval, **kwargs)
        func(input, weights.imag, output=output.imag, cval=cval, **kwargs)
    return output


# ---------------------------------------------------------------------------
# Linear filters.


def correlate1d(
    input, weights, axis=-1, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1, workers=None
):
    """scipy.ndimage.correlate1d: the lines along axis correlated with weights.

    ``out[i] = sum_j weights[j] * in[i + j - len(weights) // 2 - origin]``
    along axis, the line extended by mode. Complex inputs and weights are
    filtered through their real and imaginary parts.
    """
    count = _support.threads(threads, workers)
    input = _support.input_array(input, complex_allowed=True)
    weights = np.asarray(weights)
    if input.dtype.kind == "c" or weights.dtype.kind == "c":
        if weights.dtype.kind == "c":
            weights = weights.conj().astype(np.complex128, copy=False)
        output = _support.get_output(output, input, complex_output=True)
        return _complex_via_real_components(
            correlate1d, input, weights, output, cval, axis=axis, mode=mode, origin=origin, threads=count
        )
    output = _support.get_output(output, input)
    weights = np.asarray(weights, dtype=np.float64)
    if weights.ndim != 1 or weights.shape[0] < 1:
        raise RuntimeError("no filter weights given")
    axis = _support.axis_index(axis, input.ndim)
    origin = operator.index(origin)
    if _support.invalid_origin(origin, len(weights)):
        raise ValueError(
            "Invalid origin; origin must satisfy -(len(weights) // 2) <= origin <= (len(weights)-1) // 2"
        )
    code = _support.mode_code(mode)
    first = -(len(weights) // 2) - origin
    return _separable(input, output, [(axis, weights.tolist(), first, code)], _cval(cval), count)


def convolve1d(
    input, weights, axis=-1, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1, workers=None
):
    """scipy.ndimage.convolve1d: correlate1d with the weights reversed and the
    origin negated (less 1 for an even number of weights)."""
    weights = np.asarray(weights)[::-1]
    origin = -operator.index(origin)
    if not len(weights) & 1:
        origin -= 1
    if weights.dtype.kind == "c":
        weights = weights.conj()
    return correlate1d(input, weights, axis, output, mode, cval, origin, threads=threads, workers=workers)


def _gaussian_kernel1d(sigma, order, radius):
    """The weights of the Gaussian of standard deviation sigma (or its
    derivative of that order) at -radius .. radius, normalised to sum 1."""
    if order < 0:
        raise ValueError("order must be non-negative")
    exponent_range = np.arange(order + 1)
    sigma2 = sigma * sigma
    x = np.arange(-radius, radius + 1)
    phi_x = np.exp(-0.5 / sigma2 * x**2)
    phi_x = phi_x / phi_x.sum()
    if order == 0:
        return phi_x
    # f(x) = q(x) * phi(x) = q(x) * exp(p(x)); f'(x) = (q'(x) + q(x) * p'(x)) * phi(x):
    # the polynomial q of each order from the last one's coefficients.
    q = np.zeros(order + 1)
    q[0] = 1
    D = np.diag(exponent_range[1:], 1)
    P = np.diag(np.ones(order) / -sigma2, -1)
    Q_deriv = D + P
    for _ in range(order):
        q = Q_deriv.dot(q)
    q = (x[:, None] ** exponent_range).dot(q)
    return q * phi_x


def _gaussian_weights(sigma, order, truncate, radius):
    """gaussian_filter1d's correlation weights, of radius ``int(truncate *
    sigma + 0.5)`` or radius."""
    lw = int(truncate * float(sigma) + 0.5)
    if radius is not None:
        lw = radius
    if not isinstance(lw, numbers.Integral) or lw < 0:
        raise ValueError("Radius must be a nonnegative integer.")
    return _gaussian_kernel1d(sigma, order, lw)[::-1]


def _gaussian_pass(sigma, axis, order, mode, truncate, radius):
    """gaussian_filter1d along axis as one of the core's passes."""
    weights = _gaussian_weights(sigma, order, truncate, radius)
    return (axis, weights.tolist(), -(len(weights) // 2), _support.mode_code(mode))


def gaussian_filter1d(
    input,
    sigma,
    axis=-1,
    order=0,
    output=None,
    mode="reflect",
    cval=0.0,
    truncate=4.0,
    *,
    radius=None,
    threads=1,
    workers=None,
):
    """scipy.ndimage.gaussian_filter1d: the Gaussian (order 0) or its
    derivative along axis, of radius ``int(truncate * sigma + 0.5)`` or
    radius."""
    weights = _gaussian_weights(sigma, order, truncate, radius)
    return correlate1d(input, weights, axis, output, mode, cval, 0, threads=threads, workers=workers)


def gaussian_filter(
    input,
    sigma,
    order=0,
    output=None,
    mode="reflect",
    cval=0.0,
    truncate=4.0,
    *,
    radius=None,
    threads=1,
    workers=None,
):
    """scipy.ndimage.gaussian_filter: gaussian_filter1d along every axis
    whose sigma is above 1e-15, per-axis sigma, order, mode and radius; the
    intermediate results are in the output's dtype, as in scipy."""
    count = _support.threads(threads, workers)
    input = _support.input_array(input, complex_allowed=True)
    output = _support.get_output(output, input)
    orders = _support.normalize_sequence(order, input.ndim)
    sigmas = _support.normalize_sequence(sigma, input.ndim)
    modes = _support.normalize_sequence(mode, input.ndim)
    radiuses = _support.normalize_sequence(radius, input.ndim)
    axes = [
        (ii, sigmas[ii], orders[ii], modes[ii], radiuses[ii]) for ii in range(input.ndim) if sigmas[ii] > 1e-15
    ]
    if not axes:
        output[...] = input[...]
        return output
    if input.dtype.kind != "c" and output.dtype.kind != "c":
        passes = [
            _gaussian_pass(sd, axis, axis_order, axis_mode, truncate, axis_radius)
            for axis, sd, axis_order, axis_mode, axis_radius in axes
        ]
        return _separable(input, output, passes, _cval(cval), count)
    for axis, sd, axis_order, axis_mode, axis_radius in axes:
        gaussian_filter1d(
            input, sd, axis, axis_order, output, axis_mode, cval, truncate, radius=axis_radius, threads=count
        )
        input = output
    return output


def _derivative_passes(input, weights, axis, output, mode, cval, smoothing, count):
    """weights along axis, then smoothing along every other axis, each pass
    stored in the output (sobel and prewitt)."""
    input = _support.input_array(input, complex_allowed=True)
    axis = _support.axis_index(axis, input.ndim)
    output = _support.get_output(output, input)
    modes = _support.normalize_sequence(mode, input.ndim)
    if input.dtype.kind != "c" and output.dtype.kind != "c":
        passes = [(axis, [float(w) for w in weights], -1, _support.mode_code(modes[axis]))]
        passes += [
            (ii, [float(w) for w in smoothing], -1, _support.mode_code(modes[ii])) for ii in range(input.ndim) if ii != axis
        ]
        return _separable(input, output, passes, _cval(cval), count)
    correlate1d(input, weights, axis, output, modes[axis], cval, 0, threads=count)
    for ii in (ii for ii in range(input.ndim) if ii != axis):
        correlate1d(output, smoothing, ii, output, modes[ii], cval, 0, threads=count)
    return output


def prewitt(input, axis=-1, output=None, mode="reflect", cval=0.0, *, threads=1, workers=None):
    """scipy.ndimage.prewitt: [-1, 0, 1] along axis, [1, 1, 1] along the others."""
    count = _support.threads(threads, workers)
    return _derivative_passes(input, [-1, 0, 1], axis, output, mode, cval, [1, 1, 1], count)


def sobel(input, axis=-1, output=None, mode="reflect", cval=0.0, *, threads=1, workers=None):
    """scipy.ndimage.sobel: [-1, 0, 1] along axis, [1, 2, 1] along the others."""
    count = _support.threads(threads, workers)
    return _derivative_passes(input, [-1, 0, 1], axis, output, mode, cval, [1, 2, 1], count)


def _sum_over_axes(input, derivative, output, mode, cval, extra_arguments, extra_keywords, squared):
    """The sum over the axes of ``derivative(input, axis, output, mode,
    cval, *extra_arguments, **extra_keywords)`` (squared, in place) into
    the output, the first axis's written there, as scipy sums them."""
    if extra_keywords is None:
        extra_keywords = {}
    input = _support.input_array(input, complex_allowed=True)
    output = _support.get_output(output, input)
    if input.ndim == 0:
        output[...] = input[...]
        return output
    modes = _support.normalize_sequence(mode, input.ndim)
    derivative(input, 0, output, modes[0], cval, *extra_arguments, **extra_keywords)
    if squared:
        np.multiply(output, output, output)
    for ii in range(1, input.ndim):
        tmp = derivative(input, ii, output.dtype, modes[ii], cval, *extra_arguments, **extra_keywords)
        if squared:
            np.multiply(tmp, tmp, tmp)
        output += tmp
    return output


def generic_laplace(
    input, derivative2, output=None, mode="reflect", cval=0.0, extra_arguments=(), extra_keywords=None
):
    """scipy.ndimage.generic_laplace: the sum over the axes of
    ``derivative2(input, axis, output, mode, cval, *extra_arguments,
    **extra_keywords)``."""
    return _sum_over_axes(input, derivative2, output, mode, cval, extra_arguments, extra_keywords, False)


def laplace(input, output=None, mode="reflect", cval=0.0, *, threads=1, workers=None):
    """scipy.ndimage.laplace: the sum of [1, -2, 1] along every axis."""
    count = _support.threads(threads, workers)

    def derivative2(input, axis, output, mode, cval):
        return correlate1d(input, [1, -2, 1], axis, output, mode, cval, 0, threads=count)

    return generic_laplace(input, derivative2, output, mode, cval)


def _gaussian_derivative(order):
    """The derivative of generic_laplace and generic_gradient_magnitude
    that gaussian_laplace and gaussian_gradient_magnitude pass: the
    Gaussian's derivative of that order along the axis, order 0 along the
    others; kwargs (threads= too) go to gaussian_filter."""

    def derivative(input, axis, output, mode, cval, sigma, **kwargs):
        orders = [0] * input.ndim
        orders[axis] = order
        return gaussian_filter(input, sigma, orders, output, mode, cval, **kwargs)

    return derivative


def gaussian_laplace(input, sigma, output=None, mode="reflect", cval=0.0, **kwargs):
    """scipy.ndimage.gaussian_laplace: the sum of the second Gaussian
    derivatives along every axis; kwargs (threads= too) go to
    gaussian_filter."""
    input = _support.input_array(input, complex_allowed=True)
    return generic_laplace(
        input, _gaussian_derivative(2), output, mode, cval, extra_arguments=(sigma,), extra_keywords=kwargs
    )


def generic_gradient_magnitude(
    input, derivative, output=None, mode="reflect", cval=0.0, extra_arguments=(), extra_keywords=None
):
    """scipy.ndimage.generic_gradient_magnitude: the root of the sum over the
    axes of the squared ``derivative(input, axis, output, mode, cval,
    *extra_arguments, **extra_keywords)``."""
    output = _sum_over_axes(input, derivative, output, mode, cval, extra_arguments, extra_keywords, True)
    if np.ndim(output) > 0:
        np.sqrt(output, output, casting="unsafe")
    return output


def gaussian_gradient_magnitude(input, sigma, output=None, mode="reflect", cval=0.0, **kwargs):
    """scipy.ndimage.gaussian_gradient_magnitude: generic_gradient_magnitude
    of the first Gaussian derivatives; kwargs (threads= too) go to
    gaussian_filter."""
    input = _support.input_array(input, complex_allowed=True)
    return generic_gradient_magnitude(
        input, _gaussian_derivative(1), output, mode, cval, extra_arguments=(sigma,), extra_keywords=kwargs
    )


def _correlate_or_convolve(input, weights, output, mode, cval, origin, convolution, count):
    input = _support.input_array(input, complex_allowed=True)
    weights = np.asarray(weights)
    if input.dtype.kind == "c" or weights.dtype.kind == "c":
        if weights.dtype.kind == "c" and not convolution:
            weights = weights.conj()
        output = _support.get_output(output, input, complex_output=True)
        return _complex_via_real_components(
            _correlate_or_convolve_real, input, weights, output, cval,
            mode=mode, origin=origin, convolution=convolution, count=count,
        )
    return _correlate_or_convolve_real(input, weights, output, mode, cval, origin, convolution, count)


def _correlate_or_convolve_real(input, weights, output, mode, cval, origin, convolution, count):
    origins = _support.normalize_sequence(origin, input.ndim)
    weights = np.asarray(weights, dtype=np.float64)
    wshape = [ii for ii in weights.shape if ii > 0]
    if len(wshape) != input.ndim:
        raise RuntimeError("filter weights array has incorrect shape.")
    if convolution:
        weights = weights[tuple([slice(None, None, -1)] * weights.ndim)]
        for ii in range(len(origins)):
            origins[ii] = -origins[ii]
            if not weights.shape[ii] & 1:
                origins[ii] -= 1
    for axis_origin, lenw in zip(origins, wshape):
        if _support.invalid_origin(axis_origin, lenw):
            raise ValueError(
                "Invalid origin; origin must satisfy -(weights.shape[k] // 2) <= origin[k] <= "
                "(weights.shape[k]-1) // 2"
            )
    output = _support.get_output(output, input)
    code = _support.single_mode(mode, "A sequence of modes is not supported")
    # scipy leaves out the weights within 2^-52 of 0.
    members = np.abs(weights) > np.finfo(np.float64).eps
    if not members.any():
        output[...] = 0
        return output
    mask, taps, border = _mask(members, origins), weights[members].tolist(), _cval(cval)

    def run(source, values, passes):
        _zorvane.correlate(source, values, mask, taps, False, count, code, border, True)

    return _through_core(input, output, [None], run, lines=False)


def correlate(input, weights, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1, workers=None):
    """scipy.ndimage.correlate: ``out[x] = sum(weights[k] * in[x + k -
    center - origin])`` over the weights' positions k, centred on shape // 2,
    the image extended by mode. Complex inputs and weights are filtered
    through their parts."""
    count = _support.threads(threads, workers)
    return _correlate_or_convolve(input, weights, output, mode, cval, origin, False, count)


def convolve(input, weights, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1, workers=None):
    """scipy.ndimage.convolve: correlate with the weights reversed along
    every axis and each origin negated (less 1 along even sizes)."""
    count = _support.threads(threads, workers)
    return _correlate_or_convolve(input, weights, output, mode, cval, origin, True, count)


def uniform_filter1d(
    input, size, axis=-1, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1, workers=None
):
    """scipy.ndimage.uniform_filter1d: the mean of size elements along axis.

    Each mean is the sum divided by size, not scipy's running sum: an
    integer output is the exact mean truncated where scipy's drifting sum
    may give one less, and a NaN or infinity reaches only the windows that
    hold it (scipy's running sum carries it on along the line)."""
    count = _support.threads(threads, workers)
    input = _support.input_array(input, complex_allowed=True)
    axis = _support.axis_index(axis, input.ndim)
    if size < 1:
        raise RuntimeError("incorrect filter size")
    complex_output = input.dtype.kind == "c"
    output = _support.get_output(output, input, complex_output=complex_output)
    size = operator.index(size)
    origin = operator.index(origin)
    _support.check_origin(origin, size)
    code = _support.mode_code(mode)
    if not complex_output:
        return _uniform(input, output, [(axis, size, origin, code)], _cval(cval), count)
    for part, out, value in ((input.real, output.real, np.real(cval)), (input.imag, output.imag, np.imag(cval))):
        _uniform(part, out, [(axis, size, origin, code)], float(value), count)
    return output


def uniform_filter(input, size=3, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1, workers=None):
    """scipy.ndimage.uniform_filter: uniform_filter1d along every axis of
    size above 1, per-axis size, origin and mode, each pass stored in the
    output's dtype."""
    count = _support.threads(threads, workers)
    input = _support.input_array(input, complex_allowed=True)
    output = _support.get_output(output, input, complex_output=input.dtype.kind == "c")
    sizes = _support.normalize_sequence(size, input.ndim)
    origins = _support.normalize_sequence(origin, input.ndim)
    modes = _support.normalize_sequence(mode, input.ndim)
    axes = [(ii, sizes[ii], origins[ii], modes[ii]) for ii in range(input.ndim) if sizes[ii] > 1]
    if not axes:
        output[...] = input[...]
        return output
    if input.dtype.kind != "c":
        passes = []
        for axis, axis_size, axis_origin, axis_mode in axes:
            axis_size, axis_origin = int(axis_size), operator.index(axis_origin)
            _support.check_origin(axis_origin, axis_size)
            passes.append((axis, axis_size, axis_origin, _support.mode_code(axis_mode)))
        return _uniform(input, output, passes, _cval(cval), count)
    for axis, axis_size, axis_origin, axis_mode in axes:
        uniform_filter1d(input, int(axis_size), axis, output, axis_mode, cval, axis_origin, threads=count)
        input = output
    return output


def _extremum_filter1d(input, size, axis, output, mode, cval, origin, minimum, count):
    """The least (greatest) of size elements along axis, as scipy's 1-D
    pass forms it: the extremum of the window's pixels and, where the
    window reaches outside under 'constant', cval compared as a double,
    then stored with scipy's casts. Where the pixel type holds cval (or
    cval takes no part), the core's grey morphology with cval as its
    border value is that (the cast keeps the order of the values the type
    holds). Else the morphology of the pixels inside each window (each
    holds its own pixel), then the extremum of that and cval along the
    positions whose window reaches outside."""
    input = _support.input_array(input)
    axis = _support.axis_index(axis, input.ndim)
    if size < 1:
        raise RuntimeError("incorrect filter size")
    output = _support.get_output(output, input)
    size = operator.index(size)
    origin = operator.index(origin)
    _support.check_origin(origin, size)
    code = _support.mode_code(mode)
    sizes, origins = [1] * input.ndim, [0] * input.ndim
    sizes[axis], origins[axis] = size, origin
    if code != _CONSTANT or _holds(cval, input.dtype):
        return _min_or_max_box(input, output, sizes, origins, code, cval, minimum, count)
    inside = np.empty(input.shape, input.dtype.newbyteorder("="))
    _min_or_max_box(input, inside, sizes, origins, _IGNORE, 0.0, minimum, count)
    _in_pixel_type(output, inside, lambda source, work: np.copyto(work, source))
    before = size // 2 + origin  # scipy's window: before elements ahead, after behind
    after = size - 1 - before
    length = input.shape[axis]
    # NaN pixels (and a NaN cval) are missing data, as in the morphology.
    extremum = np.fmin if minimum else np.fmax
    for reaching in (slice(0, before), slice(max(length - after, 0), length)):
        edge = (slice(None),) * axis + (reaching,)
        values = extremum(inside[edge].astype(np.float64), _cval(cval))
        _support.store(values, output[edge], lines=True)
    return output


def minimum_filter1d(
    input, size, axis=-1, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1, workers=None
):
    """scipy.ndimage.minimum_filter1d: the least of size elements along axis."""
    count = _support.threads(threads, workers)
    return _extremum_filter1d(input, size, axis, output, mode, cval, origin, True, count)


def maximum_filter1d(
    input, size, axis=-1, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1, workers=None
):
    """scipy.ndimage.maximum_filter1d: the greatest of size elements along axis."""
    count = _support.threads(threads, workers)
    return _extremum_filter1d(input, size, axis, output, mode, cval, origin, False, count)


def _min_or_max_filter(input, size, footprint, output, mode, cval, origin, minimum, count):
    if size is not None and footprint is not None:
        warnings.warn("ignoring size because footprint is set", UserWarning, stacklevel=3)
    if footprint is None:
        if size is None:
            raise RuntimeError("no footprint provided")
        separable = True
    else:
        footprint = np.asarray(footprint, dtype=bool)
        if not footprint.any():
            raise ValueError("All-zero footprint is not supported.")
        separable = bool(footprint.all())
        if separable:
            size = footprint.shape
            footprint = None
    input = _support.input_array(input)
    output = _support.get_output(output, input)
    origins = _support.normalize_sequence(origin, input.ndim)
    if separable:
        sizes = _support.normalize_sequence(size, input.ndim)
        modes = _support.normalize_sequence(mode, input.ndim)
        axes = [(ii, sizes[ii], origins[ii], modes[ii]) for ii in range(input.ndim) if sizes[ii] > 1]
        if not axes:
            output[...] = input[...]
            return output
        # scipy's passes one by one; the whole box in one call where one
        # mode serves every pass and cval is read as scipy's passes read it.
        codes = {_support.mode_code(axis_mode) for *_, axis_mode in axes}
        if len(codes) == 1 and (codes != {_CONSTANT} or _holds(cval, input.dtype)):
            for axis_size, axis_origin in zip(sizes, origins):
                _support.check_origin(operator.index(axis_origin), operator.index(axis_size))
            return _min_or_max_box(input, output, sizes, origins, codes.pop(), cval, minimum, count)
        for axis, axis_size, axis_origin, axis_mode in axes:
            _extremum_filter1d(input, int(axis_size), axis, output, axis_mode, cval, axis_origin, minimum, count)
            input = output
        return output
    _support.check_footprint(footprint, origins, input.ndim, "footprint array has incorrect shape.")
    code = _support.single_mode(mode, "A sequence of modes is not supported for non-separable footprints")
    # scipy casts cval to the pixel type here, as the morphology converts it.
    return _min_or_max_of(input, output, Neighborhood(footprint), origins, code, cval, minimum, count)


# The core's codes of the border modes the filters pass on themselves.
_CONSTANT = _support.mode_code("constant")
_IGNORE = 0


def _min_or_max_box(input, output, sizes, origins, code, cval, minimum, count):
    """The core's grey erosion (dilation) over the box of sizes moved by
    origins, in one call."""
    box = Neighborhood(np.ones([int(n) for n in sizes], bool))
    return _min_or_max_of(input, output, box, origins, code, cval, minimum, count)


def _min_or_max_of(input, output, footprint, origins, code, cval, minimum, count):
    """The core's grey erosion (dilation) over the footprint moved by
    origins, cval converted to the pixel type as the morphology converts
    it: NaN is missing data; the dilation reflects its mask."""
    mask = footprint.shifted([-int(o) for o in origins])
    mask = mask if minimum else mask.reflected()
    morphology = _zorvane.grey_erosion if minimum else _zorvane.grey_dilation
    return _in_pixel_type(output, input, lambda source, work: morphology(
        source, work, mask._description, count, code, _cval(cval)))


def _holds(cval: Any, dtype: np.dtype) -> bool:
    """True when cval is a value of the pixel type (NaN too, for floating
    types: missing data for the morphology as for scipy's 1-D passes here)."""
    value = _cval(cval)
    if dtype.kind == "f" and np.isnan(value):
        return True
    converted = np.empty(1, dtype.newbyteorder("="))
    _support.store(np.array([value]), converted)
    return (float(converted[0]) if dtype.kind == "f" else int(converted[0])) == value


def _in_pixel_type(output: np.ndarray, input: np.ndarray, native: Callable[..., None]) -> np.ndarray:
    """native(source, work) for a native that writes the input's pixel type
    (a selection among its pixels): into the output itself where it may,
    else into a temporary stored into the output through a double as scipy
    stores it. 64-bit integers always go through the double: scipy selects
    among the pixels as doubles, which is the exact selection rounded."""
    source = _source(input)
    view = output.view(np.uint8) if output.dtype == np.bool_ else output
    direct = (
        view.dtype == source.dtype
        and view.flags.c_contiguous
        and view.flags.writeable
        and not np.may_share_memory(source, output)
        and not (view.dtype.kind in "iu" and view.dtype.itemsize == 8)
    )
    work = view if direct else np.empty(source.shape, source.dtype)
    native(source, work)
    if not direct:
        _support.store(work.astype(np.float64), output)
    return output


def minimum_filter(
    input, size=None, footprint=None, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1, workers=None
):
    """scipy.ndimage.minimum_filter: the least value under the footprint (a
    box of size: separable passes with per-axis mode and origin)."""
    count = _support.threads(threads, workers)
    return _min_or_max_filter(input, size, footprint, output, mode, cval, origin, True, count)


def maximum_filter(
    input, size=None, footprint=None, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1, workers=None
):
    """scipy.ndimage.maximum_filter: the greatest value under the footprint
    (a box of size: separable passes with per-axis mode and origin)."""
    count = _support.threads(threads, workers)
    return _min_or_max_filter(input, size, footprint, output, mode, cval, origin, False, count)


def _rank_filter(input, rank, size, footprint, output, mode, cval, origin, operation, count):
    input = _support.input_array(input)
    origins = _support.normalize_sequence(origin, input.ndim)
    footprint = _support.footprint_of(size, footprint, input.ndim)
    _support.check_footprint(footprint, origins, input.ndim, "filter footprint array has incorrect shape.")
    filter_size = int(footprint.sum())
    if operation == "median":
        rank = filter_size // 2
    elif operation == "percentile":
        percentile = rank
        if percentile < 0.0:
            percentile += 100.0
        if percentile < 0 or percentile > 100:
            raise RuntimeError("invalid percentile")
        if percentile == 100.0:
            rank = filter_size - 1
        else:
            rank = int(float(filter_size) * percentile / 100.0)
    if rank < 0:
        rank += filter_size
    if rank < 0 or rank >= filter_size:
        raise RuntimeError("rank not within filter footprint size")
    if rank == 0:
        return minimum_filter(input, None, footprint, output, mode, cval, origins, threads=count)
    if rank == filter_size - 1:
        return maximum_filter(input, None, footprint, output, mode, cval, origins, threads=count)
    output = _support.get_output(output, input)
    code = _support.single_mode(mode, "A sequence of modes is not supported by non-separable rank filters")
    mask = _mask(footprint, origins)
    # scipy casts cval to the pixel type, as the core's rank filter converts it.
    return _in_pixel_type(output, input, lambda source, work: _zorvane.rank_filter(
        source, work, mask, "rank", float(rank), count, code, _cval(cval)))


def rank_filter(
    input, rank, size=None, footprint=None, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1, workers=None
):
    """scipy.ndimage.rank_filter: the element of the given rank (0 the
    least, negative from the greatest) under the footprint. NaN ranks after
    every number."""
    count = _support.threads(threads, workers)
    rank = operator.index(rank)
    return _rank_filter(input, rank, size, footprint, output, mode, cval, origin, "rank", count)


def median_filter(
    input, size=None, footprint=None, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1, workers=None
):
    """scipy.ndimage.median_filter: the element of rank n // 2 of the n
    under the footprint (the upper median for even n)."""
    count = _support.threads(threads, workers)
    return _rank_filter(input, 0, size, footprint, output, mode, cval, origin, "median", count)


def percentile_filter(
    input, percentile, size=None, footprint=None, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1, workers=None
):
    """scipy.ndimage.percentile_filter: the element of rank
    ``int(n * percentile / 100)`` (n - 1 for 100; negative percentiles count
    from 100)."""
    count = _support.threads(threads, workers)
    return _rank_filter(input, percentile, size, footprint, output, mode, cval, origin, "percentile", count)


# ---------------------------------------------------------------------------
# Generic filters: a function per location or per line.

# The C signatures scipy takes for the functions of generic_filter and
# generic_filter1d (the index type under its names on this platform).
_INDEX_NAMES = ("intptr_t", "npy_intp", "long", "long long") if np.dtype(np.intp).itemsize == 8 else (
    "intptr_t", "npy_intp", "int"
)
_FILTER_SIGNATURES = tuple(f"int (double *, {name}, double *, void *)" for name in _INDEX_NAMES)
_FILTER1D_SIGNATURES = tuple(f"int (double *, {name}, double *, {name}, void *)" for name in _INDEX_NAMES)


def _callback(function: Any, signatures: Tuple[str, ...]) -> Any:
    """A Python callable as it is, or the capsule of a scipy.LowLevelCallable
    (or a capsule) of one of scipy's signatures, which runs without the GIL."""
    capsule = _capsule_of(function)
    if capsule is None:
        if not callable(function):
            raise TypeError("function: must be callable or a scipy.LowLevelCallable")
        return function
    import ctypes

    get_name = ctypes.pythonapi.PyCapsule_GetName
    get_name.restype = ctypes.c_char_p
    get_name.argtypes = [ctypes.py_object]
    name = get_name(capsule)
    # A capsule without a name is scipy's older form: the function has the
    # filter's signature and the capsule's context is the user data.
    if name is None:
        return capsule
    signature = name.decode()
    if signature not in signatures:
        raise ValueError(
            f'Invalid scipy.LowLevelCallable signature "{signature}". Expected one of: {list(signatures)}'
        )
    return capsule


def _capsule_of(function: Any) -> Any:
    capsule_type = type(_zorvane_capsule_probe())
    if isinstance(function, capsule_type):
        return function
    try:
        from scipy import LowLevelCallable
    except ImportError:  # scipy absent: only Python callables
        return None
    if isinstance(function, LowLevelCallable):
        return tuple.__getitem__(function, 0)
    return None


def _zorvane_capsule_probe() -> Any:
    """Any PyCapsule, for its type (the types module does not name it)."""
    import datetime

    return datetime.datetime_CAPI


def generic_filter1d(
    input,
    function,
    filter_size,
    axis=-1,
    output=None,
    mode="reflect",
    cval=0.0,
    origin=0,
    extra_arguments=(),
    extra_keywords=None,
    *,
    threads=1,
    workers=None,
):
    """scipy.ndimage.generic_filter1d: ``function(input_line, output_line,
    *extra_arguments, **extra_keywords)`` fills each output line along axis
    from its input line extended by ``filter_size // 2 + origin`` elements
    before and the rest of filter_size - 1 after (float64 both). function
    may be a scipy.LowLevelCallable of scipy's signature ``int
    (double *, npy_intp, double *, npy_intp, void *)``: it then runs in C,
    without the GIL, on `threads` threads. A Python function runs on one."""
    count = _support.threads(threads, workers)
    if extra_keywords is None:
        extra_keywords = {}
    input = _support.input_array(input)
    output = _support.get_output(output, input)
    if filter_size < 1:
        raise RuntimeError("invalid filter size")
    axis = _support.axis_index(axis, input.ndim)
    _support.check_origin(origin, filter_size)
    code = _support.mode_code(mode)
    callback = _callback(function, _FILTER1D_SIGNATURES)
    before = filter_size // 2 + origin
    return _run(
        output, _source(input), _zorvane.generic_filter1d, axis, before, filter_size - 1 - before, code,
        _cval(cval), callback, tuple(extra_arguments), dict(extra_keywords), count,
    )


def generic_filter(
    input,
    function,
    size=None,
    footprint=None,
    output=None,
    mode="reflect",
    cval=0.0,
    origin=0,
    extra_arguments=(),
    extra_keywords=None,
    *,
    threads=1,
    workers=None,
):
    """scipy.ndimage.generic_filter: ``function(values, *extra_arguments,
    **extra_keywords)`` per location, values the float64 neighbors under
    the footprint in its C order as the mode gives them. function may be a
    scipy.LowLevelCallable of scipy's signature ``int (double *, npy_intp,
    double *, void *)``: it then runs in C, without the GIL, on `threads`
    threads. A Python function runs on one, called once per location in C
    order, as scipy calls it."""
    count = _support.threads(threads, workers)
    if extra_keywords is None:
        extra_keywords = {}
    input = _support.input_array(input)
    origins = _support.normalize_sequence(origin, input.ndim)
    footprint = _support.footprint_of(size, footprint, input.ndim, warn_level=2)
    _support.check_footprint(footprint, origins, input.ndim, "filter footprint array has incorrect shape.")
    output = _support.get_output(output, input)
    code = _support.mode_code(mode)
    callback = _callback(function, _FILTER_SIGNATURES)
    return _run(
        output, _source(input), _zorvane.generic_filter, _mask(footprint, origins), code, _cval(cval),
        callback, tuple(extra_arguments), dict(extra_keywords), count,
    )
