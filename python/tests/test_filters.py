"""Linear filters: correlation equal to scipy.ndimage with zero padding,
means over the in-bounds neighbors only, the Gaussian renormalised at the
border, for every dtype and 1-D to 5-D."""

import numpy as np
import pytest
import scipy.ndimage as ndi

import zorvane
from conftest import DTYPES, SHAPES, random_footprint, random_image


def random_weights(rng, ndim):
    footprint = random_footprint(rng, ndim)
    return np.where(footprint, rng.standard_normal(footprint.shape), 0.0)


def padded(weights, ndim):
    return weights.reshape((1,) * (ndim - weights.ndim) + weights.shape)


def rounded(values, dtype):
    """The library's conversion to an integer dtype: nearest, halves away from
    zero, saturated."""
    if dtype.kind == "f":
        return values.astype(dtype)
    info = np.iinfo(dtype)
    return np.clip(np.trunc(values + np.copysign(0.5, values)), info.min, info.max).astype(dtype)


@pytest.mark.parametrize("ndim", sorted(SHAPES))
@pytest.mark.parametrize("dtype", DTYPES, ids=str)
def test_correlate_and_mean_equal_scipy_with_zero_padding(rng, ndim, dtype):
    image = random_image(rng, SHAPES[ndim], dtype, nan=False)
    if dtype.kind == "f":
        image[~np.isfinite(image)] = 0
    values = image.astype(np.float64)
    weights = random_weights(rng, int(rng.integers(1, ndim + 1)))
    full = padded(weights, ndim)
    members = full != 0
    sums = ndi.correlate(values, full, mode="constant", cval=0)
    in_bounds = ndi.correlate(np.ones_like(values), full, mode="constant", cval=0)
    count = ndi.correlate(np.ones_like(values), members.astype(float), mode="constant", cval=0)
    member_sums = ndi.correlate(values, members.astype(float), mode="constant", cval=0)
    # 0 where no member is in bounds.
    mean = np.divide(member_sums, count, out=np.zeros_like(count), where=count > 0.5)
    for threads in (1, 2, 7):
        result = zorvane.correlate(image, weights, output=np.float64, threads=threads)
        np.testing.assert_allclose(result, sums, rtol=1e-9, atol=1e-6 * np.abs(values).max())
        normalised = zorvane.correlate(image, weights, output=np.float64, normalize=True, threads=threads)
        expected = np.divide(sums, in_bounds, out=np.zeros_like(sums), where=in_bounds != 0)
        close = np.abs(in_bounds) > 1e-9
        np.testing.assert_allclose(normalised[close], expected[close], rtol=1e-6, atol=1e-6 * np.abs(values).max())
        means = zorvane.mean_filter(image, footprint=members[(0,) * (ndim - weights.ndim)], threads=threads)
        assert means.dtype == (np.float64 if dtype == np.bool_ else dtype)
        if dtype.kind == "f":
            np.testing.assert_allclose(means, mean, rtol=1e-5, atol=1e-4)
        else:
            reference = rounded(mean, means.dtype)
            # Sums within a rounding of a half may round either way.
            assert np.abs(means.astype(float) - reference.astype(float)).max() <= 1


def test_mean_filter_of_a_box_is_the_in_bounds_mean(rng):
    image = rng.random((40, 33))
    expected = ndi.uniform_filter(image, (4, 3), mode="constant") / ndi.uniform_filter(
        np.ones_like(image), (4, 3), mode="constant"
    )
    np.testing.assert_allclose(zorvane.mean_filter(image, size=(4, 3), threads=3), expected, rtol=1e-12)


def test_gaussian_is_scipys_inside_and_renormalised_at_the_border(rng):
    image = rng.random((30, 41, 17)).astype(np.float32)
    for sigma in (0.7, 1.5):
        result = zorvane.gaussian_filter(image, sigma, threads=2)
        ones = ndi.gaussian_filter(np.ones_like(image, dtype=float), sigma, mode="constant")
        expected = ndi.gaussian_filter(image.astype(float), sigma, mode="constant") / ones
        np.testing.assert_allclose(result, expected, rtol=1e-5, atol=1e-6)
        # Farther than truncate * sigma from every border.
        inner = (slice(7, -7),) * 3
        np.testing.assert_allclose(result[inner], ndi.gaussian_filter(image.astype(float), sigma)[inner], rtol=1e-5, atol=1e-6)


def test_integer_outputs_round_to_nearest_and_saturate():
    image = np.array([0, 255, 255, 3], np.uint8)
    np.testing.assert_array_equal(zorvane.mean_filter(image, size=2), [0, 128, 255, 129])
    np.testing.assert_array_equal(zorvane.correlate(image, [1.0, 1.0]), [0, 255, 255, 255])
