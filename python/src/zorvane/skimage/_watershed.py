"""skimage.segmentation.watershed, flooded by zorvane."""

from __future__ import annotations

from typing import Any, Optional

import numpy as np

from ..watershed import flood as _native_flood
from .._checks import threads as _threads
from ..neighborhood import Neighborhood
from ._connectivity import connectivity_array

__all__ = ["watershed"]


def _validated(image: Any, markers: Any, mask: Any) -> tuple:
    """skimage's checks and conversions of image, markers and mask, with its
    messages; markers None stays None (the flood labels the minima)."""
    image = np.asanyarray(image)
    if image.ndim == 0:
        # scikit-image's flood takes no 0-d image (its buffers refuse it).
        raise ValueError("image: must have at least one dimension")
    n_pixels = image.size
    if mask is None:
        mask = np.ones(image.shape, bool)
    else:
        mask = np.asanyarray(mask, dtype=bool)
        n_pixels = np.sum(mask)
        if mask.shape != image.shape:
            raise ValueError(
                f"`mask` (shape {mask.shape}) must have same shape as `image` (shape {image.shape})"
            )
    if markers is not None and not isinstance(markers, (np.ndarray, list, tuple)):
        from skimage.util import regular_seeds  # the seed grid, skimage's own helper

        markers = regular_seeds(image.shape, int(markers / (n_pixels / image.size)))
        markers *= mask
    elif markers is not None:
        markers = np.asanyarray(markers) * mask
        if markers.shape != image.shape:
            raise ValueError(
                f"`markers` (shape {markers.shape}) must have same shape as `image` "
                f"(shape {image.shape})"
            )
    if markers is not None:
        markers = markers.astype(np.int32)
    return image.astype(np.float64), markers, mask


def _footprint(ndim: int, connectivity: Any, offset: Any) -> tuple:
    """skimage's footprint and center for connectivity and offset."""
    footprint = connectivity_array(ndim, connectivity)
    if offset is None:
        if any(x % 2 == 0 for x in footprint.shape):
            raise ValueError("Connectivity array must have an unambiguous center")
        offset = np.array(footprint.shape) // 2
    return footprint, np.asarray(offset)


def _neighbors(footprint: np.ndarray, offset: np.ndarray) -> tuple:
    """The neighborhood and the visiting order skimage uses: the members by
    distance from the center as numpy's argsort orders them, the first
    (the center, when it is a member) left out."""
    members = np.stack(np.nonzero(footprint), axis=-1) - offset
    order = np.argsort(np.sqrt(np.sum(members.astype(np.float64) ** 2, axis=1)))
    kept = np.array(footprint, bool)
    kept[tuple(members[order[0]] + offset)] = False
    if not kept.any():
        return None, []
    neighborhood = Neighborhood(kept, "first").shifted(tuple(-int(o) for o in offset))
    # Member numbers of the kept footprint: its nonzero elements in C order.
    number = np.cumsum(kept.ravel()) - 1
    flat = np.ravel_multi_index(tuple((members[order[1:]] + offset).T), kept.shape)
    return neighborhood, number[flat].tolist()


def watershed(
    image: Any,
    markers: Any = None,
    connectivity: Any = 1,
    offset: Optional[Any] = None,
    mask: Any = None,
    compactness: float = 0,
    watershed_line: bool = False,
    *,
    threads: int = 1,
) -> np.ndarray:
    """skimage.segmentation.watershed: int32 labels of image's shape.

    The flood order is skimage's, tie for tie, with one difference: skimage
    gives every marker the age 0, so its heap orders markers of equal value
    by accident; here they leave the queue in C order. Neighbors outside
    the image are never flooded (skimage pads by the center offset only).
    threads is accepted; the flood is sequential.
    """
    count = _threads(threads)
    values, seeds, region = _validated(image, markers, mask)
    footprint, center = _footprint(values.ndim, connectivity, offset)
    neighborhood, order = _neighbors(footprint, center)
    weight = float(compactness) if compactness > 0 else 0.0
    if neighborhood is None:  # no neighbor: the markers alone
        if seeds is None:
            seeds = np.zeros(values.shape, np.int32)
        return np.where(region, seeds, 0).astype(np.int32)
    return _native_flood(
        values, seeds, neighborhood, region, weight, watershed_line, count, order, np.int32
    )
