"""Compound morphology: openings, closings, top-hats, the morphological
gradient and Laplace, grey (flat or non-flat) and binary; and the watershed
from markers."""

from __future__ import annotations

from typing import Any, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _checks, _zorvane
from .morphology import Footprint, Size, _structure, binary_dilation, binary_erosion
from .neighborhood import Neighborhood, origin_bounds, resolve, with_origin

__all__ = [
    "grey_opening",
    "grey_closing",
    "white_tophat",
    "black_tophat",
    "morphological_gradient",
    "morphological_laplace",
    "binary_opening",
    "binary_closing",
    "binary_white_tophat",
    "binary_black_tophat",
    "binary_gradient",
    "watershed_ift",
]


def heights_of(structure: Any, footprint: Any) -> Tuple[np.ndarray, np.ndarray]:
    """A non-flat structuring element as (members, heights): the members are
    footprint's nonzero elements (all of structure's when footprint is None),
    the heights structure's values there, in C order, the order of the
    members of the Neighborhood of that footprint."""
    heights = _checks.real_array(structure, "structure").astype(np.float64)
    if heights.ndim == 0:
        raise ValueError("structure: must have at least one dimension")
    if np.isnan(heights).any():
        raise ValueError("structure: holds NaN")
    if footprint is None:
        members = np.ones(heights.shape, bool)
    else:
        members = _checks.real_array(footprint, "footprint").astype(bool)
        if members.shape != heights.shape:
            raise ValueError(
                f"structure: shape {heights.shape} differs from the footprint's {members.shape}"
            )
    return members, heights[members]


def _grey(
    operation: str,
    input: ArrayLike,
    size: Optional[Size],
    footprint: Optional[Footprint],
    structure: Optional[ArrayLike],
    output: Optional[np.ndarray],
    mode: Any,
    cval: Any,
    origin: Any,
    threads: Any,
    workers: Any,
) -> np.ndarray:
    """Checks everything, then runs the compiled compound operation once."""
    count = _checks.threads(threads, workers)
    code, value = _checks.border(mode, cval)
    image = _checks.image(input, "input", _checks.PIXEL_DTYPES)
    if operation == "laplace" and image.dtype == np.bool_:
        raise TypeError("input: the morphological Laplace of a bool image is not defined")
    heights = None
    if structure is not None:
        if isinstance(footprint, Neighborhood):
            raise TypeError("footprint: give an array with structure, not a Neighborhood")
        if size is not None:
            raise ValueError("structure: give structure (and a footprint) or size, not both")
        footprint, heights = heights_of(structure, footprint)
    mask = resolve(footprint, size, image.ndim)
    mask = with_origin(mask, origin, origin_bounds(footprint, mask), image.ndim)
    result = _checks.output(output, image, image.dtype.newbyteorder("="))
    source = _checks.c_order(image)
    if heights is None:
        _zorvane.grey_compound(source, result, mask._description, operation, count, code, value)
    else:
        _zorvane.grey_compound_heights(
            source, result, mask._description, heights.tolist(), operation, count, code, value
        )
    return result


_GREY_DOC = """{summary}

    {definition} The dilation D and erosion E are grey_dilation and
    grey_erosion over the same footprint with the same mode, cval and
    origin (D reflects the footprint). Differences and sums are taken in
    input's dtype: integers wrap (uint8 3 - 5 is 254) as numpy's
    arithmetic does; bool differences are exclusive or. Equal to
    ``scipy.ndimage.{name}`` with the same footprint, mode, cval and origin
    wherever the steps equal scipy's grey_dilation and grey_erosion (see
    those: mode='ignore' is exact in-bounds borders, NaN is missing data);
    output may be input itself.

    Parameters
    ----------
    input : array_like
        bool, uint8, uint16, int16, int32, uint32, int64, float32 or
        float64{bool_note}, one or more dimensions.
    size, footprint, output, mode, cval, origin, threads, workers
        As for grey_dilation. output may be input (in place).
    structure : array_like, optional
        Non-flat morphology: the height of each member, added by the
        dilation and subtracted by the erosion (scipy's structure). The
        members are footprint's nonzero elements (of structure's shape),
        or all of structure's when footprint is None. Sums are exact: each
        extremum is formed in double and converted to the dtype once
        (integers truncated and clamped), where scipy wraps sums beyond the
        dtype's range.

    Returns
    -------
    numpy.ndarray
        output, or a new array of input's shape and dtype.
    """


def _grey_function(name: str, operation: str, summary: str, definition: str):
    def function(
        input: ArrayLike,
        size: Optional[Size] = None,
        footprint: Optional[Footprint] = None,
        output: Optional[np.ndarray] = None,
        mode: str = "ignore",
        cval: float = 0.0,
        origin: Union[int, Sequence[int]] = 0,
        *,
        structure: Optional[ArrayLike] = None,
        threads: int = 1,
        workers: Optional[int] = None,
    ) -> np.ndarray:
        return _grey(operation, input, size, footprint, structure, output, mode, cval, origin,
                     threads, workers)

    function.__name__ = function.__qualname__ = name
    function.__doc__ = _GREY_DOC.format(
        summary=summary, definition=definition, name=name,
        bool_note=" (not bool)" if operation == "laplace" else "",
    )
    return function


grey_opening = _grey_function(
    "grey_opening", "opening", "Grey opening: the dilation of the erosion.", "``D(E(input))``.")
grey_closing = _grey_function(
    "grey_closing", "closing", "Grey closing: the erosion of the dilation.", "``E(D(input))``.")
white_tophat = _grey_function(
    "white_tophat", "white_tophat", "White top-hat: the input less its opening.",
    "``input - D(E(input))``.")
black_tophat = _grey_function(
    "black_tophat", "black_tophat", "Black top-hat: the closing less the input.",
    "``E(D(input)) - input``.")
morphological_gradient = _grey_function(
    "morphological_gradient", "gradient", "Morphological gradient: dilation less erosion.",
    "``D(input) - E(input)``.")
morphological_laplace = _grey_function(
    "morphological_laplace", "laplace", "Morphological Laplace: dilation plus erosion less twice the input.",
    "``((D(input) + E(input)) - input) - input``, in that order.")


def _binary(operation, input, structure, output, mode, cval, origin, threads, workers):
    count = _checks.threads(threads, workers)
    code, value = _checks.border(mode, cval)
    image = _checks.image(input, "input", _checks.BINARY_DTYPES)
    mask = _structure(structure)(image.ndim)
    mask = with_origin(mask, origin, origin_bounds(structure, mask), image.ndim)
    result = _checks.output(output, image, image.dtype.newbyteorder("="))
    _zorvane.binary_compound(_checks.c_order(image), result, mask._description, operation, count,
                             code, value)
    return result


_BINARY_DOC = """{summary}

    {iterations} over binary_dilation and binary_erosion (nonzero is set;
    the result holds 0 and 1, or False and True, in input's dtype): {definition}
    Equal to
    ``scipy.ndimage.{scipy}`` with iterations=1 for the structure, origin
    and mode='constant' with cval as border_value where scipy's erosion and
    dilation are (see binary_erosion: mode='ignore' does not erode from the
    border).

    Parameters
    ----------
    input : array_like
        bool or uint8.
    structure, output, mode, cval, origin, threads, workers
        As for binary_dilation (mode, cval and origin keyword-only); output
        may be input (in place).{parameters}
    """

_ONE_ITERATION = "One iteration,"
_ITERATED = """By default one iteration; with ``iterations`` other than 1 or
    a ``mask``, each of the two steps is repeated ``iterations`` times within
    mask as binary_erosion and binary_dilation repeat them (mode 'ignore' or
    'constant'),"""
_ITERATION_PARAMETERS = """
    iterations, mask
        As for binary_dilation; output is then written once, at the end."""


def _binary_function(name: str, operation: str, summary: str, definition: str, scipy: str):
    def function(
        input: ArrayLike,
        structure: Optional[Footprint] = None,
        output: Optional[np.ndarray] = None,
        *,
        mode: str = "ignore",
        cval: float = 0.0,
        origin: Union[int, Sequence[int]] = 0,
        threads: int = 1,
        workers: Optional[int] = None,
    ) -> np.ndarray:
        return _binary(operation, input, structure, output, mode, cval, origin, threads, workers)

    function.__name__ = function.__qualname__ = name
    function.__doc__ = _BINARY_DOC.format(summary=summary, definition=definition, scipy=scipy,
                                          iterations=_ONE_ITERATION, parameters="")
    return function


_binary_opening_once = _binary_function(
    "binary_opening", "opening", "Binary opening.", "the dilation of the erosion.", "binary_opening")
_binary_closing_once = _binary_function(
    "binary_closing", "closing", "Binary closing.", "the erosion of the dilation.", "binary_closing")


def _iterated(once, first, second):
    """An opening or closing: one iteration without a mask in one native
    call (one temporary image); otherwise ``second(first(input))``, each
    step repeated ``iterations`` times within mask."""

    def function(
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
        border = dict(mode=mode, cval=cval, origin=origin, threads=threads, workers=workers)
        if mask is None and _checks.is_integer(iterations) and int(iterations) == 1:
            return once(input, structure, output, **border)
        inner = first(input, structure, iterations=iterations, mask=mask, **border)
        return second(inner, structure, output, iterations=iterations, mask=mask, **border)

    function.__name__ = function.__qualname__ = once.__name__
    function.__doc__ = once.__doc__.replace(_ONE_ITERATION, _ITERATED).replace(
        "(in place).\n", "(in place)." + _ITERATION_PARAMETERS + "\n")
    return function


binary_opening = _iterated(_binary_opening_once, binary_erosion, binary_dilation)
binary_closing = _iterated(_binary_closing_once, binary_dilation, binary_erosion)
binary_white_tophat = _binary_function(
    "binary_white_tophat", "white_tophat", "Binary white top-hat: where input and its opening differ.",
    "the exclusive or of the input and its opening.", "white_tophat")
binary_black_tophat = _binary_function(
    "binary_black_tophat", "black_tophat", "Binary black top-hat: where the closing and input differ.",
    "the exclusive or of the closing and the input.", "black_tophat")
binary_gradient = _binary_function(
    "binary_gradient", "gradient", "Binary morphological gradient: where dilation and erosion differ.",
    "the exclusive or of the dilation and the erosion.", "morphological_gradient")


WATERSHED_DTYPES = frozenset(np.dtype(n) for n in ("uint8", "uint16"))
LABEL_DTYPES = frozenset(np.dtype(n) for n in ("int8", "int16", "int32", "int64"))


def watershed_ift(
    input: ArrayLike,
    markers: ArrayLike,
    structure: Optional[Footprint] = None,
    output: Optional[Any] = None,
) -> np.ndarray:
    """Watershed from markers by the image foresting transform.

    Each nonzero marker is a seed; the other locations take the label of the
    seed reaching them along the path whose largest step ``|input[p] -
    input[q]|`` between neighbors is smallest, ties broken by scipy's queue
    order (positive labels last in, first out; negative ones first in,
    first out, after the positive ones). Equal to
    ``scipy.ndimage.watershed_ift`` except where scipy is at fault: here
    neighbors lie inside the image along every axis (scipy steps by flat
    index, so the end of one row neighbors the start of the next), costs do
    not overflow for uint16 images holding 65535 (scipy's 16-bit costs make
    nothing propagate there), labels are the markers converted to the
    output's dtype without scipy's passage through a 32-bit int, and every
    location connected to a marker is labelled. scipy leaves a location
    that is alone in its cost's queue linked there when its cost falls,
    which can drop queued locations (on ``[1, 0, 0, 1, 2, 2]`` with markers
    ``[1, 0, -1, 0, 0, 0]`` it leaves the last one 0) and decides some ties
    on plateaus; here such a location leaves its old queue.

    Parameters
    ----------
    input : array_like
        uint8 or uint16.
    markers : array_like
        int8, int16, int32 or int64, of input's shape.
    structure : Neighborhood or array_like, optional
        The neighbors (the members other than the center, in C order);
        default: face connectivity.
    output : numpy.ndarray or dtype, optional
        A C-contiguous array of input's shape and a signed integer dtype, or
        such a dtype; default markers' dtype.

    Sequential: the queue order is; the GIL is released.
    """
    image = _checks.image(input, "input", WATERSHED_DTYPES)
    seeds = _checks.image(markers, "markers", LABEL_DTYPES)
    if seeds.shape != image.shape:
        raise ValueError(f"markers: shape {seeds.shape} differs from the input's {image.shape}")
    mask = _structure(structure)(image.ndim)
    dtype = seeds.dtype.newbyteorder("=")
    if isinstance(output, np.ndarray):
        dtype = output.dtype
    elif output is not None:
        dtype = _checks.output_dtype(output)
    if dtype.newbyteorder("=") not in LABEL_DTYPES:
        raise TypeError(f"output: dtype {dtype} is not a signed integer type")
    result = _checks.output(output, image, dtype)
    _zorvane.watershed_ift(_checks.c_order(image), _checks.c_order(seeds), result, mask._description)
    return result
