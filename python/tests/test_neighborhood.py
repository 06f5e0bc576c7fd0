"""Neighborhoods in numpy's axis order: offsets, center rules, factories
against scipy and brute force, and the edits."""

import itertools

import numpy as np
import pytest
import scipy.ndimage as ndi

from zorvane import Neighborhood
from conftest import random_footprint

CENTER_OF = {
    "middle-high": lambda size: size // 2,
    "middle-low": lambda size: (size - 1) // 2,
    "first": lambda size: 0,
    "last": lambda size: size - 1,
}


@pytest.mark.parametrize("center", sorted(CENTER_OF))
def test_offsets_are_the_members_in_c_order_minus_the_center(rng, center):
    for ndim in (1, 2, 3, 4):
        footprint = random_footprint(rng, ndim)
        neighborhood = Neighborhood(footprint, center)
        origin = [CENTER_OF[center](size) for size in footprint.shape]
        assert neighborhood.ndim == ndim and len(neighborhood) == footprint.sum()
        np.testing.assert_array_equal(neighborhood.offsets, np.argwhere(footprint) - origin)
        assert neighborhood.offsets.dtype == np.int64
        assert Neighborhood.box(footprint.shape, center).offsets.tolist() == (
            np.argwhere(np.ones(footprint.shape, bool)) - origin
        ).tolist()


def test_connectivity_equals_generate_binary_structure():
    for ndim in range(1, 6):
        # scipy reads rank 0 as 1; zorvane's rank 0 is the center alone.
        assert Neighborhood.connectivity(ndim, 0).offsets.tolist() == [[0] * ndim]
        for rank in range(1, ndim + 2):
            structure = ndi.generate_binary_structure(ndim, rank)
            np.testing.assert_array_equal(
                Neighborhood.connectivity(ndim, rank).offsets, np.argwhere(structure) - 1
            )
            assert Neighborhood.connectivity(ndim, rank) == Neighborhood(structure)
        # Every rank from ndim on is the full box, however large.
        assert Neighborhood.connectivity(ndim, 2**64) == Neighborhood.box((3,) * ndim)


def test_ball_holds_the_offsets_within_the_radius():
    assert [len(Neighborhood.ball(2, r)) for r in (0, 1, 2, 5**0.5)] == [1, 5, 13, 21]
    radius = 2.5
    expected = [o for o in itertools.product(range(-2, 3), repeat=3) if sum(x * x for x in o) <= radius**2]
    assert Neighborhood.ball(3, radius).offsets.tolist() == [list(o) for o in expected]


def test_leading_trailing_and_center_partition_the_members_in_raster_order(rng):
    footprint = random_footprint(rng, 3)
    footprint[tuple(s // 2 for s in footprint.shape)] = True
    neighborhood = Neighborhood(footprint)
    offsets = neighborhood.offsets.tolist()
    # In C order an offset comes after the center when its first nonzero entry is positive.
    after = [o for o in offsets if next((x for x in o if x), 0) > 0]
    before = [o for o in offsets if next((x for x in o if x), 0) < 0]
    assert neighborhood.leading().offsets.tolist() == after
    assert neighborhood.trailing().offsets.tolist() == before
    assert neighborhood.without_center().offsets.tolist() == before + after


def test_reflection_symmetric_closure_and_extent(rng):
    footprint = random_footprint(rng, 3)
    neighborhood = Neighborhood(footprint, "first")
    offsets = neighborhood.offsets
    listed = {tuple(o) for o in offsets.tolist()}
    np.testing.assert_array_equal(neighborhood.reflected().offsets, -offsets)
    closure = {tuple(o) for o in neighborhood.symmetric().offsets.tolist()}
    assert closure == listed | {tuple(-x for x in o) for o in listed}
    assert len(neighborhood.symmetric()) == len(closure)
    assert neighborhood.extent() == (tuple(offsets.min(0)), tuple(offsets.max(0)))
    assert Neighborhood.box((0, 3)).extent() == ((0, 0), (0, 0))


def test_equality_and_hash_follow_the_offsets():
    cross = Neighborhood(np.array([[0, 1, 0], [1, 1, 1], [0, 1, 0]]))
    assert cross == Neighborhood.connectivity(2, 1) and hash(cross) == hash(Neighborhood.ball(2, 1))
    assert cross != Neighborhood.box((3, 3)) and cross != Neighborhood.box((5,))
    assert "members=5" in repr(cross)
