"""Neighborhoods: the footprints of the operations, as lists of offsets."""

from __future__ import annotations

import functools
import math
from typing import Any, Optional, Sequence, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import _checks, _zorvane

__all__ = ["Neighborhood"]

_CENTER_RULES = {"middle-low": 0, "middle-high": 1, "first": 2, "last": 3}

# numpy's limit on the number of dimensions of an array.
_MAX_DIMS = 32


def _center_code(center: Any) -> int:
    if not isinstance(center, str) or center not in _CENTER_RULES:
        raise ValueError(f"center: {center!r} is not one of {', '.join(_CENTER_RULES)}")
    return _CENTER_RULES[center]


def _footprint_description(footprint: Any, center: Any, name: str) -> _zorvane.Description:
    mask = _checks.real_array(footprint, name)
    # Objects would count by their truth: a ragged row (an object before
    # numpy 1.24) would be one member.
    if mask.dtype == object:
        raise TypeError(f"{name}: dtype object has no truth values")
    if mask.dtype != np.bool_:
        try:
            mask = mask.astype(np.bool_)
        except (TypeError, ValueError):
            raise TypeError(f"{name}: dtype {mask.dtype} has no truth values") from None
    if mask.ndim == 0:
        raise ValueError(f"{name}: must have at least one dimension")
    if mask.ndim > _MAX_DIMS:
        raise ValueError(f"{name}: has more than {_MAX_DIMS} dimensions")
    code = _center_code(center)
    if mask.size > _CACHED_FOOTPRINT_SIZE:
        return _zorvane.Description.from_footprint(np.ascontiguousarray(mask), code)
    # Small footprints passed as arrays again and again (the usual call) are
    # described once. Descriptions are never changed, so they can be shared.
    key = (mask.shape, mask.tobytes(), code)
    description = _footprint_cache.get(key)
    if description is None:
        description = _zorvane.Description.from_footprint(np.ascontiguousarray(mask), code)
        if len(_footprint_cache) >= _FOOTPRINT_CACHE_ENTRIES:
            _footprint_cache.clear()
        _footprint_cache[key] = description
    return description


_CACHED_FOOTPRINT_SIZE = 4096
_FOOTPRINT_CACHE_ENTRIES = 64
_footprint_cache: dict = {}


class Neighborhood:
    """A set of offsets around a center: the footprint of an operation.

    The members are the nonzero elements of a footprint array of any number
    of dimensions; the center rule says which element is offset 0. Offsets
    and shapes are in numpy's axis order. A neighborhood of fewer dimensions
    than an image acts along the image's last axes (as numpy broadcasts).
    Neighborhoods are immutable: the edits return new ones.

    Parameters
    ----------
    footprint : array_like
        Nonzero (True) elements are members; at least one dimension.
    center : {'middle-high', 'middle-low', 'first', 'last'}, optional
        Where offset 0 lies along an axis of size s: ``s // 2`` ('middle-high',
        the default, scipy.ndimage's origin 0), ``(s - 1) // 2``
        ('middle-low'), ``0`` ('first') or ``s - 1`` ('last'). The two middle
        rules differ only for even sizes.

    Examples
    --------
    >>> import numpy as np
    >>> from zorvane import Neighborhood
    >>> cross = Neighborhood(np.array([[0, 1, 0], [1, 1, 1], [0, 1, 0]], bool))
    >>> len(cross), cross.ndim
    (5, 2)
    >>> cross.offsets.tolist()
    [[-1, 0], [0, -1], [0, 0], [0, 1], [1, 0]]
    >>> Neighborhood.connectivity(2, 1) == cross
    True
    """

    # The description's dimension and member counts are kept on the Python
    # side: the operations read them on every call.
    __slots__ = ("_description", "_ndim", "_size")

    def __init__(self, footprint: ArrayLike, center: str = "middle-high") -> None:
        self._set(_footprint_description(footprint, center, "footprint"))

    def _set(self, description: _zorvane.Description) -> None:
        self._description = description
        self._ndim = description.ndim
        self._size = len(description)

    @classmethod
    def _wrap(cls, description: _zorvane.Description) -> "Neighborhood":
        neighborhood = cls.__new__(cls)
        neighborhood._set(description)
        return neighborhood

    @classmethod
    def box(cls, shape: Union[int, Sequence[int]], center: str = "middle-high") -> "Neighborhood":
        """Every element of a box of the given shape.

        Parameters
        ----------
        shape : int or sequence of int
            Sizes along the axes (one int: a 1-D box). A size of 0 gives a
            neighborhood without members.
        center : str, optional
            The center rule, as for the constructor.
        """
        return cls._wrap(_zorvane.Description.box(list(_box_shape(shape)), _center_code(center)))

    @classmethod
    def connectivity(cls, ndim: int, rank: int = 1) -> "Neighborhood":
        """The offsets in {-1, 0, 1}^ndim with at most `rank` nonzero entries.

        Equal to ``scipy.ndimage.generate_binary_structure(ndim, rank)``
        centred on its middle: rank 1 gives the face neighbors (4 in 2-D, 6
        in 3-D) and the center, rank >= ndim the full 3^ndim box, rank 0 the
        center alone (scipy reads 0 as 1).
        """
        dims = _checks._integer(ndim, "ndim")
        if not 1 <= dims <= _MAX_DIMS:
            raise ValueError(f"ndim: must be 1 to {_MAX_DIMS}, not {dims}")
        distance = _checks._integer(rank, "rank")
        if distance < 0:
            raise ValueError(f"rank: must be at least 0, not {distance}")
        # Every rank from ndim on gives the full box; the core counts in 64 bits.
        return cls._wrap(_zorvane.Description.connectivity(dims, min(distance, dims)))

    @classmethod
    def ball(cls, ndim: int, radius: float) -> "Neighborhood":
        """The offsets o with ``sum(o**2) <= radius**2``: a disk in 2-D.

        ``ball(2, 1)`` is the cross of 5, ``ball(2, 2)`` the 13-element disk
        of radius 2, ``ball(2, 5 ** 0.5)`` the 21 elements of the 5 x 5 disk
        without its corners.
        """
        dims = _checks._integer(ndim, "ndim")
        if not 1 <= dims <= _MAX_DIMS:
            raise ValueError(f"ndim: must be 1 to {_MAX_DIMS}, not {dims}")
        reach = _checks.real(radius, "radius")
        if not math.isfinite(reach) or reach < 0:
            raise ValueError(f"radius: must be finite and at least 0, not {radius}")
        return cls._wrap(_zorvane.Description.ball(dims, reach))

    @property
    def ndim(self) -> int:
        """The number of axes the offsets have."""
        return self._ndim

    def __len__(self) -> int:
        """The number of members."""
        return self._size

    @property
    def offsets(self) -> np.ndarray:
        """The members' offsets from the center, shape (len, ndim), int64.

        Rows come in C order of the footprint (ascending flat index).
        """
        return self._description.offsets

    def leading(self) -> "Neighborhood":
        """The members after the center in C (raster) order.

        With trailing() and the center they make up the neighborhood; a
        raster scan has not reached the leading members of a location yet.
        """
        return Neighborhood._wrap(self._description.without_trailing().without_center())

    def trailing(self) -> "Neighborhood":
        """The members before the center in C (raster) order: those a raster
        scan has visited already."""
        return Neighborhood._wrap(self._description.without_leading().without_center())

    def without_center(self) -> "Neighborhood":
        """The members but offset 0."""
        return Neighborhood._wrap(self._description.without_center())

    def reflected(self) -> "Neighborhood":
        """Every offset negated: the neighborhood mirrored through its center."""
        return Neighborhood._wrap(self._description.reflected())

    def shifted(self, by: Union[int, Sequence[int]]) -> "Neighborhood":
        """Every offset plus by (one integer per axis, or one for all): the
        neighborhood moved. scipy.ndimage's ``origin=o`` is ``shifted(-o)``."""
        if _checks.is_integer(by):
            by = (by,) * self.ndim
        shift = tuple(_checks._integer(b, "by") for b in by)
        if len(shift) != self.ndim:
            raise ValueError(f"by: has {len(shift)} entries for {self.ndim} axes")
        return Neighborhood._wrap(self._description.shifted(list(shift)))

    def symmetric(self) -> "Neighborhood":
        """The members together with their reflections, each offset once."""
        return Neighborhood._wrap(self._description.symmetric_closure())

    def extent(self) -> Tuple[Tuple[int, ...], Tuple[int, ...]]:
        """The smallest and the largest offset along each axis (all 0 without members)."""
        low, high = self._description.extent()
        return tuple(low), tuple(high)

    def __eq__(self, other: object) -> bool:
        """Equal when both have the same offsets in the same order."""
        if not isinstance(other, Neighborhood):
            return NotImplemented
        return self.ndim == other.ndim and np.array_equal(self.offsets, other.offsets)

    def __hash__(self) -> int:
        return hash((self.ndim, self.offsets.tobytes()))

    def __repr__(self) -> str:
        return f"Neighborhood(ndim={self.ndim}, members={len(self)}, extent={self.extent()})"


def _box_shape(shape: Any) -> Tuple[int, ...]:
    sizes = _checks.shape(shape, "shape")
    if len(sizes) > _MAX_DIMS:
        raise ValueError(f"shape: has more than {_MAX_DIMS} dimensions")
    return sizes


@functools.lru_cache(maxsize=64)
def _box_of_size(sizes: Tuple[int, ...]) -> Neighborhood:
    return Neighborhood.box(sizes)


@functools.lru_cache(maxsize=None)
def face_connectivity(ndim: int) -> Neighborhood:
    """scipy's default structure: ``Neighborhood.connectivity(ndim, 1)``."""
    return Neighborhood.connectivity(ndim, 1)


def resolve(
    footprint: Optional[Any], size: Optional[Any], ndim: int, name: str = "footprint"
) -> Neighborhood:
    """The neighborhood an operation on an image of ndim axes uses.

    footprint is a Neighborhood or an array of members (centred by
    'middle-high'); size, scipy's shorthand for a full box of that shape,
    is one int for every axis or a sequence of sizes. Exactly one is given.
    """
    if footprint is None and size is None:
        raise TypeError(f"{name}: give {name} or size")
    if footprint is not None and size is not None:
        raise ValueError(f"{name}: give {name} or size, not both")
    if size is not None:
        sizes = _checks.shape(size, "size", ndim)
        if len(sizes) > ndim:
            raise ValueError(f"size: has {len(sizes)} entries, more than the input's {ndim} axes")
        if 0 in sizes:
            raise ValueError(f"size: {sizes} gives no member")
        return _box_of_size(sizes)
    if isinstance(footprint, Neighborhood):
        neighborhood = footprint
    else:
        neighborhood = Neighborhood._wrap(_footprint_description(footprint, "middle-high", name))
    if neighborhood._ndim > ndim:
        raise ValueError(
            f"{name}: has {neighborhood._ndim} dimensions, more than the input's {ndim}"
        )
    if neighborhood._size == 0:
        raise ValueError(f"{name}: has no member")
    return neighborhood


Bounds = Tuple[Tuple[int, int], ...]


def origin_bounds(footprint: Any, neighborhood: Neighborhood) -> Bounds:
    """Per axis of the footprint, the lowest and highest origin scipy allows:
    -(n // 2) .. (n - 1) // 2 for an array of size n there, the extent of a
    Neighborhood (or of the box a size gives) otherwise."""
    if footprint is None or isinstance(footprint, Neighborhood):
        low, high = neighborhood.extent()
        return tuple(zip(low, high))
    return tuple((-(n // 2), (n - 1) // 2) for n in np.shape(footprint))


def origins(origin: Any, bounds: Bounds, ndim: Optional[int] = None) -> Tuple[int, ...]:
    """scipy's origin, one per axis of the footprint: one integer for every
    axis, or a sequence of one per footprint axis (or of one per input axis
    when ndim is given, the axes the footprint lacks taking only 0), each
    within its bounds."""
    axes = len(bounds)
    if _checks.is_integer(origin):
        values = (_checks._integer(origin, "origin"),) * axes
    else:
        try:
            values = tuple(_checks._integer(o, "origin") for o in origin)
        except TypeError:
            raise TypeError(
                f"origin: must be an integer or a sequence of integers, not {type(origin).__name__}"
            ) from None
    lacking = len(values) - axes if ndim is not None and len(values) == ndim else 0
    if lacking < 0 or len(values) - lacking != axes:
        raise ValueError(f"origin: has {len(values)} entries for {ndim or axes} axes")
    full = ((0, 0),) * lacking + tuple(bounds)
    for axis, (o, (low, high)) in enumerate(zip(values, full)):
        if not low <= o <= high:
            raise ValueError(f"origin: {o} on axis {axis} lies outside the footprint ({low} .. {high} there)")
    return values[lacking:]


def with_origin(neighborhood: Neighborhood, origin: Any, bounds: Bounds, ndim: int) -> Neighborhood:
    """The neighborhood moved by scipy's origin (see origins): its center at
    n // 2 + origin of the footprint, that is shifted(-origin)."""
    values = origins(origin, bounds, ndim)
    if not any(values):
        return neighborhood
    return neighborhood.shifted([-o for o in values[len(values) - neighborhood.ndim :]])
