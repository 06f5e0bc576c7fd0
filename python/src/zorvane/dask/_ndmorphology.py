"""The grey and binary morphology of zorvane.ndimage and zorvane.skimage
chunk by chunk, equal element for element to the whole-array functions;
the machinery and its border rules are _ndfilters'.

The compound operations (openings, closings, top-hats) run the whole
compound operation of the drop-in on each chunk with twice the overlap of
one step: the first step is then right as far as the second reads it. At
the array's faces each step applies the mode itself, as on the whole
array. One overlap of twice the reach beat two overlap passes of one
reach each on a 256^3 float32 volume of 64^3 chunks on 4 worker
processes (grey_opening of 3^3: 0.39 s against 0.87 s, of 7^3: 0.81 s
against 1.06 s, medians). The gradient and Laplace read the input only in both
steps: one reach.
"""

from __future__ import annotations

import operator
from typing import Any

import numpy as np

from .. import ndimage as _ndi
from ..ndimage import _binary
from ..ndimage._morphology import generate_binary_structure, iterate_structure
from ..skimage import morphology as _skm
from ..skimage import segmentation as _sks
from . import _components
from ._common import _as_dask
from ._ndfilters import _box_reach, _by_chunks, _filter, _footprint_shape, _modes, _prepared

__all__ = [
    "grey_dilation",
    "grey_erosion",
    "grey_opening",
    "grey_closing",
    "white_tophat",
    "black_tophat",
    "morphological_gradient",
    "morphological_laplace",
    "binary_dilation",
    "binary_erosion",
    "binary_opening",
    "binary_closing",
    "binary_hit_or_miss",
    "generate_binary_structure",
    "iterate_structure",
]



# --- grey morphology (scipy's) -----------------------------------------------


def _grey(function, steps, input, size, footprint, structure, output, mode, cval, origin, threads, workers):
    """A grey operation of `steps` erosions or dilations in turn, chunk by
    chunk: steps times one step's reach."""
    arguments = dict(size=size, footprint=footprint, structure=structure, output=output, mode=mode, cval=cval,
                     origin=origin, threads=threads, workers=workers)

    def reach(ndim):
        shape = np.shape(structure) if footprint is None and structure is not None else _footprint_shape(
            size, footprint, ndim)
        return [steps * r for r in _box_reach(shape, origin)]

    return _filter(function, input, arguments, reach)


def grey_erosion(input, size=None, footprint=None, structure=None, output=None, mode="reflect", cval=0.0,
                 origin=0, *, threads=1, workers=None):
    """zorvane.ndimage.grey_erosion chunk by chunk."""
    return _grey(_ndi.grey_erosion, 1, input, size, footprint, structure, output, mode, cval, origin, threads,
                 workers)


def grey_dilation(input, size=None, footprint=None, structure=None, output=None, mode="reflect", cval=0.0,
                  origin=0, *, threads=1, workers=None):
    """zorvane.ndimage.grey_dilation chunk by chunk."""
    return _grey(_ndi.grey_dilation, 1, input, size, footprint, structure, output, mode, cval, origin, threads,
                 workers)


def grey_opening(input, size=None, footprint=None, structure=None, output=None, mode="reflect", cval=0.0,
                 origin=0, *, threads=1, workers=None):
    """zorvane.ndimage.grey_opening chunk by chunk."""
    return _grey(_ndi.grey_opening, 2, input, size, footprint, structure, output, mode, cval, origin, threads,
                 workers)


def grey_closing(input, size=None, footprint=None, structure=None, output=None, mode="reflect", cval=0.0,
                 origin=0, *, threads=1, workers=None):
    """zorvane.ndimage.grey_closing chunk by chunk."""
    return _grey(_ndi.grey_closing, 2, input, size, footprint, structure, output, mode, cval, origin, threads,
                 workers)


def white_tophat(input, size=None, footprint=None, structure=None, output=None, mode="reflect", cval=0.0,
                 origin=0, *, threads=1, workers=None):
    """zorvane.ndimage.white_tophat chunk by chunk."""
    return _grey(_ndi.white_tophat, 2, input, size, footprint, structure, output, mode, cval, origin, threads,
                 workers)


def black_tophat(input, size=None, footprint=None, structure=None, output=None, mode="reflect", cval=0.0,
                 origin=0, *, threads=1, workers=None):
    """zorvane.ndimage.black_tophat chunk by chunk."""
    return _grey(_ndi.black_tophat, 2, input, size, footprint, structure, output, mode, cval, origin, threads,
                 workers)


def morphological_gradient(input, size=None, footprint=None, structure=None, output=None, mode="reflect",
                           cval=0.0, origin=0, *, threads=1, workers=None):
    """zorvane.ndimage.morphological_gradient chunk by chunk."""
    return _grey(_ndi.morphological_gradient, 1, input, size, footprint, structure, output, mode, cval, origin,
                 threads, workers)


def morphological_laplace(input, size=None, footprint=None, structure=None, output=None, mode="reflect",
                          cval=0.0, origin=0, *, threads=1, workers=None):
    """zorvane.ndimage.morphological_laplace chunk by chunk."""
    return _grey(_ndi.morphological_laplace, 1, input, size, footprint, structure, output, mode, cval, origin,
                 threads, workers)


# --- binary morphology (scipy's) ---------------------------------------------


def _mask_of(mask: Any, array) -> Any:
    """The mask as a dask array of the input's shape (scipy's error else)."""
    if mask is None:
        return None
    flags = _as_dask(mask, "mask")
    if flags.shape != array.shape:
        raise RuntimeError("mask and input must have equal sizes")
    return flags


def _until_stable(dilate, array, structure, mask, border_value, origin, threads, workers):
    """iterations < 1: the passes until stable, which no fixed overlap
    covers: the propagation of components across chunks (their labeling
    takes no thread count, so threads and workers go unused here)."""
    return _components.binary_iterate_to_stability(
        array, structure, -1, mask, border_value, origin, False, dilation=dilate
    )


def _binary_passes(function, dilate, steps, input, structure, iterations, mask, output, border_value, origin,
                   threads, workers):
    """scipy's binary_dilation or binary_erosion (steps 1) or their
    opening or closing (steps 2), chunk by chunk: iterations times each
    step's reach. dilate: the first step is a dilation."""
    count = _binary._iterations(iterations)
    arguments = dict(structure=structure, iterations=max(count, 1), output=output, border_value=border_value,
                     origin=origin, threads=threads, workers=workers)
    array = _as_dask(input, "input")
    flags = _mask_of(mask, array)
    others = {} if flags is None else {"mask": flags}
    array, dtype = _prepared(function, array, arguments, others=others)
    if count < 1:
        # An opening (closing) until stable: each step until stable in turn.
        result = _until_stable(dilate, array, structure, flags, border_value, origin, threads, workers)
        if steps == 2:
            result = _until_stable(not dilate, result, structure, flags, border_value, origin, threads, workers)
        return result
    shape = (3,) * array.ndim if structure is None else np.shape(structure)
    reach = [steps * count * r for r in _box_reach(shape, origin)]
    arguments["iterations"] = count
    return _by_chunks(function, array, arguments, reach, _modes("constant", array.ndim), dtype, others)


def binary_erosion(input, structure=None, iterations=1, mask=None, output=None, border_value=0, origin=0,
                   brute_force=False, *, threads=1, workers=None):
    """zorvane.ndimage.binary_erosion chunk by chunk; iterations < 1 as
    zorvane.dask's propagation gives it (NotImplementedError without)."""
    return _binary_passes(_ndi.binary_erosion, False, 1, input, structure, iterations, mask, output,
                          border_value, origin, threads, workers)


def binary_dilation(input, structure=None, iterations=1, mask=None, output=None, border_value=0, origin=0,
                    brute_force=False, *, threads=1, workers=None):
    """zorvane.ndimage.binary_dilation chunk by chunk; iterations < 1 as
    for binary_erosion."""
    return _binary_passes(_ndi.binary_dilation, True, 1, input, structure, iterations, mask, output,
                          border_value, origin, threads, workers)


def binary_opening(input, structure=None, iterations=1, output=None, origin=0, mask=None, border_value=0,
                   brute_force=False, *, threads=1, workers=None):
    """zorvane.ndimage.binary_opening chunk by chunk; iterations < 1 as for
    binary_erosion."""
    return _binary_passes(_ndi.binary_opening, False, 2, input, structure, iterations, mask, output,
                          border_value, origin, threads, workers)


def binary_closing(input, structure=None, iterations=1, output=None, origin=0, mask=None, border_value=0,
                   brute_force=False, *, threads=1, workers=None):
    """zorvane.ndimage.binary_closing chunk by chunk; iterations < 1 as for
    binary_erosion."""
    return _binary_passes(_ndi.binary_closing, True, 2, input, structure, iterations, mask, output,
                          border_value, origin, threads, workers)


def binary_hit_or_miss(input, structure1=None, structure2=None, output=None, origin1=0, origin2=None, *,
                       threads=1, workers=None):
    """zorvane.ndimage.binary_hit_or_miss chunk by chunk (a new dask array:
    no output array, so never None)."""
    arguments = dict(structure1=structure1, structure2=structure2, output=output, origin1=origin1,
                     origin2=origin2, threads=threads, workers=workers)

    def reach(ndim):
        hit = (3,) * ndim if structure1 is None else np.shape(structure1)
        miss = hit if structure2 is None else np.shape(structure2)
        second = origin1 if origin2 is None else origin2
        return np.maximum(_box_reach(hit, origin1), _box_reach(miss, second)).tolist()

    return _filter(_ndi.binary_hit_or_miss, input, arguments, reach, mode="constant")


# --- scikit-image's morphology -------------------------------------------------

_NOT_GIVEN: Any = object()


def _skimage_filter(function, steps, image, footprint, selem, out, threads, **more):
    """A scikit-image operation of `steps` flat erosions or dilations of
    the footprint (default the cross) in turn, chunk by chunk; the outside
    is read by mode 'reflect' (binary ones: a constant)."""
    arguments = dict(footprint=footprint, out=out, threads=threads, **more)
    if selem is not _NOT_GIVEN:
        arguments["selem"] = selem

    def reach(ndim):
        given = arguments.get("selem", footprint)
        shape = (3,) * ndim if given is None else np.shape(given)
        return [steps * operator.index(n) // 2 for n in shape]

    return _filter(function, image, arguments, reach, mode="reflect", output="out", name="image")


def erosion(image, footprint=None, out=None, shift_x=False, shift_y=False, *, selem=_NOT_GIVEN, threads=1):
    """zorvane.skimage.morphology.erosion chunk by chunk."""
    return _skimage_filter(_skm.erosion, 1, image, footprint, selem, out, threads, shift_x=shift_x,
                           shift_y=shift_y)


def dilation(image, footprint=None, out=None, shift_x=False, shift_y=False, *, selem=_NOT_GIVEN, threads=1):
    """zorvane.skimage.morphology.dilation chunk by chunk."""
    return _skimage_filter(_skm.dilation, 1, image, footprint, selem, out, threads, shift_x=shift_x,
                           shift_y=shift_y)


def opening(image, footprint=None, out=None, *, selem=_NOT_GIVEN, threads=1):
    """zorvane.skimage.morphology.opening chunk by chunk."""
    return _skimage_filter(_skm.opening, 2, image, footprint, selem, out, threads)


def closing(image, footprint=None, out=None, *, selem=_NOT_GIVEN, threads=1):
    """zorvane.skimage.morphology.closing chunk by chunk."""
    return _skimage_filter(_skm.closing, 2, image, footprint, selem, out, threads)


def skimage_white_tophat(image, footprint=None, out=None, *, selem=_NOT_GIVEN, threads=1):
    """zorvane.skimage.morphology.white_tophat chunk by chunk."""
    return _skimage_filter(_skm.white_tophat, 2, image, footprint, selem, out, threads)


def skimage_black_tophat(image, footprint=None, out=None, *, selem=_NOT_GIVEN, threads=1):
    """zorvane.skimage.morphology.black_tophat chunk by chunk."""
    return _skimage_filter(_skm.black_tophat, 2, image, footprint, selem, out, threads)


def skimage_binary_erosion(image, footprint=None, out=None, *, selem=_NOT_GIVEN, threads=1):
    """zorvane.skimage.morphology.binary_erosion chunk by chunk."""
    return _skimage_filter(_skm.binary_erosion, 1, image, footprint, selem, out, threads)


def skimage_binary_dilation(image, footprint=None, out=None, *, selem=_NOT_GIVEN, threads=1):
    """zorvane.skimage.morphology.binary_dilation chunk by chunk."""
    return _skimage_filter(_skm.binary_dilation, 1, image, footprint, selem, out, threads)


def skimage_binary_opening(image, footprint=None, out=None, *, selem=_NOT_GIVEN, threads=1):
    """zorvane.skimage.morphology.binary_opening chunk by chunk."""
    return _skimage_filter(_skm.binary_opening, 2, image, footprint, selem, out, threads)


def skimage_binary_closing(image, footprint=None, out=None, *, selem=_NOT_GIVEN, threads=1):
    """zorvane.skimage.morphology.binary_closing chunk by chunk."""
    return _skimage_filter(_skm.binary_closing, 2, image, footprint, selem, out, threads)


def find_boundaries(label_img, connectivity=1, mode="thick", background=0, *, threads=1):
    """zorvane.skimage.segmentation.find_boundaries chunk by chunk: every
    mode reads the 3^ndim box of in-bounds neighbors; 'subpixel' gives
    2 * s - 1 elements along each axis of s, in chunks of twice the input's
    (one less for the last)."""
    arguments = dict(connectivity=connectivity, mode=mode, background=background, threads=threads)
    array, dtype = _prepared(_sks.find_boundaries, label_img, arguments, name="label_img")
    stride = 2 if mode == "subpixel" else 1
    return _by_chunks(_sks.find_boundaries, array, arguments, [1] * array.ndim, _modes("constant", array.ndim),
                      dtype, stride=stride)
