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


# Border modes: every mode against scipy.ndimage, which extends the image
# per axis; origins within scipy's range; scipy's per-pass modes for the
# separable filters and its casting (truncation, intermediates in the output
# dtype) when the bindings are asked for them.

MODES = ["constant", "nearest", "reflect", "mirror", "wrap"]
SMALL_SHAPES = {1: (13,), 2: (9, 11), 3: (5, 7, 6), 4: (3, 4, 5, 4)}


def _code(mode):
    return zorvane._checks.border(mode)[0]


def _finite_image(rng, shape):
    return rng.standard_normal(shape) * 10


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("ndim", sorted(SMALL_SHAPES))
def test_correlate_under_every_mode_equals_scipy(rng, mode, ndim):
    image = _finite_image(rng, SMALL_SHAPES[ndim])
    for weights in (random_weights(rng, ndim), rng.standard_normal((6,) * ndim)):
        # Kernels up to 6 wide exceed the 3- and 4-element axes: the
        # extension repeats.
        origin = tuple(int(rng.integers(-(n // 2), (n - 1) // 2 + 1)) for n in weights.shape)
        for threads in (1, 2, 7):
            got = zorvane.correlate(image, weights, mode=mode, cval=1.5, origin=origin, threads=threads)
            expected = ndi.correlate(image, weights, mode=mode, cval=1.5, origin=origin)
            np.testing.assert_allclose(got, expected, rtol=1e-12, atol=1e-10)


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("ndim", sorted(SMALL_SHAPES))
def test_box_means_and_equal_weights_equal_scipy(rng, mode, ndim):
    image = _finite_image(rng, SMALL_SHAPES[ndim])
    for size in (2, 3, 8):
        origin = int(rng.integers(-(size // 2), (size - 1) // 2 + 1))
        got = zorvane.mean_filter(image, size, mode=mode, cval=-2.0, origin=origin, threads=3)
        expected = ndi.uniform_filter(image, size, mode=mode, cval=-2.0, origin=origin)
        np.testing.assert_allclose(got, expected, rtol=1e-12, atol=1e-10)
        # Equal weights take the separable path: scipy's N-D sum with cval
        # outside, not a per-pass extension.
        weights = np.full((size,) * ndim, 0.75)
        got = zorvane.correlate(image, weights, mode=mode, cval=-2.0)
        np.testing.assert_allclose(got, ndi.correlate(image, weights, mode=mode, cval=-2.0), rtol=1e-12, atol=1e-9)


@pytest.mark.parametrize("mode", MODES)
def test_correlate1d_equals_scipy_on_every_axis_and_origin(rng, mode):
    image = _finite_image(rng, SMALL_SHAPES[3])
    for axis in (-3, -2, -1, 0, 1, 2):
        for n in (1, 2, 5, 9):
            weights = rng.standard_normal(n)
            for origin in range(-(n // 2), (n - 1) // 2 + 1):
                got = zorvane.correlate1d(image, weights, axis, mode=mode, cval=0.5, origin=origin, threads=2)
                expected = ndi.correlate1d(image, weights, axis, mode=mode, cval=0.5, origin=origin)
                np.testing.assert_allclose(got, expected, rtol=1e-12, atol=1e-10)


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("ndim", sorted(SMALL_SHAPES))
def test_gaussian_under_every_mode_equals_scipy(rng, mode, ndim):
    image = _finite_image(rng, SMALL_SHAPES[ndim])
    for _ in range(3):
        sigma = [float(s) for s in rng.uniform(0.3, 3.0, ndim)]
        sigma[int(rng.integers(ndim))] = 0.0 if ndim > 1 else sigma[0]
        order = [int(o) for o in rng.integers(0, 4, ndim)]
        radius = [None if rng.random() < 0.5 else int(r) for r in rng.integers(0, 9, ndim)]
        for threads in (1, 7):
            got = zorvane.gaussian_filter(
                image, sigma, order, mode=mode, cval=3.0, truncate=2.5, radius=radius, threads=threads
            )
            expected = ndi.gaussian_filter(image, sigma, order, mode=mode, cval=3.0, truncate=2.5, radius=radius)
            np.testing.assert_allclose(got, expected, rtol=1e-10, atol=1e-10)


def test_gaussian_modes_per_axis_equal_scipy(rng):
    image = _finite_image(rng, (8, 9, 7))
    modes = ["wrap", "constant", "mirror"]
    got = zorvane.gaussian_filter(image, [1.0, 2.0, 0.7], [1, 0, 2], mode=modes, cval=4.0)
    expected = ndi.gaussian_filter(image, [1.0, 2.0, 0.7], [1, 0, 2], mode=modes, cval=4.0)
    np.testing.assert_allclose(got, expected, rtol=1e-10, atol=1e-10)


@pytest.mark.parametrize("dtype", ["uint8", "uint16", "int16", "int32"])
@pytest.mark.parametrize("mode", MODES)
def test_truncating_conversion_equals_scipys_casting(rng, dtype, mode):
    """scipy truncates towards zero and wraps; its separable filters keep
    each pass's result in the output array."""
    info = np.iinfo(dtype)
    image = rng.integers(max(info.min, -300), min(info.max, 300), (9, 11), endpoint=True).astype(dtype)
    code = _code(mode)
    out = np.empty_like(image)
    weights = rng.standard_normal((3, 4)) * 40  # sums beyond uint8 and below 0
    mask = zorvane.Neighborhood(np.ones((3, 4), bool))
    zorvane._zorvane.correlate(image, out, mask._description, weights.ravel().tolist(), False, 2, code, 2.0, True)
    np.testing.assert_array_equal(out, ndi.correlate(image, weights, mode=mode, cval=2.0))
    zorvane._zorvane.gaussian_filter_axes(image, out, [1.3, 0.9], [0, 1], 4.0, [-1, -1], [code] * 2, 2.0, 3, True, True)
    np.testing.assert_array_equal(out, ndi.gaussian_filter(image, [1.3, 0.9], [0, 1], mode=mode, cval=2.0))
    sobel = [(0, [-1.0, 0.0, 1.0], -1, code), (1, [1.0, 2.0, 1.0], -1, code)]
    zorvane._zorvane.separable_passes(image, out, sobel, 2.0, 2, True, True)
    np.testing.assert_array_equal(out, ndi.sobel(image, 0, mode=mode, cval=2.0))
    zorvane._zorvane.correlate1d(image, out, (weights[0] * 3).tolist(), 1, -2, 1, code, 2.0, True)
    np.testing.assert_array_equal(out, ndi.correlate1d(image, weights[0] * 3, 1, mode=mode, cval=2.0))


def test_truncating_conversion_of_extremes_equals_scipys():
    """Out-of-range sums, infinities and NaN as scipy's cast gives them on x86."""
    sums = [300.7, -5.7, -0.5, 70000.2, -70000.2, 3e9, -3e9, 1e19, -1e19, 2e19, np.nan, np.inf, -np.inf]
    for dtype in ["uint8", "uint16", "int16", "int32", "uint32", "int64"]:
        one = np.ones(1, dtype)
        for value in sums:
            out = np.empty(1, dtype)
            zorvane._zorvane.correlate1d(one, out, [value], 0, 0, 1, 0, 0.0, True)
            np.testing.assert_array_equal(out, ndi.correlate1d(one, [value]), err_msg=f"{dtype} {value}")


def test_intermediates_in_the_sums_type_differ_from_scipys_only_by_rounding(rng):
    image = rng.integers(0, 255, (20, 30)).astype(np.uint8)
    passes = [(0, [0.25, 0.5, 0.25], -1, _code("reflect")), (1, [0.3, 0.4, 0.3], -1, _code("reflect"))]
    accumulated, stored = np.empty_like(image), np.empty_like(image)
    zorvane._zorvane.separable_passes(image, accumulated, passes, 0.0, 1, True, False)
    zorvane._zorvane.separable_passes(image, stored, passes, 0.0, 1, True, True)
    exact = ndi.correlate1d(ndi.correlate1d(image.astype(float), passes[0][1], 0, mode="reflect"), passes[1][1], 1, mode="reflect")
    np.testing.assert_array_equal(accumulated, np.trunc(exact + 1e-9).astype(np.uint8))
    assert (stored != accumulated).any()


@pytest.mark.parametrize(
    "call, error, start",
    [
        (lambda: zorvane.correlate(np.zeros(5), [1, 2, 3], mode="reflekt"), ValueError, "mode:"),
        (lambda: zorvane.correlate(np.zeros(5), [1, 2, 3], mode=3), TypeError, "mode:"),
        (lambda: zorvane.correlate(np.zeros(5), [1, 2, 3], origin=2), ValueError, "origin:"),
        (lambda: zorvane.correlate(np.zeros((5, 5)), np.ones((2, 2)), origin=(0, 0, 0)), ValueError, "origin:"),
        (lambda: zorvane.mean_filter(np.zeros(5), 4, origin=-3), ValueError, "origin:"),
        (lambda: zorvane.correlate1d(np.zeros(5), [1, 2], origin=1), ValueError, "origin:"),
        (lambda: zorvane.correlate1d(np.zeros(5), [1, 2], axis=1), ValueError, "axis:"),
        (lambda: zorvane.correlate1d(np.zeros(5), [[1, 2]]), ValueError, "weights:"),
        (lambda: zorvane.gaussian_filter(np.zeros((5, 5)), [1, 2, 3]), ValueError, "sigma:"),
        (lambda: zorvane.gaussian_filter(np.zeros(5), 1.0, -1), ValueError, "order:"),
        (lambda: zorvane.gaussian_filter(np.zeros(5), 1.0, 1.5), TypeError, "order:"),
        (lambda: zorvane.gaussian_filter(np.zeros(5), 1.0, radius=-2), ValueError, "radius:"),
        (lambda: zorvane.gaussian_filter(np.zeros(5), 1.0, mode=["wrap", "wrap"]), ValueError, "mode:"),
        (lambda: zorvane._zorvane.separable_passes(np.zeros(5), np.zeros(5), [(0, [1.0], 0, 3)] * 2, 0.0, 1), ValueError, "passes:"),
    ],
)
def test_bad_border_arguments_are_named(call, error, start):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value).startswith(start), str(raised.value)
