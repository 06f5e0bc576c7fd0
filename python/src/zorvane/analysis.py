"""Connected components, extrema and the pixel graph, for any footprint in
any number of dimensions."""

from __future__ import annotations

import warnings
from typing import Any, Callable, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _checks, _zorvane
from .neighborhood import Neighborhood, face_connectivity, resolve

__all__ = [
    "label",
    "regional_maxima",
    "regional_minima",
    "neighborhood_maxima",
    "neighborhood_minima",
    "local_maxima",
    "local_minima",
    "pixel_graph",
]

Footprint = Union[Neighborhood, ArrayLike]

_INT32_LABELS = 2**31 - 1

# Labeling compares elements for zero and for equality only: signed
# integers and bool go to the core as views of the unsigned type of their
# size, which has the same zeros and equalities, so fewer types are compiled.
_UNSIGNED_VIEW = {
    np.dtype(np.bool_): np.dtype(np.uint8),
    np.dtype(np.int8): np.dtype(np.uint8),
    np.dtype(np.int16): np.dtype(np.uint16),
    np.dtype(np.int32): np.dtype(np.uint32),
    np.dtype(np.int64): np.dtype(np.uint64),
}


def _label_output(output: Optional[np.ndarray], image: np.ndarray) -> np.ndarray:
    if output is None:
        return np.empty(image.shape, np.int32 if image.size <= _INT32_LABELS else np.int64)
    _checks.unmasked(output, "output")
    dtype = output.dtype if isinstance(output, np.ndarray) else _checks.output_dtype(output)
    kinds = {np.dtype(t) for t in (np.uint16, np.int32, np.uint32, np.int64, np.uint64)}
    if dtype not in kinds:
        raise TypeError(
            f"output: dtype {dtype} holds no labels; use uint16, int32, uint32, int64 or uint64"
        )
    if dtype == np.int32 and image.size > _INT32_LABELS:
        raise ValueError(
            f"output: int32 cannot hold the labels of {image.size} elements; use int64"
        )
    return _checks.output(output, image, dtype)


def label(
    input: ArrayLike,
    structure: Optional[Footprint] = None,
    output: Optional[np.ndarray] = None,
    *,
    flat_zones: bool = False,
    threads: int = 1,
    workers: Optional[int] = None,
) -> Tuple[np.ndarray, int]:
    """Labels the connected components of the nonzero elements.

    Elements x and y are connected when ``y - x`` or ``x - y`` is a member
    of the structure (its symmetric closure: any structure gives a
    symmetric relation; the center does not matter). Components are
    numbered 1 .. count in C order of their first element, 0 is the
    background: ``scipy.ndimage.label(input, structure)``, for any
    structure and any number of dimensions.

    Parameters
    ----------
    input : array_like
        Any of the package's dtypes; nonzero elements are foreground.
    structure : Neighborhood or array_like, optional
        The adjacency; default ``Neighborhood.connectivity(input.ndim, 1)``,
        scipy's default.
    output : numpy.ndarray or dtype, optional
        uint16, int32, uint32, int64 or uint64 (an array is written in place); more
        components than the dtype holds raise an OverflowError, output
        unchanged.
    flat_zones : bool, optional
        Label the flat zones instead: maximal connected sets of equal
        elements, covering the whole image (zero elements too).
    threads, workers
        As for grey_dilation; the labels do not depend on them.

    Returns
    -------
    labels : numpy.ndarray
        output, or a new int32 array (int64 from 2^31 elements on), scipy's
        dtype. Unlike scipy, labels are returned with output= too.
    count : int
        The number of components.
    """
    return _label_with(_zorvane.label, input, structure, output, flat_zones, threads, workers)


def _label_with(
    core: Callable[..., Any],
    input: Any,
    structure: Any,
    output: Optional[np.ndarray],
    flat_zones: bool,
    threads: Any,
    workers: Any,
) -> Tuple[np.ndarray, Any]:
    """label's checks, then the labels and what the compiled core returns."""
    count = _checks.threads(threads, workers)
    image = _checks.image(input)
    if structure is None:
        mask = face_connectivity(image.ndim)
    else:
        mask = resolve(structure, None, image.ndim, "structure")
    labels = _label_output(output, image)
    values = _checks.c_order(image)
    values = values.view(_UNSIGNED_VIEW.get(values.dtype, values.dtype))
    return labels, core(values, labels, mask._description, bool(flat_zones), count)


def _label_block(
    input: Any, structure: Any, output: np.ndarray, flat_zones: bool = False, threads: int = 1
) -> Tuple[np.ndarray, np.ndarray]:
    """label into output, returning with the labels each label's first
    element (its flat C index, int64, label l at l - 1) instead of the
    count: what a labeling of the whole array from blocks needs of each."""
    labels, firsts = _label_with(_zorvane.label_block, input, structure, output, flat_zones, threads, None)
    return labels, firsts.astype(np.int64)


def _extremum_arguments(
    image: Any, footprint: Any, threads: Any, workers: Any
) -> Tuple[np.ndarray, Neighborhood, int]:
    """The checked image, footprint (default: the 3^ndim box, skimage's) and thread count."""
    count = _checks.threads(threads, workers)
    array = _checks.image(image, "image")
    if footprint is None:
        return array, Neighborhood.connectivity(array.ndim, array.ndim), count
    return array, resolve(footprint, None, array.ndim), count


def _marks(
    core: Callable[..., None], image: Any, footprint: Any, threads: Any, workers: Any
) -> np.ndarray:
    """A bool array of the elements the core marks."""
    array, mask, count = _extremum_arguments(image, footprint, threads, workers)
    marks = np.empty(array.shape, np.bool_)
    core(_checks.c_order(array), marks, mask._description, count)
    return marks


def regional_maxima(
    image: ArrayLike,
    footprint: Optional[Footprint] = None,
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The regional maxima: plateaus that no adjacent element exceeds.

    A plateau is a maximal connected set of equal elements, connected
    through the footprint's symmetric closure; each element of a plateau
    without a higher adjacent element is marked. Only elements inside the
    image are adjacent: ``skimage.morphology.local_maxima(image, footprint,
    allow_borders=True)``.

    Parameters
    ----------
    image : array_like
        Any of the package's dtypes. NaN is never a maximum and never keeps
        a neighbor from being one.
    footprint : Neighborhood or array_like, optional
        Default: the full 3^ndim box, skimage's default.
    threads, workers
        As for grey_dilation.

    Returns
    -------
    numpy.ndarray
        bool, True on the maxima.
    """
    return _marks(_zorvane.regional_maxima, image, footprint, threads, workers)


def regional_minima(
    image: ArrayLike,
    footprint: Optional[Footprint] = None,
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The regional minima: ``skimage.morphology.local_minima(image, footprint,
    allow_borders=True)``. See regional_maxima."""
    return _marks(_zorvane.regional_minima, image, footprint, threads, workers)


def neighborhood_maxima(
    image: ArrayLike,
    footprint: Optional[Footprint] = None,
    *,
    strict: bool = False,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The elements that no neighbor in the footprint exceeds.

    x is marked when ``image[x] >= image[x + o]`` (``>`` with strict=True)
    for every member o of the footprint but the center with ``x + o``
    inside the image; an element without in-bounds neighbors is marked.
    With strict=False this is ``maximum_filter(image, footprint=f) ==
    image`` with exact borders (scipy's ``mode='constant'`` with the
    dtype's lowest value as ``cval``), f the footprint with its center.
    NaN is never marked and never keeps a neighbor from being marked (NaN
    neighbors are skipped).

    Each element is tested against its own neighbors only: of a plateau
    beside a higher element, the elements that do not touch the higher one
    are marked. scikit-image's ``skimage.morphology.local_maxima`` marks a
    plateau only where none of its elements has a higher neighbor: that is
    regional_maxima.

    Parameters
    ----------
    image : array_like
        Any of the package's dtypes.
    footprint : Neighborhood or array_like, optional
        Default: the full 3^ndim box.
    strict : bool, optional
        Mark only the elements larger than every in-bounds neighbor.
    threads, workers
        As for grey_dilation.

    Returns
    -------
    numpy.ndarray
        bool, True on the marked elements.
    """
    if strict:
        return _marks(_zorvane.strict_local_maxima, image, footprint, threads, workers)
    return _not_exceeded(True, image, footprint, threads, workers)


def neighborhood_minima(
    image: ArrayLike,
    footprint: Optional[Footprint] = None,
    *,
    strict: bool = False,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The elements that no neighbor in the footprint undercuts:
    ``minimum_filter(image, footprint=f) == image`` with exact borders.
    scikit-image's ``local_minima`` is regional_minima. See
    neighborhood_maxima."""
    if strict:
        return _marks(_zorvane.strict_local_minima, image, footprint, threads, workers)
    return _not_exceeded(False, image, footprint, threads, workers)


def _warn_renamed(old: str, new: str, regional: str, module: str = "zorvane") -> None:
    """The warning of a name kept for one release: its new name, and the
    function that computes what scikit-image's function of the old name does."""
    warnings.warn(
        f"{module}.{old} is renamed {module}.{new} and will be removed in the next release; "
        f"what skimage.morphology.{old} computes is {module}.{regional}",
        FutureWarning,
        stacklevel=3,  # the line that called the old name, not its body
    )


def local_maxima(
    image: ArrayLike,
    footprint: Optional[Footprint] = None,
    *,
    strict: bool = False,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """Deprecated: neighborhood_maxima, under the name it had. It differs
    from skimage.morphology.local_maxima, which is regional_maxima."""
    _warn_renamed("local_maxima", "neighborhood_maxima", "regional_maxima")
    return neighborhood_maxima(image, footprint, strict=strict, threads=threads, workers=workers)


def local_minima(
    image: ArrayLike,
    footprint: Optional[Footprint] = None,
    *,
    strict: bool = False,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """Deprecated: neighborhood_minima, under the name it had. It differs
    from skimage.morphology.local_minima, which is regional_minima."""
    _warn_renamed("local_minima", "neighborhood_minima", "regional_minima")
    return neighborhood_minima(image, footprint, strict=strict, threads=threads, workers=workers)


def _not_exceeded(
    maxima: bool, image: Any, footprint: Any, threads: Any, workers: Any
) -> np.ndarray:
    """No in-bounds image[x + o], o != 0, above (maxima) or below image[x],
    and image[x] not NaN: a comparison with the dilation (erosion) over the
    members but the center, which skips NaN neighbors and is NaN where every
    in-bounds neighbor is, the identity where none is in bounds: neither
    exceeds x. Dilation reflects its footprint, so it is given the
    reflection."""
    array, mask, count = _extremum_arguments(image, footprint, threads, workers)
    values = _checks.c_order(array)
    marks = ~np.isnan(values) if values.dtype.kind == "f" else np.ones(values.shape, np.bool_)
    neighbors = mask.without_center()
    if len(neighbors) == 0:
        return marks
    extreme = np.empty_like(values)
    if maxima:
        _zorvane.grey_dilation(values, extreme, neighbors.reflected()._description, count)
        marks &= ~(extreme > values)
    else:
        _zorvane.grey_erosion(values, extreme, neighbors._description, count)
        marks &= ~(extreme < values)
    return marks


def _spacing(spacing: Any, ndim: int) -> list:
    return _checks.spacing(spacing, ndim)


def _graph_neighborhood(footprint: Any, connectivity: Any, ndim: int) -> Neighborhood:
    """pixel_graph's footprint: the one given, or connectivity(ndim, connectivity or 1)."""
    if footprint is not None and connectivity is not None:
        raise ValueError("connectivity: give footprint or connectivity, not both")
    if footprint is None:
        rank = 1 if connectivity is None else _checks._integer(connectivity, "connectivity")
        return Neighborhood.connectivity(ndim, rank)
    return resolve(footprint, None, ndim)


def _edge_values(values: Any, count: int) -> np.ndarray:
    """What edge_function returned, checked to be one number per edge:
    scipy.sparse would take anything and fail far from the cause."""
    data = _checks.as_array(values, "edge_function")
    if data.dtype.kind not in "biufc":
        what = f"dtype {data.dtype}" if isinstance(values, np.ndarray) else type(values).__name__
        raise TypeError(f"edge_function: must return an array of numbers, not {what}")
    if data.shape != (count,):
        raise ValueError(
            f"edge_function: returned shape {data.shape}, not ({count},): one value per edge"
        )
    return data


def pixel_graph(
    image: ArrayLike,
    footprint: Optional[Footprint] = None,
    mask: Optional[ArrayLike] = None,
    edge_function: Optional[Callable[[np.ndarray, np.ndarray, np.ndarray], np.ndarray]] = None,
    *,
    connectivity: Optional[int] = None,
    spacing: Optional[Union[float, Sequence[float]]] = None,
    threads: int = 1,
    workers: Optional[int] = None,
):
    """The adjacency graph of the pixels, as a scipy.sparse CSR matrix.

    Row i holds an entry for every member o of the footprint whose target
    ``nodes[i] + o`` lies inside the image (and inside the mask): an
    asymmetric footprint gives a directed graph. The center, if a member,
    gives no self-edge. With a symmetric footprint this is
    ``skimage.graph.pixel_graph(image, mask=mask, edge_function=...,
    connectivity=..., spacing=...)``, with its rules: a bool image without
    mask is its own mask; without mask and edge_function the edge values are
    ``|image[i] - image[j]| * length`` (computed in float64, where skimage
    wraps unsigned differences); otherwise the edge lengths
    ``sqrt(sum((o * spacing)**2))``, or ``edge_function(values_i, values_j,
    lengths)`` when given.

    Parameters
    ----------
    image : array_like
        Any of the package's dtypes.
    footprint : Neighborhood or array_like, optional
        The members; default ``Neighborhood.connectivity(image.ndim,
        connectivity or 1)``.
    mask : array_like, optional
        Nonzero elements are the nodes; the image's shape.
    edge_function : callable, optional
        Called once with three arrays: the source values, the target values
        and the lengths; returns the edge values, an array of numbers of
        their length (anything else raises a TypeError or ValueError).
    connectivity : int, optional
        skimage's form of the footprint (rank of connectivity()).
    spacing : float or sequence of float, optional
        The distance between pixels along each axis (default 1).
    threads, workers
        As for grey_dilation.

    Returns
    -------
    graph : scipy.sparse.csr_matrix
        (nodes, nodes) of float64 edge values (of edge_function's dtype).
    nodes : numpy.ndarray
        int64, the flat C index of each node.
    """
    from scipy import sparse

    count = _checks.threads(threads, workers)
    array = _checks.image(image, "image")
    if edge_function is not None and not callable(edge_function):
        raise TypeError(f"edge_function: must be callable, not {type(edge_function).__name__}")
    neighborhood = _graph_neighborhood(footprint, connectivity, array.ndim)
    lengths = _spacing(spacing, array.ndim)
    if mask is None and array.dtype == np.bool_:
        mask = array
    flags = None
    if mask is not None:
        flags = _checks.real_array(mask, "mask")
        if flags.shape != array.shape:
            raise ValueError(f"mask: shape {flags.shape} differs from the image's {array.shape}")
        if flags.dtype not in _checks.BINARY_DTYPES:
            flags = flags != 0
        flags = _checks.c_order(flags)
    node_bound = array.size if flags is None else int(np.count_nonzero(flags))
    edge_bound = node_bound * max(len(neighborhood.without_center()), 1)
    core = _zorvane.pixel_graph_32 if edge_bound <= 2**31 - 1 else _zorvane.pixel_graph_64
    weighted = flags is None and edge_function is None
    indptr, indices, data, nodes = core(
        _checks.c_order(array), flags, neighborhood._description, lengths, weighted, count
    )
    if flags is None:
        nodes = np.arange(array.size, dtype=np.int64)
    if edge_function is not None:
        values = array.reshape(-1)
        sources = np.repeat(nodes, np.diff(indptr))
        data = _edge_values(edge_function(values[sources], values[nodes[indices]], data), len(indices))
    size = len(indptr) - 1
    return sparse.csr_matrix((data, indices, indptr), shape=(size, size)), nodes
