"""skimage.morphology's reconstruction, h_maxima, h_minima,
remove_small_objects and remove_small_holes, computed by zorvane's
natives with scikit-image 0.19's arguments, warnings, dtypes and errors."""

from __future__ import annotations

import functools
import math
import warnings
from typing import Any, Callable

import numpy as np

from .. import _checks, _zorvane
from .. import reconstruction as _native
from ..neighborhood import Neighborhood

__all__ = [
    "reconstruction",
    "h_maxima",
    "h_minima",
    "remove_small_objects",
    "remove_small_holes",
]

try:  # scikit-image's own deprecation handling, for its exact warnings
    from skimage._shared.utils import deprecate_kwarg as _deprecate_kwarg
    from skimage._shared.utils import remove_arg as _remove_arg
except ImportError:  # pragma: no cover - without scikit-image, no deprecated names

    def _deprecate_kwarg(**_: Any) -> Callable[[Callable], Callable]:
        return lambda function: function

    def _remove_arg(*_: Any, **__: Any) -> Callable[[Callable], Callable]:
        return lambda function: function


_selem = functools.partial(
    _deprecate_kwarg,
    kwarg_mapping={"selem": "footprint"},
    removed_version="1.0",
    deprecated_version="0.19",
)
_in_place = functools.partial(
    _remove_arg, "in_place", changed_version="1.0", help_msg="Please use out argument instead."
)


def _footprint(footprint: Any, ndim: int, offset: Any = None) -> Neighborhood:
    """scikit-image's footprint of a reconstruction: the 3^ndim box by
    default, odd sizes centred in the middle, or an offset given."""
    footprint = np.ones([3] * ndim, bool) if footprint is None else np.asarray(footprint, bool)
    if offset is None:
        if not all(d % 2 == 1 for d in footprint.shape):
            raise ValueError("Footprint dimensions must all be odd")
        return Neighborhood(footprint)
    offset = np.asarray(offset)
    if offset.ndim != footprint.ndim:
        raise ValueError("Offset and footprint ndims must be equal.")
    if not all(0 <= o < d for o, d in zip(offset, footprint.shape)):
        raise ValueError("Offset must be included inside footprint")
    # Neighborhood centres at shape // 2; the offset moves the center.
    return Neighborhood(footprint).shifted([d // 2 - int(o) for d, o in zip(footprint.shape, offset)])


@_selem()
def reconstruction(seed, mask, method="dilation", footprint=None, offset=None):
    """Morphological reconstruction: ``skimage.morphology.reconstruction``.

    Computed in the images' common dtype (the result's values are the
    images' values), returned as float64 as scikit-image returns it.
    """
    assert tuple(seed.shape) == tuple(mask.shape)
    if method == "dilation" and np.any(seed > mask):
        raise ValueError(
            "Intensity of seed image must be less than that "
            "of the mask image for reconstruction by dilation."
        )
    elif method == "erosion" and np.any(seed < mask):
        raise ValueError(
            "Intensity of seed image must be greater than that "
            "of the mask image for reconstruction by erosion."
        )
    neighborhood = _footprint(footprint, np.ndim(seed), offset)
    if method not in ("dilation", "erosion"):
        raise ValueError(
            "Reconstruction method can be one of 'erosion' "
            "or 'dilation'. Got '%s'." % method
        )
    seed = np.asarray(seed)
    mask = np.asarray(mask)
    if np.result_type(seed, mask) not in _SUPPORTED:
        seed, mask = seed.astype(np.float64), mask.astype(np.float64)
    result = _native.reconstruction(seed, mask, method, neighborhood)
    return result.astype(np.float64, copy=False)


_SUPPORTED = {
    np.dtype(t)
    for t in (np.bool_, np.int8, np.uint8, np.uint16, np.int16, np.int32, np.uint32, np.int64,
              np.uint64, np.float32, np.float64)
}


# The dtypes whose limits scikit-image knows (skimage.util.dtype's table).
_LIMITED = {
    np.bool_, np.float16, np.float32, np.float64, np.int8, np.int16, np.int32, np.int64,
    np.uint8, np.uint16, np.uint32, np.uint64,
}


def _h_extremum(image: Any, h: Any, footprint: Any, minima: bool) -> np.ndarray:
    """h_maxima's and h_minima's steps, as scikit-image 0.19 takes them."""
    name = "local_minima" if minima else "local_maxima"
    if h > np.ptp(image):
        return np.zeros(image.shape, dtype=np.uint8)
    if np.issubdtype(type(h), np.floating) and np.issubdtype(image.dtype, np.integer):
        if (h % 1) != 0:
            warnings.warn(
                "possible precision loss converting image to floating point. To silence "
                "this warning, ensure image and h have same data type.",
                UserWarning,
                stacklevel=3,
            )
            image = image.astype(float)
        else:
            h = image.dtype.type(h)
    if h == 0:
        raise ValueError(f"h = 0 is ambiguous, use {name}() instead?")
    image = np.asarray(image)
    if image.dtype.type not in _LIMITED:
        # scikit-image looks the dtype's limits up for the shift.
        raise KeyError(f"image: dtype {image.dtype} has no limits (use an integer or float dtype)")
    if h < 0:
        # The shifted image then crosses the image, which scikit-image's
        # reconstruction refuses.
        side, method = ("greater", "erosion") if minima else ("less", "dilation")
        raise ValueError(f"h: {h} is negative; intensity of seed image must be {side} than that "
                         f"of the mask image for reconstruction by {method}.")
    if image.dtype not in _SUPPORTED:
        image = image.astype(np.float64)
    neighborhood = _footprint(footprint, image.ndim)
    marks = (_native.h_minima if minima else _native.h_maxima)(image, h, neighborhood)
    return marks.view(np.uint8)


@_selem()
def h_maxima(image, h, footprint=None):
    """The maxima of height at least h: ``skimage.morphology.h_maxima``."""
    return _h_extremum(image, h, footprint, False)


@_selem()
def h_minima(image, h, footprint=None):
    """The minima of depth at least h: ``skimage.morphology.h_minima``."""
    return _h_extremum(image, h, footprint, True)


def _check_dtype_supported(ar: np.ndarray) -> None:
    if not (ar.dtype == bool or np.issubdtype(ar.dtype, np.integer)):
        raise TypeError("Only bool or integer image types are supported. Got %s." % ar.dtype)


def _connectivity(ndim: int, connectivity: int) -> Neighborhood:
    """scipy's generate_binary_structure(ndim, connectivity) as a neighborhood."""
    if connectivity < 1:
        return Neighborhood(np.ones([1] * ndim, bool))
    return Neighborhood.connectivity(ndim, min(connectivity, ndim))


def _elements(size: Any) -> int:
    """The smallest component size that is not below size (0 for none)."""
    return max(0, math.ceil(size))


def _bool_into(
    ar: np.ndarray, out: np.ndarray, size: Any, connectivity: int, holes: bool, threads: int = 1
) -> np.ndarray:
    """The bool removal of ar written into out (possibly ar itself)."""
    neighborhood = _connectivity(ar.ndim, connectivity)
    remove = _native.remove_small_holes if holes else _native.remove_small_objects
    if out.flags.c_contiguous and out.flags.writeable:
        remove(ar, _elements(size), neighborhood, output=out, threads=threads)
    else:
        out[...] = remove(ar, _elements(size), neighborhood, threads=threads)
    return out


_NATIVE_LABELS = (np.dtype(np.int32), np.dtype(np.int64))


def _labels_natively(ar, out, in_place):
    """Whether the label removal runs in the native: labels of its dtypes,
    C-contiguous, into a new array, ar itself or an out of their dtype."""
    if not isinstance(ar, np.ndarray) or ar.dtype not in _NATIVE_LABELS:
        return False
    if not ar.flags.c_contiguous or (in_place and not ar.flags.writeable):
        return False
    return out is None or (out.dtype == ar.dtype and out.shape == ar.shape
                           and out.flags.c_contiguous and out.flags.writeable
                           and (out is ar or not np.may_share_memory(out, ar)))


def _remove_small_labels(ar, out, min_size, threads):
    """The labels of ar kept where they occur on at least min_size
    elements, into out (None: a new array), with scikit-image's error and
    warning."""
    if out is None:
        out = np.empty_like(ar)
    try:
        largest = _zorvane.remove_small_labels(ar, out, _elements(min_size), threads)
    except ValueError as error:
        if not str(error).startswith("labels"):
            raise
        raise ValueError(
            "Negative value labels are not supported. Try "
            "relabeling the input with `scipy.ndimage.label` or "
            "`skimage.morphology.label`."
        ) from None
    if largest == 1:
        warnings.warn(
            "Only one label was provided to `remove_small_objects`. "
            "Did you mean to use a boolean array?",
            UserWarning,
            stacklevel=4,
        )
    return out


@_in_place()
def remove_small_objects(ar, min_size=64, connectivity=1, in_place=False, *, out=None,
                         threads=1):
    """Removes objects smaller than min_size: ``skimage.morphology.
    remove_small_objects``. Bool images are labeled under connectivity;
    integer images are taken as labels already. ``threads`` shares the
    work; the result does not depend on it."""
    _check_dtype_supported(ar)
    threads = _checks.threads(threads)
    if out is not None:
        in_place = False
    if min_size != 0 and _labels_natively(ar, out, in_place):
        return _remove_small_labels(ar, ar if in_place else out, min_size, threads)
    if in_place:
        out = ar
    elif out is None:
        out = np.empty_like(ar) if ar.dtype == bool else ar.copy()
    elif out.dtype != bool or ar.dtype != bool:
        out[:] = ar
    if min_size == 0:  # shortcut for efficiency
        if out is not ar and out.dtype == bool and ar.dtype == bool:
            out[:] = ar
        return out
    if out.dtype == bool and ar.dtype == bool:
        return _bool_into(ar, out, min_size, connectivity, False, threads)
    if out.dtype == bool:
        return _bool_into(out, out, min_size, connectivity, False, threads)
    # Labels: the size of each label value, as scikit-image counts them.
    try:
        component_sizes = np.bincount(out.ravel())
    except ValueError:
        raise ValueError(
            "Negative value labels are not supported. Try "
            "relabeling the input with `scipy.ndimage.label` or "
            "`skimage.morphology.label`."
        ) from None
    if len(component_sizes) == 2:
        warnings.warn(
            "Only one label was provided to `remove_small_objects`. "
            "Did you mean to use a boolean array?",
            UserWarning,
            stacklevel=3,
        )
    too_small = component_sizes < min_size
    out[too_small[out]] = 0
    return out


@_in_place()
def remove_small_holes(ar, area_threshold=64, connectivity=1, in_place=False, *, out=None):
    """Fills holes smaller than area_threshold: ``skimage.morphology.
    remove_small_holes``. A hole is a connected component of False (zero)
    elements, those at the border included."""
    _check_dtype_supported(ar)
    if np.ndim(ar) == 0:
        # scikit-image fills its output through ar[:], which a 0-d array has not.
        raise IndexError("ar: too many indices for array: array is 0-dimensional, but 1 were "
                         "indexed")
    if ar.dtype != bool:
        warnings.warn(
            "Any labeled images will be returned as a boolean array. "
            "Did you mean to use a boolean array?",
            UserWarning,
            stacklevel=3,
        )
    if out is not None:
        if out.dtype != bool:
            raise TypeError("out dtype must be bool")
        in_place = False
    if in_place and ar.dtype != bool:
        # scikit-image then takes the inverted integers as labels: its own steps.
        np.logical_not(ar, out=ar)
        remove_small_objects(ar, area_threshold, connectivity, out=ar)
        np.logical_not(ar, out=ar)
        return ar
    if in_place:
        out = ar
    elif out is None:
        out = np.empty(ar.shape, bool)
    return _bool_into(ar, out, area_threshold, connectivity, True)
