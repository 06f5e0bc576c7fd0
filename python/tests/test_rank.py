"""Rank filters: equal to scipy.ndimage for its modes (every dtype, 1-D to
5-D, random footprints with origins), to a gather-and-sort reference for
mode='ignore' and for NaN, whatever the thread count."""

import numpy as np
import pytest
import scipy.ndimage as ndi

import zorvane
from conftest import DTYPES, SHAPES, random_footprint, random_image

SCIPY_MODES = ["constant", "nearest", "reflect", "mirror", "wrap"]
NUMPY_PAD = {"nearest": "edge", "reflect": "symmetric", "mirror": "reflect", "wrap": "wrap"}


def _request(rng, kind, members):
    """(zorvane function, scipy function, positional argument) of a kind."""
    if kind == "median":
        return zorvane.median_filter, ndi.median_filter, ()
    if kind == "percentile":
        p = float(rng.choice([0, 12.5, 30, 50, 99, 100, -25]))
        return zorvane.percentile_filter, ndi.percentile_filter, (p,)
    r = int(rng.integers(-members, members))
    return zorvane.rank_filter, ndi.rank_filter, (r,)


def _origin(rng, footprint):
    return tuple(int(rng.integers(-(n // 2), n - n // 2)) for n in footprint.shape)


def _cval(rng, dtype):
    if dtype == np.bool_:
        return float(rng.integers(0, 2))
    if dtype.kind == "f":
        return float(rng.choice([0.0, -3.5, 1e3]))
    info = np.iinfo(dtype)
    return float(rng.integers(max(int(info.min), -1000), min(int(info.max), 1000)))


@pytest.mark.parametrize("kind", ["median", "percentile", "rank"])
@pytest.mark.parametrize("ndim", sorted(SHAPES))
@pytest.mark.parametrize("dtype", DTYPES, ids=str)
def test_equals_scipy_for_its_modes(rng, kind, ndim, dtype):
    image = random_image(rng, SHAPES[ndim], dtype, nan=False)
    footprint = random_footprint(rng, ndim)
    ours, theirs, args = _request(rng, kind, int(footprint.sum()))
    origin = _origin(rng, footprint)
    for mode in SCIPY_MODES:
        cval = _cval(rng, image.dtype)
        expected = theirs(image, *args, footprint=footprint, mode=mode, cval=cval, origin=origin)
        for threads in (1, 2, 7):
            result = ours(image, *args, footprint=footprint, mode=mode, cval=cval, origin=origin, threads=threads)
            assert result.dtype == image.dtype
            np.testing.assert_array_equal(
                result, expected, err_msg=f"{mode}, {args}, origin {origin}, threads {threads}, "
                f"footprint {footprint.astype(int).tolist()}"
            )


@pytest.mark.parametrize("dtype", ["uint8", "uint16", "int16", "int32", "float32", "float64"])
@pytest.mark.parametrize("shape", [(11, 11), (1, 90), (90, 1), (5, 5, 5)])
def test_large_footprints_equal_scipy(rng, dtype, shape):
    """Footprints past the selection network (more than 64 members): the
    sliding histograms, the sorted window and the gathering, on images
    smaller than them too."""
    image = random_image(rng, (40, 37) if len(shape) == 2 else (9, 10, 11), dtype, nan=False)
    footprint = rng.random(shape) < 0.8
    footprint.flat[0] = True
    for mode in ("reflect", "constant"):
        for p in (10, 50, 90):
            expected = ndi.percentile_filter(image, p, footprint=footprint, mode=mode, cval=1)
            result = zorvane.percentile_filter(image, p, footprint=footprint, mode=mode, cval=1, threads=3)
            np.testing.assert_array_equal(result, expected, err_msg=f"{mode} {p}")


def _reference(image, footprint, origin, mode, cval, rank_of):
    """Gather and sort: the values each pixel reads (the image extended by
    numpy.pad, or only the pixels inside for 'ignore'), NaN sorted last,
    and the value of rank rank_of(count)."""
    footprint = np.asarray(footprint, bool)
    centre = np.array([n // 2 for n in footprint.shape]) + np.asarray(origin)
    reach = [(int(c), int(n - 1 - c)) for c, n in zip(centre, footprint.shape)]
    pad = [(max(low, 0), max(high, 0)) for low, high in reach]
    inside = np.pad(np.ones(image.shape, bool), pad, constant_values=False)
    if mode in ("ignore", "constant"):
        padded = np.pad(image, pad, constant_values=np.array(cval).astype(image.dtype))
        valid = inside if mode == "ignore" else np.ones(inside.shape, bool)
    else:
        padded = np.pad(image, pad, mode=NUMPY_PAD[mode])
        valid = np.ones(inside.shape, bool)
    values, present = [], []
    for member in np.argwhere(footprint):
        start = member - centre + np.array([p[0] for p in pad])
        window = tuple(slice(s, s + n) for s, n in zip(start, image.shape))
        values.append(padded[window])
        present.append(valid[window])
    values, present = np.array(values), np.array(present)
    nan = np.isnan(values) if values.dtype.kind == "f" else np.zeros(values.shape, bool)
    order = np.lexsort((values, nan, ~present), axis=0)
    counts = present.sum(axis=0)
    result = np.zeros(image.shape, image.dtype)
    for index in np.ndindex(image.shape):
        n = int(counts[index])
        if n:
            result[index] = values[(order[(rank_of(n),) + index],) + index]
    return result


@pytest.mark.parametrize("mode", ["ignore"] + SCIPY_MODES)
@pytest.mark.parametrize("dtype", ["uint8", "int16", "float32", "float64"])
def test_ignore_and_nan_follow_the_documented_ranks(rng, mode, dtype):
    """'ignore' ranks the in-bounds count; NaN sorts above inf."""
    for ndim in (1, 2, 3):
        image = random_image(rng, SHAPES[ndim], dtype)
        footprint = random_footprint(rng, ndim)
        members = int(footprint.sum())
        origin = _origin(rng, footprint)
        r = int(rng.integers(0, members))
        p = float(rng.choice([0, 33, 50, 100]))
        cases = [
            (zorvane.median_filter, (), lambda n: n // 2),
            (zorvane.percentile_filter, (p,), lambda n: min(int(n * p / 100.0), n - 1)),
            (zorvane.rank_filter, (r,), lambda n: r * n // members),
        ]
        for function, args, rank_of in cases:
            expected = _reference(image, footprint, origin, mode, 2.0, rank_of)
            for threads in (1, 3):
                result = function(image, *args, footprint=footprint, mode=mode, cval=2.0, origin=origin, threads=threads)
                np.testing.assert_array_equal(result, expected, err_msg=f"{function.__name__} {args}")


def test_worked_values_at_the_border():
    line = np.array([5, 1, 4, 2, 3], np.uint8)
    # ignore: the ends rank their two in-bounds values.
    np.testing.assert_array_equal(zorvane.median_filter(line, size=3), [5, 4, 2, 3, 3])
    np.testing.assert_array_equal(zorvane.rank_filter(line, 0, size=3), [1, 1, 1, 2, 2])
    np.testing.assert_array_equal(zorvane.rank_filter(line, -1, size=3), [5, 5, 4, 4, 3])
    np.testing.assert_array_equal(zorvane.percentile_filter(line, 50, size=3, mode="constant", cval=9), [5, 4, 2, 3, 3])
    values = np.array([np.nan, 1.0, np.inf, np.nan, np.nan])
    np.testing.assert_array_equal(zorvane.median_filter(values, size=3, mode="nearest"), [np.nan, np.inf, np.inf, np.nan, np.nan])


def test_origin_shifts_as_scipy_and_fewer_footprint_axes():
    image = np.arange(30, dtype=np.int32).reshape(5, 6) % 7
    line = np.array([1, 1, 0, 1], bool)
    expected = ndi.median_filter(image, footprint=line[None, :], mode="wrap", origin=(0, 1))
    np.testing.assert_array_equal(zorvane.median_filter(image, footprint=line, mode="wrap", origin=1), expected)
    np.testing.assert_array_equal(zorvane.median_filter(image, footprint=line, mode="wrap", origin=(0, 1)), expected)


@pytest.mark.parametrize("dtype", ["float32", "float64"])
@pytest.mark.parametrize("size", [3, 5, (5, 7)])
def test_signed_zeros_and_infinities_equal_scipy(rng, dtype, size):
    """Boxes through the networks, wide enough for several blocks: -0 and +0
    are equal, as scipy orders them, next to infinities and ties."""
    levels = np.array([-0.0, 0.0, np.inf, -np.inf, 1.5, -2.0], dtype)
    image = rng.choice(levels, (23, 301))
    for mode in ("reflect", "constant", "wrap"):
        for p in (0, 30, 50, 100):
            expected = ndi.percentile_filter(image, p, size=size, mode=mode, cval=-0.0)
            result = zorvane.percentile_filter(image, p, size=size, mode=mode, cval=-0.0, threads=3)
            np.testing.assert_array_equal(result, expected, err_msg=f"{mode} {p}")


def test_output_in_place_and_a_large_footprint():
    """151 x 151 on 300 x 300 (scipy's offsets table would take gigabytes)."""
    image = np.random.default_rng(3).integers(0, 256, (300, 300), dtype=np.uint8)
    out = np.empty_like(image)
    assert zorvane.median_filter(image, size=151, mode="reflect", output=out, threads=4) is out
    padded = np.pad(image, 75, mode="symmetric")
    for y, x in [(0, 0), (150, 150), (299, 17)]:
        window = padded[y : y + 151, x : x + 151]
        assert out[y, x] == np.sort(window, axis=None)[151 * 151 // 2], (y, x)


@pytest.mark.parametrize(
    "call, error, start",
    [
        (lambda a: zorvane.rank_filter(a, 9, size=3), ValueError, "rank:"),
        (lambda a: zorvane.rank_filter(a, -10, size=3), ValueError, "rank:"),
        (lambda a: zorvane.rank_filter(a, 1.5, size=3), TypeError, "rank:"),
        (lambda a: zorvane.percentile_filter(a, 101, size=3), ValueError, "percentile:"),
        (lambda a: zorvane.percentile_filter(a, -100.5, size=3), ValueError, "percentile:"),
        (lambda a: zorvane.percentile_filter(a, float("nan"), size=3), ValueError, "percentile:"),
        (lambda a: zorvane.percentile_filter(a, "50", size=3), TypeError, "percentile:"),
        (lambda a: zorvane.median_filter(a, size=3, origin=2), ValueError, "origin:"),
        (lambda a: zorvane.median_filter(a, size=4, origin=(0, -3)), ValueError, "origin:"),
        (lambda a: zorvane.median_filter(a, size=3, origin=(0, 0, 0)), ValueError, "origin:"),
        (lambda a: zorvane.median_filter(a, footprint=[1, 1], origin=(1, 0)), ValueError, "origin:"),
        (lambda a: zorvane.median_filter(a, size=3, origin=0.5), TypeError, "origin:"),
        (lambda a: zorvane.median_filter(a, size=3, mode="edge"), ValueError, "mode:"),
        (lambda a: zorvane.median_filter(a, size=3, mode=1), TypeError, "mode:"),
        (lambda a: zorvane.median_filter(a, size=3, cval="x"), TypeError, "cval:"),
        (lambda a: zorvane.median_filter(a), TypeError, "footprint:"),
        (lambda a: zorvane.median_filter(a, size=3, footprint=np.ones((3, 3))), ValueError, "footprint:"),
        (lambda a: zorvane.median_filter(a, footprint=np.zeros((3, 3))), ValueError, "footprint:"),
        (lambda a: zorvane.median_filter(a, size=3, output=np.empty((4, 4), np.int16)), TypeError, "output:"),
        (lambda a: zorvane.median_filter(a, size=3, threads=0), ValueError, "threads:"),
        (lambda a: zorvane.median_filter(a.astype(np.complex64), size=3), TypeError, "input:"),
    ],
)
def test_bad_arguments(call, error, start):
    with pytest.raises(error) as raised:
        call(np.zeros((4, 4), np.uint8))
    assert str(raised.value).startswith(start), str(raised.value)
