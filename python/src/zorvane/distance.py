"""Distance transforms of binary and label images, in any number of
dimensions: each element's distance to the nearest background element, and
which element that is (the feature transform)."""

from __future__ import annotations

from typing import Any, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _checks, _zorvane
from .neighborhood import Neighborhood

__all__ = ["distance_transform", "chamfer_distance", "label_distance"]

_MASK_DTYPES = (np.dtype(np.bool_), np.dtype(np.uint8))


def _binary(image: Any, name: str = "image") -> np.ndarray:
    """The foreground (nonzero elements) as a C-ordered bool or uint8 array
    the core reads: bool and uint8 arrays as they are, others as ``!= 0``
    (NaN counts as foreground, as in scipy)."""
    values = _checks.real_array(image, name)
    if values.ndim == 0:
        raise ValueError(f"{name}: must have at least one dimension")
    if values.dtype.newbyteorder("=") in _MASK_DTYPES:
        return _checks.c_order(values)
    if values.dtype.kind not in "biuf":
        raise TypeError(f"{name}: dtype {values.dtype} is not supported")
    return values != 0


def _sampling(sampling: Any, ndim: int) -> list:
    return _checks.spacing(sampling, ndim, "sampling")


def feature_dtype(size: int) -> np.dtype:
    """The dtype of the flat features the core writes for an image of this
    many elements: int32 while it can index them (half the memory), int64
    beyond."""
    return np.dtype(np.int32 if size < 2**31 else np.int64)


def _indices_from(features: np.ndarray, dtype: Any, threads: int) -> np.ndarray:
    """Per-axis subscripts, shape (ndim,) + shape, of flat features."""
    indices = np.empty((features.ndim,) + features.shape, dtype)
    _zorvane.feature_subscripts(features, indices, threads)
    return indices


def distance_transform(
    image: ArrayLike,
    sampling: Optional[Union[float, Sequence[float]]] = None,
    *,
    return_indices: bool = False,
    flat_indices: bool = False,
    output: Any = None,
    threads: int = 1,
    workers: Optional[int] = None,
) -> Union[np.ndarray, Tuple[np.ndarray, np.ndarray]]:
    """The exact Euclidean distance of every nonzero element to the nearest
    zero element (0 on zero elements).

    ``scipy.ndimage.distance_transform_edt``'s values, bit for bit, and its
    indices: of several equidistant zero elements, the one scipy picks.
    Runs one pass per axis, each shared among the threads by its lines;
    results do not depend on the thread count.

    Parameters
    ----------
    image : array_like
        Any real dtype; nonzero (NaN included) is foreground.
    sampling : float or sequence of floats, optional
        The spacing of the elements along each axis (positive, finite).
    return_indices : bool, optional
        Also return the nearest zero element of every element: its
        subscripts, an int64 array of shape ``(ndim,) + image.shape``, or,
        with ``flat_indices=True``, its flat C-order index (int64, image's
        shape).
    output : numpy.ndarray or dtype, optional
        float64 (default) or float32 (computed in double, then rounded);
        an array is written in place.
    threads, workers
        The thread count, or scipy's workers (-1: every CPU).

    Returns
    -------
    distances, or (distances, indices)
        Without any zero element every distance is +inf and every index
        -1 (scipy returns values of no meaning there).
    """
    count = _checks.threads(threads, workers)
    mask = _binary(image)
    spacing = _sampling(sampling, mask.ndim)
    dtype = np.dtype(np.float64) if output is None or isinstance(output, np.ndarray) and output.dtype == np.float64 else None
    if dtype is None:
        requested = output.dtype if isinstance(output, np.ndarray) else _checks.output_dtype(output)
        if requested not in (np.dtype(np.float32), np.dtype(np.float64)):
            raise TypeError(f"output: dtype {requested} is not written; use float64 or float32")
        dtype = requested
    distances = _checks.output(output, mask, dtype)
    features = None
    if return_indices:
        features = np.empty(mask.shape, np.int64 if flat_indices else feature_dtype(mask.size))
    _zorvane.euclidean_distance(mask, distances, features, spacing, count)
    if not return_indices:
        return distances
    if flat_indices:
        return distances, features
    return distances, _indices_from(features, np.int64, count)


def chamfer_distance(
    image: ArrayLike,
    metric: Union[str, Neighborhood, ArrayLike] = "chessboard",
    *,
    return_indices: bool = False,
    flat_indices: bool = False,
) -> Union[np.ndarray, Tuple[np.ndarray, np.ndarray]]:
    """The chamfer distance: the fewest steps along the metric's members
    from every nonzero element to a zero element, as
    ``scipy.ndimage.distance_transform_cdt``: int32, -1 where no zero
    element is reachable.

    metric is 'chessboard' (every neighbor of the 3^ndim box), 'taxicab'
    ('cityblock', 'manhattan': the face neighbors) or a Neighborhood or
    footprint of offsets in {-1, 0, 1} (centred by 'middle-high'). Two
    raster scans, one thread: each element depends on those before it.
    return_indices / flat_indices as for distance_transform; an element
    that reaches no zero element is its own index.
    """
    mask = _binary(image)
    neighborhood = chamfer_metric(metric, mask.ndim)
    distances = np.empty(mask.shape, np.int32)
    features = np.empty(mask.shape, np.int64) if return_indices else None
    _zorvane.chamfer_distance(mask, distances, features, neighborhood._description)
    if not return_indices:
        return distances
    if flat_indices:
        return distances, features
    return distances, _indices_from(features, np.int64, 1)


_CHAMFER_NAMES = {"taxicab": 1, "cityblock": 1, "manhattan": 1, "chessboard": None}


def chamfer_metric(metric: Any, ndim: int, name: str = "metric") -> Neighborhood:
    """The Neighborhood of a chamfer metric's name, Neighborhood or footprint."""
    if isinstance(metric, str):
        if metric not in _CHAMFER_NAMES:
            raise ValueError(f"{name}: {metric!r} is not one of " + ", ".join(_CHAMFER_NAMES))
        rank = _CHAMFER_NAMES[metric]
        return Neighborhood.connectivity(ndim, ndim if rank is None else rank)
    if isinstance(metric, Neighborhood):
        return metric
    return Neighborhood(metric)


def label_distance(
    labels: ArrayLike,
    sampling: Optional[Union[float, Sequence[float]]] = None,
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> np.ndarray:
    """The Euclidean distance of every element of a label image to the
    nearest element of another label (label 0, the background, counts as
    another label; its elements are at distance 0), for all labels at once.

    Equals ``distance_transform_edt(labels == l)`` on the elements of
    label l, for every l != 0. Without an element of another label (one
    label fills the image) the distance is +inf.
    """
    count = _checks.threads(threads, workers)
    values = _checks.image(labels, "labels")
    if values.dtype.kind == "f":
        raise TypeError(f"labels: dtype {values.dtype} holds no labels; use an integer dtype")
    spacing = _sampling(sampling, values.ndim)
    values = _checks.c_order(values)
    signed_view = {
        np.dtype(np.bool_): np.uint8,
        np.dtype(np.int8): np.uint8,
        np.dtype(np.int16): np.uint16,
        np.dtype(np.int32): np.uint32,
        np.dtype(np.int64): np.uint64,
    }
    values = values.view(signed_view.get(values.dtype, values.dtype))
    distances = np.empty(values.shape, np.float64)
    _zorvane.label_distance(values, distances, spacing, count)
    return distances
