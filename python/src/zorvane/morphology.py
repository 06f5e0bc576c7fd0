"""Grey and binary dilation and erosion, exact at the border."""

from __future__ import annotations

from typing import Any, Callable, Optional, Sequence, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _checks, _zorvane
from .neighborhood import Neighborhood, face_connectivity, resolve

__all__ = ["grey_dilation", "grey_erosion", "binary_dilation", "binary_erosion"]

Footprint = Union[Neighborhood, ArrayLike]
Size = Union[int, Sequence[int]]

def _filter(
    core: Callable[..., None],
    input: ArrayLike,
    neighborhood: Callable[[int], Neighborhood],
    output: Optional[np.ndarray],
    threads: Any,
    workers: Any,
    dtypes: frozenset = _checks.PIXEL_DTYPES,
) -> np.ndarray:
    """Checks everything, then runs the compiled core once into the output."""
    count = _checks.threads(threads, workers)
    image = _checks.image(input, "input", dtypes)
    mask = neighborhood(image.ndim)
    result = _checks.output(output, image, image.dtype.newbyteorder("="))
    core(_checks.c_order(image), result, mask._description, count)
    return result


def grey_dilation(
    input: ArrayLike,
    size: Optional[Size] = None,
    footprint: Optional[Footprint] = None,
    output: Optional[np.ndarray] = None,
    mode: str = "ignore",
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """Grey dilation: the largest value over the reflected footprint.

    ``out[x] = max(input[x - o])`` over the members o with ``x - o`` inside
    the image. Equal to ``scipy.ndimage.grey_dilation(input, size,
    footprint, mode='constant', cval=lowest)``, lowest being the dtype's
    smallest value (-inf for floats), even-sized and asymmetric footprints
    included, on images without NaN.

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
    mode : {'ignore'}
        The only border rule.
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
        another shape or layout, threads < 1, another mode.
    """
    _checks.mode(mode)
    return _filter(
        _zorvane.grey_dilation,
        input,
        lambda ndim: resolve(footprint, size, ndim),
        output,
        threads,
        workers,
    )


def grey_erosion(
    input: ArrayLike,
    size: Optional[Size] = None,
    footprint: Optional[Footprint] = None,
    output: Optional[np.ndarray] = None,
    mode: str = "ignore",
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """Grey erosion: the smallest value over the footprint.

    ``out[x] = min(input[x + o])`` over the members o with ``x + o`` inside
    the image. Equal to ``scipy.ndimage.grey_erosion(input, size, footprint,
    mode='constant', cval=highest)``, highest being the dtype's largest
    value (+inf for floats), on images without NaN; NaN is missing data as
    for grey_dilation (``numpy.fmin``). The arguments are those of
    grey_dilation.
    """
    _checks.mode(mode)
    return _filter(
        _zorvane.grey_erosion,
        input,
        lambda ndim: resolve(footprint, size, ndim),
        output,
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
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """Binary dilation: set where a member of the reflected structure hits a set pixel.

    ``out[x]`` is set when ``input[x - o]`` is nonzero for some member o
    with ``x - o`` inside the image. Equal to
    ``scipy.ndimage.binary_dilation(input, structure)`` (its border_value=0).

    Parameters
    ----------
    input : array_like
        bool or uint8 (nonzero is set). The result has input's dtype and
        holds 0 and 1 (False and True).
    structure : Neighborhood or array_like, optional
        The members; the default is ``Neighborhood.connectivity(input.ndim, 1)``,
        scipy's default.
    output, threads, workers
        As for grey_dilation.
    """
    return _filter(
        _zorvane.binary_dilation,
        input,
        _structure(structure),
        output,
        threads,
        workers,
        _checks.BINARY_DTYPES,
    )


def binary_erosion(
    input: ArrayLike,
    structure: Optional[Footprint] = None,
    output: Optional[np.ndarray] = None,
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """Binary erosion: set where every in-bounds member of the structure is set.

    ``out[x]`` is set when ``input[x + o]`` is nonzero for every member o
    with ``x + o`` inside the image: the border does not erode. Equal to
    ``scipy.ndimage.binary_erosion(input, structure, border_value=1)``
    (scipy's default border_value=0 erodes from the border inwards). The
    arguments are those of binary_dilation.
    """
    return _filter(
        _zorvane.binary_erosion,
        input,
        _structure(structure),
        output,
        threads,
        workers,
        _checks.BINARY_DTYPES,
    )
