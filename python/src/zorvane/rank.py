"""Rank filters: the median, a percentile or a rank of each pixel's neighbors."""

from __future__ import annotations

import math
from typing import Any, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _checks, _zorvane
from .neighborhood import Neighborhood, origin_bounds, resolve, with_origin

__all__ = ["median_filter", "percentile_filter", "rank_filter"]

Footprint = Union[Neighborhood, ArrayLike]
Size = Union[int, Sequence[int]]
Origin = Union[int, Sequence[int]]

_COMMON = """
    The neighbors of a pixel are ``input[x + o]`` over the members o of the
    footprint. mode='ignore' (the default) takes only the n neighbors
    inside the image: the rank is then the same rule applied to n (the
    median is rank n // 2, percentile p rank int(n * p / 100), an explicit
    rank r of a footprint of N members rank r * n // N), and a pixel with
    no neighbor inside gets 0. The other modes are scipy.ndimage's: every
    pixel has N values, the neighbors outside reading the extended image
    or cval, and the results equal scipy's for images without NaN.

    Equal values are one value; NaN orders above inf, as in numpy.sort, so
    a result is NaN when enough neighbors are NaN to reach its rank
    (scipy's result with NaN depends on where they lie).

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
        The members (nonzero elements), centred as scipy centres them
        (element shape // 2); at most input.ndim dimensions (fewer act
        along the last axes).
    mode : str, optional
        'ignore' (default), or scipy's 'constant', 'nearest', 'reflect',
        'mirror', 'wrap' and their 'grid-' synonyms.
    cval : float, optional
        The value of the neighbors outside under mode='constant', converted
        to input's dtype as scipy's filters with a footprint convert it
        (C's conversion: uint8 300 is 44, -1 is 255, 2.5 is 2).
    origin : int or sequence of int, optional
        scipy's origin: the footprint moved by -origin along each axis (one
        int for all); each must keep the footprint's center element inside
        it, as scipy requires.
    output : numpy.ndarray, optional
        Written in place: C-contiguous, input's shape and dtype.
    threads : int, optional
        Threads to split the image over (default 1); the result does not
        depend on it. The GIL is released while the filter runs.
    workers : int, optional
        scipy's name for threads; -1 means every CPU.

    Returns
    -------
    numpy.ndarray
        output, or a new array of input's shape and dtype.

    Raises
    ------
    TypeError
        An unsupported dtype of input or output, a masked array, a missing
        footprint and size, a mode that is not a string.
    ValueError
        A footprint with more dimensions than input or without members,
        an origin out of range, an unknown mode, an output of another shape
        or layout, threads < 1."""


def _rank(
    input: ArrayLike,
    kind: str,
    value: float,
    size: Any,
    footprint: Any,
    mode: Any,
    cval: Any,
    origin: Any,
    output: Optional[np.ndarray],
    threads: Any,
    workers: Any,
    checked_value: Any = None,
) -> np.ndarray:
    """Checks everything, then runs the compiled core once into the output."""
    code, constant = _checks.border(mode, cval)
    count = _checks.threads(threads, workers)
    image = _checks.image(input, "input")
    neighborhood = resolve(footprint, size, image.ndim)
    neighborhood = with_origin(neighborhood, origin, origin_bounds(footprint, neighborhood), image.ndim)
    if checked_value is not None:
        value = checked_value(len(neighborhood))
    result = _checks.output(output, image, image.dtype.newbyteorder("="))
    _zorvane.rank_filter(
        _checks.c_order(image),
        result,
        neighborhood._description,
        kind,
        value,
        count,
        code,
        constant,
    )
    return result


def median_filter(
    input: ArrayLike,
    size: Optional[Size] = None,
    footprint: Optional[Footprint] = None,
    *,
    mode: str = "ignore",
    cval: float = 0.0,
    origin: Origin = 0,
    output: Optional[np.ndarray] = None,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The median of each pixel's neighbors: rank N // 2 of its N values.

    Equal to ``scipy.ndimage.median_filter(input, size, footprint,
    mode=mode, cval=cval, origin=origin)`` for scipy's modes.
    """
    return _rank(
        input, "median", 0.0, size, footprint, mode, cval, origin, output, threads, workers
    )


def rank_filter(
    input: ArrayLike,
    rank: int,
    size: Optional[Size] = None,
    footprint: Optional[Footprint] = None,
    *,
    mode: str = "ignore",
    cval: float = 0.0,
    origin: Origin = 0,
    output: Optional[np.ndarray] = None,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The value of rank ``rank`` among each pixel's N neighbors (0 the
    smallest; a negative rank counts from the top, -1 the largest).

    Equal to ``scipy.ndimage.rank_filter(input, rank, size, footprint,
    mode=mode, cval=cval, origin=origin)`` for scipy's modes. A rank out of
    -N .. N - 1 raises a ValueError, one that is no integer a TypeError.
    """
    if isinstance(rank, (bool, np.bool_)) or not _checks.is_integer(rank):
        raise TypeError(f"rank: must be an integer, not {type(rank).__name__}")

    def within(members: int) -> float:
        r = int(rank) + members if rank < 0 else int(rank)
        if not 0 <= r < members:
            raise ValueError(
                f"rank: {rank} is outside -{members} .. {members - 1}, the footprint's ranks"
            )
        return float(r)

    return _rank(
        input, "rank", 0.0, size, footprint, mode, cval, origin, output, threads, workers, within
    )


def percentile_filter(
    input: ArrayLike,
    percentile: float,
    size: Optional[Size] = None,
    footprint: Optional[Footprint] = None,
    *,
    mode: str = "ignore",
    cval: float = 0.0,
    origin: Origin = 0,
    output: Optional[np.ndarray] = None,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """Percentile ``percentile`` of each pixel's N neighbors: rank
    int(N * percentile / 100), N - 1 for 100; a negative percentile counts
    from 100 (-20 is 80).

    Equal to ``scipy.ndimage.percentile_filter(input, percentile, size,
    footprint, mode=mode, cval=cval, origin=origin)`` for scipy's modes. A
    percentile out of -100 .. 100 raises a ValueError.
    """
    p = _checks.real(percentile, "percentile")
    if p < 0:
        p += 100.0
    if not 0 <= p <= 100 or math.isnan(p):
        raise ValueError(f"percentile: {percentile} is outside -100 .. 100")
    return _rank(
        input, "percentile", p, size, footprint, mode, cval, origin, output, threads, workers
    )


for _function in (median_filter, rank_filter, percentile_filter):
    _function.__doc__ = (_function.__doc__ or "") + _COMMON
