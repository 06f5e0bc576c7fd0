"""The seeded watershed by priority flooding, in any number of dimensions."""

from __future__ import annotations

from typing import Any, Optional, Sequence, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _checks, _zorvane
from .neighborhood import Neighborhood, face_connectivity, resolve

__all__ = ["watershed"]

Footprint = Union[Neighborhood, ArrayLike]

_INT32_ELEMENTS = 2**31 - 1

# Signed 8- and 16-bit images flood as the unsigned view with the sign bit
# flipped, which keeps their order and their bucket queue; uint32 widens.
_ORDER_VIEW = {np.dtype(np.int8): (np.uint8, 0x80), np.dtype(np.int16): (np.uint16, 0x8000)}
_WIDENED = {np.dtype(np.uint32): np.int64}


def _values(image: np.ndarray) -> np.ndarray:
    """The image in a dtype the compiled flood takes, in the same order."""
    values = _checks.c_order(image)
    if values.dtype == np.bool_:
        return values.view(np.uint8)
    if values.dtype in _ORDER_VIEW:
        unsigned, sign = _ORDER_VIEW[values.dtype]
        return values.view(unsigned) ^ unsigned(sign)
    if values.dtype in _WIDENED:
        return values.astype(_WIDENED[values.dtype])
    return values


def _same_shape(value: Any, image: np.ndarray, name: str) -> np.ndarray:
    array = _checks.real_array(value, name)
    if array.shape != image.shape:
        raise ValueError(f"{name}: shape {array.shape} differs from the image's {image.shape}")
    return array


def _label_dtype(markers: Optional[np.ndarray], image: np.ndarray) -> type:
    wide = markers is not None and markers.dtype in (np.int64, np.uint32, np.uint64)
    return np.int64 if wide or image.size > _INT32_ELEMENTS else np.int32


def flood(
    image: Any,
    markers: Optional[np.ndarray],
    neighborhood: Neighborhood,
    mask: Optional[np.ndarray],
    compactness: float,
    watershed_line: bool,
    threads: int,
    neighbor_order: Sequence[int] = (),
    label_dtype: Optional[type] = None,
) -> np.ndarray:
    """The compiled flood on checked arguments (markers, mask: arrays of the
    image's shape or None), into a new int32 or int64 array."""
    dtype = label_dtype or _label_dtype(markers, image)
    labels = np.empty(image.shape, dtype)
    seeds = None if markers is None else np.ascontiguousarray(markers, dtype=dtype)
    region = None if mask is None else np.ascontiguousarray(mask, dtype=bool).view(np.uint8)
    _zorvane.watershed(
        _values(image),
        seeds,
        labels,
        region,
        neighborhood._description,
        float(compactness),
        bool(watershed_line),
        [int(j) for j in neighbor_order],
        threads,
    )
    return labels


def watershed(
    image: ArrayLike,
    markers: Optional[ArrayLike] = None,
    footprint: Optional[Footprint] = None,
    mask: Optional[ArrayLike] = None,
    compactness: float = 0,
    watershed_line: bool = False,
    threads: int = 1,
) -> np.ndarray:
    """Floods the image from the markers by priority, lowest values first.

    A priority queue holds the elements to flood: the markers first, then
    each unlabelled neighbor ``x + o`` (``o`` a member of the footprint
    other than 0; an asymmetric one floods along ``+o`` only) of an element
    taken from the queue. Equal priorities leave the queue first in, first
    out: the markers in C order, then in the order they were reached, so a
    plateau is shared between the markers by breadth-first fronts. This is
    ``skimage.segmentation.watershed`` tie for tie, except that skimage lets
    its heap order markers of equal value (here: C order).

    Parameters
    ----------
    image : array_like
        Any of the package's dtypes, compared exactly in its own type
        (-0.0 equals 0.0; NaN ranks above every number and floods last).
    markers : array_like, optional
        Integers of the image's shape, nonzero where a basin starts (its
        label). None: the regional minima of the image (inside the mask),
        labelled as ``label`` labels them under the footprint.
    footprint : Neighborhood or array_like, optional
        Default ``Neighborhood.connectivity(image.ndim, 1)``; its members
        are visited in their order.
    mask : array_like, optional
        Of the image's shape; only its nonzero elements are flooded, the
        others get 0 (markers there too).
    compactness : float, optional
        > 0: the compact watershed, priority ``value + compactness *
        distance to the marker element`` (in elements, as a double).
    watershed_line : bool, optional
        Elements where two basins meet get 0.
    threads : int, optional
        For the passes before the flood (the values' ranks, the flood's
        state, the regional minima); the flood is sequential (each tie
        depends on every earlier step), so the result never depends on it.

    Returns
    -------
    labels : numpy.ndarray
        int32 (int64 for int64, uint32 or uint64 markers, or from 2^31
        elements on); markers are converted to it.
    """
    count = _checks.threads(threads)
    array = _checks.image(image, "image")
    seeds = None
    if markers is not None:
        seeds = _same_shape(markers, array, "markers")
        if seeds.dtype.kind not in "biu":
            raise TypeError(f"markers: dtype {seeds.dtype} is not an integer dtype")
    region = None if mask is None else _same_shape(mask, array, "mask")
    if footprint is None:
        connectivity = face_connectivity(array.ndim)
    else:
        connectivity = resolve(footprint, None, array.ndim, "footprint")
    weight = _checks.real(compactness, "compactness")
    if not np.isfinite(weight) or weight < 0:
        raise ValueError(f"compactness: {weight} must be finite and at least 0")
    return flood(array, seeds, connectivity, region, weight, watershed_line, count)
