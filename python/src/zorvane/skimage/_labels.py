"""skimage.segmentation's label tools on zorvane's: expand_labels,
clear_border, relabel_sequential, find_boundaries."""

from __future__ import annotations

import functools
import warnings

import numpy as np

from .. import label_tools as _tools

__all__ = ["clear_border", "expand_labels", "find_boundaries", "relabel_sequential"]


def expand_labels(label_image, distance=1, *, threads=1):
    """scikit-image 0.19's expand_labels, computed by zorvane (ties as
    scipy's distance_transform_edt breaks them)."""
    return _tools.expand_labels(label_image, distance, threads=threads)


def find_boundaries(label_img, connectivity=1, mode="thick", background=0, *, threads=1):
    """scikit-image 0.19's find_boundaries, computed by zorvane; a mode other
    than 'inner', 'outer' and 'subpixel' is 'thick', as there."""
    label_img = np.asarray(label_img)
    if label_img.dtype == "bool":
        label_img = label_img.astype(np.uint8)
    if mode in ("outer", "subpixel"):
        np.iinfo(label_img.dtype)  # scikit-image's error for other dtypes
    if mode not in ("inner", "outer", "subpixel"):
        mode = "thick"
    # Unlike scikit-image, background reads as the dtype's largest value in
    # 'outer' for 64-bit labels too: scipy's erosion there takes them through
    # double, where that value comes back as the lowest int64 (0 for uint64)
    # wherever a whole line of a pass is background.
    return _tools.find_boundaries(label_img, connectivity, mode, background, threads=threads)


_IN_PLACE_WARNING = (
    "in_place argument is deprecated and will be removed in version 1.0. To avoid this "
    "warning, please do not use the in_place argument. Please see clear_border "
    "documentation for more details. Please use out argument instead."
)


def _warn_on_in_place(function):
    position = 3

    @functools.wraps(function)
    def wrapped(*args, **kwargs):
        if len(args) > position or "in_place" in kwargs:
            warnings.warn(_IN_PLACE_WARNING, FutureWarning, stacklevel=2)
        return function(*args, **kwargs)

    return wrapped


def _borders_of(shape, buffer_size):
    """scikit-image's border elements for any buffer_size (a negative one
    included, whose slices it takes as they come)."""
    borders = np.zeros(shape, dtype=bool)
    ext = buffer_size + 1
    slices = [slice(None) for _ in shape]
    for axis in range(len(shape)):
        slices[axis] = slice(ext)
        borders[tuple(slices)] = True
        slices[axis] = slice(-ext, None)
        borders[tuple(slices)] = True
        slices[axis] = slice(None)
    return borders


@_warn_on_in_place
def clear_border(labels, buffer_size=0, bgval=0, in_place=False, mask=None, *, out=None,
                 threads=1):
    """scikit-image 0.19's clear_border, computed by zorvane."""
    if any((buffer_size >= s for s in labels.shape)) and mask is None:
        raise ValueError("buffer size may not be greater than labels size")
    if labels.ndim == 0:
        # scikit-image's labeling of the objects refuses it.
        raise NotImplementedError("labels: only images of 1 or more dimensions are supported, "
                                  "got a 0D one")
    # The mask's checks come first, so that a refusal leaves out as it was.
    if mask is not None:
        if labels.shape != mask.shape:
            # scikit-image raises a tuple here, which Python turns into this TypeError
            raise TypeError("exceptions must derive from BaseException")
        if mask.dtype != bool:
            raise TypeError("mask should be of type bool.")
    if out is not None:
        np.copyto(out, labels, casting="no")
        in_place = True
    if not in_place:
        out = labels.copy()
    elif out is None:
        out = labels
    if mask is None and buffer_size < 0:
        mask = ~_borders_of(out.shape, buffer_size)
    target = out if out.flags.c_contiguous and out.dtype.isnative else np.ascontiguousarray(out)
    if mask is None:
        _tools.clear_border(target, buffer_size, bgval, out=target, threads=threads)
    else:
        _tools.clear_border(target, 0, bgval, mask, out=target, threads=threads)
    if target is not out:
        out[...] = target
    return out


def relabel_sequential(label_field, offset=1):
    """scikit-image 0.19's relabel_sequential, computed by zorvane; the maps
    are zorvane.label_tools.ArrayMap, which behave as scikit-image's."""
    if offset <= 0:
        raise ValueError("Offset must be strictly positive.")
    if np.min(label_field) < 0:
        raise ValueError("Cannot relabel array that contains negative values.")
    if label_field.dtype.kind not in "iu":
        raise TypeError("label_field must have an integer dtype")
    return _tools.relabel_sequential(label_field, offset)
