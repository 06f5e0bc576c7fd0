"""skimage.feature.peak_local_max on zorvane's peak candidates and spacing."""

from __future__ import annotations

import functools
import warnings
from typing import Any

import numpy as np

from .. import label_tools as _tools
from ..neighborhood import Neighborhood, resolve
from ..ndimage import binary_opening, find_objects

__all__ = ["peak_local_max"]

_INDICES_WARNING = (
    "indices argument is deprecated and will be removed in version 0.20. To avoid this "
    "warning, please do not use the indices argument. Please see peak_local_max "
    "documentation for more details."
)


def _warn_on_indices(function):
    """scikit-image 0.19's FutureWarning for an indices argument given."""
    position = 5

    @functools.wraps(function)
    def wrapped(*args, **kwargs):
        if len(args) > position or "indices" in kwargs:
            warnings.warn(_INDICES_WARNING, FutureWarning, stacklevel=2)
        return function(*args, **kwargs)

    return wrapped


def _excluded_border_width(image, min_distance, exclude_border):
    if isinstance(exclude_border, bool):
        return (min_distance if exclude_border else 0,) * image.ndim
    if isinstance(exclude_border, int):
        if exclude_border < 0:
            raise ValueError("`exclude_border` cannot be a negative value")
        return (exclude_border,) * image.ndim
    if isinstance(exclude_border, tuple):
        if len(exclude_border) != image.ndim:
            raise ValueError(
                "`exclude_border` should have the same length as the "
                "dimensionality of the image.")
        for exclude in exclude_border:
            if not isinstance(exclude, int):
                raise ValueError(
                    "`exclude_border`, when expressed as a tuple, must only contain ints.")
            if exclude < 0:
                raise ValueError("`exclude_border` can not be a negative value")
        return exclude_border
    raise TypeError(
        "`exclude_border` must be bool, int, or tuple with the same "
        "length as the dimensionality of the image.")


def _threshold(image, threshold_abs, threshold_rel):
    threshold = threshold_abs if threshold_abs is not None else image.min()
    if threshold_rel is not None:
        threshold = max(threshold, threshold_rel * image.max())
    return threshold


def _peak_mask_locations(image, footprint, threshold, threads, mask=None):
    """The flat indices of scikit-image's peak mask: equal to the maximum
    filter (mode 'constant', cval 0), above threshold; none for a trivial
    image (every element, or every masked one, a candidate) but the isolated
    elements of the mask."""
    flat = image.reshape(-1)
    if footprint.size == 1 or image.size == 1:
        return np.flatnonzero(flat > threshold)
    neighborhood = resolve(footprint, None, image.ndim)
    locations = _tools.candidate_locations(image, neighborhood, 0, threads).astype(np.intp)
    if mask is None:
        trivial = len(locations) == image.size
    else:
        trivial = np.count_nonzero(mask.reshape(-1)[locations]) == np.count_nonzero(mask)
    if trivial:
        if mask is None:
            return locations[:0]
        locations = np.flatnonzero(np.logical_xor(mask, binary_opening(mask)))
    return locations[flat[locations] > threshold]


def _high_intensity_peaks(image, locations, num_peaks, min_distance, p_norm):
    """scikit-image's order (numpy's default argsort of the negated values)
    and its greedy spacing, on zorvane's grid."""
    intensities = image.reshape(-1)[locations]
    return _spaced_peaks(locations, intensities, image.shape, num_peaks, min_distance, p_norm)


def _spaced_peaks(locations, intensities, shape, num_peaks, min_distance, p_norm):
    """_high_intensity_peaks on the candidates' flat C-order indices
    (ascending) and their values, for an image of the given shape."""
    order = np.argsort(-intensities)
    ordered = locations[order]
    max_out = int(num_peaks) if np.isfinite(num_peaks) else None
    kept = _tools.spaced(ordered, shape, float(min_distance), float(p_norm), max_out)
    coordinates = np.transpose(np.unravel_index(ordered[kept], shape)).astype(np.intp)
    coordinates = coordinates.reshape(len(kept), len(shape))
    if len(coordinates) > num_peaks:
        coordinates = coordinates[:num_peaks]
    return coordinates


def _refuse_as_scikit_image(image, footprint):
    """What scikit-image's maximum filter refuses, refused before any work
    with its exception types: object and complex arrays, footprints of
    another dimension count; and a 0-d image, which it indexes."""
    if np.ndim(image) == 0:
        raise IndexError("image: too many indices for array: array is 0-dimensional")
    if np.asarray(image).dtype == object:
        raise RuntimeError("image: array type dtype('O') not supported")
    if np.iscomplexobj(image):
        raise TypeError("image: Complex type not supported")
    if footprint is not None and np.ndim(footprint) != np.ndim(image):
        raise RuntimeError(f"footprint: has {np.ndim(footprint)} dimensions; sequence argument "
                           f"must have length equal to input rank {np.ndim(image)}")


@_warn_on_indices
def peak_local_max(image, min_distance=1, threshold_abs=None, threshold_rel=None,
                   exclude_border=True, indices=True, num_peaks=np.inf, footprint=None,
                   labels=None, num_peaks_per_label=np.inf, p_norm=np.inf, *, threads=1):
    """scikit-image 0.19's peak_local_max, computed by zorvane: the same
    peaks in the same order (ties in the order of numpy's argsort of the
    negated values, as scikit-image), with the min_distance suppression on a
    grid of cells instead of a KD-tree. ``threads`` shares the maximum
    comparisons; the peaks do not depend on it."""
    if (footprint is None or np.asarray(footprint).size == 1) and min_distance < 1:
        warnings.warn("When min_distance < 1, peak_local_max acts as finding "
                      "image > max(threshold_abs, threshold_rel * max(image)).",
                      RuntimeWarning, stacklevel=2)
    if p_norm < 1:
        raise ValueError("Only p-norms with 1<=p<=infinity permitted")
    _refuse_as_scikit_image(image, footprint)
    border_width = _excluded_border_width(image, min_distance, exclude_border)
    threshold = _threshold(image, threshold_abs, threshold_rel)
    if footprint is None:
        size = 2 * min_distance + 1
        footprint = np.ones((size,) * image.ndim, dtype=bool)
    else:
        footprint = np.asarray(footprint)
    image = np.ascontiguousarray(image)
    if labels is None:
        coordinates = _peaks(image, footprint, threshold, border_width, num_peaks, min_distance,
                             p_norm, threads)
    else:
        coordinates = _label_peaks(image, labels, footprint, threshold, border_width,
                                   num_peaks, num_peaks_per_label, min_distance, p_norm, threads)
    if indices:
        return coordinates
    out = np.zeros_like(image, dtype=bool)
    out[tuple(coordinates.T)] = True
    return out


def _peaks(image, footprint, threshold, border_width, num_peaks, min_distance, p_norm, threads):
    """The peaks of the whole image in one native call, but for bool images,
    whose negation numpy refuses, as scikit-image meets it."""
    if image.dtype == bool:
        locations = _peak_mask_locations(image, footprint, threshold, threads)
        return _high_intensity_peaks(image, locations, num_peaks, min_distance, p_norm)
    # scikit-image's mask is image > threshold alone for these, trivial or not.
    every_element = footprint.size == 1 or image.size == 1
    neighborhood = Neighborhood.box((1,) * image.ndim) if every_element else resolve(
        footprint, None, image.ndim)
    max_out = int(num_peaks) if np.isfinite(num_peaks) else None
    coordinates = _tools.select_peaks(image, neighborhood, 0, not every_element, threshold,
                                      tuple(border_width), True, min_distance, p_norm, max_out,
                                      threads)
    return coordinates.astype(np.intp, copy=False)


def _label_peaks(image, labels, footprint, threshold, border_width, num_peaks,
                 num_peaks_per_label, min_distance, p_norm, threads):
    """The peaks of each label in its bounding box (scikit-image's: the box
    of the label once the border is excluded, the other labels at the
    dtype's lowest value, zeros beyond the box), then, beyond num_peaks,
    the highest of them spaced again."""
    excluded = labels.astype(int, casting="safe")
    _exclude_label_border(excluded, border_width)
    if np.issubdtype(image.dtype, np.floating):
        bg_val = np.finfo(image.dtype).min
    else:
        bg_val = np.iinfo(image.dtype).min
    found = []
    for label_idx, roi in enumerate(find_objects(excluded)):
        if roi is None:
            continue
        label_mask = labels[roi] == label_idx + 1
        img_object = image[roi].copy()
        img_object[np.logical_not(label_mask)] = bg_val
        locations = _peak_mask_locations(img_object, footprint, threshold, threads, label_mask)
        coordinates = _high_intensity_peaks(img_object, locations, num_peaks_per_label,
                                            min_distance, p_norm)
        for axis, piece in enumerate(roi):
            coordinates[:, axis] += piece.start
        found.append(coordinates)
    coordinates = np.vstack(found) if found else np.empty((0, 2), dtype=int)
    if len(coordinates) > num_peaks:
        marked = np.zeros(image.shape, bool)
        marked[tuple(coordinates.T)] = True
        coordinates = _high_intensity_peaks(image, np.flatnonzero(marked), num_peaks,
                                            min_distance, p_norm)
    return coordinates


def _exclude_label_border(labels, border_width):
    for axis, width in enumerate(border_width):
        if width == 0:
            continue
        labels[(slice(None),) * axis + (slice(None, width),)] = 0
        labels[(slice(None),) * axis + (slice(-width, None),)] = 0
