"""scipy.ndimage's argument handling, in one place for every function of
zorvane.ndimage: per-axis sequences, modes, origins, outputs, dtypes.

The errors are scipy 1.10's, types and messages, so that code written for
scipy catches the same exceptions: RuntimeError for an unknown mode name, a
sequence of the wrong length or an output of the wrong shape, ValueError
for an invalid origin.
"""

from __future__ import annotations

import warnings
from collections.abc import Iterable
from typing import Any, List, Optional, Sequence, Tuple

import numpy as np

from .. import _checks

# The dtypes the filters read and write: the package's, and complex for the
# linear filters (through their real and imaginary parts).
REAL_DTYPES = frozenset(_checks.PIXEL_DTYPES)
COMPLEX_DTYPES = frozenset(np.dtype(name) for name in ("complex64", "complex128"))

# scipy's names of the border modes and the core's codes of each.
_MODE_CODES = {name: code for name, code in _checks.BORDER_MODES.items() if name != "ignore"}


def normalize_sequence(input: Any, rank: int) -> List[Any]:
    """input repeated rank times, or the sequence itself when it has rank
    entries (a string counts as one value); RuntimeError otherwise."""
    if not isinstance(input, str) and isinstance(input, Iterable):
        normalized = list(input)
        if len(normalized) != rank:
            raise RuntimeError("sequence argument must have length equal to input rank")
        return normalized
    return [input] * rank


# scipy's private name, which its tests call.
_normalize_sequence = normalize_sequence


def mode_code(mode: Any) -> int:
    """The core's code of one of scipy's mode names; RuntimeError for any
    other value, as scipy raises."""
    if isinstance(mode, str) and mode in _MODE_CODES:
        return _MODE_CODES[mode]
    raise RuntimeError("boundary mode not supported")


def single_mode(mode: Any, message: str) -> int:
    """mode_code() for the filters that take one mode for all axes."""
    if not isinstance(mode, str) and isinstance(mode, Iterable):
        raise RuntimeError(message)
    return mode_code(mode)


def axis_index(axis: Any, ndim: int) -> int:
    """numpy's normalisation of an axis (numpy.AxisError when out of range)."""
    return int(np.core.multiarray.normalize_axis_index(axis, ndim))


def invalid_origin(origin: int, length: int) -> bool:
    """True when origin moves the center out of a window of that length."""
    return origin < -(length // 2) or origin > (length - 1) // 2


def check_origin(origin: int, length: int) -> None:
    if length // 2 + origin < 0 or length // 2 + origin >= length:
        raise ValueError("invalid origin")


def input_array(input: Any, complex_allowed: bool = False) -> np.ndarray:
    """The input as an array of a dtype the filters read; RuntimeError for
    others (float16, object, ...) and TypeError for complex ones where the
    filter takes none, scipy's errors."""
    _checks.unmasked(input, "input")
    array = np.asarray(input)
    native = array.dtype.newbyteorder("=")
    if native.kind == "c":
        if not complex_allowed:
            raise TypeError("Complex type not supported")
        if native not in COMPLEX_DTYPES:
            raise RuntimeError("array type not supported")
        return array
    if native not in REAL_DTYPES:
        raise RuntimeError("array type not supported")
    return array


def get_output(
    output: Any, input: np.ndarray, shape: Optional[Tuple[int, ...]] = None, complex_output: bool = False
) -> np.ndarray:
    """scipy's output rule: None gives an array of the input's dtype
    (complex where complex_output), a dtype or type one of that dtype, a
    string numpy's type of that name; an array is used as it is, of the
    input's shape (any layout and dtype the filters write).

    The arrays made here are left unset (every filter writes every element
    of its output): numpy's zeroed arrays come from calloc, whose pages the
    filters' threads then fault in one small page at a time, which costs
    more than most filters, and numpy's uninitialised ones are backed by
    huge pages."""
    if shape is None:
        shape = input.shape
    if output is None:
        if not complex_output:
            return np.empty(shape, dtype=input.dtype.name)
        return np.empty(shape, dtype=np.promote_types(input.dtype, np.complex64))
    if isinstance(output, (type, np.dtype)):
        if complex_output and np.dtype(output).kind != "c":
            warnings.warn("promoting specified output dtype to complex")
            output = np.promote_types(output, np.complex64)
        return _writable_dtype(np.empty(shape, dtype=output))
    if isinstance(output, str):
        output = np.sctypeDict[output]
        if complex_output and np.dtype(output).kind != "c":
            raise RuntimeError("output must have complex dtype")
        return _writable_dtype(np.empty(shape, dtype=output))
    _checks.unmasked(output, "output")
    if not isinstance(output, np.ndarray):
        raise TypeError(f"output: must be a numpy array or a dtype, not {type(output).__name__}")
    if output.shape != tuple(shape):
        raise RuntimeError("output shape not correct")
    if complex_output and output.dtype.kind != "c":
        raise RuntimeError("output must have complex dtype")
    return _writable_dtype(output)


def _writable_dtype(output: np.ndarray) -> np.ndarray:
    native = output.dtype.newbyteorder("=")
    if native not in REAL_DTYPES and native not in COMPLEX_DTYPES:
        raise RuntimeError("array type not supported")
    return output


def store(values: np.ndarray, output: np.ndarray, lines: bool = False) -> None:
    """The float64 results into output with scipy's casts, which are C's on
    x86-64. To integers: truncated towards 0 by a 32-bit conversion (types
    up to int32) or a 64-bit one (uint32, int64), then wrapped to the width;
    NaN and values beyond the conversion's range give its least value
    (wrapped: 0 for the types of 8 and 16 bits). uint64 wraps values from
    -2^64 to 2^64 and gives 2^63 for NaN, 0 beyond. bool is a byte and
    takes the uint8 cast (0.5 and 256 are false, -1 is the byte 255, which
    the next pass of a filter reads as 255, as in scipy). numpy's own
    casts of values out of range depend on the array's length (its vector
    loops), so integers are cast here. lines: the stores of scipy's 1-D
    filters (their line buffers), compiled otherwise: uint64 takes 2^63
    below -2^63 as well."""
    kind = output.dtype.kind
    if kind not in "iub":
        with np.errstate(invalid="ignore", over="ignore"):
            np.copyto(output, values, casting="unsafe")
        return
    with np.errstate(invalid="ignore", over="ignore"):
        if output.dtype == np.uint64:
            integers = _to_uint64(values, lines)
        else:
            wide = output.dtype.itemsize == 8 or output.dtype == np.uint32
            integers = _converted(values, np.int64 if wide else np.int32)
        if kind == "b":
            np.copyto(output.view(np.uint8), integers & 0xFF, casting="unsafe")
        else:
            np.copyto(output, integers, casting="unsafe")


def _converted(values: np.ndarray, dtype: type) -> np.ndarray:
    """x86-64's truncating conversion to a signed type: its least value for
    NaN and everything beyond its range."""
    limit = 2.0 ** (8 * np.dtype(dtype).itemsize - 1)
    inside = (values >= -limit) & (values < limit)  # False for NaN
    integers = np.where(inside, values, 0).astype(dtype)
    integers[~inside] = np.iinfo(dtype).min
    return integers


def _to_uint64(values: np.ndarray, lines: bool) -> np.ndarray:
    """scipy's conversion to uint64: -2^64 .. 2^64 wrapped (lines: -2^63 ..
    2^64, and 2^63 below), 2^63 for NaN, 0 for the rest."""
    integers = np.zeros(values.shape, np.uint64)
    low = (values >= -(2.0**63)) & (values < 2.0**63)
    integers[low] = values[low].astype(np.int64).view(np.uint64)
    high = (values >= 2.0**63) & (values < 2.0**64)
    integers[high] = (values[high] - 2.0**63).astype(np.int64).view(np.uint64) + np.uint64(2**63)
    below = (values >= -(2.0**64)) & (values < -(2.0**63))
    integers[below] = (np.trunc(values[below]) + 2.0**64).astype(np.uint64)
    integers[np.isnan(values) | (lines & (values < -(2.0**63)))] = np.uint64(2**63)
    return integers


def footprint_of(
    size: Any, footprint: Any, ndim: int, warn_level: int = 3
) -> np.ndarray:
    """The boolean footprint of the rank and generic filters: footprint, or
    a box of size; RuntimeError when neither is given or its number of
    (nonempty) axes is not the input's."""
    if size is not None and footprint is not None:
        warnings.warn("ignoring size because footprint is set", UserWarning, stacklevel=warn_level + 1)
    if footprint is None:
        if size is None:
            raise RuntimeError("no footprint or filter size provided")
        return np.ones(normalize_sequence(size, ndim), dtype=bool)
    return np.asarray(footprint, dtype=bool)


def check_footprint(footprint: np.ndarray, origins: Sequence[int], ndim: int, message: str) -> None:
    """RuntimeError(message) when the footprint's nonempty axes are not
    ndim; ValueError when an origin moves its center outside."""
    lengths = [n for n in footprint.shape if n > 0]
    if len(lengths) != ndim:
        raise RuntimeError(message)
    for origin, length in zip(origins, lengths):
        check_origin(origin, length)


def threads(threads: Any, workers: Any) -> int:
    return _checks.threads(threads, workers)
