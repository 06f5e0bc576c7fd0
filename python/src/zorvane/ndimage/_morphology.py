"""scipy.ndimage's grey morphology, structuring elements and watershed on
zorvane's compiled core.

grey_erosion and grey_dilation are scipy's: the minimum and maximum filters
of zorvane.ndimage (the dilation reversing its footprint and moving its
origin as scipy does), or, with a structure, the core's non-flat
morphology. The compound operations (openings, closings, top-hats,
gradient, Laplace) run in one call of the core where their steps would
each run on the core's grey morphology in the input's dtype (no
structure, one mode, a cval the dtype holds, an output of the input's
dtype or none); otherwise they compose the steps and numpy's arithmetic in
scipy's order, so that dtypes, casts and errors are scipy's.

Differences from scipy 1.10, each a fault of scipy's:
- output may be input itself for every compound operation; scipy's
  white_tophat and morphological_laplace then return zeros (their first
  step overwrites the input they subtract afterwards).
- Non-flat morphology (structure=) takes scipy's arithmetic, which
  zorvane's own grey_opening and the others do not: each sum converted to
  the dtype (wrapping: uint8 250 + 10 becomes 4) except the first member's,
  as scipy's C loop forms them; bool images as their bytes; an output of
  another dtype receives the extremum with scipy's casts.
- NaN is missing data in the minimum and maximum, as in zorvane.ndimage's
  minimum_filter and maximum_filter.
- watershed_ift: see its docstring.
"""

from __future__ import annotations

import warnings
from typing import Any, Optional

import numpy as np

from .. import _checks, _zorvane
from .. import morphology as _native_morphology
from ..neighborhood import Neighborhood
from . import _filters, _support

__all__ = [
    "grey_erosion",
    "grey_dilation",
    "grey_opening",
    "grey_closing",
    "white_tophat",
    "black_tophat",
    "morphological_gradient",
    "morphological_laplace",
    "generate_binary_structure",
    "iterate_structure",
    "watershed_ift",
]


def _heighted(input, footprint, structure, output, mode, cval, origin, minimum, count):
    """scipy's minimum or maximum filter with a structure: the extremum of
    input[x + o] - structure[o] (minimum) or + structure[o] (maximum) over
    the footprint's members o, on the core's non-flat morphology."""
    structure = np.asarray(structure, dtype=np.float64)
    footprint = np.ones(structure.shape, bool) if footprint is None else np.asarray(footprint, dtype=bool)
    input = _support.input_array(input)
    output = _support.get_output(output, input)
    origins = _support.normalize_sequence(origin, input.ndim)
    _support.check_footprint(footprint, origins, input.ndim, "footprint array has incorrect shape.")
    if structure.ndim != input.ndim:
        raise RuntimeError("structure array has incorrect shape")
    code = _support.single_mode(mode, "A sequence of modes is not supported for non-separable footprints")
    if footprint.shape != structure.shape:
        raise RuntimeError("structure array has incorrect shape")
    heights = structure[footprint]
    if np.isnan(heights).any():
        raise ValueError("structure: holds NaN")
    mask = Neighborhood(footprint).shifted([-int(o) for o in origins])
    if not minimum:
        # The core's dilation reflects its mask: hand it the reflected one
        # (reflected() keeps the members' order, so the heights stay).
        mask = mask.reflected()
    source = _checks.c_order(input)
    if source.dtype == np.bool_:
        source = source.view(np.uint8)  # scipy's arithmetic on the bytes
    written = output.view(np.uint8) if output.dtype == np.bool_ else output
    direct = (
        written.dtype == source.dtype
        and written.flags.c_contiguous
        and written.flags.writeable
        and not np.may_share_memory(source, output)
    )
    # Another output dtype receives the extremum as a double, stored with
    # scipy's casts, as scipy stores it.
    work = written if direct else np.empty(source.shape, np.float64)
    _zorvane.grey_morphology_heights(
        source, work, mask._description, heights.tolist(), not minimum, count, code,
        _filters._cval(cval), True,
    )
    if not direct:
        _support.store(work, output)
    return output


def _min_or_max(input, size, footprint, structure, output, mode, cval, origin, minimum, count):
    if structure is None:
        filter_ = _filters.minimum_filter if minimum else _filters.maximum_filter
        return filter_(input, size, footprint, output, mode, cval, origin, threads=count)
    if size is not None and footprint is not None:
        warnings.warn("ignoring size because footprint is set", UserWarning, stacklevel=4)
    return _heighted(input, footprint, structure, output, mode, cval, origin, minimum, count)


def grey_erosion(
    input, size=None, footprint=None, structure=None, output=None, mode="reflect", cval=0.0, origin=0,
    *, threads=1, workers=None,
):
    """scipy.ndimage.grey_erosion: the minimum over the footprint (minus the
    structure's heights where one is given)."""
    count = _support.threads(threads, workers)
    if size is None and footprint is None and structure is None:
        raise ValueError("size, footprint, or structure must be specified")
    return _min_or_max(input, size, footprint, structure, output, mode, cval, origin, True, count)


def _reversed(array):
    array = np.asarray(array)
    return array[tuple([slice(None, None, -1)] * array.ndim)]


def grey_dilation(
    input, size=None, footprint=None, structure=None, output=None, mode="reflect", cval=0.0, origin=0,
    *, threads=1, workers=None,
):
    """scipy.ndimage.grey_dilation: the maximum over the reversed footprint
    (plus the reversed structure's heights), origins moved as scipy moves
    them (negated, and one lower along axes of even size)."""
    count = _support.threads(threads, workers)
    if size is None and footprint is None and structure is None:
        raise ValueError("size, footprint, or structure must be specified")
    if structure is not None:
        structure = _reversed(structure)
    if footprint is not None:
        footprint = _reversed(footprint)
    input = np.asarray(input)
    origin = _support.normalize_sequence(origin, input.ndim)
    for ii in range(len(origin)):
        origin[ii] = -origin[ii]
        if footprint is not None:
            sz = footprint.shape[ii]
        elif structure is not None:
            sz = structure.shape[ii]
        elif np.isscalar(size):
            sz = size
        else:
            sz = size[ii]
        if not sz & 1:
            origin[ii] -= 1
    return _min_or_max(input, size, footprint, structure, output, mode, cval, origin, False, count)


# The compound operations.


def _warn_size(size, footprint):
    if size is not None and footprint is not None:
        warnings.warn("ignoring size because footprint is set", UserWarning, stacklevel=3)


def _in_one_call(operation, input, size, footprint, structure, output, mode, cval, origin, count):
    """The result of the core's compound operation, or None where scipy's
    composition would not run each step on the core's morphology in the
    input's dtype."""
    if structure is not None or not isinstance(mode, str) or mode not in _support._MODE_CODES:
        return None
    if not isinstance(input, np.ndarray) or input.dtype.newbyteorder("=") not in _support.REAL_DTYPES:
        return None
    if output is not None and not (
        isinstance(output, np.ndarray)
        and output.dtype == input.dtype
        and output.dtype.isnative
        and output.shape == input.shape
        and output.flags.c_contiguous
        and output.flags.writeable
        and (output is input or not np.may_share_memory(output, input))
    ):
        return None
    try:
        if not _filters._holds(cval, input.dtype):
            return None
    except (TypeError, ValueError):
        return None
    if input.dtype == np.bool_ and operation in ("gradient", "laplace"):
        return None  # numpy's bool subtraction raises, as in scipy
    mask = _flat_mask(input.ndim, size, footprint, origin)
    if mask is None:
        return None
    result = np.empty(input.shape, input.dtype.newbyteorder("=")) if output is None else output
    _zorvane.grey_compound(
        _checks.c_order(input), result, mask._description, operation, count,
        _support.mode_code(mode), _filters._cval(cval),
    )
    return result


def _flat_mask(ndim, size, footprint, origin):
    """The core's mask of scipy's grey_erosion with this size or footprint
    and origin (grey_dilation's is then the same mask, reflected by the
    core), or None for the arguments scipy's checks would reject."""
    if footprint is not None:
        footprint = np.asarray(footprint, dtype=bool)
        if footprint.ndim != ndim or not footprint.any():
            return None
    else:
        try:
            sizes = [int(s) for s in _support.normalize_sequence(size, ndim)]
        except (RuntimeError, TypeError, ValueError):
            return None
        if any(s < 1 for s in sizes):
            return None
        footprint = np.ones(sizes, bool)
    try:
        origins = [int(o) for o in _support.normalize_sequence(origin, ndim)]
    except (RuntimeError, TypeError, ValueError):
        return None
    if any(_support.invalid_origin(o, n) for o, n in zip(origins, footprint.shape)):
        return None
    return Neighborhood(footprint).shifted([-o for o in origins])


def _compound_doc(name, definition):
    return (
        f"scipy.ndimage.{name}: {definition}, with scipy's defaults, dtypes and "
        "errors. output may be input itself (scipy's white_tophat and "
        "morphological_laplace return zeros then). Takes threads (default 1) "
        "or workers as keywords."
    )


def grey_opening(
    input, size=None, footprint=None, structure=None, output=None, mode="reflect", cval=0.0, origin=0,
    *, threads=1, workers=None,
):
    count = _support.threads(threads, workers)
    _warn_size(size, footprint)
    done = _in_one_call("opening", input, size, footprint, structure, output, mode, cval, origin, count)
    if done is not None:
        return done
    tmp = grey_erosion(input, size, footprint, structure, None, mode, cval, origin, threads=count)
    return grey_dilation(tmp, size, footprint, structure, output, mode, cval, origin, threads=count)


def grey_closing(
    input, size=None, footprint=None, structure=None, output=None, mode="reflect", cval=0.0, origin=0,
    *, threads=1, workers=None,
):
    count = _support.threads(threads, workers)
    _warn_size(size, footprint)
    done = _in_one_call("closing", input, size, footprint, structure, output, mode, cval, origin, count)
    if done is not None:
        return done
    tmp = grey_dilation(input, size, footprint, structure, None, mode, cval, origin, threads=count)
    return grey_erosion(tmp, size, footprint, structure, output, mode, cval, origin, threads=count)


def _keep_input(input, output):
    """A copy of input where writing output would overwrite it."""
    if isinstance(output, np.ndarray) and np.may_share_memory(np.asarray(input), output):
        return np.array(input, copy=True)
    return input


def _top_hat(white, input, size, footprint, structure, output, mode, cval, origin, count):
    """input less its opening (white), or the closing less input, as
    scipy forms them: the steps in scipy's order, the difference in the
    steps' dtype (exclusive or for bool)."""
    operation = "white_tophat" if white else "black_tophat"
    done = _in_one_call(operation, input, size, footprint, structure, output, mode, cval, origin, count)
    if done is not None:
        return done
    input = _keep_input(input, output)
    first, second = (grey_erosion, grey_dilation) if white else (grey_dilation, grey_erosion)
    tmp = first(input, size, footprint, structure, None, mode, cval, origin, threads=count)
    tmp = second(tmp, size, footprint, structure, output, mode, cval, origin, threads=count)
    if tmp is None:
        tmp = output
    minuend, subtrahend = (input, tmp) if white else (tmp, input)
    if input.dtype == np.bool_ and tmp.dtype == np.bool_:
        np.bitwise_xor(minuend, subtrahend, out=tmp)
    else:
        np.subtract(minuend, subtrahend, out=tmp)
    return tmp


def white_tophat(
    input, size=None, footprint=None, structure=None, output=None, mode="reflect", cval=0.0, origin=0,
    *, threads=1, workers=None,
):
    count = _support.threads(threads, workers)
    _warn_size(size, footprint)
    return _top_hat(True, input, size, footprint, structure, output, mode, cval, origin, count)


def black_tophat(
    input, size=None, footprint=None, structure=None, output=None, mode="reflect", cval=0.0, origin=0,
    *, threads=1, workers=None,
):
    count = _support.threads(threads, workers)
    _warn_size(size, footprint)
    return _top_hat(False, input, size, footprint, structure, output, mode, cval, origin, count)


def morphological_gradient(
    input, size=None, footprint=None, structure=None, output=None, mode="reflect", cval=0.0, origin=0,
    *, threads=1, workers=None,
):
    count = _support.threads(threads, workers)
    done = _in_one_call("gradient", input, size, footprint, structure, output, mode, cval, origin, count)
    if done is not None:
        return done
    tmp = grey_dilation(input, size, footprint, structure, None, mode, cval, origin, threads=count)
    if isinstance(output, np.ndarray):
        grey_erosion(input, size, footprint, structure, output, mode, cval, origin, threads=count)
        return np.subtract(tmp, output, output)
    return tmp - grey_erosion(input, size, footprint, structure, None, mode, cval, origin, threads=count)


def morphological_laplace(
    input, size=None, footprint=None, structure=None, output=None, mode="reflect", cval=0.0, origin=0,
    *, threads=1, workers=None,
):
    count = _support.threads(threads, workers)
    done = _in_one_call("laplace", input, size, footprint, structure, output, mode, cval, origin, count)
    if done is not None:
        return done
    tmp1 = grey_dilation(input, size, footprint, structure, None, mode, cval, origin, threads=count)
    if isinstance(output, np.ndarray):
        input = _keep_input(input, output)
        grey_erosion(input, size, footprint, structure, output, mode, cval, origin, threads=count)
        np.add(tmp1, output, output)
        np.subtract(output, input, output)
        return np.subtract(output, input, output)
    tmp2 = grey_erosion(input, size, footprint, structure, None, mode, cval, origin, threads=count)
    np.add(tmp1, tmp2, tmp2)
    np.subtract(tmp2, input, tmp2)
    np.subtract(tmp2, input, tmp2)
    return tmp2


grey_opening.__doc__ = _compound_doc("grey_opening", "the dilation of the erosion")
grey_closing.__doc__ = _compound_doc("grey_closing", "the erosion of the dilation")
white_tophat.__doc__ = _compound_doc("white_tophat", "input less its opening (bool: exclusive or)")
black_tophat.__doc__ = _compound_doc("black_tophat", "the closing less input (bool: exclusive or)")
morphological_gradient.__doc__ = _compound_doc("morphological_gradient", "the dilation less the erosion")
morphological_laplace.__doc__ = _compound_doc(
    "morphological_laplace", "the dilation plus the erosion less twice input"
)


# Structuring elements: small arrays, made with numpy as scipy makes them.


def generate_binary_structure(rank, connectivity):
    """scipy.ndimage.generate_binary_structure: the 3 x ... x 3 structure of
    the elements within connectivity unit steps of the center."""
    if connectivity < 1:
        connectivity = 1
    if rank < 1:
        return np.array(True, dtype=bool)
    output = np.fabs(np.indices([3] * rank) - 1)
    output = np.add.reduce(output, 0)
    return output <= connectivity


def iterate_structure(structure, iterations, origin=None):
    """scipy.ndimage.iterate_structure: the structure dilated by itself
    iterations - 1 times (origin, when given, multiplied by iterations)."""
    structure = np.asarray(structure)
    if iterations < 2:
        return structure.copy()
    ni = iterations - 1
    shape = [ii + ni * (ii - 1) for ii in structure.shape]
    pos = [ni * (structure.shape[ii] // 2) for ii in range(len(shape))]
    slc = tuple(slice(pos[ii], pos[ii] + structure.shape[ii], None) for ii in range(len(shape)))
    out = np.zeros(shape, bool)
    out[slc] = structure != 0
    members = structure != 0
    for _ in range(ni):
        out = _native_morphology.binary_dilation(out, members, mode="constant", cval=0)
    if origin is None:
        return out
    origin = _support.normalize_sequence(origin, structure.ndim)
    origin = [iterations * o for o in origin]
    return out, origin


# Watershed.

_WATERSHED_MARKERS = (np.int8, np.int16, np.int32, np.int_, np.int64, np.intc, np.intp)


def watershed_ift(input, markers, structure=None, output=None, *, threads=1, workers=None):
    """scipy.ndimage.watershed_ift: labels spread from the markers along the
    paths of least largest step, ties broken by scipy's queue order.

    scipy 1.10's arguments, output dtype (markers' by default) and errors.
    Different where scipy is at fault: neighbors lie inside the image along
    every axis (scipy steps by flat index, so the last element of a row
    neighbors the first of the next: results differ where a label would
    cross there); uint16 images holding 65535 propagate (scipy's 16-bit
    costs wrap to 0 there and leave only the markers); labels beyond int32
    are kept (scipy truncates them to a C int); every element connected to
    a marker is labelled (scipy's queues can drop an element whose cost
    falls while it is alone in its queue, leaving elements 0, and that slip
    decides a few ties on plateaus differently). Sequential (threads and
    workers are accepted for a uniform signature); the GIL is released.
    """
    _support.threads(threads, workers)
    input = np.asarray(input)
    if input.dtype.type not in [np.uint8, np.uint16]:
        raise TypeError("only 8 and 16 unsigned inputs are supported")
    if structure is None:
        structure = generate_binary_structure(input.ndim, 1)
    structure = np.asarray(structure, dtype=bool)
    if structure.ndim != input.ndim:
        raise RuntimeError("structure and input must have equal rank")
    for ii in structure.shape:
        if ii != 3:
            raise RuntimeError("structure dimensions must be equal to 3")
    markers = np.asarray(markers)
    if input.shape != markers.shape:
        raise RuntimeError("input and markers must have equal shape")
    if markers.dtype.type not in _WATERSHED_MARKERS:
        raise RuntimeError("marker should be of integer type")
    if isinstance(output, np.ndarray):
        if output.dtype.type not in _WATERSHED_MARKERS:
            raise RuntimeError("output should be of integer type")
    else:
        output = markers.dtype
    output = _support.get_output(output, input)
    labels = output
    direct = output.flags.c_contiguous and output.dtype.isnative and output.flags.writeable
    if not direct or np.may_share_memory(output, markers) or np.may_share_memory(output, input):
        labels = np.empty(output.shape, output.dtype.newbyteorder("="))
    if not structure.any():
        # No neighbor: the labels are the markers, as scipy gives them; the
        # core's masks have a member, here the center, which is no neighbor.
        structure = np.zeros(structure.shape, bool)
        structure[(1,) * structure.ndim] = True
    if input.size:
        _zorvane.watershed_ift(
            _checks.c_order(input), _checks.c_order(markers), labels, Neighborhood(structure)._description
        )
    if labels is not output:
        output[...] = labels
    return output
