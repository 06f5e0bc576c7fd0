"""The walks as arrays: every location's in-bounds neighbors, as CSR lists
and as the run decomposition, against brute force over flat C indices."""

import numpy as np

from zorvane import Neighborhood, neighbor_indices, neighbor_runs
from conftest import random_footprint


def brute_force_lists(shape, neighborhood):
    # A neighborhood of fewer axes acts along the last ones.
    offsets = np.zeros((len(neighborhood), len(shape)), np.int64)
    offsets[:, len(shape) - neighborhood.ndim :] = neighborhood.offsets
    lists = []
    for location in np.ndindex(*shape):
        targets = np.asarray(location) + offsets
        inside = np.all((targets >= 0) & (targets < shape), axis=1)
        lists.append(np.ravel_multi_index(targets[inside].T, shape).tolist() if inside.any() else [])
    return lists


def csr_lists(indptr, indices):
    return [indices[indptr[x] : indptr[x + 1]].tolist() for x in range(len(indptr) - 1)]


def test_neighbor_indices_list_the_in_bounds_neighbors_of_each_location(rng):
    for shape, footprint_ndim in (((9, 6, 5), 3), ((8, 11), 1), ((13,), 1)):
        neighborhood = Neighborhood(random_footprint(rng, footprint_ndim))
        expected = brute_force_lists(shape, neighborhood)
        for threads in (1, 3):
            indptr, indices = neighbor_indices(shape, neighborhood, threads=threads)
            assert indptr.dtype == indices.dtype == np.int64
            assert csr_lists(indptr, indices) == expected


def test_neighbor_runs_cover_every_location_once_with_its_neighbors(rng):
    shape = (7, 6, 9)
    neighborhood = Neighborhood(random_footprint(rng, 3))
    runs = neighbor_runs(shape, neighborhood)
    lists = {}
    for start, length in zip(runs.run_starts.tolist(), runs.run_lengths.tolist()):
        for x in range(start, start + length):
            assert x not in lists
            lists[x] = (x + runs.offsets).tolist()
    for k, x in enumerate(runs.border_locations.tolist()):
        assert x not in lists
        lists[x] = runs.border_indices[runs.border_indptr[k] : runs.border_indptr[k + 1]].tolist()
    assert len(runs.run_starts) > 0
    assert [lists[x] for x in range(int(np.prod(shape)))] == brute_force_lists(shape, neighborhood)
