"""Grey and binary dilation and erosion, exact at the border or under a border mode."""

from __future__ import annotations

from typing import Any, Callable, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _checks, _zorvane, binary
from .neighborhood import Neighborhood, face_connectivity, origin_bounds, resolve, with_origin

__all__ = ["grey_dilation", "grey_erosion", "binary_dilation", "binary_erosion"]

Footprint = Union[Neighborhood, ArrayLike]
Size = Union[int, Sequence[int]]

def _filter(
    core: Callable[..., None],
    input: ArrayLike,
    footprint: Any,
    neighborhood: Callable[[int], Neighborhood],
    output: Optional[np.ndarray],
    mode: Any,
    cval: Any,
    origin: Any,
    threads: Any,
    workers: Any,
    dtypes: frozenset = _checks.PIXEL_DTYPES,
) -> np.ndarray:
    """Checks everything, then runs the compiled core once into the output."""
    count = _checks.threads(threads, workers)
    code, value = _checks.border(mode, cval)
    image = _checks.image(input, "input", dtypes)
    mask = neighborhood(image.ndim)
    mask = with_origin(mask, origin, origin_bounds(footprint, mask), image.ndim)
    result = _checks.output(output, image, image.dtype.newbyteorder("="))
    core(_checks.c_order(image), result, mask._description, count, code, value)
    return result


def grey_dilation(
    input: ArrayLike,
    size: Optional[Size] = None,
    footprint: Optional[Footprint] = None,
    output: Optional[np.ndarray] = None,
    mode: str = "ignore",
    cval: float = 0.0,
    origin: Union[int, Sequence[int]] = 0,
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """Grey dilation: the largest value over the reflected footprint.

    ``out[x] = max(input[x - o])`` over the members o with ``x - o`` inside
    the image (mode='ignore'). Equal to ``scipy.ndimage.grey_dilation(input,
    size, footprint, mode='constant', cval=lowest)``, lowest being the
    dtype's smallest value (-inf for floats), even-sized and asymmetric
    footprints included, on images without NaN. With scipy's modes every
    member takes part, reading the image as the mode extends it, and the
    result equals ``scipy.ndimage.grey_dilation(input, size, footprint,
    mode=mode, cval=cval, origin=origin)``.

    NaN is missing data, as for ``numpy.fmax``: the maximum skips NaN
    neighbors and is NaN only where every in-bounds neighbor is NaN (a
    footprint of the center alone returns the input unchanged), lowest
    where no neighbor is in bounds; whatever the image size and the
    thread count.

    Parameters
    ----------
    input : array_like
        bool, uint8, uint16, int16, int32, uint32, int64, float32 or float64,
        one or more dimensions. C-contiguous arrays are used in place; other
        layouts are copied once.
    size : int or sequence of int, optional
        A full box of this shape (one int: that size along every axis).
        Give size or footprint.
    footprint : Neighborhood or array_like, optional
        The members (nonzero elements), centred by 'middle-high' like scipy's
        origin 0; at most input.ndim dimensions (fewer act along the last
        axes).
    output : numpy.ndarray or dtype, optional
        An array is written in place: C-contiguous, input's shape and dtype;
        a dtype (the input's) gives a new array.
    mode : str, optional
        What the members outside the image read: 'ignore' (the default)
        leaves them out; 'constant', 'nearest', 'reflect', 'mirror', 'wrap'
        and 'grid-constant', 'grid-mirror', 'grid-wrap' are scipy.ndimage's
        modes (the grid- names synonyms of the others, as in scipy's
        filters).
    cval : float, optional
        The value 'constant' reads, converted to input's dtype as scipy's
        filters with a footprint convert it (C's conversion: uint8 300 is
        44, -1 is 255, 2.5 is 2). NaN is missing data like a NaN pixel.
    origin : int or sequence of int, optional
        scipy's origin: the footprint's center at ``n // 2 + origin`` along
        each axis, within ``-(n // 2) .. (n - 1) // 2`` (a Neighborhood: its
        extent). One integer applies to every axis of the footprint; a
        sequence has one entry per axis of the footprint or of the input
        (0 for the axes the footprint lacks).
    threads : int, optional
        Threads to split the image over (default 1); the result does not
        depend on it. The GIL is released while the operation runs.
    workers : int, optional
        scipy's name for threads; -1 means every CPU.

    Returns
    -------
    numpy.ndarray
        output, or a new array of input's shape and dtype.

    Raises
    ------
    TypeError
        An unsupported dtype of input or output (complex included), a
        masked array, a missing footprint and size.
    ValueError
        A footprint with more dimensions than input or without members, a
        ragged one, a size of more than 2^63 - 1 elements, an output of
        another shape or layout, threads < 1, an unknown mode, an origin
        outside the footprint or with another number of entries than
        input.ndim.
    """
    return _filter(
        _zorvane.grey_dilation,
        input,
        footprint,
        lambda ndim: resolve(footprint, size, ndim),
        output,
        mode,
        cval,
        origin,
        threads,
        workers,
    )


def grey_erosion(
    input: ArrayLike,
    size: Optional[Size] = None,
    footprint: Optional[Footprint] = None,
    output: Optional[np.ndarray] = None,
    mode: str = "ignore",
    cval: float = 0.0,
    origin: Union[int, Sequence[int]] = 0,
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """Grey erosion: the smallest value over the footprint.

    ``out[x] = min(input[x + o])`` over the members o with ``x + o`` inside
    the image (mode='ignore'). Equal to ``scipy.ndimage.grey_erosion(input,
    size, footprint, mode='constant', cval=highest)``, highest being the
    dtype's largest value (+inf for floats), on images without NaN; with
    scipy's modes to ``scipy.ndimage.grey_erosion(input, size, footprint,
    mode=mode, cval=cval, origin=origin)`` and ``minimum_filter`` with the
    same arguments. NaN is missing data as for grey_dilation
    (``numpy.fmin``). The arguments are those of grey_dilation.
    """
    return _filter(
        _zorvane.grey_erosion,
        input,
        footprint,
        lambda ndim: resolve(footprint, size, ndim),
        output,
        mode,
        cval,
        origin,
        threads,
        workers,
    )


def _structure(structure: Optional[Footprint]) -> Callable[[int], Neighborhood]:
    if structure is None:
        return face_connectivity
    return lambda ndim: resolve(structure, None, ndim, "structure")


def binary_dilation(
    input: ArrayLike,
    structure: Optional[Footprint] = None,
    output: Optional[np.ndarray] = None,
    *,
    iterations: int = 1,
    mask: Optional[ArrayLike] = None,
    mode: str = "ignore",
    cval: float = 0.0,
    origin: Union[int, Sequence[int]] = 0,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """Binary dilation: set where a member of the reflected structure hits a set pixel.

    ``out[x]`` is set when ``input[x - o]`` is nonzero for some member o
    with ``x - o`` inside the image. Equal to
    ``scipy.ndimage.binary_dilation(input, structure, origin=origin)`` (its
    border_value=0); mode='constant' with cval b is scipy's border_value=b
    (nonzero is set), and the other modes read the image as they extend it.

    Parameters
    ----------
    input : array_like
        bool or uint8 (nonzero is set). The result has input's dtype and
        holds 0 and 1 (False and True).
    structure : Neighborhood or array_like, optional
        The members; the default is ``Neighborhood.connectivity(input.ndim, 1)``,
        scipy's default.
    iterations : int, optional
        Passes: n >= 1 repeats the dilation n times, n < 1 until a pass
        changes nothing (scipy's iterations). After the first pass (on
        ``threads``) only the elements the last pass changed are looked at
        again, on one thread. When the structure does not hold its center
        (after the origin) the passes can cycle, a checkerboard under
        ``[1, 0, 1]`` for instance: n < 1 then raises RuntimeError naming
        the period (scipy 1.10 never returns), a given n lands on the state
        the passes reach. Results are the same on every call and for every
        thread count (scipy 1.10's until-stable erosion of an asymmetric
        structure with an origin was not).
    mask : array_like, optional
        scipy's mask: only its nonzero elements may change, in every pass;
        the others keep input's value. Of input's shape.
    output, mode, cval, origin, threads, workers
        As for grey_dilation (mode, cval and origin keyword-only). With
        iterations other than 1 or a mask, mode is 'ignore' or 'constant'.
    """
    if mask is not None or binary.iterations_count(iterations) != 1:
        return binary.passes(
            True, input, structure, iterations, mask, output, mode, cval, origin, threads, workers
        )
    return _filter(
        _zorvane.binary_dilation,
        input,
        structure,
        _structure(structure),
        output,
        mode,
        cval,
        origin,
        threads,
        workers,
        _checks.BINARY_DTYPES,
    )


def binary_erosion(
    input: ArrayLike,
    structure: Optional[Footprint] = None,
    output: Optional[np.ndarray] = None,
    *,
    iterations: int = 1,
    mask: Optional[ArrayLike] = None,
    mode: str = "ignore",
    cval: float = 0.0,
    origin: Union[int, Sequence[int]] = 0,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """Binary erosion: set where every in-bounds member of the structure is set.

    ``out[x]`` is set when ``input[x + o]`` is nonzero for every member o
    with ``x + o`` inside the image: the border does not erode. Equal to
    ``scipy.ndimage.binary_erosion(input, structure, border_value=1,
    origin=origin)``; scipy's default border_value=0, which erodes from the
    border inwards, is mode='constant' (cval=0). The arguments are those of
    binary_dilation, iterations and mask included.
    """
    if mask is not None or binary.iterations_count(iterations) != 1:
        return binary.passes(
            False, input, structure, iterations, mask, output, mode, cval, origin, threads, workers
        )
    return _filter(
        _zorvane.binary_erosion,
        input,
        structure,
        _structure(structure),
        output,
        mode,
        cval,
        origin,
        threads,
        workers,
        _checks.BINARY_DTYPES,
    )
