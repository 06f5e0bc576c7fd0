"""skimage.morphology.local_maxima and local_minima, computed by zorvane's
regional extrema (zorvane.regional_maxima, zorvane.regional_minima)."""

from __future__ import annotations

import warnings

import numpy as np
from skimage._shared.utils import deprecate_kwarg
from skimage.morphology import _util

from .. import analysis

__all__ = ["local_maxima", "local_minima"]

_SUPPORTED = frozenset(
    np.dtype(t)
    for t in (np.uint8, np.uint16, np.uint32, np.uint64, np.int8, np.int16, np.int32,
              np.int64, np.float32, np.float64)
)


@deprecate_kwarg(kwarg_mapping={"selem": "footprint"}, removed_version="1.0",
                 deprecated_version="0.19")
def local_maxima(image, footprint=None, connectivity=None, indices=False, allow_borders=True,
                 *, threads=1):
    """scikit-image 0.19's local_maxima: the plateaus that no adjacent
    element exceeds, as zorvane.regional_maxima finds them, with
    scikit-image's handling of the border.

    With allow_borders=True scikit-image pads the image with its minimum and
    lets no plateau reach the padding through an equal element: a plateau at
    the minimum that touches the border (a constant image) is no maximum.
    With allow_borders=False no plateau that holds a border element is one,
    and an image with a dimension below 3 has none (with scikit-image's
    warning). The footprint is used through its symmetric closure, which for
    the symmetric footprints of connectivity is the footprint itself.
    ``threads`` shares the work; the result does not depend on it.
    """
    return _local_extrema(image, footprint, connectivity, indices, allow_borders, threads,
                          maxima=True)


@deprecate_kwarg(kwarg_mapping={"selem": "footprint"}, removed_version="1.0",
                 deprecated_version="0.19")
def local_minima(image, footprint=None, connectivity=None, indices=False, allow_borders=True,
                 *, threads=1):
    """scikit-image 0.19's local_minima: local_maxima of the image inverted
    as scikit-image inverts it (for floating images ``1 - image``, whose
    rounding can join neighboring values, so they are inverted the same
    way here); integers go to zorvane.regional_minima unchanged."""
    return _local_extrema(image, footprint, connectivity, indices, allow_borders, threads,
                          maxima=False)


def _local_extrema(image, footprint, connectivity, indices, allow_borders, threads, maxima):
    image = np.asarray(image, order="C")
    if image.size == 0:
        return np.nonzero(image) if indices else np.zeros(image.shape, dtype=bool)
    footprint = _util._resolve_neighborhood(footprint, connectivity, image.ndim)
    _check_dtype(image.dtype)
    if not allow_borders and any(s < 3 for s in image.shape):
        warnings.warn("maxima can't exist for an image with any dimension smaller 3 "
                      "if borders aren't allowed", stacklevel=4)
        marks = np.zeros(image.shape, dtype=bool)
        return np.nonzero(marks) if indices else marks
    footprint = np.array(footprint, dtype=bool)
    if not footprint.any():
        footprint[(1,) * image.ndim] = True  # no neighbors: every element alone
    if not maxima and image.dtype.kind == "f":
        image, maxima = np.subtract(1, image, dtype=image.dtype), True
    find = analysis.regional_maxima if maxima else analysis.regional_minima
    marks = find(image, footprint, threads=threads)
    if allow_borders:
        _clear_at_padding(marks, image, footprint, maxima, threads)
    else:
        _clear_touching(marks, _border_ring(image.shape), footprint, threads)
    return np.nonzero(marks) if indices else marks


def _check_dtype(dtype):
    if dtype == np.float16:
        raise TypeError("dtype of `image` is float16 which is not supported, "
                        "try upcasting to float32")
    if dtype not in _SUPPORTED:
        raise TypeError(f"dtype of `image` is {dtype} which is not supported")


def _clear_at_padding(marks, image, footprint, maxima, threads):
    """Clears the extrema at the image's lowest (maxima) or highest value
    whose plateau reaches past the border through the footprint: the
    padding scikit-image adds holds that value."""
    level = image.min() if maxima else image.max()
    if level != level:  # NaN padding is equal to nothing
        return
    at_level = marks & (image == level)
    if at_level.any():
        _clear_touching(marks, _reaching_out(image.shape, footprint) & at_level, footprint,
                        threads)


def _clear_touching(marks, touching, footprint, threads):
    """Clears the components of marks (under the footprint) that hold an
    element of touching. Adjacent extrema are equal, so these components
    are whole plateaus."""
    touching = touching & marks
    if not touching.any():
        return
    labels, _ = analysis.label(marks, footprint, threads=threads)
    marks[np.isin(labels, np.unique(labels[touching]))] = False


def _border_ring(shape):
    """The elements first or last along some dimension."""
    ring = np.zeros(shape, dtype=bool)
    for d in range(len(shape)):
        ring[(slice(None),) * d + (0,)] = True
        ring[(slice(None),) * d + (-1,)] = True
    return ring


def _reaching_out(shape, footprint):
    """The elements x with x + o outside the image for some member o of the
    footprint."""
    out = np.zeros(shape, dtype=bool)
    for member in np.argwhere(footprint):
        for d, o in enumerate(member - 1):
            if o != 0:
                out[(slice(None),) * d + (-1 if o > 0 else 0,)] = True
    return out
