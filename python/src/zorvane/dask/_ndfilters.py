"""zorvane.ndimage's filters chunk by chunk, equal element for element to the
whole-array functions, for any chunking and every border mode.

Every function here runs the whole-array function of zorvane.ndimage (or
zorvane.skimage) on each chunk with the elements of its neighbors that the
filter reaches (``_by_chunks``), and keeps the chunk's own part. Along the
array's own faces:

- the wrapping modes ('wrap', 'grid-wrap') get the far end of the array, as
  many elements as the filter reaches: the chunks at the other end are the
  neighbors there;
- every other mode reads only elements near the face ('reflect' the first
  ``reach`` ones, 'mirror' one more, 'nearest' the first, 'constant' and
  in-bounds rules none): no padding is added, and the chunk function
  applies the mode itself at the face, which is the array's. Chunks are at
  least as long as the reach (thinner ones are merged, with a
  RechunkWarning), so the chunk at a face and its overlap hold every
  element its mode reads.

A reach of the array's length or more merges the axis into one chunk: the
chunk function then sees the whole axis, repetitions of the padding
included. Each element is thus computed from the same values, in the same
order, as on the whole array: floats are equal to the bit, but for the
sign of some NaN in the gradient magnitudes: which of two NaN numpy's
in-place addition of the squared terms passes on depends on the element's
place in its vector loop, thus on the chunk's extent. (The sums over the
axes whose modes mix wrapping and other ones are filtered term by term:
see _sum_over_axes.)

The arguments are checked, and the result's dtype found, by the
whole-array function on a one-element stand-in when the graph is built;
no chunk is read for that. ``output`` may be a dtype (or None): an array
raises TypeError, the result being a new dask array. ``threads`` (and
``workers``) go to each chunk's task.
"""

from __future__ import annotations

import functools
import operator
from typing import Any, Callable, Dict, Optional, Sequence

import numpy as np

import dask.array as da
from dask.base import tokenize
from dask.highlevelgraph import HighLevelGraph

from .. import ndimage as _ndi
from ..ndimage import _support
from ._common import _as_dask, _fit_chunks

__all__ = [
    "correlate",
    "convolve",
    "correlate1d",
    "convolve1d",
    "uniform_filter",
    "uniform_filter1d",
    "gaussian_filter",
    "gaussian_filter1d",
    "gaussian_gradient_magnitude",
    "gaussian_laplace",
    "generic_gradient_magnitude",
    "generic_laplace",
    "laplace",
    "sobel",
    "prewitt",
    "minimum_filter",
    "minimum_filter1d",
    "maximum_filter",
    "maximum_filter1d",
    "median_filter",
    "percentile_filter",
    "rank_filter",
    "generic_filter",
    "generic_filter1d",
]

# The modes whose padding comes from the array's far end.
_WRAPPING = frozenset({"wrap", "grid-wrap"})


# --- the machinery every filter shares -------------------------------------


def _slabs(block: np.ndarray, axis: int, depth: int) -> tuple:
    """The first and the last depth elements of block along axis: what its
    neighbors read of it (so that only these move between workers)."""
    lead = (slice(None),) * axis
    return block[lead + (slice(0, depth),)], block[lead + (slice(block.shape[axis] - depth, None),)]


def _extended(axis: int, before: Optional[tuple], block: np.ndarray, after: Optional[tuple]) -> np.ndarray:
    """block with the last slab of the chunk before it and the first slab
    of the chunk after it along axis (before, after: _slabs of these
    chunks, None where there is none)."""
    pieces = [block]
    if before is not None:
        pieces.insert(0, before[1])
    if after is not None:
        pieces.append(after[0])
    return np.concatenate(pieces, axis=axis) if len(pieces) > 1 else block


def _filtered_block(*neighbors: list, function: Callable, arguments: Dict[str, Any], names: Sequence[str],
                    axis: Optional[int], core: tuple) -> np.ndarray:
    """function(block, **arguments) on the block extended along the last
    axis (neighbors: _extended's before, block and after per array, the
    input's first, the others given under names), cropped to the chunk."""
    blocks = [_extended(axis, *three) if axis is not None else three[1] for three in neighbors]
    result = function(blocks[0], **arguments, **dict(zip(names, blocks[1:])))
    return result[core] if core else result


def _refuse_array(value: Any, name: str) -> None:
    """An output array has no chunked form: the result is a new dask array."""
    if value is not None and not isinstance(value, (str, type, np.dtype)):
        raise TypeError(
            f"{name}: the chunked form returns a new dask array; give a dtype or None, "
            f"not {type(value).__name__}"
        )


def _prepared(function: Callable, input: Any, arguments: Dict[str, Any], output: str = "output",
              others: Optional[Dict[str, da.Array]] = None, name: str = "input"):
    """The input as a dask array and the result's dtype, every argument
    checked by function on one-element stand-ins of the input (and of the
    other arrays): the whole-array errors, raised before any chunk is read."""
    _refuse_array(arguments.get(output), output)
    array = _as_dask(input, name)
    probe = np.zeros((1,) * array.ndim, array.dtype)
    stand_ins = {key: np.ones(probe.shape, value.dtype) for key, value in (others or {}).items()}
    result = function(probe, **arguments, **stand_ins)
    return array, np.asarray(result).dtype


def _without_warnings(arguments: Dict[str, Any]) -> Dict[str, Any]:
    """The arguments with the same meaning and none of the warnings the
    stand-in gave already (a size beside a footprint, scikit-image's
    deprecated selem), so that the chunks' tasks do not repeat them."""
    arguments = dict(arguments)
    if arguments.get("footprint") is not None and arguments.get("size") is not None:
        arguments["size"] = None
    if "selem" in arguments:
        arguments["footprint"] = arguments.pop("selem")
    return arguments


def _by_chunks(function: Callable, array: da.Array, arguments: Dict[str, Any], reach: Sequence[int],
               modes: Sequence[Any], dtype: np.dtype, others: Optional[Dict[str, da.Array]] = None,
               stride: int = 1) -> da.Array:
    """function(chunk, **arguments) on every chunk with reach[axis] elements
    of its neighbors on each side, the far end of the array along the axes
    of a wrapping mode (modes: one per axis), and nothing else at the
    array's faces (see the module's notes); then the chunk's part of it.
    others: arrays of the input's shape (masks) given to function under
    their names, with the same overlap. stride: function's result has
    stride * s - (stride - 1) elements along each axis of s (element i of
    the input at stride * i), as find_boundaries' subpixel mode.

    The overlap is added one axis after the other: each chunk with the
    slabs of its two neighbors, which hold the corners of the axes before.
    Per chunk and axis, a task cuts the chunk's two slabs (only they move
    between workers) and another extends the chunk, the last axis's in the
    filter's own task: 2 ndim tasks per chunk where dask's overlap of every
    neighbor at once takes about 3^ndim."""
    depth = {axis: (int(r), int(r)) for axis, r in enumerate(reach)}
    array, fitted = _fit_chunks(array, depth, function.__name__)
    arrays = [array] + [value.rechunk(array.chunks) for value in (others or {}).values()]
    depths = [fitted[axis][0] for axis in range(array.ndim)]
    wraps = [depths[axis] > 0 and modes[axis] in _WRAPPING for axis in range(array.ndim)]
    axes = [axis for axis in range(array.ndim) if depths[axis]]
    token = tokenize(function, arguments, arrays, depths, wraps)
    name = f"zorvane-{function.__name__.strip('_').replace('_', '-')}-{token}"
    layer: Dict[Any, Any] = {}
    blocks = list(np.ndindex(*array.numblocks))
    sources, slabs = [a.name for a in arrays], [None] * len(arrays)
    for step, axis in enumerate(axes):
        slabs = _slab_tasks(layer, sources, axis, depths[axis], blocks, f"{token}-{step}")
        if step < len(axes) - 1:  # the filter's task adds the last axis's slabs itself
            sources = _extension_tasks(layer, sources, slabs, axis, wraps[axis], array.numblocks, blocks,
                                       f"{token}-{step}")
    last = axes[-1] if axes else None
    chunks = tuple(_strided(sizes, stride) for sizes in array.chunks)
    for index in blocks:
        core = tuple(_core(index, axis, depths[axis], wraps[axis], chunks, stride) for axis in range(array.ndim))
        task = functools.partial(_filtered_block, function=function, arguments=arguments, names=tuple(others or {}),
                                 axis=last, core=core)
        layer[(name,) + index] = (task,) + tuple(
            _three(source, slab, index, last, array.numblocks, last is not None and wraps[last])
            for source, slab in zip(sources, slabs))
    graph = HighLevelGraph.from_collections(name, layer, dependencies=arrays)
    return da.Array(graph, name, chunks, dtype=dtype, meta=np.empty((0,) * array.ndim, dtype))


def _strided(sizes: tuple, stride: int) -> tuple:
    """The result's chunk sizes along an axis of chunks of these sizes."""
    return tuple(stride * n for n in sizes[:-1]) + (stride * sizes[-1] - (stride - 1),)


def _slab_tasks(layer: dict, sources: list, axis: int, depth: int, blocks: list, suffix: str) -> list:
    """Tasks of each source chunk's slabs along axis; their names."""
    names = [f"zorvane-overlap-slabs-{suffix}-{k}" for k in range(len(sources))]
    for source, name in zip(sources, names):
        for index in blocks:
            layer[(name,) + index] = (_slabs, (source,) + index, axis, depth)
    return names


def _extension_tasks(layer: dict, sources: list, slabs: list, axis: int, wrap: bool, numblocks: tuple,
                     blocks: list, suffix: str) -> list:
    """Tasks of each chunk extended along axis by its neighbors' slabs; their names."""
    names = [f"zorvane-overlap-{suffix}-{k}" for k in range(len(sources))]
    for source, slab, name in zip(sources, slabs, names):
        for index in blocks:
            layer[(name,) + index] = (_extended, axis) + tuple(_three(source, slab, index, axis, numblocks, wrap))
    return names


def _three(source: str, slabs: str, index: tuple, axis: Optional[int], numblocks: tuple, wrap: bool) -> list:
    """The keys of the slabs of the chunk before index along axis, of the
    chunk index, and of the slabs of the one after (None where there is no
    such chunk: at a face, unless wrapping)."""
    if axis is None:
        return [None, (source,) + index, None]
    count = numblocks[axis]

    def moved(step):
        position = index[axis] + step
        if not 0 <= position < count:
            if not wrap:
                return None
            position %= count
        return (slabs,) + index[:axis] + (position,) + index[axis + 1:]

    return [moved(-1), (source,) + index, moved(1)]


def _core(index: tuple, axis: int, depth: int, wrap: bool, chunks: tuple, stride: int) -> slice:
    """Where the chunk's result (chunks: the result's) lies along axis in
    the result on its extended block."""
    start = stride * depth if depth and (index[axis] > 0 or wrap) else 0
    return slice(start, start + chunks[axis][index[axis]])


# --- reaches -----------------------------------------------------------------


def _modes(mode: Any, ndim: int) -> list:
    """One mode per axis (a checked mode: a name or a sequence of them)."""
    return [mode] * ndim if isinstance(mode, str) else list(mode)


def _window_reach(length: int, origin: Any) -> int:
    """How far a window of that length, centred on length // 2 and moved by
    origin, reaches on its farther side (the same for its reflection, the
    form dilations and convolutions take)."""
    origin = operator.index(origin)
    before = length // 2 + origin
    return max(before, length - 1 - before, 0)


def _box_reach(shape: Sequence[int], origin: Any) -> list:
    """_window_reach along every axis of a footprint of that shape."""
    origins = _support.normalize_sequence(origin, len(shape))
    return [_window_reach(int(n), o) for n, o in zip(shape, origins)]


def _along(axis: Any, ndim: int, reach: int) -> list:
    """reach along one axis, none along the others."""
    reaches = [0] * ndim
    reaches[_support.axis_index(axis, ndim)] = int(reach)
    return reaches


def _footprint_shape(size: Any, footprint: Any, ndim: int) -> tuple:
    """The footprint's shape, or the box of size (the footprint wins)."""
    if footprint is not None:
        return np.shape(footprint)
    return tuple(int(n) for n in _support.normalize_sequence(size, ndim))


def _gaussian_radius(sigma: Any, truncate: float, radius: Any) -> int:
    """gaussian_filter1d's radius: radius, or int(truncate * sigma + 0.5)."""
    return int(radius) if radius is not None else int(truncate * float(sigma) + 0.5)


def _gaussian_reach(sigma: Any, ndim: int, truncate: float = 4.0, radius: Any = None) -> list:
    """gaussian_filter's radius along each axis (none where sigma is 0)."""
    sigmas = _support.normalize_sequence(sigma, ndim)
    radiuses = _support.normalize_sequence(radius, ndim)
    return [
        _gaussian_radius(s, truncate, r) if float(s) > 1e-15 else 0 for s, r in zip(sigmas, radiuses)
    ]


def _filter(function: Callable, input: Any, arguments: Dict[str, Any],
            reach: Callable[[int], Sequence[int]], mode: Any = None, output: str = "output",
            name: str = "input") -> da.Array:
    """function chunk by chunk: arguments checked on the stand-in, then
    reach(ndim) taken from the checked arguments and the chunks overlapped
    by it under the border mode (default: arguments['mode']). output and
    name: the names of the output argument and of the input."""
    array, dtype = _prepared(function, input, arguments, output, name=name)
    modes = _modes(arguments["mode"] if mode is None else mode, array.ndim)
    return _by_chunks(function, array, _without_warnings(arguments), reach(array.ndim), modes, dtype)


# --- linear filters ----------------------------------------------------------


def correlate(input, weights, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1, workers=None):
    """zorvane.ndimage.correlate chunk by chunk."""
    weights = np.asarray(weights)
    arguments = dict(weights=weights, output=output, mode=mode, cval=cval, origin=origin,
                     threads=threads, workers=workers)
    return _filter(_ndi.correlate, input, arguments, lambda ndim: _box_reach(weights.shape, origin))


def convolve(input, weights, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1, workers=None):
    """zorvane.ndimage.convolve chunk by chunk."""
    weights = np.asarray(weights)
    arguments = dict(weights=weights, output=output, mode=mode, cval=cval, origin=origin,
                     threads=threads, workers=workers)
    return _filter(_ndi.convolve, input, arguments, lambda ndim: _box_reach(weights.shape, origin))


def correlate1d(input, weights, axis=-1, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1,
                workers=None):
    """zorvane.ndimage.correlate1d chunk by chunk."""
    weights = np.asarray(weights)
    arguments = dict(weights=weights, axis=axis, output=output, mode=mode, cval=cval, origin=origin,
                     threads=threads, workers=workers)
    return _filter(_ndi.correlate1d, input, arguments,
                   lambda ndim: _along(axis, ndim, _window_reach(len(weights), origin)))


def convolve1d(input, weights, axis=-1, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1,
               workers=None):
    """zorvane.ndimage.convolve1d chunk by chunk."""
    weights = np.asarray(weights)
    arguments = dict(weights=weights, axis=axis, output=output, mode=mode, cval=cval, origin=origin,
                     threads=threads, workers=workers)
    return _filter(_ndi.convolve1d, input, arguments,
                   lambda ndim: _along(axis, ndim, _window_reach(len(weights), origin)))


def uniform_filter1d(input, size, axis=-1, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1,
                     workers=None):
    """zorvane.ndimage.uniform_filter1d chunk by chunk."""
    arguments = dict(size=size, axis=axis, output=output, mode=mode, cval=cval, origin=origin,
                     threads=threads, workers=workers)
    return _filter(_ndi.uniform_filter1d, input, arguments,
                   lambda ndim: _along(axis, ndim, _window_reach(size, origin)))


def uniform_filter(input, size=3, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1, workers=None):
    """zorvane.ndimage.uniform_filter chunk by chunk."""
    arguments = dict(size=size, output=output, mode=mode, cval=cval, origin=origin, threads=threads,
                     workers=workers)
    return _filter(_ndi.uniform_filter, input, arguments,
                   lambda ndim: _box_reach(_footprint_shape(size, None, ndim), origin))


def gaussian_filter1d(input, sigma, axis=-1, order=0, output=None, mode="reflect", cval=0.0, truncate=4.0, *,
                      radius=None, threads=1, workers=None):
    """zorvane.ndimage.gaussian_filter1d chunk by chunk."""
    arguments = dict(sigma=sigma, axis=axis, order=order, output=output, mode=mode, cval=cval,
                     truncate=truncate, radius=radius, threads=threads, workers=workers)
    return _filter(_ndi.gaussian_filter1d, input, arguments,
                   lambda ndim: _along(axis, ndim, _gaussian_radius(sigma, truncate, radius)))


def gaussian_filter(input, sigma, order=0, output=None, mode="reflect", cval=0.0, truncate=4.0, *,
                    radius=None, threads=1, workers=None):
    """zorvane.ndimage.gaussian_filter chunk by chunk."""
    arguments = dict(sigma=sigma, order=order, output=output, mode=mode, cval=cval, truncate=truncate,
                     radius=radius, threads=threads, workers=workers)
    return _filter(_ndi.gaussian_filter, input, arguments,
                   lambda ndim: _gaussian_reach(sigma, ndim, truncate, radius))


def laplace(input, output=None, mode="reflect", cval=0.0, *, threads=1, workers=None):
    """zorvane.ndimage.laplace chunk by chunk."""
    arguments = dict(output=output, mode=mode, cval=cval, threads=threads, workers=workers)
    return _filter(_ndi.laplace, input, arguments, lambda ndim: [1] * ndim)


def sobel(input, axis=-1, output=None, mode="reflect", cval=0.0, *, threads=1, workers=None):
    """zorvane.ndimage.sobel chunk by chunk."""
    arguments = dict(axis=axis, output=output, mode=mode, cval=cval, threads=threads, workers=workers)
    return _filter(_ndi.sobel, input, arguments, lambda ndim: [1] * ndim)


def prewitt(input, axis=-1, output=None, mode="reflect", cval=0.0, *, threads=1, workers=None):
    """zorvane.ndimage.prewitt chunk by chunk."""
    arguments = dict(axis=axis, output=output, mode=mode, cval=cval, threads=threads, workers=workers)
    return _filter(_ndi.prewitt, input, arguments, lambda ndim: [1] * ndim)


def _derivative_depth(depth: Any, ndim: int) -> list:
    """The depth argument of the generic derivative filters, one per axis."""
    if depth is None:
        raise TypeError(
            "depth: required by the chunked form: how many elements the derivative reads on each side "
            "along each axis (an int or one per axis)"
        )
    depths = [operator.index(d) for d in _support.normalize_sequence(depth, ndim)]
    if any(d < 0 for d in depths):
        raise ValueError(f"depth: must not be negative, got {depth!r}")
    return depths


# The sums over the axes (generic_laplace, generic_gradient_magnitude and
# the Gaussian ones) call the derivative along axis i with modes[i], which
# it applies along every axis. Where the modes mix wrapping and other ones,
# no one overlap serves every derivative: each axis's term is then a filter
# of its own, and the terms are summed chunk by chunk as the whole-array
# function sums them (in the output's dtype, in place, squared for the
# magnitude).


def _derivative_term(input, axis, output, mode, cval, derivative, extra_arguments, extra_keywords):
    """One axis's term of a sum over the axes: derivative(input, axis,
    output, mode, cval, *extra_arguments, **extra_keywords)."""
    return derivative(input, axis, output, mode, cval, *extra_arguments, **(extra_keywords or {}))


def _gaussian_term(input, axis, output, mode, cval, sigma, order, **kwargs):
    """The Gaussian derivative of that order along axis, order 0 along the others."""
    orders = [0] * input.ndim
    orders[axis] = order
    return _ndi.gaussian_filter(input, sigma, orders, output, mode, cval, **kwargs)


def _summed(*terms: np.ndarray, squared: bool) -> np.ndarray:
    """The terms' sum as _sum_over_axes forms it: the first term, then each
    other added in place (each squared first for the magnitude, and the
    root taken at the end)."""
    total = terms[0].copy()
    if squared:
        np.multiply(total, total, total)
    for term in terms[1:]:
        if squared:
            term = np.multiply(term, term)
        total += term
    if squared:
        np.sqrt(total, total, casting="unsafe")
    return total


def _sum_over_axes(function, input, arguments, reach, term, term_arguments, squared):
    """function (a sum over the axes of terms) chunk by chunk: in one
    overlap where the modes allow (see above), else term by term."""
    array, dtype = _prepared(function, input, arguments)
    modes = _modes(arguments["mode"], array.ndim)
    reaches = reach(array.ndim)
    if len({mode in _WRAPPING for mode in modes}) < 2:
        return _by_chunks(function, array, arguments, reaches, modes, dtype)
    terms = []
    for axis, mode in enumerate(modes):
        each = dict(term_arguments, axis=axis, output=dtype, mode=mode, cval=arguments["cval"])
        terms.append(_by_chunks(term, array, each, reaches, [mode] * array.ndim, dtype))
    return da.map_blocks(_summed, *terms, squared=squared, dtype=dtype, meta=np.empty((0,) * array.ndim, dtype))


def _derivative_sum(function, squared, input, derivative, output, mode, cval, extra_arguments, extra_keywords,
                    depth):
    arguments = dict(output=output, mode=mode, cval=cval, extra_arguments=extra_arguments,
                     extra_keywords=extra_keywords)
    arguments["derivative" if squared else "derivative2"] = derivative
    term_arguments = dict(derivative=derivative, extra_arguments=tuple(extra_arguments),
                          extra_keywords=extra_keywords)
    return _sum_over_axes(function, input, arguments, lambda ndim: _derivative_depth(depth, ndim),
                          _derivative_term, term_arguments, squared)


def generic_laplace(input, derivative2, output=None, mode="reflect", cval=0.0, extra_arguments=(),
                    extra_keywords=None, *, depth=None):
    """zorvane.ndimage.generic_laplace chunk by chunk. depth (keyword,
    required) is how far derivative2 reads on each side along each axis,
    which the chunks' overlap must cover; on worker processes derivative2
    must pickle (a module-level function)."""
    return _derivative_sum(_ndi.generic_laplace, False, input, derivative2, output, mode, cval, extra_arguments,
                           extra_keywords, depth)


def generic_gradient_magnitude(input, derivative, output=None, mode="reflect", cval=0.0, extra_arguments=(),
                               extra_keywords=None, *, depth=None):
    """zorvane.ndimage.generic_gradient_magnitude chunk by chunk; depth as
    for generic_laplace."""
    return _derivative_sum(_ndi.generic_gradient_magnitude, True, input, derivative, output, mode, cval,
                           extra_arguments, extra_keywords, depth)


def _gaussian_sum(function, order, input, sigma, output, mode, cval, kwargs):
    arguments = dict(sigma=sigma, output=output, mode=mode, cval=cval, **kwargs)
    reach = lambda ndim: _gaussian_reach(sigma, ndim, kwargs.get("truncate", 4.0), kwargs.get("radius"))  # noqa: E731
    return _sum_over_axes(function, input, arguments, reach, _gaussian_term, dict(sigma=sigma, order=order, **kwargs),
                          order == 1)


def gaussian_laplace(input, sigma, output=None, mode="reflect", cval=0.0, **kwargs):
    """zorvane.ndimage.gaussian_laplace chunk by chunk; kwargs (truncate,
    radius, threads) go to each axis's gaussian_filter, as there."""
    return _gaussian_sum(_ndi.gaussian_laplace, 2, input, sigma, output, mode, cval, kwargs)


def gaussian_gradient_magnitude(input, sigma, output=None, mode="reflect", cval=0.0, **kwargs):
    """zorvane.ndimage.gaussian_gradient_magnitude chunk by chunk; kwargs as
    for gaussian_laplace."""
    return _gaussian_sum(_ndi.gaussian_gradient_magnitude, 1, input, sigma, output, mode, cval, kwargs)


# --- order filters -----------------------------------------------------------


def _footprint_filter(function, input, arguments):
    """A filter of size or footprint and origin, chunk by chunk."""
    return _filter(function, input, arguments, lambda ndim: _box_reach(
        _footprint_shape(arguments["size"], arguments["footprint"], ndim), arguments["origin"]))


def minimum_filter1d(input, size, axis=-1, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1,
                     workers=None):
    """zorvane.ndimage.minimum_filter1d chunk by chunk."""
    arguments = dict(size=size, axis=axis, output=output, mode=mode, cval=cval, origin=origin,
                     threads=threads, workers=workers)
    return _filter(_ndi.minimum_filter1d, input, arguments,
                   lambda ndim: _along(axis, ndim, _window_reach(size, origin)))


def maximum_filter1d(input, size, axis=-1, output=None, mode="reflect", cval=0.0, origin=0, *, threads=1,
                     workers=None):
    """zorvane.ndimage.maximum_filter1d chunk by chunk."""
    arguments = dict(size=size, axis=axis, output=output, mode=mode, cval=cval, origin=origin,
                     threads=threads, workers=workers)
    return _filter(_ndi.maximum_filter1d, input, arguments,
                   lambda ndim: _along(axis, ndim, _window_reach(size, origin)))


def minimum_filter(input, size=None, footprint=None, output=None, mode="reflect", cval=0.0, origin=0, *,
                   threads=1, workers=None):
    """zorvane.ndimage.minimum_filter chunk by chunk."""
    arguments = dict(size=size, footprint=footprint, output=output, mode=mode, cval=cval, origin=origin,
                     threads=threads, workers=workers)
    return _footprint_filter(_ndi.minimum_filter, input, arguments)


def maximum_filter(input, size=None, footprint=None, output=None, mode="reflect", cval=0.0, origin=0, *,
                   threads=1, workers=None):
    """zorvane.ndimage.maximum_filter chunk by chunk."""
    arguments = dict(size=size, footprint=footprint, output=output, mode=mode, cval=cval, origin=origin,
                     threads=threads, workers=workers)
    return _footprint_filter(_ndi.maximum_filter, input, arguments)


def rank_filter(input, rank, size=None, footprint=None, output=None, mode="reflect", cval=0.0, origin=0, *,
                threads=1, workers=None):
    """zorvane.ndimage.rank_filter chunk by chunk."""
    arguments = dict(rank=rank, size=size, footprint=footprint, output=output, mode=mode, cval=cval,
                     origin=origin, threads=threads, workers=workers)
    return _footprint_filter(_ndi.rank_filter, input, arguments)


def median_filter(input, size=None, footprint=None, output=None, mode="reflect", cval=0.0, origin=0, *,
                  threads=1, workers=None):
    """zorvane.ndimage.median_filter chunk by chunk."""
    arguments = dict(size=size, footprint=footprint, output=output, mode=mode, cval=cval, origin=origin,
                     threads=threads, workers=workers)
    return _footprint_filter(_ndi.median_filter, input, arguments)


def percentile_filter(input, percentile, size=None, footprint=None, output=None, mode="reflect", cval=0.0,
                      origin=0, *, threads=1, workers=None):
    """zorvane.ndimage.percentile_filter chunk by chunk."""
    arguments = dict(percentile=percentile, size=size, footprint=footprint, output=output, mode=mode,
                     cval=cval, origin=origin, threads=threads, workers=workers)
    return _footprint_filter(_ndi.percentile_filter, input, arguments)


# --- generic filters ---------------------------------------------------------


def generic_filter(input, function, size=None, footprint=None, output=None, mode="reflect", cval=0.0, origin=0,
                   extra_arguments=(), extra_keywords=None, *, threads=1, workers=None):
    """zorvane.ndimage.generic_filter chunk by chunk. On worker processes
    function must pickle: a module-level function (a scipy.LowLevelCallable
    runs on the threaded scheduler only)."""
    arguments = dict(function=function, size=size, footprint=footprint, output=output, mode=mode, cval=cval,
                     origin=origin, extra_arguments=extra_arguments, extra_keywords=extra_keywords,
                     threads=threads, workers=workers)
    return _footprint_filter(_ndi.generic_filter, input, arguments)


def generic_filter1d(input, function, filter_size, axis=-1, output=None, mode="reflect", cval=0.0, origin=0,
                     extra_arguments=(), extra_keywords=None, *, threads=1, workers=None):
    """zorvane.ndimage.generic_filter1d chunk by chunk; function as for
    generic_filter."""
    arguments = dict(function=function, filter_size=filter_size, axis=axis, output=output, mode=mode,
                     cval=cval, origin=origin, extra_arguments=extra_arguments,
                     extra_keywords=extra_keywords, threads=threads, workers=workers)
    return _filter(_ndi.generic_filter1d, input, arguments,
                   lambda ndim: _along(axis, ndim, _window_reach(filter_size, origin)))
