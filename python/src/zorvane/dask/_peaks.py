"""Peaks and grown labels chunk by chunk: scikit-image's peak_local_max and
expand_labels on dask arrays, equal to zorvane.skimage's on the whole array.

peak_local_max
    A peak candidate is an element equal to the maximum of its footprint
    (elements beyond the image reading 0): each chunk finds its candidates
    with the overlap of its neighbors that the footprint reaches, so chunk
    borders change nothing. The threshold (image.min() when threshold_abs
    is None, threshold_rel times image.max()) takes one reduction over the
    image first. The candidates above the threshold and outside the
    excluded border are sparse: one task gathers them (flat index and
    value, 8 bytes plus the value's size per candidate, about three times
    that while sorting) and runs the whole-array selection on them: the
    same order, the same min_distance spacing across every chunk border.
    With labels, each label's peaks come from its bounding box, as in the
    whole-array form: one task per label assembles the box of the image and
    the labels from the chunks it crosses (so a label's box must fit in a
    worker's memory).

expand_labels
    A label moves at most ``distance``: the result at an element depends on
    the labels within ``distance`` of it, all inside an overlap of
    ceil(distance) + 1. Of several nearest labeled elements the distance
    transform picks one by their relative places alone (its ties between
    equal distances involve only the tied elements, all in the overlap), so
    the whole-array function on each chunk and its overlap is exact.
"""

from __future__ import annotations

import functools
import math
import warnings
from typing import Any, List, Optional, Sequence

import numpy as np

import dask
import dask.array as da
from dask.delayed import Delayed
from dask.highlevelgraph import HighLevelGraph

from .. import _checks
from .. import label_tools as _tools
from ..neighborhood import resolve
from ..skimage import _labels as _sk_labels
from ..skimage import _peaks as _sk_peaks
from ._common import _as_dask, _depth, _fit_chunks, _footprint_array, _offsets_of, _overlap

__all__ = ["peak_local_max", "expand_labels"]


# --- peak_local_max -----------------------------------------------------------


class _Extremes:
    """The image's computed minimum and maximum, in the place of the image
    for the whole-array threshold rule (which calls image.min() and
    image.max())."""

    def __init__(self, lowest: Any, highest: Any):
        self._lowest, self._highest = lowest, highest

    def min(self) -> Any:
        return self._lowest

    def max(self) -> Any:
        return self._highest


def _check_on_stand_in(array: da.Array, labels: Optional[da.Array], arguments: dict) -> None:
    """The whole-array function on a tiny image of the same dtype and
    dimension count: every bad argument raises here, as it would there,
    before any chunk is read."""
    stand_in = np.zeros((3,) * array.ndim, array.dtype)
    label_stand_in = None if labels is None else np.zeros((3,) * array.ndim, labels.dtype)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        _sk_peaks.peak_local_max(stand_in, labels=label_stand_in, **arguments)


@_sk_peaks._warn_on_indices
def peak_local_max(image, min_distance=1, threshold_abs=None, threshold_rel=None,
                   exclude_border=True, indices=True, num_peaks=np.inf, footprint=None,
                   labels=None, num_peaks_per_label=np.inf, p_norm=np.inf, *, threads=1):
    """zorvane.skimage.feature.peak_local_max on a dask array: the same peaks
    in the same order for any chunking.

    The arguments are the whole-array function's; ``threads`` is the thread
    count of each chunk's task. Computes when called (on dask's current
    scheduler): one pass for the threshold's minimum or maximum when they
    are needed, one for the candidates. Returns the peaks' coordinates as a
    numpy array (int, one row per peak), or, with indices=False, a lazy
    dask bool array of the image's shape and chunks marking them.
    """
    array = _as_dask(image, "image")
    label_array = None if labels is None else _as_dask(labels, "labels")
    if label_array is not None and label_array.shape != array.shape:
        raise ValueError(f"labels: shape {label_array.shape} differs from the image's {array.shape}")
    arguments = dict(min_distance=min_distance, threshold_abs=threshold_abs, threshold_rel=threshold_rel,
                     exclude_border=exclude_border, num_peaks=num_peaks, footprint=footprint,
                     num_peaks_per_label=num_peaks_per_label, p_norm=p_norm, threads=threads)
    _check_on_stand_in(array, label_array, arguments)
    if (footprint is None or np.asarray(footprint).size == 1) and min_distance < 1:
        warnings.warn("When min_distance < 1, peak_local_max acts as finding "
                      "image > max(threshold_abs, threshold_rel * max(image)).",
                      RuntimeWarning, stacklevel=3)
    if array.size == 0:
        # Nothing to read: the whole-array function on an empty stand-in.
        empty_labels = None if label_array is None else np.zeros(array.shape, label_array.dtype)
        coordinates = _sk_peaks.peak_local_max(np.zeros(array.shape, array.dtype), labels=empty_labels,
                                               **arguments)
    else:
        coordinates = _coordinates(array, label_array, **arguments)
    return coordinates if indices else _marked(array, coordinates)


def _coordinates(array, label_array, min_distance, threshold_abs, threshold_rel, exclude_border,
                 num_peaks, footprint, num_peaks_per_label, p_norm, threads):
    """The peaks' coordinates, computed: the threshold's pass, then the
    candidates' (or the labels') pass."""
    threads = _checks.threads(threads)
    widths = tuple(int(w) for w in _sk_peaks._excluded_border_width(array, min_distance, exclude_border))
    threshold = _threshold(array, threshold_abs, threshold_rel)
    if footprint is None:
        footprint = np.ones((2 * min_distance + 1,) * array.ndim, dtype=bool)
    footprint = np.asarray(footprint)
    spacing = dict(min_distance=min_distance, p_norm=p_norm)
    if label_array is None:
        graph = _peaks_graph(array, footprint, threshold, widths, num_peaks, spacing, threads)
    else:
        graph = _label_peaks_graph(array, label_array, footprint, threshold, widths, num_peaks,
                                   num_peaks_per_label, spacing, threads)
    return graph.compute()


def _threshold(array: da.Array, threshold_abs: Any, threshold_rel: Any) -> Any:
    """The whole-array threshold, reducing the image only for what it reads."""
    lowest = highest = None
    wanted = {}
    if threshold_abs is None:
        wanted["lowest"] = array.min()
    if threshold_rel is not None:
        wanted["highest"] = array.max()
    if wanted:
        computed = dict(zip(wanted, dask.compute(*wanted.values())))
        lowest, highest = computed.get("lowest"), computed.get("highest")
    return _sk_peaks._threshold(_Extremes(lowest, highest), threshold_abs, threshold_rel)


def _block_origins(array: da.Array) -> List[List[int]]:
    return [np.concatenate([[0], np.cumsum(c)[:-1]]).astype(int).tolist() for c in array.chunks]


def _peaks_graph(array, footprint, threshold, widths, num_peaks, spacing, threads) -> Delayed:
    """Each chunk's candidates above the threshold, outside the excluded
    border, then one task selecting among all of them."""
    # scikit-image's mask is image > threshold alone for these, trivial or not.
    every_element = footprint.size == 1 or array.size == 1
    if every_element:
        mask, reach = None, {}
    else:
        mask = _footprint_array(resolve(footprint, None, array.ndim))
        depth = _depth(_offsets_of(mask), array.ndim, False)
        reach = {axis: (max(sides),) * 2 for axis, sides in depth.items()}
    array, reach = _fit_chunks(array, reach, "peak_local_max")
    overlapped = da.overlap.overlap(array, depth=reach, boundary="none") if reach else array
    origins = _block_origins(array)
    token = dask.base.tokenize(overlapped, mask, threshold, widths, every_element, num_peaks, spacing)
    name = f"zorvane-peak-local-max-{token}"
    dsk = {}
    for block in np.ndindex(*array.numblocks):
        before = tuple(reach.get(k, (0, 0))[0] if i > 0 else 0 for k, i in enumerate(block))
        task = functools.partial(
            _block_candidates,
            origin=tuple(origins[k][i] for k, i in enumerate(block)),
            before=before,
            core=tuple(array.chunks[k][i] for k, i in enumerate(block)),
            shape=array.shape,
            footprint=mask,
            threshold=threshold,
            widths=widths,
            threads=threads,
        )
        dsk[(name, "candidates") + block] = (task, (overlapped.name,) + block)
    select = functools.partial(_select, shape=array.shape, trivial_empty=not every_element,
                               num_peaks=num_peaks, **spacing)
    dsk[name] = (select, [(name, "candidates") + b for b in np.ndindex(*array.numblocks)])
    return Delayed(name, HighLevelGraph.from_collections(name, dsk, dependencies=[overlapped]))


def _block_candidates(block, origin, before, core, shape, footprint, threshold, widths, threads):
    """The chunk's candidates (global flat C-order indices, ascending, and
    their values) above the threshold and outside the excluded border, and
    the count of its candidates before those two tests.

    block is the chunk with the overlap of its neighbors, `before` elements
    of it before the chunk along each axis; footprint None: every element is
    a candidate."""
    if footprint is None:
        inner = np.arange(block.size, dtype=np.intp)
    else:
        inner = _tools.candidate_locations(block, resolve(footprint, None, block.ndim), 0, threads)
        inner = inner.astype(np.intp)
    places = np.unravel_index(inner, block.shape)
    in_core = np.ones(len(inner), bool)
    for axis, place in enumerate(places):
        in_core &= (place >= before[axis]) & (place < before[axis] + core[axis])
    count = int(np.count_nonzero(in_core))
    values = block.reshape(-1)[inner[in_core]]
    places = [place[in_core] - before[axis] + origin[axis] for axis, place in enumerate(places)]
    keep = values > threshold
    for axis, place in enumerate(places):
        if widths[axis]:
            keep &= (place >= widths[axis]) & (place < shape[axis] - widths[axis])
    flat = np.ravel_multi_index(tuple(place[keep] for place in places), shape)
    return flat.astype(np.int64), values[keep], count


def _select(parts, shape, trivial_empty, num_peaks, min_distance, p_norm):
    """The whole-array selection on the gathered candidates: none when every
    element is a candidate; else ordered as scikit-image orders them and
    spaced by min_distance."""
    flats, values, counts = zip(*parts)
    if trivial_empty and sum(counts) == math.prod(shape):
        return np.empty((0, len(shape)), np.intp)
    flat = np.concatenate(flats)
    order = np.argsort(flat, kind="stable")
    return _sk_peaks._spaced_peaks(flat[order], np.concatenate(values)[order], shape, num_peaks,
                                   min_distance, p_norm)


def _marked(array: da.Array, coordinates: np.ndarray) -> da.Array:
    """A lazy bool array of the image's chunks, True at the coordinates."""
    blank = da.zeros(array.shape, chunks=array.chunks, dtype=bool)
    return blank.map_blocks(_mark_block, coordinates=coordinates, dtype=bool,
                            meta=np.empty((0,) * array.ndim, bool))


def _mark_block(blank, coordinates, block_info=None):
    info = block_info[None]
    out = np.zeros(info["chunk-shape"], bool)
    low = np.array([start for start, _ in info["array-location"]], dtype=np.intp)
    high = np.array([stop for _, stop in info["array-location"]], dtype=np.intp)
    inside = np.all((coordinates >= low) & (coordinates < high), axis=1)
    out[tuple((coordinates[inside] - low).T)] = True
    return out


# --- peak_local_max with labels ---------------------------------------------


def _label_peaks_graph(array, label_array, footprint, threshold, widths, num_peaks, num_peaks_per_label,
                       spacing, threads) -> Delayed:
    """The labels' bounding boxes once the border is excluded (computed: a
    pass over the labels), then one task per label on its box, then one
    task putting them together."""
    label_array = label_array.rechunk(array.chunks)
    boxes = _label_boxes(label_array, widths)
    origins = _block_origins(array)
    token = dask.base.tokenize(array, label_array, footprint, threshold, widths, num_peaks,
                               num_peaks_per_label, spacing)
    name = f"zorvane-peak-local-max-labels-{token}"
    dsk = {}
    for label, (low, high) in boxes.items():
        pieces = _pieces(array, origins, low, high)
        task = functools.partial(_label_box_peaks, label=label, low=low, high=high, footprint=footprint,
                                 threshold=threshold, num_peaks_per_label=num_peaks_per_label,
                                 threads=threads, **spacing)
        dsk[(name, label)] = (
            task,
            [(array.name,) + block for block, _, _ in pieces],
            [(label_array.name,) + block for block, _, _ in pieces],
            [(inner, outer) for _, inner, outer in pieces],
        )
    finish = functools.partial(_join_label_peaks, shape=array.shape, num_peaks=num_peaks, **spacing)
    dsk[name] = (finish, [(name, label) for label in sorted(boxes)])
    graph = HighLevelGraph.from_collections(name, dsk, dependencies=[array, label_array])
    return Delayed(name, graph)


def _label_boxes(labels: da.Array, widths: Sequence[int]) -> dict:
    """{label: (low, high)}: the bounding box of each label >= 1 of the
    labels (as int) outside the excluded border, as find_objects gives
    them, computed."""
    origins = _block_origins(labels)
    name = "zorvane-label-boxes-" + dask.base.tokenize(labels, widths)
    dsk = {}
    for block in np.ndindex(*labels.numblocks):
        task = functools.partial(_block_boxes, origin=tuple(origins[k][i] for k, i in enumerate(block)),
                                 shape=labels.shape, widths=tuple(widths))
        dsk[(name, "block") + block] = (task, (labels.name,) + block)
    dsk[name] = (_merge_boxes, [(name, "block") + b for b in np.ndindex(*labels.numblocks)])
    return Delayed(name, HighLevelGraph.from_collections(name, dsk, dependencies=[labels])).compute()


def _block_boxes(block, origin, shape, widths):
    """The chunk's labels >= 1 outside the excluded border, with the lowest
    and highest place of each along every axis (global)."""
    values = block.astype(int, casting="safe")
    places = np.indices(block.shape, sparse=True)
    inside = values >= 1
    for axis, width in enumerate(widths):
        place = places[axis] + origin[axis]
        inside &= (place >= width) & (place < shape[axis] - width)
    found, index = np.unique(values[inside], return_inverse=True)
    low = np.full((len(found), block.ndim), np.iinfo(np.intp).max, np.intp)
    high = np.full((len(found), block.ndim), -1, np.intp)
    for axis in range(block.ndim):
        place = np.broadcast_to(places[axis] + origin[axis], block.shape)[inside]
        np.minimum.at(low[:, axis], index, place)
        np.maximum.at(high[:, axis], index, place)
    return found, low, high


def _merge_boxes(parts):
    boxes = {}
    for found, low, high in parts:
        for label, lo, hi in zip(found.tolist(), low, high):
            if label in boxes:
                old_low, old_high = boxes[label]
                boxes[label] = (np.minimum(old_low, lo), np.maximum(old_high, hi))
            else:
                boxes[label] = (lo, hi)
    return {label: (tuple(int(x) for x in lo), tuple(int(x) + 1 for x in hi)) for label, (lo, hi) in boxes.items()}


def _pieces(array, origins, low, high):
    """The chunks that the box [low, high) crosses: (block, slices in the
    chunk, slices in the box)."""
    ranges = []
    for axis in range(array.ndim):
        starts = origins[axis]
        sizes = array.chunks[axis]
        ranges.append([i for i in range(len(sizes)) if starts[i] < high[axis] and starts[i] + sizes[i] > low[axis]])
    pieces = []
    for block in np.ndindex(*(len(r) for r in ranges)):
        block = tuple(ranges[axis][i] for axis, i in enumerate(block))
        inner, outer = [], []
        for axis, i in enumerate(block):
            start, stop = origins[axis][i], origins[axis][i] + array.chunks[axis][i]
            first, last = max(start, low[axis]), min(stop, high[axis])
            inner.append(slice(first - start, last - start))
            outer.append(slice(first - low[axis], last - low[axis]))
        pieces.append((block, tuple(inner), tuple(outer)))
    return pieces


def _assemble(blocks, places, shape, dtype):
    out = np.empty(shape, dtype)
    for block, (inner, outer) in zip(blocks, places):
        out[outer] = block[inner]
    return out


def _label_box_peaks(images, labels, places, label, low, high, footprint, threshold, num_peaks_per_label,
                     threads, min_distance, p_norm):
    """One label's peaks on its box, as the whole-array form finds them
    (the other labels at the dtype's lowest value, zeros beyond the box):
    their coordinates (global) and the image's values there."""
    shape = tuple(h - l for l, h in zip(low, high))
    image = _assemble(images, places, shape, images[0].dtype)
    label_mask = _assemble(labels, places, shape, labels[0].dtype) == label
    if np.issubdtype(image.dtype, np.floating):
        bg_val = np.finfo(image.dtype).min
    else:
        bg_val = np.iinfo(image.dtype).min
    img_object = image.copy()
    img_object[np.logical_not(label_mask)] = bg_val
    locations = _sk_peaks._peak_mask_locations(img_object, footprint, threshold, threads, label_mask)
    coordinates = _sk_peaks._high_intensity_peaks(img_object, locations, num_peaks_per_label,
                                                  min_distance, p_norm)
    values = image[tuple(coordinates.T)]
    return coordinates + np.array(low, dtype=coordinates.dtype), values


def _join_label_peaks(parts, shape, num_peaks, min_distance, p_norm):
    """The labels' peaks in label order; beyond num_peaks, the highest of
    them spaced again over the whole image."""
    if not parts:
        return np.empty((0, 2), dtype=int)
    coordinates = np.vstack([c for c, _ in parts])
    if len(coordinates) <= num_peaks:
        return coordinates
    flat, first = np.unique(np.ravel_multi_index(tuple(coordinates.T), shape), return_index=True)
    values = np.concatenate([v for _, v in parts])[first]
    return _sk_peaks._spaced_peaks(flat, values, shape, num_peaks, min_distance, p_norm)


# --- expand_labels ------------------------------------------------------------


def _expand_block(block: np.ndarray, distance: float, threads: int) -> np.ndarray:
    return _sk_labels.expand_labels(block, distance, threads=threads)


def expand_labels(label_image: Any, distance: float = 1, *, threads: int = 1) -> da.Array:
    """zorvane.skimage.segmentation.expand_labels on a dask array, lazy, equal
    to the whole-array result for any chunking: each chunk with an overlap of
    ceil(distance) + 1 (the whole array along axes no longer than that)."""
    array = _as_dask(label_image, "label_image")
    stand_in = np.zeros((1,) * array.ndim, array.dtype) if array.ndim else np.zeros((), array.dtype)
    _sk_labels.expand_labels(stand_in, distance, threads=threads)
    reach = _checks.real(distance, "distance")
    depth = {}
    for axis, length in enumerate(array.shape):
        need = length if not np.isfinite(reach) else min(length, max(math.ceil(reach) + 1, 0))
        depth[axis] = (need, need)
    return _overlap("expand_labels", array, depth, _expand_block, array.dtype, distance=reach,
                    threads=_checks.threads(threads))
