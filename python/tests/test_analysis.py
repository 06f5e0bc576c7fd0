"""Labeling, extrema and the pixel graph: equal to scipy.ndimage.label,
skimage.morphology.local_maxima and skimage.graph.pixel_graph where those
apply (structures within the 3^ndim box), to brute force beyond."""

import numpy as np
import pytest
import scipy.ndimage as ndi
import skimage.graph
import skimage.morphology

import zorvane
from zorvane import Neighborhood
from conftest import DTYPES, random_footprint, random_image

SMALL = {1: (60,), 2: (14, 17), 3: (8, 7, 9), 4: (7, 4, 5, 6), 5: (7, 3, 4, 3, 5)}


def symmetric_structure(rng, ndim):
    """A random centrosymmetric subset of the 3^ndim box: scipy's label takes no other."""
    structure = rng.random((3,) * ndim) < 0.5
    structure |= structure[(slice(None, None, -1),) * ndim]
    return structure


def brute_force_label(image, neighborhood, same):
    """Breadth-first search over the symmetric closure, components numbered
    in C order of their first element."""
    flat = image.reshape(-1)
    indptr, indices = zorvane.neighbor_indices(image.shape, neighborhood.symmetric())
    labels = np.zeros(flat.size, np.int64)
    count = 0
    for start in range(flat.size):
        if labels[start] or (not same and not flat[start]):
            continue
        count += 1
        labels[start] = count
        queue = [start]
        while queue:
            x = queue.pop()
            for y in indices[indptr[x] : indptr[x + 1]]:
                joined = flat[y] == flat[x] if same else flat[y] != 0
                if joined and not labels[y]:
                    labels[y] = count
                    queue.append(y)
    return labels.reshape(image.shape), count


@pytest.mark.parametrize("ndim", sorted(SMALL))
@pytest.mark.parametrize("dtype", DTYPES, ids=str)
def test_label_equals_scipy(rng, ndim, dtype):
    image = random_image(rng, SMALL[ndim], dtype)
    image = np.where(rng.random(image.shape) < 0.45, image, np.zeros(1, dtype))
    for structure in (None, ndi.generate_binary_structure(ndim, ndim), symmetric_structure(rng, ndim)):
        expected, expected_count = ndi.label(image, structure)
        for threads in (1, 2, 7):
            labels, count = zorvane.label(image, structure, threads=threads)
            assert labels.dtype == np.int32 and count == expected_count
            np.testing.assert_array_equal(labels, expected)


def test_label_of_any_structure_and_flat_zones_equal_brute_force(rng):
    for ndim in (1, 2, 3):
        image = rng.integers(0, 3, SMALL[ndim]).astype(np.int16)
        footprint = random_footprint(rng, ndim)
        neighborhood = Neighborhood(footprint, "first")
        for flat_zones in (False, True):
            expected, expected_count = brute_force_label(image, neighborhood, flat_zones)
            for threads in (1, 3):
                labels, count = zorvane.label(image, neighborhood, flat_zones=flat_zones, threads=threads)
                assert count == expected_count
                np.testing.assert_array_equal(labels, expected)


def test_label_writes_any_label_dtype():
    image = np.array([[1, 0, 1], [1, 0, 0]], np.uint8)
    for dtype in (np.int32, np.uint32, np.int64, np.uint64):
        output = np.zeros(image.shape, dtype)
        labels, count = zorvane.label(image, output=output)
        assert labels is output and count == 2
        np.testing.assert_array_equal(output, [[1, 0, 2], [1, 0, 0]])


@pytest.mark.parametrize("ndim", [1, 2, 3, 4])
@pytest.mark.parametrize("dtype", [d for d in DTYPES if d != np.bool_], ids=str)
def test_regional_extrema_equal_skimage_with_allow_borders(rng, ndim, dtype):
    # Few levels, so that plateaus abound.
    image = rng.integers(0, 4, SMALL[ndim]).astype(dtype)
    for rank in range(1, ndim + 1):
        footprint = ndi.generate_binary_structure(ndim, rank)
        maxima = skimage.morphology.local_maxima(image, footprint, allow_borders=True)
        minima = skimage.morphology.local_minima(image, footprint, allow_borders=True)
        for threads in (1, 2, 7):
            np.testing.assert_array_equal(zorvane.regional_maxima(image, footprint, threads=threads), maxima)
            np.testing.assert_array_equal(zorvane.regional_minima(image, footprint, threads=threads), minima)


@pytest.mark.parametrize("nan_share", [0.0, 0.3, 0.9])
def test_neighborhood_extrema_compare_with_every_in_bounds_neighbor(rng, nan_share):
    """NaN is never marked and never keeps a neighbor from being marked."""
    image = rng.integers(0, 5, (9, 11, 6)).astype(np.float32)
    image[rng.random(image.shape) < nan_share] = np.nan
    for footprint in (random_footprint(rng, 3), np.ones((1, 1, 1), bool)):
        neighborhood = Neighborhood(footprint)
        flat = image.reshape(-1)
        lists = [flat[:0]] * flat.size
        if len(neighborhood.without_center()):
            indptr, indices = zorvane.neighbor_indices(image.shape, neighborhood.without_center())
            lists = [flat[indices[indptr[x] : indptr[x + 1]]] for x in range(flat.size)]
        lists = [n[~np.isnan(n)] for n in lists]
        value = ~np.isnan(flat)
        expected = {
            (True, True): [value[x] and np.all(flat[x] > n) for x, n in enumerate(lists)],
            (True, False): [value[x] and np.all(flat[x] >= n) for x, n in enumerate(lists)],
            (False, True): [value[x] and np.all(flat[x] < n) for x, n in enumerate(lists)],
            (False, False): [value[x] and np.all(flat[x] <= n) for x, n in enumerate(lists)],
        }
        for (maxima, strict), marks in expected.items():
            find = zorvane.neighborhood_maxima if maxima else zorvane.neighborhood_minima
            for threads in (1, 2):
                result = find(image, neighborhood, strict=strict, threads=threads)
                assert result.dtype == np.bool_
                message = f"maxima {maxima}, strict {strict}, footprint {footprint.astype(int).tolist()}"
                np.testing.assert_array_equal(result.reshape(-1), marks, err_msg=message)


@pytest.mark.parametrize("ndim", [1, 2, 3])
def test_neighborhood_extrema_equal_scipy_filters_with_the_identity_as_cval(rng, ndim):
    """maximum_filter(image) == image over the footprint with its center,
    for asymmetric and even-sized footprints too (scipy's centers)."""
    image = rng.integers(0, 4, SMALL[ndim]).astype(np.int16)
    for _ in range(4):
        footprint = random_footprint(rng, ndim)
        with_center = footprint.copy()
        with_center[tuple(s // 2 for s in footprint.shape)] = True
        highest = ndi.maximum_filter(image, footprint=with_center, mode="constant", cval=-(2**15))
        lowest = ndi.minimum_filter(image, footprint=with_center, mode="constant", cval=2**15 - 1)
        np.testing.assert_array_equal(zorvane.neighborhood_maxima(image, footprint), highest == image)
        np.testing.assert_array_equal(zorvane.neighborhood_minima(image, footprint), lowest == image)


@pytest.mark.parametrize("old, new, regional", [
    ("local_maxima", "neighborhood_maxima", "regional_maxima"),
    ("local_minima", "neighborhood_minima", "regional_minima"),
])
def test_local_extrema_are_deprecated_names_of_the_neighborhood_extrema(rng, old, new, regional):
    """The old names warn, naming the new function and the one that computes
    what scikit-image's function of that name does, and give what they gave."""
    image = rng.integers(0, 4, (9, 8)).astype(np.uint8)
    footprint = random_footprint(rng, 2)
    for strict in (False, True):
        with pytest.warns(FutureWarning, match=rf"zorvane\.{new}.*zorvane\.{regional}"):
            result = getattr(zorvane, old)(image, footprint, strict=strict, threads=2)
        np.testing.assert_array_equal(result, getattr(zorvane, new)(image, footprint, strict=strict))


def assert_same_graph(ours, theirs):
    graph, nodes = ours
    expected_graph, expected_nodes = theirs
    np.testing.assert_array_equal(nodes, expected_nodes)
    assert graph.shape == expected_graph.shape
    difference = graph.tocoo() - expected_graph.tocoo()
    assert graph.nnz == expected_graph.nnz
    assert (abs(difference) > 1e-9).nnz == 0


@pytest.mark.parametrize("ndim", [1, 2, 3])
def test_pixel_graph_equals_skimage(rng, ndim):
    image = random_image(rng, SMALL[ndim], np.float64)
    image[~np.isfinite(image)] = 0
    mask = rng.random(image.shape) < 0.6
    spacing = list(rng.uniform(0.5, 2, ndim))
    for connectivity in range(1, ndim + 1):
        for threads in (1, 3):
            for arguments in (
                {},
                {"mask": mask},
                {"spacing": spacing},
                {"mask": mask, "edge_function": lambda a, b, d: a * 2 - b + d},
            ):
                assert_same_graph(
                    zorvane.pixel_graph(image, connectivity=connectivity, threads=threads, **arguments),
                    skimage.graph.pixel_graph(image, connectivity=connectivity, **arguments),
                )
    flags = mask.astype(bool)
    assert_same_graph(zorvane.pixel_graph(flags), skimage.graph.pixel_graph(flags))


def test_pixel_graph_of_an_asymmetric_footprint_is_directed_without_self_edges(rng):
    shape = (7, 9)
    footprint = random_footprint(rng, 2)
    footprint[tuple(s // 2 for s in footprint.shape)] = True
    neighborhood = Neighborhood(footprint)
    graph, nodes = zorvane.pixel_graph(np.zeros(shape), neighborhood, mask=np.ones(shape, bool))
    indptr, indices = zorvane.neighbor_indices(shape, neighborhood.without_center())
    np.testing.assert_array_equal(graph.indptr, indptr)
    np.testing.assert_array_equal(graph.indices, np.concatenate(
        [np.sort(indices[indptr[x] : indptr[x + 1]]) for x in range(len(indptr) - 1)]))
    assert graph.diagonal().sum() == 0
