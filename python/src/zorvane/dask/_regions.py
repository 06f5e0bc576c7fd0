"""scikit-image's labeling and region tables chunk by chunk: measure.label,
measure.regionprops_table (the properties that are reductions) and
segmentation.relabel_sequential, equal to zorvane.skimage's results."""

from __future__ import annotations

import functools
import operator
from typing import Any, Dict, List, Optional, Tuple

import numpy as np

import dask
import dask.array as da
from dask.delayed import Delayed
from dask.highlevelgraph import HighLevelGraph

from .. import _checks
from .. import label_tools as _tools
from .. import measurements as _core
from .. import ndimage as _ndi
from ..skimage import _measure as _whole
from ._common import _as_dask
from ._measurements import _chunk_table, _merge_tables, _reduction, _Shape, _concatenate
from ._numbering import label as _label_components

__all__ = ["label", "regionprops_table", "relabel_sequential"]


# --- label -----------------------------------------------------------------------------


def _background_zones(zones: np.ndarray, values: np.ndarray, plan: Any, origin: Any, background: int):
    """The zone numbers of a chunk's background elements, sorted."""
    return {"zones": np.unique(zones[values == background]).astype(np.int64)}


def _union(parts: List[Dict[str, np.ndarray]]) -> Dict[str, np.ndarray]:
    return {"zones": np.unique(_concatenate(parts)["zones"])}


def _zone_list(merged: Dict[str, np.ndarray], plan: Any) -> np.ndarray:
    return merged["zones"]


def _renumber(zones: np.ndarray, values: np.ndarray, background_zones: np.ndarray, background: int) -> np.ndarray:
    """The zones renumbered without the background's: each zone's number
    less the background zones numbered before it; background 0."""
    fewer = np.searchsorted(background_zones, zones)
    return np.where(values == background, 0, zones - fewer).astype(np.intp)


def _count_without(count: Any, background_zones: np.ndarray) -> int:
    return int(count) - int(background_zones.size)


def _structure(ndim: int, connectivity: Any) -> np.ndarray:
    """scikit-image's neighbors: those connectivity orthogonal steps apart."""
    return _ndi.generate_binary_structure(ndim, _whole._connectivity(connectivity, ndim))


def _label_values(image: da.Array, background: Any, connectivity: Any, threads: int):
    """The flat zones of the image, the background's numbered 0 and the
    others renumbered in order (the first element's C order): the labels
    (lazy) and the count (a Delayed)."""
    if not 1 <= image.ndim <= 3:
        raise NotImplementedError(f"Only for images of dimension 1-3 are supported, got a {image.ndim}D one")
    values = image if image.dtype.kind in "iu" and image.dtype.newbyteorder("=") in _checks.PIXEL_DTYPES \
        else image.map_blocks(_whole._values, dtype=np.intp)
    background = 0 if background is None else operator.index(background)
    zones, count = _label_components(values, _structure(image.ndim, connectivity), flat_zones=True, threads=threads)
    values = values.rechunk(zones.chunks)
    graph, key = _reduction("label-background", zones, values, _Shape(zones.shape),
                            functools.partial(_background_zones, background=background), _union, _zone_list)
    name = "zorvane-skimage-label-" + dask.base.tokenize(zones, values, background)
    layer = {(name,) + b: (functools.partial(_renumber, background=background), (zones.name,) + b,
                           (values.name,) + b, key)
             for b in np.ndindex(*zones.numblocks)}
    layers = dict(graph.layers, **{name: layer})
    dependencies = dict(graph.dependencies, **{name: {key, zones.name, values.name}})
    labels = da.Array(HighLevelGraph(layers, dependencies), name, zones.chunks, dtype=np.intp)
    found = dask.delayed(_count_without)(count, Delayed(key, graph))
    return labels, found


def label(label_image: Any, background: Any = None, return_num: bool = False, connectivity: Any = None, *,
          threads: int = 1) -> Any:
    """zorvane.skimage.measure.label chunk by chunk: the labels as a lazy
    dask array, equal to the whole-array labels (numbers included); with
    return_num, the number of regions too, computed now (an int).

    bool images label their set elements (their unset ones for background
    1) as int32; other images (1-3 dimensions) label the zones of equal
    value (cast to intp) apart from the background value's, as intp.
    """
    count = _checks.threads(threads)
    image = _as_dask(label_image, "label_image")
    if image.dtype == np.bool_:
        if background == 1:
            image = ~image
        labels, found = _label_components(image, _structure(image.ndim, connectivity), threads=count)
    elif image.dtype.kind == "c":
        raise TypeError("label_image: complex values cannot be labeled")
    else:
        labels, found = _label_values(image, background, connectivity, count)
    return (labels, int(found.compute())) if return_num else labels


# --- regionprops_table -------------------------------------------------------------------

# The properties computed from the merged per-chunk tables (and the
# deprecated names of some of them).
_REDUCTIONS = {
    "label", "area", "area_bbox", "bbox", "centroid", "centroid_local", "centroid_weighted",
    "centroid_weighted_local", "equivalent_diameter_area", "extent", "intensity_max",
    "intensity_mean", "intensity_min", "slice",
}


class _Present(_Shape):
    """The plan of the region tables: the positive labels present in each
    chunk are its rows, keyed by label."""

    kind = "present"


def _present_block(values, labels, plan, origin, columns, threads):
    return _chunk_table(values, labels, plan, origin, plan.shape, columns, threads)


def _region_table(merged: Dict[str, np.ndarray], plan: Any, weighted: bool) -> _core.RegionTable:
    """The merged table as the whole-array form's RegionTable."""
    count = merged["count"]
    mass = count.astype(np.float64) if not weighted else merged["sum"] + merged.get("sum_error", 0)
    with np.errstate(invalid="ignore", divide="ignore"):
        mean = mass / count if weighted else None
        center = (merged["weighted"] + merged["weighted_error"]) / mass[:, None]
    return _core.RegionTable(
        label=merged["key"], count=count, sum=mass if weighted else None, mean=mean, variance=None,
        minimum=merged.get("minimum"), minimum_position=None, maximum=merged.get("maximum"),
        maximum_position=None, bbox_start=merged["bbox_lower"], bbox_stop=merged["bbox_upper"],
        center_of_mass=center)


class _ChunkedRegions:
    """What the whole-array form's columns read of its regions, from the
    merged tables: labels, geometry, one intensity channel."""

    def __init__(self, geometry: _core.RegionTable, intensity: Optional[_core.RegionTable], ndim: int):
        self.label = geometry.label
        self.geometry = geometry
        self.labels = np.empty((0,) * ndim)
        self.intensity_table = intensity
        self.multichannel = False

    def __len__(self) -> int:
        return int(self.label.size)

    def per_channel(self, column):
        if self.intensity_table is None:
            raise AttributeError("No intensity image specified.")
        return column(self.intensity_table)

    def slices(self) -> List[Tuple[slice, ...]]:
        return self.geometry.bbox


def _tables(labels: da.Array, intensity: Optional[da.Array], threads: int):
    """The merged geometry table and intensity table (None without an
    intensity image), computed in one pass of dask."""
    plan = _Present(labels.shape)
    pieces = []
    for values, columns, weighted in ((None, {"bbox", "weighted"}, False),
                                      (intensity, {"sum", "extrema", "bbox", "weighted"}, True)):
        if weighted and values is None:
            continue
        block = functools.partial(_present_block, columns=frozenset(columns), threads=threads)
        graph, key = _reduction("regionprops", values, labels, plan, block, _merge_tables,
                                functools.partial(_region_table, weighted=weighted))
        pieces.append(Delayed(key, graph))
    computed = dask.compute(*pieces)
    return computed[0], (computed[1] if len(computed) > 1 else None)


def regionprops_table(label_image: Any, intensity_image: Any = None, properties: Any = ("label", "bbox"), *,
                      cache: bool = True, separator: str = "-", extra_properties: Any = None,
                      threads: int = 1) -> Dict[str, np.ndarray]:
    """zorvane.skimage.measure.regionprops_table chunk by chunk, computed now:
    a dict of numpy columns, one row per positive label present, ascending.

    The properties are those that merge from per-chunk tables: label, area,
    area_bbox, bbox, centroid, centroid_local, centroid_weighted,
    centroid_weighted_local, equivalent_diameter_area, extent,
    intensity_max, intensity_mean, intensity_min, slice (and their
    deprecated names). Others (coords, image, moments, ...), extra
    properties and intensity images with channels raise
    NotImplementedError. Counts, boxes and extrema are exact; centroids and
    means within the sums' bound (exact for integer intensities).
    """
    count = _checks.threads(threads)
    labels = _as_dask(label_image, "label_image")
    stand_in = _whole._label_image(np.zeros((1,) * labels.ndim, labels.dtype))
    intensity = None if intensity_image is None else _as_dask(intensity_image, "intensity_image")
    if intensity is not None:
        # The whole-array checks on stand-ins of the shapes (views of one element).
        _whole._intensity_image(np.broadcast_to(np.zeros((), intensity.dtype), intensity.shape),
                                np.broadcast_to(np.zeros((), labels.dtype), labels.shape))
        _core.value_array(np.zeros(1, intensity.dtype), "intensity_image")
        if intensity.ndim > labels.ndim:
            raise NotImplementedError("regionprops_table: intensity images with channels are not "
                                      "measured chunk by chunk")
        intensity = intensity.rechunk(labels.chunks)
    if extra_properties:
        raise NotImplementedError("regionprops_table: extra_properties are not measured chunk by chunk")
    wanted = [(name, _whole._property(name, {})) for name in properties]
    for _, name in wanted:
        if name not in _REDUCTIONS:
            raise NotImplementedError(f"regionprops_table: the property {name!r} is not measured chunk by "
                                      f"chunk; these are: " + ", ".join(sorted(_REDUCTIONS)))
        if name in _whole._INTENSITY_PROPERTIES and intensity is None:
            raise AttributeError("No intensity image specified.")
    geometry, intensity_table = _tables(labels, intensity, count)
    if len(geometry.label) == 0:
        intensity_stand_in = None if intensity is None else np.zeros((1,) * intensity.ndim, intensity.dtype)
        return _whole._empty_table(stand_in, intensity_stand_in, properties, separator, None)
    regions = _ChunkedRegions(geometry, intensity_table, labels.ndim)
    out: Dict[str, np.ndarray] = {}
    for key, name in wanted:
        _whole._add_columns(out, key, _whole._column_values(name, regions), name in _whole._OBJECT_PROPERTIES,
                            separator)
    return out


# --- relabel_sequential ----------------------------------------------------------------------


def _distinct_block(values, labels, plan, origin):
    return {"zones": _tools._zorvane.distinct_labels(_tools._map_view(labels)).astype(np.int64)
            if labels.size else np.zeros(0, np.int64)}


def _pair(first: np.ndarray, second: np.ndarray) -> Tuple[np.ndarray, np.ndarray]:
    return first, second


def _map_block(labels: np.ndarray, maps: Tuple[np.ndarray, np.ndarray]) -> np.ndarray:
    in_vals, out_vals = maps
    return _tools.map_labels(labels, in_vals, out_vals, np.empty(labels.shape, out_vals.dtype))


def relabel_sequential(label_field: Any, offset: int = 1) -> Tuple[da.Array, Any, Any]:
    """zorvane.skimage.segmentation.relabel_sequential chunk by chunk: the
    distinct labels are found by a reduction computed now (for the maps
    and the output dtype); the relabeled array is lazy, one lookup per
    chunk. Returns (relabeled, forward_map, inverse_map), the maps
    ArrayMaps as the whole-array form's."""
    field = _as_dask(label_field, "label_field")
    if offset <= 0:
        raise ValueError("Offset must be strictly positive.")
    if field.dtype.kind not in "iu":
        raise TypeError("label_field must have an integer dtype")
    graph, key = _reduction("relabel-distinct", None, field, _Shape(field.shape), _distinct_block, _union,
                            _zone_list)
    in_vals = Delayed(key, graph).compute().astype(field.dtype)
    if in_vals.size and in_vals[0] < 0:
        raise ValueError("Cannot relabel array that contains negative values.")
    offset = int(offset)
    if len(in_vals) and in_vals[0] == 0:
        out_vals = np.concatenate([[0], np.arange(offset, offset + len(in_vals) - 1)])
    else:
        out_vals = np.arange(offset, offset + len(in_vals))
    out_vals = out_vals.astype(_tools._relabeled_dtype(field.dtype, out_vals))
    name = "zorvane-relabel-" + dask.base.tokenize(field, in_vals, out_vals)
    layer: Dict[Any, Any] = {(name, "maps"): (_pair, in_vals, out_vals)}
    for b in np.ndindex(*field.numblocks):
        layer[(name,) + b] = (_map_block, (field.name,) + b, (name, "maps"))
    relabeled = da.Array(HighLevelGraph.from_collections(name, layer, dependencies=[field]), name,
                         field.chunks, dtype=out_vals.dtype)
    return relabeled, _tools.ArrayMap(in_vals, out_vals), _tools.ArrayMap(out_vals, in_vals)
