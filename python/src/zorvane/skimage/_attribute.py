"""skimage.morphology's area and diameter openings and closings, computed
by zorvane's attribute filters.

The results are scikit-image 0.19's, with these documented differences,
where its results follow from how its max-tree is built rather than from
the definition:

- a footprint given as ``connectivity`` connects x and y when ``y - x`` or
  ``x - y`` is a member (its symmetric closure); scikit-image's adjacency
  for an asymmetric footprint depends on the order its sort leaves equal
  and unequal pixels in;
- NaN pixels separate components and stay NaN;
- ``parent`` and ``tree_traverser`` are accepted and not used: the result
  is computed from the image and does not depend on them.
"""

from __future__ import annotations

import math
from typing import Any

import numpy as np

from .. import _zorvane
from ..neighborhood import Neighborhood
from ._connectivity import connectivity_array

__all__ = ["area_opening", "area_closing", "diameter_opening", "diameter_closing"]

# scikit-image's max-tree is compiled for these dtypes only.
_DTYPES = frozenset(
    np.dtype(name)
    for name in (
        "bool", "uint8", "uint16", "uint32", "uint64", "int8", "int16", "int32", "int64",
        "float32", "float64",
    )
)

_LARGEST_THRESHOLD = 2**64 - 1


def _footprint(ndim: int, connectivity: Any) -> np.ndarray:
    """scikit-image's _validate_connectivity: an int through
    generate_binary_structure, an array of the image's dimensions with an
    odd size along every axis."""
    footprint = connectivity_array(ndim, connectivity)
    if any(size % 2 == 0 for size in footprint.shape):
        raise ValueError("Connectivity array must have an unambiguous center")
    if not footprint.any():
        # No neighbor: every pixel is a component of its own.
        footprint = np.zeros(footprint.shape, bool)
        footprint[tuple(size // 2 for size in footprint.shape)] = True
    return footprint


def _limit(threshold: Any) -> int:
    """The smallest integer attribute that is not below the threshold
    (scikit-image compares the attribute with the threshold as float64)."""
    value = float(threshold)
    if math.isnan(value) or value <= 0:
        return 0
    if value >= _LARGEST_THRESHOLD:
        return _LARGEST_THRESHOLD
    return math.ceil(value)


def _invert(image: np.ndarray) -> np.ndarray:
    """skimage.util.invert with its default for floats, 1 - image."""
    if image.dtype == np.bool_:
        return ~image
    if np.issubdtype(image.dtype, np.unsignedinteger):
        return np.subtract(np.iinfo(image.dtype).max, image, dtype=image.dtype)
    if np.issubdtype(image.dtype, np.signedinteger):
        return np.subtract(-1, image, dtype=image.dtype)
    return np.subtract(1, image, dtype=image.dtype)


def _opened(image: np.ndarray, threshold: Any, connectivity: Any, diameter: bool,
            closing: bool) -> np.ndarray:
    """The opening (closing: of the dtype's order reversed) as scikit-image
    computes it: 0 everywhere (its inverse, for a closing) when the whole
    image falls below the threshold."""
    footprint = _footprint(image.ndim, connectivity)
    limit = _limit(threshold)
    whole = max(image.shape) if diameter else image.size
    if whole < limit:
        zeros = np.zeros(image.shape, image.dtype)
        return _invert(zeros) if closing else zeros
    values = np.ascontiguousarray(image, dtype=image.dtype.newbyteorder("="))
    output = np.empty(values.shape, values.dtype)
    mask = Neighborhood(footprint)
    _zorvane.attribute_filter(values, output, mask._description, limit, diameter, closing, 1)
    return output


def _filter(image: Any, threshold: Any, connectivity: Any, diameter: bool,
            closing: bool) -> np.ndarray:
    image = np.asarray(image)
    if image.dtype not in _DTYPES and image.dtype.newbyteorder("=") not in _DTYPES:
        raise TypeError("No matching signature found")
    if image.ndim == 0:
        # scikit-image returns a copy for the area, and its bounding boxes
        # fail on a 0-d array.
        if diameter:
            raise ValueError("multiple indices are not supported for 0d arrays")
        return image.copy()
    if image.size == 0:
        raise IndexError("index 0 is out of bounds for axis 0 with size 0")
    if closing and image.dtype.kind == "f":
        # scikit-image closes floats as 1 - opening(1 - image), with the
        # rounding of both subtractions.
        return _invert(_opened(_invert(image), threshold, connectivity, diameter, False))
    return _opened(image, threshold, connectivity, diameter, closing)


def area_opening(image, area_threshold=64, connectivity=1, parent=None, tree_traverser=None):
    """skimage.morphology.area_opening: removes the bright structures of
    fewer than area_threshold pixels. See the module's notes."""
    return _filter(image, area_threshold, connectivity, False, False)


def area_closing(image, area_threshold=64, connectivity=1, parent=None, tree_traverser=None):
    """skimage.morphology.area_closing: removes the dark structures of
    fewer than area_threshold pixels."""
    return _filter(image, area_threshold, connectivity, False, True)


def diameter_opening(image, diameter_threshold=8, connectivity=1, parent=None,
                     tree_traverser=None):
    """skimage.morphology.diameter_opening: removes the bright structures
    whose bounding box has no side of diameter_threshold pixels."""
    return _filter(image, diameter_threshold, connectivity, True, False)


def diameter_closing(image, diameter_threshold=8, connectivity=1, parent=None,
                     tree_traverser=None):
    """skimage.morphology.diameter_closing: removes the dark structures
    whose bounding box has no side of diameter_threshold pixels."""
    return _filter(image, diameter_threshold, connectivity, True, True)
