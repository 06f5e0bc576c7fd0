"""scikit-image 0.19's label and regionprops_table on zorvane's core.

label numbers the connected regions of equal value (of the nonzero
elements for bool images) 1, 2, ... in C order of their first element, as
scikit-image does; the background is 0.

regionprops_table computes, in one or two threaded passes over the image
(the second only for the centroid of an intensity image), the properties
below, with scikit-image's column names, dtypes and deprecated names:

- label, area, bbox, area_bbox, extent, equivalent_diameter_area, centroid,
  centroid_local, slice, image, coords: equal to scikit-image's.
- intensity_min, intensity_max: equal; intensity_mean: equal for integer
  and bool intensities (sums below 2^53), within rounding for float ones
  (numpy's pairwise sums against the core's running sums, in float64 here
  where numpy sums float32 in float32).
- centroid_weighted, centroid_weighted_local: within rounding (scikit-image
  forms them from moments of local coordinates).
- image_intensity.

Float intensities are summed on one thread (the core's float sums depend on
the split), so that no column depends on the thread count.

Intensity images with a channel axis (the last) give one column per
channel, as scikit-image's. Any other property of scikit-image raises
NotImplementedError naming it; an unknown name raises AttributeError, as in
scikit-image. extra_properties are called per region as scikit-image calls
them.
"""

from __future__ import annotations

import inspect
import math
import operator
import warnings
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

import numpy as np

from .. import _checks, _zorvane, analysis
from .. import measurements as _measurements
from .. import ndimage as _ndi

__all__ = ["label", "regionprops_table"]

_NOT_GIVEN: Any = object()


# label


def _connectivity(connectivity: Any, ndim: int) -> int:
    if connectivity is None:
        return ndim
    if not 1 <= connectivity <= ndim:
        raise ValueError(
            f"Connectivity for {ndim}D image should be in [1, ..., {ndim}]. Got {connectivity}."
        )
    return connectivity


def _label_bool(image, background, return_num, connectivity, threads):
    """scikit-image's labeling of bool images: the set elements (the unset
    ones for background 1), scipy's int32 labels."""
    if background == 1:
        image = ~image
    structure = _ndi.generate_binary_structure(image.ndim, _connectivity(connectivity, image.ndim))
    labels, count = analysis.label(image, structure, threads=threads)
    return (labels, count) if return_num else labels


def _values(image: np.ndarray) -> np.ndarray:
    """The values scikit-image compares: the image cast to intp (floats
    truncated); integer images as they are (the cast keeps their
    equalities)."""
    if image.dtype.kind in "iu" and image.dtype.newbyteorder("=") in _checks.PIXEL_DTYPES:
        return image
    with np.errstate(invalid="ignore"):
        return image.astype(np.intp)


def _label_values(image, background, return_num, connectivity, threads):
    """The flat zones of the image, the zones of the background value
    numbered 0 and the others renumbered in order."""
    if not 1 <= image.ndim <= 3:
        raise NotImplementedError(
            f"Only for images of dimension 1-3 are supported, got a {image.ndim}D one"
        )
    values = _values(image)
    background = 0 if background is None else operator.index(background)
    structure = _ndi.generate_binary_structure(image.ndim, _connectivity(connectivity, image.ndim))
    labels = np.empty(image.shape, np.intp)
    labels, firsts = analysis._label_block(values, structure, labels, flat_zones=True,
                                           threads=threads)
    zone_values = values.reshape(-1)[firsts].astype(np.intp)
    kept = zone_values != background
    renumbered = np.zeros(firsts.size + 1, np.intp)
    renumbered[1:][kept] = np.arange(1, int(kept.sum()) + 1)
    np.take(renumbered, labels, out=labels)
    return (labels, int(kept.sum())) if return_num else labels


def label(label_image=_NOT_GIVEN, background=None, return_num=False, connectivity=None, *,
          input=_NOT_GIVEN, threads=1):
    """skimage.measure.label: the connected regions of equal value, numbered
    1, 2, ... in C order of their first element; elements equal to
    background (default 0) are 0. connectivity (1 .. ndim, default ndim) is
    the number of orthogonal steps that neighbors are apart.

    bool images label their set elements (their unset ones for background
    1) in any number of dimensions and give int32 labels; other images,
    1-3 dimensions, compare their values cast to intp and give intp labels.
    With return_num, the number of regions too. ``input`` is scikit-image's
    deprecated name of label_image; ``threads`` (default 1) does not change
    the result.
    """
    if input is not _NOT_GIVEN:
        warnings.warn(
            "`input` is a deprecated argument name for `label`. It will be removed in "
            "version 1.0. Please use `label_image` instead.",
            FutureWarning,
            stacklevel=2,
        )
        label_image = input
    if label_image is _NOT_GIVEN:
        raise TypeError("label() missing 1 required positional argument: 'label_image'")
    count = _checks.threads(threads)
    _checks.unmasked(label_image, "label_image")
    image = np.asarray(label_image)
    if image.dtype == np.bool_:
        return _label_bool(image, background, return_num, connectivity, count)
    if image.dtype.kind == "c":
        raise TypeError("label_image: complex values cannot be labeled")
    return _label_values(image, background, return_num, connectivity, count)


# regionprops_table

_DEPRECATED_NAMES = {
    "bbox_area": "area_bbox",
    "equivalent_diameter": "equivalent_diameter_area",
    "intensity_image": "image_intensity",
    "local_centroid": "centroid_local",
    "max_intensity": "intensity_max",
    "mean_intensity": "intensity_mean",
    "min_intensity": "intensity_min",
    "weighted_centroid": "centroid_weighted",
    "weighted_local_centroid": "centroid_weighted_local",
}

_COMPUTED = {
    "area", "area_bbox", "bbox", "centroid", "centroid_local", "centroid_weighted",
    "centroid_weighted_local", "coords", "equivalent_diameter_area", "extent", "image",
    "image_intensity", "intensity_max", "intensity_mean", "intensity_min", "label", "slice",
}

_OBJECT_PROPERTIES = {"coords", "image", "image_intensity", "slice"}

_INTENSITY_PROPERTIES = {
    "centroid_weighted", "centroid_weighted_local", "image_intensity", "intensity_max",
    "intensity_mean", "intensity_min",
}

# scikit-image 0.19's other properties (and their deprecated names).
_NOT_COMPUTED = {
    "area_convex", "area_filled", "axis_major_length", "axis_minor_length", "eccentricity",
    "euler_number", "feret_diameter_max", "image_convex", "image_filled", "inertia_tensor",
    "inertia_tensor_eigvals", "moments", "moments_central", "moments_hu", "moments_normalized",
    "moments_weighted", "moments_weighted_central", "moments_weighted_hu",
    "moments_weighted_normalized", "orientation", "perimeter", "perimeter_crofton", "solidity",
    "convex_area", "convex_image", "filled_area", "filled_image", "major_axis_length",
    "minor_axis_length", "weighted_moments", "weighted_moments_central", "weighted_moments_hu",
    "weighted_moments_normalized",
}


def _property(name: Any, extra: Dict[str, Callable]) -> str:
    """The property a requested name computes (extra properties first, as in
    scikit-image), or an error naming it."""
    if name in extra:
        return name
    name = _DEPRECATED_NAMES.get(name, name)
    if name in _COMPUTED:
        return name
    if name in _NOT_COMPUTED:
        raise NotImplementedError(
            f"regionprops_table: zorvane does not compute the property {name!r}; it computes "
            + ", ".join(sorted(_COMPUTED))
        )
    raise AttributeError(f"'RegionProperties' object has no attribute '{name}'")


def _label_image(label_image: Any) -> np.ndarray:
    _checks.unmasked(label_image, "label_image")
    image = np.asarray(label_image)
    if image.ndim not in (2, 3):
        raise TypeError("Only 2-D and 3-D images supported.")
    if image.dtype.kind not in "iu":
        if image.dtype.kind == "b":
            raise TypeError(
                "Non-integer image types are ambiguous: use skimage.measure.label to label the "
                "connected components of label_image, or label_image.astype(np.uint8) to "
                "interpret the True values as a single label."
            )
        raise TypeError("Non-integer label_image types are ambiguous")
    return image


def _intensity_image(intensity_image: Any, labels: np.ndarray) -> Optional[np.ndarray]:
    if intensity_image is None:
        return None
    _checks.unmasked(intensity_image, "intensity_image")
    image = np.asarray(intensity_image)
    ndim = labels.ndim
    if not (image.shape[:ndim] == labels.shape and image.ndim in (ndim, ndim + 1)):
        raise ValueError(
            "Label and intensity image shapes must match, except for channel (last) axis."
        )
    return image


class _Regions:
    """The present positive labels of a label image and the statistics of
    their regions, gathered on first use."""

    def __init__(self, labels: np.ndarray, intensity: Optional[np.ndarray], threads: int,
                 statistics: Sequence[str]):
        self.labels = _measurements.label_array(labels)
        self.intensity = intensity
        self.threads = threads
        self.statistics = tuple(statistics)
        present = _measurements.present_labels(self.labels, threads)
        self.label = present[present > 0]
        self._shape = (self.label.size,)
        self._geometry: Optional[_measurements.RegionTable] = None
        self._channels: Optional[List[_measurements.RegionTable]] = None

    def __len__(self) -> int:
        return int(self.label.size)

    @property
    def geometry(self) -> _measurements.RegionTable:
        """Counts, boxes and centroids (of the elements, not weighted)."""
        if self._geometry is None:
            self._geometry = _measurements.region_statistics(
                self.labels, None, self.label, statistics=("count", "bbox", "center_of_mass"),
                threads=self.threads,
            )
        return self._geometry

    @property
    def multichannel(self) -> bool:
        return self.intensity is not None and self.intensity.ndim > self.labels.ndim

    @property
    def channels(self) -> List[_measurements.RegionTable]:
        """The statistics of each channel of the intensity image."""
        if self.intensity is None:
            raise AttributeError("No intensity image specified.")
        if self._channels is None:
            planes = (
                [self.intensity[..., c] for c in range(self.intensity.shape[-1])]
                if self.multichannel else [self.intensity]
            )
            # The core's sums of floats depend on how the image is split:
            # those are summed on one thread, so that no result depends on
            # the thread count.
            self._channels = [
                _measurements.region_statistics(
                    self.labels, plane, self.label, statistics=self._statistics_of(plane),
                    threads=self.threads if plane.dtype.kind in "biu" else 1,
                )
                for plane in planes
            ]
        return self._channels

    def _statistics_of(self, plane: np.ndarray) -> Tuple[str, ...]:
        """The statistics asked for; with the mean of floats, their extrema
        too (_mean_of needs them)."""
        if "mean" in self.statistics and plane.dtype.kind == "f":
            return tuple(sorted(set(self.statistics) | {"minimum", "maximum"}))
        return self.statistics

    def per_channel(self, column: Callable[[_measurements.RegionTable], np.ndarray]) -> np.ndarray:
        """column of each channel's table, channels last when there are several."""
        columns = [column(table) for table in self.channels]
        return np.stack(columns, axis=-1) if self.multichannel else columns[0]

    def slices(self) -> List[Tuple[slice, ...]]:
        return self.geometry.bbox

    def images(self) -> List[np.ndarray]:
        return [self.labels[box] == value for box, value in zip(self.slices(), self.label)]


def _mean_of(table: _measurements.RegionTable) -> np.ndarray:
    """The mean, infinite as numpy's where a region holds infinities of one
    sign only (the core's sums of them are NaN), NaN where it holds both."""
    mean = table.mean
    if table.minimum is None or table.maximum is None:
        return mean
    with np.errstate(invalid="ignore"):
        plus, minus = table.maximum == np.inf, table.minimum == -np.inf
    mean = mean.copy()
    mean[plus & ~minus] = np.inf
    mean[minus & ~plus] = -np.inf
    mean[plus & minus] = np.nan
    return mean


def _exact_local_centroid(table: _measurements.RegionTable) -> np.ndarray:
    """The centroid less the box's start, rounded once as scikit-image's
    moments give it: the coordinates' integer sums are recovered from the
    centroids (exact below 2^52) and moved before the division."""
    counts = table.count[:, None].astype(np.float64)
    sums = np.rint(table.center_of_mass * counts)
    return (sums - counts * table.bbox_start) / counts


def _column_values(name: str, regions: _Regions) -> Any:
    """The property of every region: an array of rows, or a list of objects."""
    if name == "label":
        return regions.label.astype(int)
    if name == "area":
        return regions.geometry.count.astype(int)
    if name == "bbox":
        geometry = regions.geometry
        return np.concatenate([geometry.bbox_start, geometry.bbox_stop], axis=1).astype(int)
    if name == "area_bbox":
        geometry = regions.geometry
        return np.prod(geometry.bbox_stop - geometry.bbox_start, axis=1).astype(int)
    if name == "extent":
        return _column_values("area", regions) / _column_values("area_bbox", regions)
    if name == "equivalent_diameter_area":
        ndim = regions.labels.ndim
        return np.array([(2 * ndim * int(a) / math.pi) ** (1 / ndim)
                         for a in regions.geometry.count], dtype=float)
    if name == "centroid":
        return regions.geometry.center_of_mass
    if name == "centroid_local":
        return _exact_local_centroid(regions.geometry)
    if name == "intensity_mean":
        return regions.per_channel(_mean_of)
    if name == "intensity_min":
        return regions.per_channel(lambda table: table.minimum.astype(np.float64))
    if name == "intensity_max":
        return regions.per_channel(lambda table: table.maximum.astype(np.float64))
    if name == "centroid_weighted":
        return regions.per_channel(lambda table: table.center_of_mass)
    if name == "centroid_weighted_local":
        return regions.per_channel(
            lambda table: table.center_of_mass - table.bbox_start.astype(np.float64)
        )
    if name == "slice":
        return regions.slices()
    if name == "image":
        return regions.images()
    if name == "coords":
        return [np.stack(np.nonzero(image), axis=1) + np.array([b.start for b in box], np.intp)
                for image, box in zip(regions.images(), regions.slices())]
    if name == "image_intensity":
        if regions.intensity is None:
            raise AttributeError("No intensity image specified.")
        images = regions.images()
        if regions.multichannel:
            images = [image[..., None] for image in images]
        return [regions.intensity[box] * image for box, image in zip(regions.slices(), images)]
    raise AssertionError(name)


# The statistics of the intensity image each property needs.
_STATISTICS = {
    "intensity_mean": ("mean",),
    "intensity_min": ("minimum",),
    "intensity_max": ("maximum",),
    "centroid_weighted": ("center_of_mass",),
    "centroid_weighted_local": ("center_of_mass", "bbox"),
}


def _intensity_statistics(names) -> List[str]:
    return sorted({statistic for name in names for statistic in _STATISTICS.get(name, ())})


def _required_arguments(function: Callable) -> int:
    parameters = inspect.signature(function).parameters.values()
    return sum(1 for p in parameters if p.default is inspect.Parameter.empty
               and p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD))


def _extra_values(name: str, function: Callable, regions: _Regions) -> Any:
    """An extra property of every region, called as scikit-image calls it."""
    images = regions.images()
    arguments = _required_arguments(function)
    if arguments == 1:
        return [function(image) for image in images]
    if arguments != 2:
        raise AttributeError(
            f"Custom regionprop function's number of arguments must be 1 or 2, but {name} takes "
            f"{arguments} arguments."
        )
    if regions.intensity is None:
        raise AttributeError(f"intensity image required to calculate {name}")
    intensities = _column_values("image_intensity", regions)
    if regions.multichannel:
        return [np.stack([function(image, intensity[..., c])
                          for c in range(intensity.shape[-1])], axis=-1)
                for image, intensity in zip(images, intensities)]
    return [function(image, intensity) for image, intensity in zip(images, intensities)]


def _add_columns(out: dict, key: str, values: Any, is_object: bool, separator: str) -> None:
    """The columns of one property: one for scalars and objects, one per
    element of a property of fixed shape, named key-i(-j)."""
    if is_object:
        column = np.empty(len(values), dtype=object)
        for i, value in enumerate(values):
            column[i] = value
        out[key] = column
        return
    rows = np.asarray(values)
    if rows.ndim == 1:
        out[key] = rows
        return
    for index in np.ndindex(rows.shape[1:]):
        out[separator.join(map(str, (key,) + index))] = rows[(slice(None),) + index].copy()


def _extra_is_object(values: List[Any]) -> bool:
    first = values[0]
    return not (np.isscalar(first) or isinstance(first, (np.ndarray, tuple, list)))


def regionprops_table(label_image, intensity_image=None, properties=("label", "bbox"), *,
                      cache=True, separator="-", extra_properties=None, threads=1):
    """skimage.measure.regionprops_table: a dict of columns, one row per
    positive label present, ascending; see the module's notes for the
    properties computed and their exactness. ``cache`` is accepted and
    changes nothing; ``threads`` (default 1) splits the passes.
    """
    count = _checks.threads(threads)
    labels = _label_image(label_image)
    intensity = _intensity_image(intensity_image, labels)
    extra = {function.__name__: function for function in (extra_properties or ())}
    names = list(properties) + list(extra)
    wanted = [(name, _property(name, extra)) for name in names]
    regions = _Regions(labels, intensity, count, _intensity_statistics(name for _, name in wanted))
    if len(regions) == 0:
        return _empty_table(labels, intensity, properties, separator, extra_properties)
    out: dict = {}
    for key, name in wanted:
        if key in extra:
            values = _extra_values(key, extra[key], regions)
            _add_columns(out, key, values, _extra_is_object(values), separator)
            continue
        if name in _INTENSITY_PROPERTIES and intensity is None:
            raise AttributeError("No intensity image specified.")
        _add_columns(out, key, _column_values(name, regions), name in _OBJECT_PROPERTIES,
                     separator)
    return out


def _empty_table(labels, intensity, properties, separator, extra_properties):
    """No region: the columns one region of a 3^ndim image would give, of no rows."""
    ndim = labels.ndim
    one = np.zeros((3,) * ndim, dtype=int)
    one[(1,) * ndim] = 1
    if intensity is not None:
        intensity = np.zeros(one.shape + intensity.shape[ndim:], dtype=intensity.dtype)
    table = regionprops_table(one, intensity, properties, separator=separator,
                              extra_properties=extra_properties)
    return {key: column[:0] for key, column in table.items()}
