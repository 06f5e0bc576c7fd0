"""Area and diameter openings and closings: connected operators that remove
bright or dark structures by their size, whatever their shape."""

from __future__ import annotations

from typing import Any, Optional, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _checks, _zorvane
from .neighborhood import Neighborhood, face_connectivity, resolve

__all__ = ["area_opening", "area_closing", "diameter_opening", "diameter_closing"]

Footprint = Union[Neighborhood, ArrayLike]

_LARGEST_THRESHOLD = 2**64 - 1


def _threshold(value: Any, name: str) -> int:
    """A count of elements: an integer of at least 0. Thresholds beyond
    2^64 - 1 exceed every attribute, as 2^64 - 1 does."""
    count = _checks._integer(value, name)
    if count < 0:
        raise ValueError(f"{name}: must be at least 0, not {count}")
    return min(count, _LARGEST_THRESHOLD)


def _attribute_filter(
    input: Any,
    threshold: Any,
    name: str,
    footprint: Any,
    output: Optional[np.ndarray],
    diameter: bool,
    closing: bool,
    threads: Any,
    workers: Any,
) -> np.ndarray:
    """Checks everything, then runs the compiled core once into the output."""
    count = _checks.threads(threads, workers)
    image = _checks.image(input)
    limit = _threshold(threshold, name)
    if footprint is None:
        mask = face_connectivity(image.ndim)
    else:
        mask = resolve(footprint, None, image.ndim)
    result = _checks.output(output, image, image.dtype.newbyteorder("="))
    _zorvane.attribute_filter(
        _checks.c_order(image), result, mask._description, limit, diameter, closing, count
    )
    return result


_DETAILS = """
    Components are connected through the footprint's symmetric closure (x
    and y adjacent when ``y - x`` or ``x - y`` is a member other than the
    center): an asymmetric footprint gives a symmetric adjacency.

    Parameters
    ----------
    input : array_like
        Any of the package's dtypes, one or more dimensions. A NaN element
        belongs to no threshold set: it separates components and stays NaN.
    {name} : int
        At least 0; 0 and 1 return the input unchanged.
    footprint : Neighborhood or array_like, optional
        Default ``Neighborhood.connectivity(input.ndim, 1)``, the face
        connectivity (skimage's ``connectivity=1``).
    output : numpy.ndarray or dtype, optional
        The input's dtype; an array is written in place.
    threads, workers
        Checked as for grey_dilation; the work is sequential and the result
        the same for any value.

    Returns
    -------
    numpy.ndarray
        output, or a new array of the input's shape and dtype. Where no
        component qualifies (an image of fewer elements than the area, say)
        {empty}, the level of the empty union.
"""


def area_opening(
    input: ArrayLike,
    area: int,
    footprint: Optional[Footprint] = None,
    output: Optional[np.ndarray] = None,
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The area opening: removes the bright structures of fewer than area
    elements.

    ``out[x]`` is the highest level t <= input[x] at which the component of
    ``input >= t`` holding x has at least area elements: the pointwise
    maximum of the openings by the components of area >= area,
    ``skimage.morphology.area_opening``.
    """
    return _attribute_filter(
        input, area, "area", footprint, output, False, False, threads, workers
    )


def area_closing(
    input: ArrayLike,
    area: int,
    footprint: Optional[Footprint] = None,
    output: Optional[np.ndarray] = None,
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The area closing: removes the dark structures of fewer than area
    elements; the lowest level t >= input[x] whose component of ``input <=
    t`` holding x has at least area elements."""
    return _attribute_filter(input, area, "area", footprint, output, False, True, threads, workers)


def diameter_opening(
    input: ArrayLike,
    diameter: int,
    footprint: Optional[Footprint] = None,
    output: Optional[np.ndarray] = None,
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The diameter opening: removes the bright structures whose bounding
    box has no side of diameter elements or more.

    As area_opening, with a component's diameter in place of its area: the
    longest side of its bounding box, ``max(last - first + 1)`` over the
    axes (``skimage.morphology.diameter_opening``).
    """
    return _attribute_filter(
        input, diameter, "diameter", footprint, output, True, False, threads, workers
    )


def diameter_closing(
    input: ArrayLike,
    diameter: int,
    footprint: Optional[Footprint] = None,
    output: Optional[np.ndarray] = None,
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The diameter closing: removes the dark structures whose bounding box
    has no side of diameter elements or more."""
    return _attribute_filter(
        input, diameter, "diameter", footprint, output, True, True, threads, workers
    )


for _function, _name, _empty in (
    (area_opening, "area", "the dtype's lowest value (-inf for floats)"),
    (area_closing, "area", "the dtype's highest value (inf for floats)"),
    (diameter_opening, "diameter", "the dtype's lowest value (-inf for floats)"),
    (diameter_closing, "diameter", "the dtype's highest value (inf for floats)"),
):
    _function.__doc__ = (_function.__doc__ or "") + _DETAILS.format(name=_name, empty=_empty)
