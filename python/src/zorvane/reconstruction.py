"""Morphological reconstruction and what is built on it: h-maxima and
h-minima, grey hole filling, and the removal of small objects and holes."""

from __future__ import annotations

import math
from typing import Any, Optional, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _checks, _zorvane
from .neighborhood import Neighborhood, face_connectivity, resolve

__all__ = [
    "reconstruction",
    "h_maxima",
    "h_minima",
    "fill_holes",
    "remove_small_objects",
    "remove_small_holes",
]

Footprint = Union[Neighborhood, ArrayLike]

_METHODS = {"dilation": False, "erosion": True}

# Removals compare with zero only: the core takes unsigned views.
_UNSIGNED_VIEW = {
    np.dtype(np.bool_): np.dtype(np.uint8),
    np.dtype(np.int8): np.dtype(np.uint8),
    np.dtype(np.int16): np.dtype(np.uint16),
    np.dtype(np.int32): np.dtype(np.uint32),
    np.dtype(np.int64): np.dtype(np.uint64),
}


def _neighborhood(footprint: Any, ndim: int, default: Neighborhood) -> Neighborhood:
    if footprint is None:
        return default
    return resolve(footprint, None, ndim, "footprint")


def _full_box(ndim: int) -> Neighborhood:
    return Neighborhood.connectivity(ndim, ndim)


def _grey(array: np.ndarray) -> np.ndarray:
    """The core's view of a grey image: bool as uint8, C order."""
    values = _checks.c_order(array)
    return values.view(np.uint8) if values.dtype == np.bool_ else values


def reconstruction(
    marker: ArrayLike,
    mask: ArrayLike,
    method: str = "dilation",
    footprint: Optional[Footprint] = None,
    *,
    output: Optional[np.ndarray] = None,
    threads: int = 1,
) -> np.ndarray:
    """Morphological reconstruction of marker under mask.

    By dilation: from ``minimum(marker, mask)``, the geodesic dilation
    ``minimum(mask, grey_dilation(J, footprint=footprint))`` repeated
    until nothing changes; values flow from x to ``x + o`` for every member
    o of the footprint as given. By erosion: its dual, from
    ``maximum(marker, mask)``. Equal to ``skimage.morphology.reconstruction``
    (whose markers must not cross the mask) for any footprint, asymmetric
    ones included, but in the images' dtype.

    Parameters
    ----------
    marker, mask : array_like
        Of one shape; any of the package's dtypes (converted to their
        common dtype). Where either is NaN the result is NaN, and no value
        flows into or through that element.
    method : {'dilation', 'erosion'}
    footprint : Neighborhood or array_like, optional
        Default: the full 3^ndim box, skimage's default. An array is centred
        at ``shape // 2``.
    output : numpy.ndarray or dtype, optional
        Of the common dtype; may be the marker itself.
    threads : int, optional
        Accepted for uniformity: the propagation runs in one thread, and
        the result is the same for any count.

    Returns
    -------
    numpy.ndarray
        The reconstruction, in the images' common dtype.
    """
    count = _checks.threads(threads)
    seeds = _checks.image(marker, "marker")
    limit = _checks.image(mask, "mask")
    if seeds.shape != limit.shape:
        raise ValueError(f"mask: shape {limit.shape} differs from the marker's {seeds.shape}")
    if not isinstance(method, str) or method not in _METHODS:
        raise ValueError(f"method: {method!r} is neither 'dilation' nor 'erosion'")
    connectivity = _neighborhood(footprint, seeds.ndim, _full_box(seeds.ndim))
    dtype = np.result_type(seeds.dtype, limit.dtype).newbyteorder("=")
    if dtype not in _checks.PIXEL_DTYPES:
        raise TypeError(f"mask: the common dtype {dtype} of marker and mask is not supported")
    out = _checks.output(output, seeds, dtype)
    if out is not seeds:
        np.copyto(out, seeds, casting="unsafe")
    limit = np.asarray(limit, dtype=dtype)
    _zorvane.reconstruction(
        _grey(out), _grey(limit), _grey(out), connectivity._description, _METHODS[method], count
    )
    return out


def _height(h: Any, dtype: np.dtype) -> Union[int, float]:
    """h for the core: positive; for integer images an integer (rounded up,
    which marks the same elements as the real h)."""
    if isinstance(h, (bool, np.bool_)) or not isinstance(h, (int, float, np.integer, np.floating)):
        raise TypeError(f"h: must be a real number, not {type(h).__name__}")
    if not h > 0:
        raise ValueError(f"h: must be positive, not {h}")
    if dtype.kind in "iu":
        return int(math.ceil(h)) if isinstance(h, (float, np.floating)) else int(h)
    return float(h)


def _h_extrema(image: Any, h: Any, footprint: Any, threads: Any, minima: bool) -> np.ndarray:
    count = _checks.threads(threads)
    array = _checks.image(image, "image")
    if array.dtype == np.bool_:
        raise TypeError("image: dtype bool has no heights; use uint8")
    connectivity = _neighborhood(footprint, array.ndim, _full_box(array.ndim))
    height = _height(h, array.dtype)
    values = _checks.c_order(array)
    if array.dtype.kind in "iu":
        info = np.iinfo(array.dtype)
        if height > info.max - info.min:
            return np.zeros(array.shape, np.bool_)
        if height > info.max:
            values = _as_unsigned(values)
    marks = np.empty(array.shape, np.bool_)
    _zorvane.h_extrema(values, height, marks, connectivity._description, minima, count)
    return marks


def _as_unsigned(values: np.ndarray) -> np.ndarray:
    """A signed integer image as the unsigned dtype of its width with the
    sign bit flipped: the same order and the same differences (the lowest
    value becomes 0), so the same h-extrema for every h up to the dtype's
    range, which the unsigned dtype holds and the signed one does not."""
    unsigned = np.dtype(f"u{values.dtype.itemsize}")
    sign = unsigned.type(1 << (8 * values.dtype.itemsize - 1))
    return values.view(unsigned) ^ sign


def h_maxima(
    image: ArrayLike,
    h: Union[int, float],
    footprint: Optional[Footprint] = None,
    *,
    threads: int = 1,
) -> np.ndarray:
    """The maxima of dynamic at least h: ``skimage.morphology.h_maxima``.

    The image lowered by h (integers: saturating at the dtype's lowest
    value; floats: ``image - h - 2 * r * abs(image)``, r the dtype's
    resolution, scikit-image's allowance for rounding) is reconstructed by
    dilation under the image, and the elements where the image exceeds the
    reconstruction by h or more are marked: every element of each regional
    maximum whose dynamic is at least h (the global maxima's dynamic being
    the image's range). Nothing is marked when h exceeds the range.

    Parameters
    ----------
    image : array_like
        Any of the package's dtypes but bool. NaN is never marked and takes
        no part.
    h : int or float
        Positive. For integer images a fractional h acts as its ceiling
        (the same marks as comparing the real h), and h may exceed the
        dtype's largest value (up to its range: int8 takes up to 255).
    footprint : Neighborhood or array_like, optional
        Default: the full 3^ndim box.
    threads : int, optional
        The result is the same for any count.

    Returns
    -------
    numpy.ndarray
        bool, True on the marked elements.
    """
    return _h_extrema(image, h, footprint, threads, False)


def h_minima(
    image: ArrayLike,
    h: Union[int, float],
    footprint: Optional[Footprint] = None,
    *,
    threads: int = 1,
) -> np.ndarray:
    """The minima of dynamic at least h: ``skimage.morphology.h_minima``.
    See h_maxima."""
    return _h_extrema(image, h, footprint, threads, True)


def fill_holes(
    image: ArrayLike,
    footprint: Optional[Footprint] = None,
    *,
    output: Optional[np.ndarray] = None,
    threads: int = 1,
) -> np.ndarray:
    """Grey hole filling: every basin that does not reach the border is
    filled up to its lowest pass to the border.

    The reconstruction by erosion, under the image, of a marker equal to the
    image on its border and to the image's largest value elsewhere. The
    border holds the elements into which a value could flow from outside
    (some ``x - o`` outside the image: for a full footprint the faces of the
    image). For a bool image, ``scipy.ndimage.binary_fill_holes``.

    Parameters
    ----------
    image : array_like
        Any of the package's dtypes. NaN stays NaN and takes no part.
    footprint : Neighborhood or array_like, optional
        Default: ``Neighborhood.connectivity(image.ndim, 1)``.
    output : numpy.ndarray or dtype, optional
        Of the image's dtype.
    threads : int, optional
        The result is the same for any count.

    Returns
    -------
    numpy.ndarray
        The filled image, in the image's dtype.
    """
    count = _checks.threads(threads)
    array = _checks.image(image, "image")
    connectivity = _neighborhood(footprint, array.ndim, face_connectivity(array.ndim))
    out = _checks.output(output, array, array.dtype.newbyteorder("="))
    _zorvane.fill_holes(_grey(array), _grey(out), connectivity._description, count)
    return out


def _size(value: Any, name: str) -> int:
    size = _checks._integer(value, name)
    if size < 0:
        raise ValueError(f"{name}: must be at least 0, not {size}")
    return size


def _remove_small(
    image: Any, size: Any, footprint: Any, output: Any, threads: Any, holes: bool, name: str
) -> np.ndarray:
    count = _checks.threads(threads)
    array = _checks.image(image, "image")
    elements = _size(size, name)
    connectivity = _neighborhood(footprint, array.ndim, face_connectivity(array.ndim))
    out = _checks.output(output, array, np.dtype(np.bool_))
    values = _checks.c_order(array)
    if values.dtype.kind == "f":
        values = (values != 0).view(np.uint8)
    else:
        values = values.view(_UNSIGNED_VIEW.get(values.dtype, values.dtype))
    _zorvane.remove_small(values, out, min(elements, 2**64 - 1), holes, connectivity._description,
                          count)
    return out


def remove_small_objects(
    image: ArrayLike,
    min_size: int = 64,
    footprint: Optional[Footprint] = None,
    *,
    output: Optional[np.ndarray] = None,
    threads: int = 1,
) -> np.ndarray:
    """The nonzero elements of the connected components of at least
    min_size elements: ``skimage.morphology.remove_small_objects`` of
    ``image != 0``.

    Parameters
    ----------
    image : array_like
        Any of the package's dtypes; nonzero is foreground.
    min_size : int, optional
        At least 0.
    footprint : Neighborhood or array_like, optional
        The adjacency (its symmetric closure, as for label); default
        ``Neighborhood.connectivity(image.ndim, 1)``.
    output : numpy.ndarray or dtype, optional
        bool; may be the image itself when it is bool.
    threads : int, optional
        Shares the labeling; the result is the same for any count.

    Returns
    -------
    numpy.ndarray
        bool.
    """
    return _remove_small(image, min_size, footprint, output, threads, False, "min_size")


def remove_small_holes(
    image: ArrayLike,
    area_threshold: int = 64,
    footprint: Optional[Footprint] = None,
    *,
    output: Optional[np.ndarray] = None,
    threads: int = 1,
) -> np.ndarray:
    """The nonzero elements and the holes of fewer than area_threshold
    elements: ``skimage.morphology.remove_small_holes``. A hole is a
    connected component of zero elements, those touching the border
    included, as scikit-image counts them. See remove_small_objects."""
    return _remove_small(image, area_threshold, footprint, output, threads, True,
                         "area_threshold")
