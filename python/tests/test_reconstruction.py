"""zorvane's reconstruction, h-extrema, grey hole filling and small-object
removal against scikit-image and scipy on seeded random images."""

import numpy as np
import pytest

import zorvane

skimage_morphology = pytest.importorskip("skimage.morphology")
ndimage = pytest.importorskip("scipy.ndimage")

DTYPES = ["bool", "int8", "uint8", "uint16", "int16", "int32", "uint32", "int64", "uint64",
          "float32", "float64"]


def levels(rng, shape, dtype, count=6):
    values = rng.integers(0, count, shape)
    if np.dtype(dtype) == np.bool_:
        return values % 2 == 1
    return values.astype(dtype)


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("method", ["dilation", "erosion"])
def test_reconstruction_equals_skimage_for_every_dtype(dtype, method):
    rng = np.random.default_rng(1)
    mask = levels(rng, (9, 11), dtype)
    noise = levels(rng, (9, 11), dtype)
    seed = np.minimum(mask, noise) if method == "dilation" else np.maximum(mask, noise)
    expected = skimage_morphology.reconstruction(seed, mask, method)
    result = zorvane.reconstruction(seed, mask, method)
    assert result.dtype == np.dtype(dtype)
    np.testing.assert_array_equal(result.astype(np.float64), expected)


@pytest.mark.parametrize("footprint, offset", [
    (np.ones((3, 3)), None),
    (np.array([[0, 1, 0], [1, 1, 1], [0, 1, 0]]), None),
    (np.array([[1, 1, 0], [0, 1, 0], [0, 1, 1]]), None),  # asymmetric
])
def test_reconstruction_takes_footprints_as_skimage(footprint, offset):
    rng = np.random.default_rng(2)
    mask = rng.random((3, 12, 13))[0]
    seed = mask * rng.random(mask.shape) * (rng.random(mask.shape) < 0.2)
    expected = skimage_morphology.reconstruction(seed, mask, footprint=footprint, offset=offset)
    ours = zorvane.skimage.morphology.reconstruction(seed, mask, footprint=footprint,
                                                     offset=offset)
    np.testing.assert_array_equal(ours, expected)


def test_reconstruction_3d_and_threads_agree():
    rng = np.random.default_rng(3)
    mask = rng.random((6, 7, 8)).astype(np.float32)
    seed = mask - 0.3
    expected = skimage_morphology.reconstruction(seed, mask)
    for threads in (1, 2, 7):
        np.testing.assert_array_equal(zorvane.reconstruction(seed, mask, threads=threads),
                                      expected.astype(np.float32))


def test_reconstruction_writes_over_its_marker():
    rng = np.random.default_rng(4)
    mask = rng.random((20, 20))
    seed = mask * 0.5
    expected = skimage_morphology.reconstruction(seed, mask)
    result = zorvane.reconstruction(seed, mask, output=seed)
    assert result is seed
    np.testing.assert_array_equal(seed, expected)


def test_nan_stays_and_blocks():
    mask = np.array([5.0, 5.0, np.nan, 5.0, 5.0])
    seed = np.array([5.0, 0.0, 0.0, 0.0, 0.0])
    np.testing.assert_array_equal(zorvane.reconstruction(seed, mask),
                                  [5.0, 5.0, np.nan, 0.0, 0.0])


@pytest.mark.parametrize("dtype", ["uint8", "int16", "int64", "float32", "float64"])
@pytest.mark.parametrize("h", [1, 2, 3])
def test_h_extrema_equal_skimage(dtype, h):
    rng = np.random.default_rng(5)
    image = levels(rng, (3, 9, 10), dtype, 8)
    if np.dtype(dtype).kind == "f":
        image = image * np.asarray(0.1, dtype) + np.asarray(3.0, dtype)
        h = h * 0.1
    for ours, theirs in ((zorvane.h_maxima, skimage_morphology.h_maxima),
                         (zorvane.h_minima, skimage_morphology.h_minima)):
        np.testing.assert_array_equal(ours(image, h), theirs(image, h).astype(bool))
        np.testing.assert_array_equal(
            zorvane.skimage.morphology.h_maxima(image, h),
            skimage_morphology.h_maxima(image, h))


@pytest.mark.parametrize("dtype", [np.int8, np.uint8, np.int16])
def test_h_extrema_at_the_edges_of_the_dtype(dtype):
    # Two maxima spanning the dtype: the global one (dynamic: the range) and
    # one of dynamic d, three quarters of it, past the largest value of the
    # signed dtypes, so that h there does not fit the dtype.
    info = np.iinfo(dtype)
    spread = int(info.max) - int(info.min)
    d = spread * 3 // 4
    lo = int(info.min)
    image = np.array([lo, lo + spread // 2, info.max, lo + 5, lo, lo + d, lo], dtype)
    for h, maxima in ((1, [2, 5]), (d, [2, 5]), (d + 1, [2]), (spread, [2]), (spread + 1, []),
                      (spread + 1000, [])):
        np.testing.assert_array_equal(np.flatnonzero(zorvane.h_maxima(image, h)), maxima,
                                      err_msg=f"h {h}")
        # The same image upside down has the same minima.
        flipped = (info.max - (image.astype(np.int64) - lo)).astype(dtype)
        np.testing.assert_array_equal(np.flatnonzero(zorvane.h_minima(flipped, h)), maxima,
                                      err_msg=f"h {h}, minima")
    with pytest.raises(ValueError, match="^h:"):
        zorvane.h_maxima(image, 0)


def test_h_maxima_of_a_fractional_h_on_integers_is_its_ceiling():
    rng = np.random.default_rng(6)
    image = rng.integers(0, 9, (15, 15)).astype(np.uint8)
    np.testing.assert_array_equal(zorvane.h_maxima(image, 2.5), zorvane.h_maxima(image, 3))
    np.testing.assert_array_equal(zorvane.h_maxima(image, 2.5),
                                  skimage_morphology.h_maxima(image.astype(float), 2.5) == 1)


@pytest.mark.parametrize("connectivity", [1, 2])
def test_fill_holes_of_bool_images_is_scipys(connectivity):
    rng = np.random.default_rng(7)
    image = rng.random((30, 31)) < 0.6
    structure = ndimage.generate_binary_structure(2, connectivity)
    neighborhood = zorvane.Neighborhood.connectivity(2, connectivity)
    np.testing.assert_array_equal(zorvane.fill_holes(image, neighborhood),
                                  ndimage.binary_fill_holes(image, structure))


def test_fill_holes_of_grey_images_is_the_erosion_from_the_border():
    rng = np.random.default_rng(8)
    image = rng.integers(0, 50, (12, 14)).astype(np.int32)
    seed = image.copy()
    seed[1:-1, 1:-1] = image.max()
    expected = skimage_morphology.reconstruction(seed, image, "erosion",
                                                 footprint=ndimage.generate_binary_structure(2, 1))
    np.testing.assert_array_equal(zorvane.fill_holes(image), expected)


@pytest.mark.parametrize("connectivity", [1, 2, 3])
@pytest.mark.parametrize("size", [0, 1, 5, 30])
def test_remove_small_objects_and_holes_equal_skimage(connectivity, size):
    rng = np.random.default_rng(9)
    image = rng.random((7, 8, 9)) < 0.4
    neighborhood = zorvane.Neighborhood.connectivity(3, connectivity)
    for threads in (1, 2, 7):
        np.testing.assert_array_equal(
            zorvane.remove_small_objects(image, size, neighborhood, threads=threads),
            skimage_morphology.remove_small_objects(image, size, connectivity))
        np.testing.assert_array_equal(
            zorvane.remove_small_holes(image, size, neighborhood, threads=threads),
            skimage_morphology.remove_small_holes(image, size, connectivity))


def test_remove_small_objects_in_place_on_bool():
    rng = np.random.default_rng(10)
    image = rng.random((40, 40)) < 0.5
    expected = skimage_morphology.remove_small_objects(image, 6)
    result = zorvane.skimage.morphology.remove_small_objects(image, 6, out=image)
    assert result is image
    np.testing.assert_array_equal(image, expected)


@pytest.mark.parametrize("dtype", [np.int32, np.int64, np.uint16])
def test_remove_small_objects_of_labels_equals_skimage(dtype):
    # Labels in runs, zeros between them, sizes around min_size; int32 and
    # int64 go through the native, uint16 through numpy.
    rng = np.random.default_rng(11)
    labels = np.repeat(rng.integers(0, 40, 3000), rng.integers(1, 9, 3000))[:9 * 11 * 60]
    labels = labels.reshape(9, 11, 60).astype(dtype)
    expected = skimage_morphology.remove_small_objects(labels, 30)
    drop_in = zorvane.skimage.morphology.remove_small_objects
    for threads in (1, 2, 7):
        np.testing.assert_array_equal(drop_in(labels, 30, threads=threads), expected)
        into = np.full_like(labels, 5)
        assert drop_in(labels, 30, out=into, threads=threads) is into
        np.testing.assert_array_equal(into, expected)
        in_place = labels.copy()
        with pytest.warns(FutureWarning):  # scikit-image's deprecation of in_place
            drop_in(in_place, 30, in_place=True, threads=threads)
        np.testing.assert_array_equal(in_place, expected)
    np.testing.assert_array_equal(drop_in(labels[:, ::2], 30),
                                  skimage_morphology.remove_small_objects(labels[:, ::2], 30))
    with pytest.raises(ValueError, match="threads"):
        drop_in(labels, 30, threads=0)


@pytest.mark.parametrize("call, error, argument", [
    (lambda: zorvane.reconstruction(np.zeros((3, 4)), np.zeros((4, 3))), ValueError, "mask"),
    (lambda: zorvane.reconstruction(np.zeros((3, 4)), np.zeros((3, 4)), "opening"),
     ValueError, "method"),
    (lambda: zorvane.reconstruction(np.zeros(4), np.zeros(4), footprint=np.ones((3, 3))),
     ValueError, "footprint"),
    (lambda: zorvane.h_maxima(np.zeros((3, 3)), 0), ValueError, "h"),
    (lambda: zorvane.h_minima(np.zeros((3, 3)), -1.5), ValueError, "h"),
    (lambda: zorvane.h_maxima(np.zeros(3), 1, np.ones((3, 3))), ValueError, "footprint"),
    (lambda: zorvane.fill_holes(np.zeros(3), np.ones((3, 3))), ValueError, "footprint"),
    (lambda: zorvane.remove_small_objects(np.zeros((3, 3), bool), -1), ValueError, "min_size"),
    (lambda: zorvane.remove_small_holes(np.zeros((3, 3), bool), -2), ValueError,
     "area_threshold"),
    (lambda: zorvane.remove_small_objects(np.zeros((3, 3), bool), 2, threads=0), ValueError,
     "threads"),
])
def test_mistakes_are_refused_naming_the_argument(call, error, argument):
    with pytest.raises(error, match=f"^{argument}:"):
        call()


def test_refusal_writes_nothing():
    output = np.full((3, 4), 7.0)
    with pytest.raises(ValueError, match="^mask:"):
        zorvane.reconstruction(np.zeros((3, 4)), np.zeros((4, 3)), output=output)
    np.testing.assert_array_equal(output, 7.0)
