"""Binary morphology beyond one pass: dilation and erosion repeated or until
stable within a mask, propagation, hole filling and the hit-or-miss
transform."""

from __future__ import annotations

import operator
from typing import Any, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _checks, _zorvane
from .neighborhood import Neighborhood, face_connectivity, origin_bounds, resolve, with_origin

__all__ = ["binary_propagation", "binary_fill_holes", "binary_hit_or_miss"]

Footprint = Union[Neighborhood, ArrayLike]
Origin = Union[int, Sequence[int]]


def iterations_count(iterations: Any) -> int:
    """scipy's iterations: an integer (n < 1: until stable)."""
    if isinstance(iterations, (bool, np.bool_)):
        raise TypeError("iterations: must be an integer, not bool")
    try:
        count = operator.index(iterations)
    except TypeError:
        raise TypeError(f"iterations: must be an integer, not {type(iterations).__name__}") from None
    # The core counts in 64 bits; more passes than that never run anyway.
    return max(min(count, 2**63 - 1), -1)


def region(mask: Any, image: np.ndarray, name: str = "mask") -> Optional[np.ndarray]:
    """The elements that may change: nonzero elements of mask, an array of
    the input's shape, as C-contiguous bool or uint8 (no copy for those)."""
    if mask is None:
        return None
    values = _checks.real_array(mask, name)
    if values.shape != image.shape:
        raise ValueError(f"{name}: shape {values.shape} differs from the input's {image.shape}")
    if values.dtype.newbyteorder("=") in _checks.BINARY_DTYPES and values.dtype.kind in "bu":
        return _checks.c_order(values)
    if values.dtype == object:
        raise TypeError(f"{name}: dtype object has no truth values")
    return np.ascontiguousarray(values != 0)


def _structure(structure: Optional[Footprint], ndim: int) -> Neighborhood:
    if structure is None:
        return face_connectivity(ndim)
    return resolve(structure, None, ndim, "structure")


def _prepared(input: ArrayLike, structure: Optional[Footprint], origin: Any, threads: Any,
              workers: Any) -> Tuple[int, np.ndarray, Neighborhood]:
    """The thread count, the input checked and the structure moved by its
    origin, in the order their checks run."""
    count = _checks.threads(threads, workers)
    image = _checks.image(input, "input", _checks.BINARY_DTYPES)
    neighborhood = _structure(structure, image.ndim)
    neighborhood = with_origin(
        neighborhood, origin, origin_bounds(structure, neighborhood), image.ndim
    )
    return count, image, neighborhood


def passes(
    dilate: bool,
    input: ArrayLike,
    structure: Optional[Footprint],
    iterations: Any,
    mask: Any,
    output: Optional[np.ndarray],
    mode: Any,
    cval: Any,
    origin: Any,
    threads: Any,
    workers: Any,
) -> np.ndarray:
    """binary_dilation and binary_erosion with iterations or a mask: every
    argument checked, then the core once."""
    code, value = _checks.border(mode, cval)
    if code not in (0, 1):
        raise ValueError(
            f"mode: {mode!r} is not supported with iterations or a mask; use 'ignore' or 'constant'"
        )
    n = iterations_count(iterations)
    count, image, neighborhood = _prepared(input, structure, origin, threads, workers)
    allowed = region(mask, image)
    result = _checks.output(output, image, image.dtype.newbyteorder("="))
    _zorvane.binary_passes(
        _checks.c_order(image), result, neighborhood._description, count, dilate, n, allowed,
        code, value,
    )
    return result


def binary_propagation(
    input: ArrayLike,
    structure: Optional[Footprint] = None,
    mask: Optional[ArrayLike] = None,
    output: Optional[np.ndarray] = None,
    *,
    mode: str = "ignore",
    cval: float = 0.0,
    origin: Origin = 0,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """Dilation until stable within mask: the elements of mask that chains of
    the structure's steps link to set elements of input become set.

    ``binary_dilation(input, structure, iterations=0, mask=mask)``; with
    mode='constant' and cval 1 the outside is set and spreads in too (scipy's
    border_value=1). Only the elements the last pass changed are looked at
    again, so the cost follows what changes.

    Parameters
    ----------
    input : array_like
        bool or uint8, nonzero is set; the result has its dtype (0 and 1).
    structure : Neighborhood or array_like, optional
        The steps; default the face connectivity.
    mask : array_like, optional
        Where elements may change (nonzero), of input's shape; default
        everywhere. Elsewhere the input stays.
    output, origin, threads, workers
        As for binary_dilation.
    mode : {'ignore', 'constant'}, optional
        Whether the outside takes no part or reads cval (nonzero: set).

    Raises
    ------
    RuntimeError
        The structure does not hold its center (after the origin) and the
        passes cycle: they never become stable.
    """
    return passes(True, input, structure, 0, mask, output, mode, cval, origin, threads, workers)


def binary_fill_holes(
    input: ArrayLike,
    structure: Optional[Footprint] = None,
    output: Optional[np.ndarray] = None,
    *,
    origin: Origin = 0,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The input with its holes filled: background elements that no chain of
    the structure's (dilation's) steps links to the outside of the image
    become set.

    Equal to ``scipy.ndimage.binary_fill_holes(input, structure,
    origin=origin)`` for any structure. A structure equal to its reflection
    (the connectivities) labels the background's runs, threads over rows;
    others propagate from the border on one thread.

    Parameters
    ----------
    input : array_like
        bool or uint8; the result has its dtype (0 and 1).
    structure : Neighborhood or array_like, optional
        Default the face connectivity.
    output, origin, threads, workers
        As for binary_dilation.
    """
    count, image, neighborhood = _prepared(input, structure, origin, threads, workers)
    result = _checks.output(output, image, image.dtype.newbyteorder("="))
    _zorvane.binary_fill_holes(_checks.c_order(image), result, neighborhood._description, count)
    return result


def binary_hit_or_miss(
    input: ArrayLike,
    structure1: Optional[Footprint] = None,
    structure2: Optional[ArrayLike] = None,
    output: Optional[np.ndarray] = None,
    *,
    origin1: Origin = 0,
    origin2: Optional[Origin] = None,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The hit-or-miss transform: set where every member of structure1 lies
    on a set element (the outside is not set) and no member of structure2
    does (the outside is not looked at).

    Equal to ``scipy.ndimage.binary_hit_or_miss``: structure1 defaults to
    the face connectivity, structure2 to the complement of structure1 in its
    array (structure1 must then be an array), origin2 to origin1; a
    structure2 without members asks nothing.

    Parameters
    ----------
    input : array_like
        bool or uint8; the result has its dtype (0 and 1).
    structure1 : Neighborhood or array_like, optional
    structure2 : Neighborhood or array_like, optional
    origin1, origin2 : int or sequence of int, optional
        scipy's origins of the two structures.
    output, threads, workers
        As for binary_dilation.
    """
    count, image, hit_moved = _prepared(input, structure1, origin1, threads, workers)
    if structure2 is None:
        if isinstance(structure1, Neighborhood):
            raise TypeError("structure2: give it when structure1 is a Neighborhood")
        footprint = (
            _face_connectivity_array(image.ndim) if structure1 is None
            else _checks.real_array(structure1, "structure1")
        )
        structure2 = np.logical_not(footprint)
    miss_array = structure2
    if not isinstance(structure2, Neighborhood) and not np.any(np.asarray(structure2)):
        miss = None
    else:
        miss = resolve(structure2, None, image.ndim, "structure2")
    result = _checks.output(output, image, image.dtype.newbyteorder("="))
    if miss is None:
        # Nothing to miss: a Neighborhood without members stands in.
        miss_description = Neighborhood.box((0,) * hit_moved.ndim)._description
    else:
        miss = with_origin(
            miss, origin1 if origin2 is None else origin2, origin_bounds(miss_array, miss),
            image.ndim,
        )
        miss_description = miss._description
    _zorvane.binary_hit_or_miss(
        _checks.c_order(image), result, hit_moved._description, miss_description, count
    )
    return result


def _face_connectivity_array(ndim: int) -> np.ndarray:
    """The face connectivity as a 3^ndim bool array."""
    grid = np.indices((3,) * ndim) - 1
    return np.abs(grid).sum(axis=0) <= 1
