"""scipy.ndimage's binary morphology on zorvane's core.

scipy 1.10's signatures, defaults, results (bool arrays, or the output
array given, any real dtype) and errors; each function also takes
``threads`` and ``workers`` as keywords and runs without the GIL. Inputs of
any real dtype count nonzero (NaN included) as set. ``brute_force`` is
accepted and changes nothing: only the elements the last pass changed are
looked at again, and the results are the brute-force ones.

Where scipy 1.10 has faults, this is sound instead:
- iterations < 1 with a structure that does not hold its center (after the
  origin) can make the passes cycle, and scipy never returns; here
  RuntimeError names the period.
- scipy's until-stable erosion of an asymmetric structure with an origin
  gave different elements on repeated calls with the same input; here every
  call gives the passes' definition.
- An origin outside the structure: scipy raises IndexError for some and
  crashes the interpreter for others (negative ones); here every one raises
  an error that is both a ValueError and an IndexError.
- binary_fill_holes fills the background components that no chain of the
  structure's steps links to the outside, whatever the structure; scipy's
  passes reach that result or, for some structures without their center,
  never return. Of a 0-d input scipy crashes the interpreter; here the
  definition holds: the structure of 0 dimensions is its center alone,
  which never leaves the image, so the element is set.
"""

from __future__ import annotations

import operator
from typing import Any, List, Optional, Tuple

import numpy as np

from .. import _checks, binary as _binary_core, morphology as _morphology
from . import _support

__all__ = [
    "binary_erosion",
    "binary_dilation",
    "binary_opening",
    "binary_closing",
    "binary_hit_or_miss",
    "binary_propagation",
    "binary_fill_holes",
]


class InvalidOrigin(ValueError, IndexError):
    """An origin that moves the structure's center outside it."""


class StructureDimensions(RuntimeError, IndexError):
    """A structure of another dimension count than the input: scipy raises
    RuntimeError, or IndexError where its dilation indexes the structure
    first."""


def _face_structure(ndim: int) -> np.ndarray:
    """scipy's default structure: the face connectivity in a 3^ndim box."""
    if ndim == 0:
        return np.array(True)
    return np.abs(np.indices((3,) * ndim) - 1).sum(axis=0) <= 1


def _image(value: Any, name: str = "input", any_number: bool = False) -> np.ndarray:
    """A real array as bool or uint8 (nonzero set), scipy's dtype errors;
    any_number: every numeric dtype (binary_fill_holes negates its input
    with numpy first)."""
    _checks.unmasked(value, name)
    array = np.asarray(value)
    if any_number and array.dtype.kind in "biufc":
        return array if array.dtype == np.bool_ else array != 0
    if np.iscomplexobj(array):
        raise TypeError("Complex type not supported")
    if array.dtype.newbyteorder("=") not in _support.REAL_DTYPES:
        raise RuntimeError("data type not supported")
    if array.dtype.kind in "bu" and array.dtype.itemsize == 1:
        return array
    return array != 0


def _structure(structure: Any, ndim: int) -> np.ndarray:
    if structure is None:
        return _face_structure(ndim)
    array = np.asarray(structure, dtype=bool)
    if array.ndim != ndim:
        raise StructureDimensions("structure and input must have same dimensionality")
    if array.size < 1:
        raise RuntimeError("structure must not be empty")
    return array


def _origin(origin: Any, structure: np.ndarray) -> List[int]:
    origins = [operator.index(o) for o in _support.normalize_sequence(origin, structure.ndim)]
    for o, n in zip(origins, structure.shape):
        if not 0 <= n // 2 + o < n:
            raise InvalidOrigin("invalid origin")
    return origins


def _iterations(iterations: Any) -> int:
    try:
        return operator.index(iterations)
    except TypeError as error:
        raise TypeError("iterations parameter should be an integer") from error


def _border_value(value: Any) -> int:
    """scipy reads border_value as a C int: integers only, nonzero is set."""
    if isinstance(value, (bool, np.bool_)):
        return int(bool(value))
    return int(operator.index(value) != 0)


def _mask(mask: Any, shape: Tuple[int, ...]) -> Optional[np.ndarray]:
    if mask is None:
        return None
    array = _image(mask, "mask")
    if array.shape != shape:
        raise RuntimeError("mask and input must have equal sizes")
    return array


def _check_output(output: Any, shape: Tuple[int, ...]) -> Optional[np.ndarray]:
    """The array to write the result into, or None for a new bool array
    (scipy makes bool arrays for every output that is not an array)."""
    if not isinstance(output, np.ndarray):
        return None
    if np.iscomplexobj(output):
        raise TypeError("Complex output type not supported")
    if output.shape != shape:
        raise RuntimeError("output shape not correct")
    if output.dtype.newbyteorder("=") not in _support.REAL_DTYPES:
        raise RuntimeError("output type not supported")
    return output


def _written(result: np.ndarray, target: Optional[np.ndarray]) -> np.ndarray:
    result = result.view(bool) if result.dtype != bool else result
    if target is None:
        return result
    np.copyto(target, result, casting="unsafe")
    return target


def _passes(
    dilate: bool,
    input: Any,
    structure: Any,
    iterations: Any,
    mask: Any,
    output: Any,
    border_value: Any,
    origin: Any,
    threads: Any,
    workers: Any,
) -> np.ndarray:
    """scipy's binary_dilation and binary_erosion: every check, then the core."""
    n = _iterations(iterations)
    image = _image(input)
    footprint = _structure(structure, image.ndim)
    allowed = _mask(mask, image.shape)
    origins = _origin(origin, footprint)
    target = _check_output(output, image.shape)
    border = _border_value(border_value)
    count = _support.threads(threads, workers)
    shape = image.shape
    if image.ndim == 0:
        # One element: as a line of one, under the structure's one element.
        image, footprint, origins = image.reshape(1), footprint.reshape(1), [0]
        allowed = None if allowed is None else allowed.reshape(1)
    if not footprint.any():
        # No member: erosion sets every element, dilation none.
        result = np.full(image.shape, not dilate)
        if allowed is not None:
            result = np.where(allowed != 0, result, image != 0)
    else:
        operation = _morphology.binary_dilation if dilate else _morphology.binary_erosion
        result = operation(
            image, footprint, iterations=n, mask=allowed, mode="constant", cval=border,
            origin=tuple(origins), threads=count,
        )
    return _written(result.reshape(shape), target)


def binary_erosion(input, structure=None, iterations=1, mask=None, output=None,
                   border_value=0, origin=0, brute_force=False, *, threads=1, workers=None):
    """scipy.ndimage.binary_erosion: set where every member of the structure
    lies on a set element (outside: border_value), repeated ``iterations``
    times (< 1: until stable), only the elements of ``mask`` changing. See
    the module's notes for the faults of scipy 1.10 mended here."""
    return _passes(False, input, structure, iterations, mask, output, border_value, origin,
                   threads, workers)


def binary_dilation(input, structure=None, iterations=1, mask=None, output=None,
                    border_value=0, origin=0, brute_force=False, *, threads=1, workers=None):
    """scipy.ndimage.binary_dilation: set where some member of the reflected
    structure lies on a set element (outside: border_value), repeated
    ``iterations`` times (< 1: until stable, RuntimeError when the passes
    cycle), only the elements of ``mask`` changing."""
    return _passes(True, input, structure, iterations, mask, output, border_value, origin,
                   threads, workers)


def _in_turn(first, second, input, structure, iterations, output, origin, mask, border_value,
             threads, workers):
    """first, then second, each with every argument given: opening and closing."""
    if structure is None:
        structure = _face_structure(np.asarray(input).ndim)
    once = first(input, structure, iterations, mask, None, border_value, origin,
                 threads=threads, workers=workers)
    return second(once, structure, iterations, mask, output, border_value, origin,
                  threads=threads, workers=workers)


def binary_opening(input, structure=None, iterations=1, output=None, origin=0, mask=None,
                   border_value=0, brute_force=False, *, threads=1, workers=None):
    """scipy.ndimage.binary_opening: binary_erosion, then binary_dilation,
    each with every argument given."""
    return _in_turn(binary_erosion, binary_dilation, input, structure, iterations, output, origin,
                    mask, border_value, threads, workers)


def binary_closing(input, structure=None, iterations=1, output=None, origin=0, mask=None,
                   border_value=0, brute_force=False, *, threads=1, workers=None):
    """scipy.ndimage.binary_closing: binary_dilation, then binary_erosion,
    each with every argument given."""
    return _in_turn(binary_dilation, binary_erosion, input, structure, iterations, output, origin,
                    mask, border_value, threads, workers)


def binary_hit_or_miss(input, structure1=None, structure2=None, output=None, origin1=0,
                       origin2=None, *, threads=1, workers=None):
    """scipy.ndimage.binary_hit_or_miss: set where every member of
    structure1 lies on a set element (the outside is not set) and no member
    of structure2 does (the outside is not looked at). structure2 defaults to
    the complement of structure1, origin2 to origin1. Returns None when
    output is an array, as scipy does."""
    image = _image(input)
    hit = _structure(structure1, image.ndim)
    miss = np.logical_not(hit) if structure2 is None else _structure(structure2, image.ndim)
    origins1 = _origin(origin1, hit)
    origins2 = _origin(origins1 if origin2 is None else origin2, miss)
    target = _check_output(output, image.shape)
    count = _support.threads(threads, workers)
    shape = image.shape
    if image.ndim == 0:
        image, hit, miss, origins1, origins2 = (
            image.reshape(1), hit.reshape(1), miss.reshape(1), [0], [0])
    if hit.any():
        result = _binary_core.binary_hit_or_miss(
            image, hit, miss, origin1=tuple(origins1), origin2=tuple(origins2), threads=count)
    elif miss.any():
        result = _morphology.binary_erosion(
            np.logical_not(image), miss, origin=tuple(origins2), threads=count)
    else:
        result = np.ones(image.shape, bool)
    written = _written(result.reshape(shape), target)
    return None if target is not None else written


def binary_propagation(input, structure=None, mask=None, output=None, border_value=0,
                       origin=0, *, threads=1, workers=None):
    """scipy.ndimage.binary_propagation: binary_dilation until stable within
    mask. RuntimeError when the passes cycle (a structure without its
    center); scipy 1.10 never returns there."""
    return _passes(True, input, structure, -1, mask, output, border_value, origin, threads,
                   workers)


def binary_fill_holes(input, structure=None, output=None, origin=0, *, threads=1,
                      workers=None):
    """scipy.ndimage.binary_fill_holes: background components that no chain
    of the structure's (dilation's) steps links to the outside become set.
    Returns None when output is an array, as scipy does."""
    image = _image(input, any_number=True)
    footprint = _structure(structure, image.ndim)
    origins = _origin(origin, footprint)
    target = _check_output(output, image.shape)
    count = _support.threads(threads, workers)
    shape = image.shape
    if image.ndim == 0:
        image, footprint, origins = image.reshape(1), footprint.reshape(1), [0]
    if footprint.any():
        result = _binary_core.binary_fill_holes(
            image, footprint, origin=tuple(origins), threads=count)
    else:
        result = np.ones(image.shape, bool)  # nothing spreads in from outside
    written = _written(result.reshape(shape), target)
    return None if target is not None else written
