"""zorvane.watershed and zorvane.skimage.segmentation.watershed against
scikit-image's watershed, tie for tie where the markers have distinct values."""

import numpy as np
import pytest
from scipy import ndimage as ndi
from skimage import segmentation as sk

import zorvane
from zorvane.skimage import segmentation as zs


def _distinct_markers(rng, shape, count):
    """Markers of distinct image values: skimage's heap then has no tie
    between markers, so its order is (value, age) throughout."""
    markers = np.zeros(shape, np.int32)
    places = rng.choice(markers.size, count, replace=False)
    markers.flat[places] = rng.integers(1, 4, count)
    return markers, places


@pytest.mark.parametrize("shape", [(40,), (23, 31), (9, 11, 7), (4, 5, 3, 6)])
@pytest.mark.parametrize("connectivity", [1, 2])
@pytest.mark.parametrize("compactness,line", [(0, False), (0, True), (0.5, False), (0.01, True)])
def test_equals_skimage_on_plateaus(shape, connectivity, compactness, line):
    rng = np.random.default_rng(len(shape) * 10 + connectivity)
    image = rng.integers(0, 3, shape).astype(np.float64)  # plateaus everywhere
    markers, places = _distinct_markers(rng, shape, 6)
    image.flat[places] = -np.arange(1, 7)  # distinct marker values
    mask = rng.random(shape) < 0.9
    for m in (None, mask):
        expected = sk.watershed(image, markers, connectivity, mask=m,
                                compactness=compactness, watershed_line=line)
        got = zs.watershed(image, markers, connectivity, mask=m,
                           compactness=compactness, watershed_line=line, threads=2)
        assert got.dtype == expected.dtype == np.int32
        np.testing.assert_array_equal(got, expected)


@pytest.mark.parametrize("dtype", [np.uint8, np.int16, np.uint32, np.float32, np.bool_])
def test_dtypes_flood_in_their_own_order(dtype):
    rng = np.random.default_rng(3)
    image = rng.integers(0, 2 if dtype == np.bool_ else 5, (17, 19)).astype(dtype)
    markers, _ = _distinct_markers(rng, image.shape, 1)
    expected = sk.watershed(image, markers)
    np.testing.assert_array_equal(zs.watershed(image, markers), expected)
    np.testing.assert_array_equal(zorvane.watershed(image, markers), expected)


def test_minima_as_markers_and_native_defaults():
    rng = np.random.default_rng(5)
    image = ndi.gaussian_filter(rng.random((48, 40)), 3)
    np.testing.assert_array_equal(zs.watershed(image), sk.watershed(image))
    np.testing.assert_array_equal(zorvane.watershed(image), sk.watershed(image))
    labels = zorvane.watershed(image, footprint=np.ones((3, 3)), threads=3)
    np.testing.assert_array_equal(labels, zorvane.watershed(image, footprint=np.ones((3, 3))))


def test_equal_valued_markers_pop_in_c_order():
    # Three equal markers on a flat row: here they pop 0, 4, 8, so marker 2
    # reaches element 6 first; skimage's heap pops them 0, 8, 4 and gives
    # element 6 to marker 3: the one documented difference.
    image = np.zeros(9)
    markers = np.zeros(9, np.int32)
    markers[[0, 4, 8]] = [1, 2, 3]
    ours = zs.watershed(image, markers)
    np.testing.assert_array_equal(ours, [1, 1, 1, 2, 2, 2, 2, 3, 3])
    theirs = sk.watershed(image, markers)
    assert np.flatnonzero(ours != theirs).tolist() == [6]


@pytest.mark.parametrize("call,error,argument", [
    (lambda: zorvane.watershed(np.zeros((4, 5)), np.zeros((5, 4), int)), ValueError, "markers"),
    (lambda: zorvane.watershed(np.zeros((4, 5)), mask=np.ones(20)), ValueError, "mask"),
    (lambda: zorvane.watershed(np.zeros(4), np.zeros(4)), TypeError, "markers"),
    (lambda: zorvane.watershed(np.zeros(4), compactness=-1), ValueError, "compactness"),
    (lambda: zorvane.watershed(np.zeros(4), threads=0), ValueError, "threads"),
    (lambda: zorvane.watershed(np.zeros(4, complex)), TypeError, "image"),
])
def test_native_errors_name_the_argument(call, error, argument):
    with pytest.raises(error, match=f"^{argument}:"):
        call()


def test_drop_in_errors_are_skimage_s():
    image = np.zeros((4, 5))
    for kwargs in ({"markers": np.zeros((5, 4), int)}, {"mask": np.ones((2, 2))},
                   {"markers": np.ones((4, 5), int), "connectivity": np.ones((3, 3, 3))},
                   {"markers": np.ones((4, 5), int), "connectivity": np.ones((2, 2))}):
        with pytest.raises(ValueError) as theirs:
            sk.watershed(image, **kwargs)
        with pytest.raises(ValueError) as ours:
            zs.watershed(image, **kwargs)
        assert str(ours.value) == str(theirs.value)
