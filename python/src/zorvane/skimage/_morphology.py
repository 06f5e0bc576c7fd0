"""scikit-image 0.19's flat grey and binary morphology on zorvane's core.

Each function forms its result as scikit-image 0.19 does, with zorvane's
scipy.ndimage drop-ins doing the work, so that footprints, borders, dtypes
and casts are scikit-image's:

- The default footprint is the cross of connectivity 1 in a 3^ndim box.
- erosion is the minimum over the footprint, dilation the maximum over the
  footprint as given (not reflected); both read the outside of the image
  as scipy's mode 'reflect' extends it.
- A 2-D footprint of even size is first made odd by a row or column of
  zeros, before it (after it with shift_x or shift_y); footprints of other
  dimension counts stay as given, centred at ``n // 2``.
- opening is erosion then dilation with shift_x=shift_y=True, closing
  dilation then erosion likewise; with a footprint of even size along an
  axis, the image is first padded along it by ``n - 1`` copies of its edge
  on each side, and the result cropped back.
- white_tophat is scipy's white_tophat with mode 'reflect' (bool images as
  their bytes); black_tophat is the closing less the image (exclusive or
  for bool).
- binary_erosion treats the outside as set, binary_dilation as unset; the
  default result is bool, an ``out`` array of any real dtype gets 0 and 1.

Every function also takes ``threads`` (default 1) as a keyword; the result
does not depend on it. ``selem``, scikit-image 0.19's deprecated name of
``footprint``, is taken with its FutureWarning. Arguments are checked before
anything is written.
"""

from __future__ import annotations

import warnings
from typing import Any, Optional

import numpy as np

from .. import _checks
from .. import ndimage as _ndi

__all__ = [
    "erosion",
    "dilation",
    "opening",
    "closing",
    "white_tophat",
    "black_tophat",
    "binary_erosion",
    "binary_dilation",
    "binary_opening",
    "binary_closing",
]

_NOT_GIVEN: Any = object()


def _renamed(function: str, footprint: Any, selem: Any) -> Any:
    """footprint, or selem (with scikit-image's FutureWarning) where given."""
    if selem is _NOT_GIVEN:
        return footprint
    warnings.warn(
        f"`selem` is a deprecated argument name for `{function}`. It will be removed in "
        "version 1.0. Please use `footprint` instead.",
        FutureWarning,
        stacklevel=3,
    )
    return selem


def _image(image: Any) -> np.ndarray:
    _checks.unmasked(image, "image")
    return np.asarray(image)


def _footprint(footprint: Any, image: np.ndarray) -> np.ndarray:
    """The footprint as an array; None is the cross of connectivity 1."""
    if footprint is None:
        return _ndi.generate_binary_structure(image.ndim, 1)
    return np.asarray(footprint)


def _checked_out(out: Optional[np.ndarray], image: np.ndarray) -> None:
    """scipy's checks of an output array, made before any step writes."""
    if out is None:
        return
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out: must be a numpy array or None, not {type(out).__name__}")
    if out.shape != image.shape:
        raise RuntimeError("output shape not correct")
    if not out.flags.writeable:
        raise ValueError("out: is read-only")


def _checked_footprint(footprint: np.ndarray, image: np.ndarray, message: str) -> None:
    if footprint.ndim != image.ndim:
        raise RuntimeError(message)
    if footprint.dtype.kind == "c":
        raise TypeError("footprint: complex values have no truth values")


def _prepared(image: Any, footprint: Any, out: Any, threads: Any,
              message: str = "footprint array has incorrect shape."):
    """The image and footprint as arrays, every argument checked (message:
    scipy's error for a footprint of another dimension count)."""
    _checks.threads(threads)
    image = _image(image)
    footprint = _footprint(footprint, image)
    _checked_footprint(footprint, image, message)
    _checked_out(out, image)
    return image, footprint


def _shift_footprint(footprint: np.ndarray, shift_x: bool, shift_y: bool) -> np.ndarray:
    """A 2-D footprint of even size made odd: a row (column) of zeros before
    it, after it with shift_x (shift_y). Other dimension counts unchanged."""
    if footprint.ndim != 2:
        return footprint
    rows, columns = footprint.shape
    if rows % 2 == 0:
        extra = np.zeros((1, columns), footprint.dtype)
        footprint = np.vstack((footprint, extra) if shift_x else (extra, footprint))
        rows += 1
    if columns % 2 == 0:
        extra = np.zeros((rows, 1), footprint.dtype)
        footprint = np.hstack((footprint, extra) if shift_y else (extra, footprint))
    return footprint


def _reversed(footprint: np.ndarray) -> np.ndarray:
    return footprint[(slice(None, None, -1),) * footprint.ndim]


def _erode(image, footprint, out, shift_x, shift_y, threads):
    footprint = _shift_footprint(footprint, shift_x, shift_y)
    if out is None:
        out = np.empty_like(image)
    _ndi.grey_erosion(image, footprint=footprint, output=out, threads=threads)
    return out


def _dilate(image, footprint, out, shift_x, shift_y, threads):
    # scipy's grey_dilation reflects its footprint; reflecting it first
    # makes the dilation the maximum over the footprint as given.
    footprint = _reversed(_shift_footprint(footprint, shift_x, shift_y))
    if out is None:
        out = np.empty_like(image)
    _ndi.grey_dilation(image, footprint=footprint, output=out, threads=threads)
    return out


def erosion(image, footprint=None, out=None, shift_x=False, shift_y=False, *, selem=_NOT_GIVEN,
            threads=1):
    """skimage.morphology.erosion: the minimum over the footprint, the
    outside read as mode 'reflect' extends the image. See the module's
    notes for footprints of even size."""
    footprint = _renamed("erosion", footprint, selem)
    image, footprint = _prepared(image, footprint, out, threads)
    return _erode(image, footprint, out, shift_x, shift_y, threads)


def dilation(image, footprint=None, out=None, shift_x=False, shift_y=False, *, selem=_NOT_GIVEN,
             threads=1):
    """skimage.morphology.dilation: the maximum over the footprint as given
    (not reflected), the outside read as mode 'reflect' extends the image."""
    footprint = _renamed("dilation", footprint, selem)
    image, footprint = _prepared(image, footprint, out, threads)
    return _dilate(image, footprint, out, shift_x, shift_y, threads)


def _padded(compound, image, footprint, out, threads):
    """compound(image, footprint, into, threads) as scikit-image runs it:
    along the axes where the footprint has even size the image is padded
    by n - 1 copies of its edge on each side, and the result cropped."""
    if out is None:
        out = np.empty_like(image)
    widths = [(n - 1, n - 1) if n % 2 == 0 else (0, 0) for n in footprint.shape]
    if not any(width for width, _ in widths):
        return compound(image, footprint, out, threads)
    padded = np.pad(image, widths, mode="edge")
    result = compound(padded, footprint, np.empty_like(padded), threads)
    out[...] = result[tuple(slice(low, n - high) for (low, high), n in zip(widths, padded.shape))]
    return out


def _opened(image, footprint, into, threads):
    eroded = _erode(image, footprint, None, False, False, threads)
    return _dilate(eroded, footprint, into, True, True, threads)


def _closed(image, footprint, into, threads):
    dilated = _dilate(image, footprint, None, False, False, threads)
    return _erode(dilated, footprint, into, True, True, threads)


def opening(image, footprint=None, out=None, *, selem=_NOT_GIVEN, threads=1):
    """skimage.morphology.opening: erosion, then dilation (shifted after
    an even 2-D footprint), padded by the edge for footprints of even size."""
    footprint = _renamed("opening", footprint, selem)
    image, footprint = _prepared(image, footprint, out, threads)
    return _padded(_opened, image, footprint, out, threads)


def closing(image, footprint=None, out=None, *, selem=_NOT_GIVEN, threads=1):
    """skimage.morphology.closing: dilation, then erosion, as for opening."""
    footprint = _renamed("closing", footprint, selem)
    image, footprint = _prepared(image, footprint, out, threads)
    return _padded(_closed, image, footprint, out, threads)


def _as_bytes(array):
    """bool arrays as uint8 views, for arithmetic."""
    if isinstance(array, np.ndarray) and array.dtype == np.bool_:
        return array.view(np.uint8)
    return array


def white_tophat(image, footprint=None, out=None, *, selem=_NOT_GIVEN, threads=1):
    """skimage.morphology.white_tophat: the image less its opening, formed
    by scipy's white_tophat (mode 'reflect'; bool as bytes). With out being
    image itself: image less scikit-image's opening, in place."""
    footprint = _renamed("white_tophat", footprint, selem)
    source = image
    image, footprint = _prepared(image, footprint, out, threads)
    if out is source:
        opened = _padded(_opened, image, footprint, None, threads)
        if opened.dtype == np.bool_:
            np.logical_xor(out, opened, out=out)
        else:
            out -= opened
        return out
    if out is None:
        out = np.empty_like(image)
    _ndi.white_tophat(_as_bytes(image), footprint=footprint, output=_as_bytes(out),
                      threads=threads)
    return out


def black_tophat(image, footprint=None, out=None, *, selem=_NOT_GIVEN, threads=1):
    """skimage.morphology.black_tophat: the closing less the image
    (exclusive or for bool), in the closing's dtype."""
    footprint = _renamed("black_tophat", footprint, selem)
    source = image
    image, footprint = _prepared(image, footprint, out, threads)
    original = image.copy() if out is source else image
    out = _padded(_closed, image, footprint, out, threads)
    if out.dtype == np.bool_:
        np.logical_xor(out, original, out=out)
    else:
        out -= original
    return out


def _binary(name, image, footprint, out, selem, threads):
    footprint = _renamed(name, footprint, selem)
    image, footprint = _prepared(image, footprint, out, threads,
                                 "structure and input must have same dimensionality")
    return image, footprint, np.empty(image.shape, dtype=bool) if out is None else out


def binary_erosion(image, footprint=None, out=None, *, selem=_NOT_GIVEN, threads=1):
    """skimage.morphology.binary_erosion: set where every member of the
    footprint is set, the outside counting as set. Nonzero is set; the
    result is bool, or 0 and 1 in out."""
    image, footprint, out = _binary("binary_erosion", image, footprint, out, selem, threads)
    _ndi.binary_erosion(image, structure=footprint, output=out, border_value=True,
                        threads=threads)
    return out


def binary_dilation(image, footprint=None, out=None, *, selem=_NOT_GIVEN, threads=1):
    """skimage.morphology.binary_dilation: scipy's binary_dilation (the
    reflected footprint, the outside unset)."""
    image, footprint, out = _binary("binary_dilation", image, footprint, out, selem, threads)
    _ndi.binary_dilation(image, structure=footprint, output=out, threads=threads)
    return out


def binary_opening(image, footprint=None, out=None, *, selem=_NOT_GIVEN, threads=1):
    """skimage.morphology.binary_opening: binary_erosion, then binary_dilation."""
    image, footprint, out = _binary("binary_opening", image, footprint, out, selem, threads)
    eroded = binary_erosion(image, footprint, threads=threads)
    return binary_dilation(eroded, footprint, out=out, threads=threads)


def binary_closing(image, footprint=None, out=None, *, selem=_NOT_GIVEN, threads=1):
    """skimage.morphology.binary_closing: binary_dilation, then binary_erosion."""
    image, footprint, out = _binary("binary_closing", image, footprint, out, selem, threads)
    dilated = binary_dilation(image, footprint, threads=threads)
    return binary_erosion(dilated, footprint, out=out, threads=threads)
