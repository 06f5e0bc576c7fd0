"""Every location's in-bounds neighbors as arrays, for kernels written in
numpy or numba.

Locations and neighbors are flat indices in C order of the shape (as
``numpy.ravel_multi_index`` gives them), so they index ``image.ravel()``
directly.
"""

from __future__ import annotations

import math
from typing import Any, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _checks, _zorvane
from .neighborhood import Neighborhood, resolve

__all__ = ["neighbor_indices", "neighbor_runs", "NeighborRuns"]


def _walk_arguments(shape: Any, footprint: Any) -> Tuple[Tuple[int, ...], Neighborhood]:
    sizes = _checks.shape(shape, "shape")
    return sizes, resolve(footprint, None, len(sizes))


def neighbor_indices(
    shape: Union[int, Sequence[int]],
    footprint: Union[Neighborhood, ArrayLike],
    *,
    threads: int = 1,
    workers: Optional[int] = None,
) -> Tuple[np.ndarray, np.ndarray]:
    """The in-bounds neighbors of every location, as CSR lists.

    Parameters
    ----------
    shape : int or sequence of int
        The image's shape.
    footprint : Neighborhood or array_like
        The members (centred by 'middle-high' when an array).
    threads, workers
        As for grey_dilation.

    Returns
    -------
    indptr : numpy.ndarray
        int64, ``prod(shape) + 1`` entries.
    indices : numpy.ndarray
        int64: the neighbors of location x, ``x + offset`` for the members
        whose target is inside the image, in the order of
        ``footprint.offsets``, are ``indices[indptr[x]:indptr[x + 1]]``.
        Needs 8 bytes per (location, neighbor) pair.

    Examples
    --------
    >>> import numpy as np
    >>> from zorvane import Neighborhood, neighbor_indices
    >>> indptr, indices = neighbor_indices((2, 3), Neighborhood.connectivity(2, 1))
    >>> indices[indptr[0]:indptr[1]].tolist()  # location (0, 0)
    [0, 1, 3]
    """
    count = _checks.threads(threads, workers)
    sizes, neighborhood = _walk_arguments(shape, footprint)
    # indptr has an int64 entry per location and one more, and no array
    # holds more than 2^63 - 1 bytes.
    if math.prod(sizes) + 1 > _checks.MAX_ELEMENTS // 8:
        raise ValueError(
            f"shape: {math.prod(sizes)} locations give an indptr larger than an array can be"
        )
    return _zorvane.neighbor_indices(list(sizes), neighborhood._description, count)


class NeighborRuns(NamedTuple):
    """The run decomposition of an image for a neighborhood.

    Every location is in exactly one interior run or is a border location.
    Location x of the run starting at ``run_starts[i]`` (``run_lengths[i]``
    consecutive flat indices along the last axis) has all its neighbors in
    bounds, neighbor j at ``x + offsets[j]``; border location
    ``border_locations[k]`` has the in-bounds neighbors
    ``border_indices[border_indptr[k]:border_indptr[k + 1]]``. All arrays
    are int64, and neighbors come in the order of the footprint's offsets.
    """

    run_starts: np.ndarray
    run_lengths: np.ndarray
    offsets: np.ndarray
    border_locations: np.ndarray
    border_indptr: np.ndarray
    border_indices: np.ndarray


def neighbor_runs(
    shape: Union[int, Sequence[int]], footprint: Union[Neighborhood, ArrayLike]
) -> NeighborRuns:
    """The interior runs and the border locations of an image, for kernels
    that treat whole runs with one set of linear offsets.

    Memory is O(runs + border pairs), far less than neighbor_indices for
    large images.

    Examples
    --------
    >>> from zorvane import Neighborhood, neighbor_runs
    >>> runs = neighbor_runs((4, 5), Neighborhood.box((3, 3)))
    >>> runs.run_starts.tolist(), runs.run_lengths.tolist()
    ([6, 11], [3, 3])
    >>> runs.offsets.tolist()
    [-6, -5, -4, -1, 0, 1, 4, 5, 6]
    """
    sizes, neighborhood = _walk_arguments(shape, footprint)
    return NeighborRuns(*_zorvane.neighbor_runs(list(sizes), neighborhood._description))
