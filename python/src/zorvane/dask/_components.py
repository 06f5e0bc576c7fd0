"""Operations on components chunk by chunk, where what decides an element
can lie any number of chunks away: labeling with scipy's arguments, hole
filling, propagation (and dilation or erosion until stable), the removal
of small objects and holes, and the clearing of objects on the border.

Each of them labels the components of every chunk, gives each label an
attribute (its size, or a flag: touches the outside, holds a seed, meets
the border), joins the labels that meet across chunks with the sum or the
OR of their attributes (_join), and decides every chunk's elements from
its labels' joined attributes; the chunks are labelled again for that, so
no task holds more than a chunk, its labels and its neighbors' faces.

Propagation and hole filling follow chains of the structure's steps. When
the steps are their own reflection, the chains link the elements of a
component both ways, and the join is exact. Other structures (and, for
propagation, a structure without its center, whose passes may cycle) make
chains of one direction, which no join of components follows: there the
array is taken as one chunk (a RechunkWarning says so) and the
whole-array function runs on it.
"""

from __future__ import annotations

import functools
import warnings
from operator import getitem
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

import numpy as np

import dask
import dask.array as da
from dask.highlevelgraph import HighLevelGraph

from .. import analysis as _analysis
from .. import ndimage as _ndimage
from ..label_tools import _clear_value
from ..ndimage import _binary as _nd_binary
from ..skimage import morphology as _sk_morphology
from ..skimage import segmentation as _sk_segmentation
from ..skimage._reconstruction import _connectivity, _elements
from ._common import RechunkWarning, _as_dask, _overlap
from ._join import (
    _Layout,
    _faces,
    _fit_label_chunks,
    _join_flags,
    _join_sums,
    _join_tasks,
    _label_structure,
    _zone_labels,
)
from ._numbering import _label_chunked

__all__ = [
    "label",
    "binary_fill_holes",
    "binary_propagation",
    "binary_iterate_to_stability",
    "remove_small_objects",
    "remove_small_holes",
    "clear_border",
]


# --- what a chunk's elements are to the labeling -----------------------------


def _nonzero(block: np.ndarray) -> np.ndarray:
    return block if block.dtype == np.bool_ else block != 0


def _zero(block: np.ndarray) -> np.ndarray:
    return block == 0


def _everything(block: np.ndarray) -> np.ndarray:
    return np.ones(block.shape, bool)


def _itself(block: np.ndarray) -> np.ndarray:
    return block


# --- per-label attributes, computed in a chunk's task -----------------------


def _sizes(labels: np.ndarray, count: int) -> np.ndarray:
    """Elements per label (index 0: the background, not counted)."""
    sizes = np.bincount(labels.ravel(), minlength=count + 1).astype(np.int64)
    sizes[0] = 0
    return sizes


def _any_flagged(labels: np.ndarray, count: int, flags: np.ndarray) -> np.ndarray:
    """Whether a label has a flagged element (index 0: never)."""
    hit = np.zeros(count + 1, bool)
    hit[labels[flags]] = True
    hit[0] = False
    return hit


def _touches_outside(
    labels: np.ndarray, count: int, *, origin: Sequence[int], below: Sequence[int], from_end: Sequence[int],
    shape: Sequence[int],
) -> np.ndarray:
    """Whether a label has an element that one step from outside the array
    reaches: along some axis k, its coordinate below below[k] or at least
    shape[k] - from_end[k] (the chunk's first element at origin)."""
    near = np.zeros(labels.shape, bool)
    for axis, (first, low, high, n) in enumerate(zip(origin, below, from_end, shape)):
        coordinate = np.arange(first, first + labels.shape[axis])
        edge = (coordinate < low) | (coordinate >= n - high)
        if edge.any():
            view = [None] * labels.ndim
            view[axis] = slice(None)
            near |= edge[tuple(view)]
    return _any_flagged(labels, count, near)


# --- the graph: label, attribute, join, decide ------------------------------


def _describe(
    block: np.ndarray,
    *extras: np.ndarray,
    foreground: Callable,
    attribute: Callable,
    structure: np.ndarray,
    flat_zones: bool,
    slabs: Dict[Tuple[int, ...], Tuple[slice, ...]],
    summarised: bool,
) -> Tuple[int, Dict, Tuple[np.ndarray, np.ndarray], Tuple[np.ndarray, Any]]:
    """What the join needs of one chunk: its label count, its faces, its
    border labels with their attributes, and (kept in the chunk's tasks)
    the attributes of all its labels with the chunk's part of a summary.
    attribute(labels, count, *extras) gives an array of count + 1 entries
    (summarised: and the part)."""
    values = foreground(block)
    labels, count = _analysis.label(values, structure, np.empty(values.shape, np.int32), flat_zones=flat_zones)
    per_label, part = attribute(labels, count, *extras) if summarised else (attribute(labels, count, *extras), None)
    faces, border = _faces(labels, values if flat_zones else None, slabs)
    return count, faces, (border, per_label[border]), (per_label, part)


def _decide(
    block: np.ndarray,
    per_label: Tuple[np.ndarray, Any],
    joined: Tuple[np.ndarray, np.ndarray],
    *extras: Any,
    foreground: Callable,
    structure: np.ndarray,
    flat_zones: bool,
    verdict: Callable,
) -> np.ndarray:
    """The chunk's result: its labels (labelled again) with the joined
    attributes of its border labels; verdict(table, labels, block, *extras)
    gives the elements from the attribute of each label."""
    table = per_label[0].copy()
    border, values = joined
    table[border] = values
    labels = _zone_labels(foreground(block), structure, flat_zones)
    return verdict(table, labels, block, *extras)


def _joined_components(
    stem: str,
    source: da.Array,
    extras: Sequence[Any],
    finish_extras: Sequence[Any],
    label_structure: Tuple[np.ndarray, np.ndarray, np.ndarray],
    foreground: Callable,
    attribute: Any,
    summed: bool,
    verdict: Callable,
    dtype: np.dtype,
    flat_zones: bool = False,
    placed: bool = False,
    summary: Optional[Callable] = None,
) -> da.Array:
    """The graph of one operation on components. source: the array
    labelled (foreground(chunk) its elements, or its flat zones); extras:
    arrays chunked like it whose chunks attribute also reads (placed: it
    takes the chunk's first element as the keyword origin); finish_extras:
    arrays chunked like it, or 0-d, whose chunks verdict also reads; summed:
    the attributes are summed over a component, else ORed; summary: a
    function of the chunks' parts (see _describe) whose value verdict takes
    last. The source's chunks are at least as thick as the structure's
    reach."""
    structure, offsets, reach = label_structure
    layout = _Layout(source, reach)
    token = dask.base.tokenize(source, *extras, *finish_extras, structure, foreground, attribute, summed, verdict,
                               flat_zones)
    join, final = f"zorvane-{stem}-join-{token}", f"zorvane-{stem}-final-{token}"

    def chunk_key(array: da.Array, b: Tuple[int, ...]) -> Tuple:
        return (array.name,) + (b if array.ndim else ())

    def describe(b, slabs):
        measure = functools.partial(attribute, origin=layout.box(b)[0]) if placed else attribute
        task = functools.partial(
            _describe, foreground=foreground, attribute=measure, structure=structure,
            flat_zones=flat_zones, slabs=slabs, summarised=summary is not None,
        )
        return (task, chunk_key(source, b)) + tuple(chunk_key(a, b) for a in extras)

    dsk = _join_tasks(layout, join, describe, offsets, _join_sums if summed else _join_flags)
    decide = functools.partial(
        _decide, foreground=foreground, structure=structure, flat_zones=flat_zones, verdict=verdict
    )
    last = ()
    if summary is not None:
        dsk[(join, "summary")] = (
            functools.partial(_summarise, summary=summary), [(join, "per-label") + b for b in layout.blocks]
        )
        last = ((join, "summary"),)
    for b in layout.blocks:
        dsk[(join, "part") + b] = (getitem, (join, "join"), layout.index[b])
        dsk[(final,) + b] = (
            decide, chunk_key(source, b), (join, "per-label") + b, (join, "part") + b,
        ) + tuple(chunk_key(a, b) for a in finish_extras) + last
    graph = HighLevelGraph.from_collections(final, dsk, dependencies=[source, *extras, *finish_extras])
    return da.Array(graph, final, layout.chunks, dtype=dtype)


def _summarise(per_labels: List[Tuple[np.ndarray, Any]], summary: Callable) -> Any:
    return summary([part for _, part in per_labels])


def _as_one_chunk(operation: str, why: str, function: Callable, arrays: Sequence[da.Array], dtype: Any,
                  **arguments: Any) -> da.Array:
    """The whole-array function on the arrays taken as one chunk each, with
    a RechunkWarning saying why."""
    if any(n > 1 for a in arrays for n in a.numblocks):
        warnings.warn(f"{operation}: {why}; the array is taken as one chunk", RechunkWarning, stacklevel=3)
    whole = [a.rechunk(a.shape) for a in arrays]
    return da.map_blocks(functools.partial(function, **arguments), *whole, dtype=dtype,
                         meta=np.empty((0,) * whole[0].ndim, dtype))


def _chunk_by_chunk(function: Callable, arrays: Sequence[da.Array], dtype: Any, **arguments: Any) -> da.Array:
    """The whole-array function on each chunk: exact when no element reads
    another."""
    return da.map_blocks(functools.partial(function, **arguments), *arrays, dtype=dtype,
                         meta=np.empty((0,) * arrays[0].ndim, dtype))


def _no_output(output: Any, name: str = "output") -> None:
    """Arrays to write into: a dask array's result is a new array."""
    if isinstance(output, (np.ndarray, da.Array)):
        raise TypeError(f"{name}: the chunked form returns a new dask array and writes into no "
                        f"array; leave {name} out")


def _stand_in(array: da.Array, dtype: Any = None) -> np.ndarray:
    """A one-element array of the array's dimensions and dtype, for the
    whole-array function's checks (which then read no chunk)."""
    return np.zeros((1,) * array.ndim, array.dtype if dtype is None else dtype)


# --- labeling ---------------------------------------------------------------


def label(input: Any, structure: Any = None, output: Any = None) -> Tuple[da.Array, da.Array]:
    """scipy.ndimage.label chunk by chunk: (labels, count), the labels equal
    to zorvane.ndimage.label's element for element (components numbered by
    their first element in C order).

    count is a 0-d dask array (int64): it is known only once the chunks are
    labelled, and a lazy count lets labels and count be computed together
    (``dask.compute(labels, count)``); ``int(count)`` computes it.

    output may be a dtype (the labels' dtype; too narrow a dtype raises
    scipy's RuntimeError when computed), not an array.
    """
    _no_output(output)
    array = _as_dask(input, "input")
    dtype_wanted = None if output is None else output
    # The whole-array labeling's checks, and the dtype of its labels.
    labels_of_stand_in, _ = _ndimage.label(_stand_in(array), structure, dtype_wanted)
    if array.ndim == 0:
        stand = functools.partial(_label_whole, structure=structure, output=dtype_wanted)
        labels = da.map_blocks(stand, array, dtype=labels_of_stand_in.dtype,
                               meta=np.empty((), labels_of_stand_in.dtype))
        return labels, (labels != 0).astype(np.int64)
    dtype = np.dtype(np.intp if array.size >= 2**31 - 2 else np.int32) if output is None else labels_of_stand_in.dtype
    footprint = _nd_binary._face_structure(array.ndim) if structure is None else np.asarray(structure, bool)
    if np.count_nonzero(footprint) - footprint[(1,) * array.ndim] == 0:
        footprint = np.ones((1,) * array.ndim, bool)  # no neighbor: each element its own component
    foreground = array if array.dtype in (np.bool_, np.uint8) else array != 0
    one_dimensional = array.ndim == 1
    if one_dimensional:
        foreground, footprint = foreground[None, :], footprint[None, :]
    geometry = _label_structure(footprint, foreground.ndim)
    foreground = _fit_label_chunks(foreground, geometry[2], "label")
    labels, count = _label_chunked(foreground, *geometry, flat_zones=False, threads=1)
    if one_dimensional:
        labels = labels[0]
    if labels.dtype != dtype:
        labels = labels.map_blocks(functools.partial(_cast_labels, dtype=dtype), dtype=dtype,
                                   meta=np.empty((0,) * labels.ndim, dtype))
    return labels, count


def _label_whole(block: np.ndarray, structure: Any, output: Any) -> np.ndarray:
    return _ndimage.label(block, structure, output)[0]


def _cast_labels(labels: np.ndarray, dtype: np.dtype) -> np.ndarray:
    """The labels in the dtype asked for; scipy's error when it cannot hold them."""
    with np.errstate(over="ignore", invalid="ignore"):
        cast = labels.astype(dtype)
    if not np.array_equal(cast, labels):
        raise RuntimeError("insufficient bit-depth in requested output type")
    return cast


# --- chains of the structure's steps ------------------------------------------


def _steps(dilate: bool, structure: Any, origin: Any, ndim: int) -> np.ndarray:
    """The displacements d, shape (k, ndim), by which one pass carries an
    element: a set element at p sets p + d in a dilation (dilate), an unset
    element at p unsets p + d in an erosion. Read off the whole-array pass
    on one element, so that the structure's reflection and scipy's origin
    are as there."""
    footprint = _nd_binary._face_structure(ndim) if structure is None else np.asarray(structure, bool)
    sizes = np.array(footprint.shape)
    probe = np.zeros(tuple(2 * sizes - 1), bool)
    probe[tuple(sizes - 1)] = True
    if dilate:
        reached = _ndimage.binary_dilation(probe, structure, origin=origin)
    else:
        reached = ~_ndimage.binary_erosion(~probe, structure, border_value=1, origin=origin)
    return np.argwhere(reached) - (sizes - 1)


def _symmetric(steps: np.ndarray) -> bool:
    return {tuple(s) for s in steps} == {tuple(-s) for s in steps}


def _steps_structure(steps: np.ndarray, ndim: int) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The labeling geometry whose neighbors are the steps (its center added)."""
    reach = np.abs(steps).max(axis=0) if len(steps) else np.zeros(ndim, int)
    footprint = np.zeros(tuple(2 * reach + 1), bool)
    footprint[tuple((steps + reach).T)] = True
    footprint[tuple(reach)] = True
    return _label_structure(footprint, ndim)


def _fill_verdict(table: np.ndarray, labels: np.ndarray, block: np.ndarray) -> np.ndarray:
    """Set but the background linked to the outside."""
    return ~np.take(table, labels)


def binary_fill_holes(input: Any, structure: Any = None, output: Any = None, origin: Any = 0) -> da.Array:
    """scipy.ndimage.binary_fill_holes chunk by chunk (bool): the background
    components that no chain of the structure's steps links to the outside
    become set, however many chunks they span. A structure whose steps are
    not their own reflection makes one-way chains: the array is then taken
    as one chunk (RechunkWarning). output may not be an array."""
    _no_output(output)
    array = _as_dask(input, "input")
    _ndimage.binary_fill_holes(_stand_in(array), structure, None, origin)
    arguments = dict(structure=structure, origin=origin)
    if array.ndim == 0:
        return _chunk_by_chunk(_ndimage.binary_fill_holes, [array], bool, **arguments)
    steps = _steps(True, structure, origin, array.ndim)
    if not np.any(steps):
        # Nothing moves: no chunk reads another.
        return _chunk_by_chunk(_ndimage.binary_fill_holes, [array], bool, **arguments)
    if not _symmetric(steps):
        return _as_one_chunk("binary_fill_holes", "the structure's steps are not their own reflection",
                             _ndimage.binary_fill_holes, [array], bool, **arguments)
    geometry = _steps_structure(steps, array.ndim)
    array = _fit_label_chunks(array, geometry[2], "binary_fill_holes")
    touches = functools.partial(
        _touches_outside, below=tuple(steps.max(axis=0)), from_end=tuple(-steps.min(axis=0)), shape=array.shape
    )
    return _joined_components(
        "binary-fill-holes", array, [], [], geometry, _zero, touches, False, _fill_verdict, np.dtype(bool),
        placed=True,
    )


def _one_pass(block: np.ndarray, dilate: bool, structure: Any, border_value: Any, origin: Any) -> np.ndarray:
    """The elements one unmasked pass sets (dilate) or unsets (erosion)."""
    if dilate:
        return _ndimage.binary_dilation(block, structure, border_value=border_value, origin=origin)
    return ~_ndimage.binary_erosion(block, structure, border_value=border_value, origin=origin)


def _propagated(table: np.ndarray, labels: np.ndarray, region: np.ndarray, input: np.ndarray,
                dilate: bool) -> np.ndarray:
    """The input with its region's seeded components set (dilate) or unset."""
    reached = np.take(table, labels)
    seeds = _nonzero(input)
    return seeds | reached if dilate else seeds & ~reached


def binary_iterate_to_stability(
    input: Any,
    structure: Any = None,
    iterations: Any = -1,
    mask: Any = None,
    border_value: Any = 0,
    origin: Any = 0,
    brute_force: Any = False,
    dilation: bool = True,
) -> da.Array:
    """scipy.ndimage.binary_dilation (dilation) or binary_erosion with
    iterations < 1 chunk by chunk (bool): the passes until stable, equal to
    zorvane.ndimage's whole-array result.

    With a structure that holds its center (after the origin) and whose
    steps are their own reflection, a pass changes an element of the mask
    when a neighbor is set (unset, for erosion), so the stable state sets
    (unsets) the mask's components that hold such an element after one
    pass, outside included (border_value): a join of components. Other
    structures are run whole on one chunk (RechunkWarning); there the
    passes may cycle, and the whole-array function's RuntimeError is
    raised when computed. brute_force changes nothing, as there.
    """
    if _nd_binary._iterations(iterations) >= 1:
        raise ValueError(f"iterations: {iterations} passes are not until stable (iterations < 1)")
    name = "binary_dilation" if dilation else "binary_erosion"
    whole = _ndimage.binary_dilation if dilation else _ndimage.binary_erosion
    array = _as_dask(input, "input")
    region = None if mask is None else _as_dask(mask, "mask")
    stand_in = _stand_in(array)
    whole(stand_in, structure, 1, None if region is None else _stand_in(region), None, border_value, origin)
    if region is not None and region.shape != array.shape:
        raise RuntimeError("mask and input must have equal sizes")
    arguments = dict(structure=structure, iterations=-1, border_value=border_value, origin=origin)
    arrays = [array] if region is None else [array, region.rechunk(array.chunks)]
    if array.ndim == 0:
        return _chunk_by_chunk(_masked_whole, arrays, bool, whole=whole, **arguments)
    steps = _steps(dilation, structure, origin, array.ndim)
    if not np.any(steps):
        return _chunk_by_chunk(_masked_whole, arrays, bool, whole=whole, **arguments)
    centred = bool(np.any(np.all(steps == 0, axis=1)))
    if not (centred and _symmetric(steps)):
        why = ("the structure does not hold its center, so the passes may cycle" if not centred
               else "the structure's steps are not their own reflection")
        return _as_one_chunk(name, why, _masked_whole, arrays, bool, whole=whole, **arguments)
    return _propagate(name, array, region, steps, dilation, structure, border_value, origin)


def _masked_whole(input, mask=None, *, whole, **arguments):
    return whole(input, mask=mask, **arguments)


def _propagate(name: str, array: da.Array, region: Optional[da.Array], steps: np.ndarray, dilate: bool,
               structure: Any, border_value: Any, origin: Any) -> da.Array:
    """The join of the mask's components (everything without a mask)
    flagged by the one pass of the input."""
    geometry = _steps_structure(steps, array.ndim)
    source = _fit_label_chunks(array if region is None else region, geometry[2], name)
    array = array.rechunk(source.chunks)
    depth = {axis: (int(r), int(r)) for axis, r in enumerate(geometry[2])}
    passed = _overlap(name, array, depth, _one_pass, np.dtype(bool), dilate=dilate, structure=structure,
                      border_value=border_value, origin=origin)
    seeds = passed if region is None else passed & (source != 0)
    verdict = functools.partial(_propagated, dilate=dilate)
    return _joined_components(
        name.replace("_", "-") + "-until-stable", source, [seeds], [array], geometry,
        _everything if region is None else _nonzero, _any_flagged, False, verdict, np.dtype(bool),
    )


def binary_propagation(input: Any, structure: Any = None, mask: Any = None, output: Any = None,
                       border_value: Any = 0, origin: Any = 0) -> da.Array:
    """scipy.ndimage.binary_propagation chunk by chunk (bool): the dilation
    until stable within mask; see binary_iterate_to_stability. output may
    not be an array."""
    _no_output(output)
    return binary_iterate_to_stability(input, structure, -1, mask, border_value, origin, False, True)


# --- removal of small objects and holes ---------------------------------------


def _refuse_in_place(in_place: Any, out: Any) -> None:
    if in_place:
        raise TypeError("in_place: a dask array is not changed in place; use the result")
    _no_output(out, "out")


def _keep_large(table: np.ndarray, labels: np.ndarray, block: np.ndarray, size: int) -> np.ndarray:
    """The elements of the components of at least size elements."""
    keep = table >= size
    keep[0] = False
    return np.take(keep, labels)


def _fill_small(table: np.ndarray, labels: np.ndarray, block: np.ndarray, size: int) -> np.ndarray:
    """The set elements and the holes of fewer than size elements."""
    small = table < size
    small[0] = False
    return _nonzero(block) | np.take(small, labels)


def _sized(stem: str, array: da.Array, connectivity: Any, foreground: Callable, verdict: Callable) -> da.Array:
    """The join of the components' sizes under scikit-image's connectivity."""
    geometry = _label_structure(_connectivity(array.ndim, connectivity), array.ndim)
    array = _fit_label_chunks(array, geometry[2], stem.replace("-", "_"))
    return _joined_components(stem, array, [], [], geometry, foreground, _sizes, True, verdict, np.dtype(bool))


def remove_small_objects(ar: Any, min_size: Any = 64, connectivity: Any = 1, in_place: Any = False, *,
                         out: Any = None) -> da.Array:
    """skimage.morphology.remove_small_objects chunk by chunk. Bool images:
    the components (under connectivity) of fewer than min_size elements
    removed, their sizes summed across chunks. Integer images are labels
    already: a label value is removed when it occurs on fewer than min_size
    elements in the whole array, its pieces wherever they lie (the counts
    are gathered in one task, of one entry per label value and chunk).
    Negative labels raise scikit-image's ValueError when computed, and its
    warning of a single label is not given (it needs the labels' values).
    in_place and out are refused: the result is a new dask array."""
    _refuse_in_place(in_place, out)
    array = _as_dask(ar, "ar")
    _sk_morphology.remove_small_objects(_stand_in(array), min_size, connectivity)
    if min_size == 0:
        return array
    if array.dtype == np.bool_:
        verdict = functools.partial(_keep_large, size=_elements(min_size))
        return _sized("remove-small-objects", array, connectivity, _itself, verdict)
    return _remove_small_labels(array, min_size)


def _label_counts(block: np.ndarray) -> Tuple[np.ndarray, np.ndarray]:
    """The chunk's label values and their counts."""
    if block.size and block.dtype.kind == "i" and block.min() < 0:
        raise ValueError(
            "Negative value labels are not supported. Try relabeling the input with "
            "`scipy.ndimage.label` or `skimage.morphology.label`."
        )
    return np.unique(block, return_counts=True)


def _small_labels(counts: List[Tuple[np.ndarray, np.ndarray]], min_size: Any) -> np.ndarray:
    """The label values of fewer than min_size elements in all chunks, sorted."""
    values = np.concatenate([v for v, _ in counts])
    numbers = np.concatenate([n for _, n in counts]).astype(np.int64)
    distinct, where = np.unique(values, return_inverse=True)
    totals = np.zeros(len(distinct), np.int64)
    np.add.at(totals, where, numbers)
    return distinct[totals < min_size]


def _without_small(block: np.ndarray, small: np.ndarray) -> np.ndarray:
    result = block.copy()
    result[np.isin(block, small)] = 0
    return result


def _remove_small_labels(array: da.Array, min_size: Any) -> da.Array:
    token = dask.base.tokenize(array, min_size)
    counts, small, final = (f"zorvane-remove-small-labels-{s}-{token}" for s in ("counts", "small", "final"))
    blocks = list(np.ndindex(*array.numblocks))
    dsk: Dict[Any, Any] = {(counts,) + b: (_label_counts, (array.name,) + b) for b in blocks}
    dsk[(small,)] = (functools.partial(_small_labels, min_size=min_size), [(counts,) + b for b in blocks])
    for b in blocks:
        dsk[(final,) + b] = (_without_small, (array.name,) + b, (small,))
    graph = HighLevelGraph.from_collections(final, dsk, dependencies=[array])
    return da.Array(graph, final, array.chunks, dtype=array.dtype)


def remove_small_holes(ar: Any, area_threshold: Any = 64, connectivity: Any = 1, in_place: Any = False, *,
                       out: Any = None) -> da.Array:
    """skimage.morphology.remove_small_holes chunk by chunk (bool): the
    components of zero elements (those on the border included, as
    scikit-image counts them) of fewer than area_threshold elements set,
    their sizes summed across chunks. Integer images give scikit-image's
    warning and a bool result. in_place and out are refused."""
    _refuse_in_place(in_place, out)
    array = _as_dask(ar, "ar")
    _sk_morphology.remove_small_holes(_stand_in(array), area_threshold, connectivity)
    verdict = functools.partial(_fill_small, size=_elements(area_threshold))
    return _sized("remove-small-holes", array, connectivity, _zero, verdict)


# --- clearing the border ----------------------------------------------------------


def _border_layers(shape: Tuple[int, ...], buffer_size: int) -> List[np.ndarray]:
    """Per axis, which coordinates lie in the border layers, as scikit-image
    slices them (a negative buffer_size included)."""
    ext = buffer_size + 1
    layers = []
    for n in shape:
        near = np.zeros(n, bool)
        near[slice(ext)] = True
        near[slice(-ext, None)] = True
        layers.append(near)
    return layers


def _meets_border(
    labels: np.ndarray, count: int, block: np.ndarray, *mask: np.ndarray, origin: Sequence[int],
    layers: Optional[List[np.ndarray]],
) -> Tuple[np.ndarray, bool]:
    """Whether a zone has an element in the border layers (or, with a mask,
    where it is False), and whether a 0 element lies there."""
    if mask:
        near = ~mask[0]
    else:
        near = np.zeros(block.shape, bool)
        for axis, (first, layer) in enumerate(zip(origin, layers)):
            view = [None] * block.ndim
            view[axis] = slice(None)
            near |= layer[first:first + block.shape[axis]][tuple(view)]
    return _any_flagged(labels, count, near), bool(np.any(near & (block == 0)))


def _cleared(table: np.ndarray, labels: np.ndarray, block: np.ndarray, zeros_met: Any, bgval: Any) -> np.ndarray:
    """The labels with the objects that met the border set to bgval, and
    every 0 too when one 0 met it."""
    result = np.array(block, dtype=block.dtype.newbyteorder("="))
    met = np.take(table, labels)
    zero = block == 0
    met &= ~zero
    if bool(zeros_met):
        met |= zero
    result[met] = bgval
    return result


def clear_border(labels: Any, buffer_size: Any = 0, bgval: Any = 0, in_place: Any = False, mask: Any = None, *,
                 out: Any = None) -> da.Array:
    """skimage.segmentation.clear_border chunk by chunk: the objects (flat
    zones of nonzero labels under full connectivity, however many chunks
    they span) with an element in the border layers (buffer_size + 1 of
    them per side) or, with a mask, where the mask is False, set to bgval;
    when such an element is 0, every 0 becomes bgval. in_place and out are
    refused: the result is a new dask array."""
    _refuse_in_place(in_place, out)
    array = _as_dask(labels, "labels")
    inside = None if mask is None else _as_dask(mask, "mask")
    if array.ndim and any(buffer_size >= s for s in array.shape) and mask is None:
        raise ValueError("buffer size may not be greater than labels size")
    if inside is not None and inside.shape != array.shape:
        raise TypeError("exceptions must derive from BaseException")
    _sk_segmentation.clear_border(_stand_in(array), 0, bgval, mask=None if inside is None else _stand_in(inside))
    value = _clear_value(float(bgval), array.dtype.newbyteorder("="))
    structure = np.ones((3,) * array.ndim, bool)
    geometry = _label_structure(structure, array.ndim)
    array = _fit_label_chunks(array, geometry[2], "clear_border")
    layers = _border_layers(array.shape, int(buffer_size)) if inside is None else None
    extras = [array] if inside is None else [array, inside.rechunk(array.chunks)]
    verdict = functools.partial(_cleared, bgval=value)
    return _joined_components(
        "clear-border", array, extras, [], geometry, _itself, functools.partial(_meets_border, layers=layers),
        False, verdict, array.dtype.newbyteorder("="), flat_zones=True, placed=True, summary=any,
    )
