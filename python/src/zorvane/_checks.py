"""Argument checks shared by every operation.

Each operation checks its arguments here, once, before the compiled core
runs, and raises TypeError (wrong kind or dtype) or ValueError (wrong value)
with a message that starts with the argument's name. The core then receives
only C-contiguous arrays of native byte order and a supported dtype. What a
conversion would silently drop is refused: a masked array's mask, complex
values' imaginary part.
"""

from __future__ import annotations

import math
import numbers
import operator
import os
from typing import Any, FrozenSet, Optional, Tuple

import numpy as np

PIXEL_DTYPES: FrozenSet[np.dtype] = frozenset(
    np.dtype(name)
    for name in (
        "bool",
        "int8",
        "uint8",
        "uint16",
        "int16",
        "int32",
        "uint32",
        "int64",
        "uint64",
        "float32",
        "float64",
    )
)
"""The dtypes every operation takes."""

BINARY_DTYPES: FrozenSet[np.dtype] = frozenset((np.dtype("bool"), np.dtype("uint8")))
"""The dtypes of the binary operations."""


def _dtype_names(dtypes: FrozenSet[np.dtype]) -> str:
    return ", ".join(sorted(str(dtype) for dtype in dtypes))


def unmasked(value: Any, name: str) -> None:
    """Refuses a masked array: numpy's conversions keep its data and drop
    its mask, and no operation here knows what masked elements mean."""
    if isinstance(value, np.ma.MaskedArray):
        raise TypeError(
            f"{name}: masked arrays are not supported (the mask would be ignored); "
            "fill the masked elements first (numpy.ma.filled)"
        )


def as_array(value: Any, name: str) -> np.ndarray:
    """The argument as a numpy array, without copying an array: not a masked
    one, and nested sequences must make one (equal lengths)."""
    unmasked(value, name)
    try:
        return np.asarray(value)
    except ValueError as error:
        raise ValueError(f"{name}: is not an array: {error}") from None


def real_array(value: Any, name: str) -> np.ndarray:
    """as_array(), refusing complex values: converted to reals or truth values
    they would lose their imaginary part or their meaning."""
    values = as_array(value, name)
    if values.dtype.kind == "c":
        raise TypeError(
            f"{name}: dtype {values.dtype} is not supported; complex values have no meaning "
            "here (pass numpy.real or numpy.abs of them)"
        )
    return values


def image(
    value: Any, name: str = "input", dtypes: FrozenSet[np.dtype] = PIXEL_DTYPES
) -> np.ndarray:
    """The argument as an array of a supported dtype, in any byte order and
    layout, without copying; c_order() then makes it what the core takes."""
    array = as_array(value, name)
    if array.dtype not in dtypes and array.dtype.newbyteorder("=") not in dtypes:
        raise TypeError(
            f"{name}: dtype {array.dtype} is not supported; use one of {_dtype_names(dtypes)}"
        )
    if array.ndim == 0:
        raise ValueError(f"{name}: must have at least one dimension")
    return array


def c_order(array: np.ndarray) -> np.ndarray:
    """The array itself when it is C-contiguous in native byte order; otherwise
    (Fortran order, a strided view, swapped bytes) one copy that is."""
    if not array.dtype.isnative:
        return np.ascontiguousarray(array, dtype=array.dtype.newbyteorder("="))
    if not array.flags.c_contiguous:
        return np.ascontiguousarray(array)
    return array


def output(value: Any, like: np.ndarray, dtype: np.dtype, name: str = "output") -> np.ndarray:
    """The output of every operation, by one rule: None or a dtype give a
    new array of like's shape and the dtype written (a dtype given must be
    that one); an array must be a writeable, C-contiguous numpy array of
    exactly that shape and dtype, which the operation writes in place: it
    converts nothing.
    """
    if value is None:
        return np.empty(like.shape, dtype)
    unmasked(value, name)
    if not isinstance(value, np.ndarray):
        requested = output_dtype(value, name)
        if requested != dtype:
            raise TypeError(f"{name}: dtype {requested} differs from {dtype}, the dtype written")
        return np.empty(like.shape, dtype)
    if value.dtype != dtype:
        raise TypeError(f"{name}: dtype {value.dtype} differs from {dtype}, the dtype written")
    if value.shape != like.shape:
        raise ValueError(f"{name}: shape {value.shape} differs from the input's {like.shape}")
    if not value.flags.c_contiguous:
        raise ValueError(f"{name}: must be C-contiguous")
    if not value.flags.writeable:
        raise ValueError(f"{name}: is read-only")
    return value


def output_dtype(value: Any, name: str = "output") -> np.dtype:
    """An output given as a dtype (numpy's dtypes, types and names)."""
    try:
        return np.dtype(value)
    except (TypeError, ValueError):
        raise TypeError(
            f"{name}: must be a numpy array or a dtype, not {type(value).__name__}"
        ) from None


def filter_dtype(requested: Any, input_dtype: np.dtype, name: str = "output") -> np.dtype:
    """The dtype a filter writes: the one requested, or by default the
    input's (float64 for bool). Filters write the input's dtype (but bool),
    float32 and float64."""
    native = input_dtype.newbyteorder("=")
    if requested is None:
        return np.dtype(np.float64) if native == np.bool_ else native
    dtype = output_dtype(requested, name)
    allowed = {np.dtype(np.float32), np.dtype(np.float64)}
    if native != np.bool_:
        allowed.add(native)
    if dtype not in allowed:
        raise TypeError(
            f"{name}: dtype {dtype} is not written for {input_dtype} input; use "
            + ", ".join(sorted(str(d) for d in allowed))
        )
    return dtype


def threads(threads: Any, workers: Any = None) -> int:
    """The thread count: threads, or scipy's workers (-1 for every CPU)."""
    if workers is not None:
        if threads != 1:
            raise ValueError("workers: give threads or workers, not both")
        count = _integer(workers, "workers")
        if count == -1:
            return os.cpu_count() or 1
        if not 1 <= count <= _MAX_THREADS:
            raise ValueError(f"workers: must be -1 or 1 to {_MAX_THREADS}, not {count}")
        return count
    count = _integer(threads, "threads")
    if not 1 <= count <= _MAX_THREADS:
        raise ValueError(f"threads: must be 1 to {_MAX_THREADS}, not {count}")
    return count


# The core counts threads in 32 bits.
_MAX_THREADS = 2**32 - 1


def _integer(value: Any, name: str) -> int:
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name}: must be an integer, not bool")
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name}: must be an integer, not {type(value).__name__}") from None


def real(value: Any, name: str) -> float:
    """One real number (Python's or numpy's, not bool) as a float; numbers
    beyond the float range are ValueErrors, as infinities are where the
    caller takes finite numbers only."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name}: must be a real number, not {type(value).__name__}")
    try:
        return float(value)
    except OverflowError:
        raise ValueError(f"{name}: {_integer_text(int(value))} is beyond the float range") from None


def _integer_text(value: int) -> str:
    """An integer for a message: huge ones (the usual fault where they
    appear) as a power of two or by their bit count, their digits saying
    little."""
    if value > 2**32 and value & (value - 1) == 0:
        return f"2^{value.bit_length() - 1}"
    if value.bit_length() > 64:
        return f"an integer of {value.bit_length()} bits"
    return str(value)


def shape(value: Any, name: str = "shape", ndim: int = 1) -> Tuple[int, ...]:
    """A shape: a sequence of integers >= 0, at least one, or one integer
    (that size along ndim axes). Its element count must be an array's
    (at most 2^63 - 1): the core takes sizes in 64 bits and builds boxes
    element by element."""
    if is_integer(value):
        sizes: Tuple[int, ...] = (_integer(value, name),) * ndim
    else:
        try:
            entries = tuple(value)
        except TypeError:
            raise TypeError(
                f"{name}: must be an integer or a sequence of integers, not {type(value).__name__}"
            ) from None
        sizes = tuple(_integer(size, name) for size in entries)
    if not sizes:
        raise ValueError(f"{name}: must have at least one dimension")
    if min(sizes) < 0:
        raise ValueError(f"{name}: sizes must be at least 0, not {sizes}")
    if max(sizes) > MAX_ELEMENTS:
        raise ValueError(f"{name}: {_sizes_text(sizes)} has a size above 2^63 - 1")
    if math.prod(sizes) > MAX_ELEMENTS:
        raise ValueError(f"{name}: {_sizes_text(sizes)} has more than 2^63 - 1 elements")
    return sizes


MAX_ELEMENTS = 2**63 - 1
"""The most elements an array has (numpy's index type, the core's 64 bits)."""


def _sizes_text(sizes: Tuple[int, ...]) -> str:
    texts = [_integer_text(size) for size in sizes]
    return "(" + ", ".join(texts) + ("," if len(texts) == 1 else "") + ")"


def is_integer(value: Any) -> bool:
    """True for one integer (Python's or numpy's), as opposed to a sequence."""
    return isinstance(value, (int, np.integer))


BORDER_MODES = {
    "ignore": 0,
    "constant": 1,
    "grid-constant": 1,
    "nearest": 2,
    "reflect": 3,
    "grid-mirror": 3,
    "mirror": 4,
    "wrap": 5,
    "grid-wrap": 5,
}
"""The border modes and the core's code of each: 'ignore' (only the pixels
inside the image count) and scipy.ndimage's modes, the grid- names being
synonyms of the others for filters, as in scipy.ndimage."""


def border(mode: Any, cval: Any = 0.0, name: str = "mode") -> Tuple[int, float]:
    """The core's (code, value) of a border mode and its constant value."""
    if not isinstance(mode, str):
        raise TypeError(f"{name}: must be a string, not {type(mode).__name__}")
    if mode not in BORDER_MODES:
        raise ValueError(
            f"{name}: {mode!r} is not a border mode; use one of " + ", ".join(BORDER_MODES)
        )
    return BORDER_MODES[mode], real(cval, "cval")


def mode(value: Any) -> None:
    """The border rule of the operations that take only 'ignore' (only
    in-bounds pixels count)."""
    if not isinstance(value, str) or value != "ignore":
        raise ValueError(
            f"mode: {value!r} is not supported; mode='ignore' takes only the pixels inside "
            "the image (scipy's mode='constant' with cval the identity of the operation)"
        )


def spacing(value: Any, ndim: int, name: str = "spacing") -> list:
    """One finite spacing above 0 per axis, from one number (every axis) or
    a sequence of ndim numbers; None is 1 everywhere."""
    if value is None:
        return [1.0] * ndim
    if isinstance(value, numbers.Real):
        entries = [value] * ndim
    else:
        try:
            entries = list(value)
        except TypeError:
            raise TypeError(
                f"{name}: must be a number or a sequence of numbers, not {type(value).__name__}"
            ) from None
    values = [real(entry, name) for entry in entries]
    if len(values) != ndim or not all(math.isfinite(v) and v > 0 for v in values):
        raise ValueError(f"{name}: must be {ndim} finite numbers above 0")
    return values
