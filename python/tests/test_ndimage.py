"""zorvane.ndimage against scipy.ndimage: the same results, dtypes and
errors for every filter, mode, dtype and thread count."""

import ctypes

import numpy as np
import pytest
import scipy.ndimage as sp
from conftest import random_image

from zorvane import ndimage as zi

MODES = ["reflect", "constant", "nearest", "mirror", "wrap"]
DTYPES = [np.dtype(name) for name in
          ("int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64", "float32", "float64")]
SHAPES = {1: (23,), 2: (9, 11), 3: (5, 6, 7)}
# Images smaller than the footprints along some axes.
SMALL_SHAPES = [(1,), (2,), (1, 3), (2, 1, 2)]


class Draw:
    """Random arguments of one case: footprints, weights, origins, a cval."""

    def __init__(self, rng, ndim, dtype):
        self.rng, self.ndim, self.dtype = rng, ndim, dtype
        self.shape = tuple(int(n) for n in rng.integers(1, 5, ndim))
        self.axis = int(rng.integers(-ndim, ndim))
        self.cval = float(rng.choice([0, 3, -2.5, 300.7]))
        self.origins = [self.origin(n) for n in self.shape]

    def origin(self, length):
        return int(self.rng.integers(-(length // 2), (length - 1) // 2 + 1))

    def weights(self, shape=None):
        shape = self.shape if shape is None else shape
        values = self.rng.integers(-3, 4, shape) / self.rng.choice([1, 4])
        values.flat[0] = 0.5  # some weight not 0
        return values

    def footprint(self):
        footprint = self.rng.random(self.shape) < 0.6
        footprint.flat[0] = True
        return footprint


# name -> (call(module, image, mode, draw, **threads), NaN compared with scipy's).
# A call draws its arguments from `d`, the same for both modules.
CASES = {
    "correlate": (lambda m, a, mode, d, **t: m.correlate(a, d.weights(), mode=mode, cval=d.cval, origin=d.origins, **t), True),
    "convolve": (lambda m, a, mode, d, **t: m.convolve(a, d.weights(), mode=mode, cval=d.cval, origin=d.origins, **t), True),
    "correlate1d": (lambda m, a, mode, d, **t: m.correlate1d(a, d.weights(d.shape[:1]), d.axis, mode=mode, cval=d.cval, origin=d.origins[0], **t), True),
    "convolve1d": (lambda m, a, mode, d, **t: m.convolve1d(a, d.weights(d.shape[:1]), d.axis, mode=mode, cval=d.cval, origin=d.origins[0], **t), True),
    "uniform_filter": (lambda m, a, mode, d, **t: m.uniform_filter(a, d.shape, mode=mode, cval=d.cval, origin=d.origins, **t), True),
    "uniform_filter1d": (lambda m, a, mode, d, **t: m.uniform_filter1d(a, d.shape[0], d.axis, mode=mode, cval=d.cval, origin=d.origins[0], **t), True),
    "minimum_filter size": (lambda m, a, mode, d, **t: m.minimum_filter(a, d.shape, mode=[mode] * a.ndim, cval=d.cval, origin=d.origins, **t), False),
    "maximum_filter footprint": (lambda m, a, mode, d, **t: m.maximum_filter(a, footprint=d.footprint(), mode=mode, cval=d.cval, origin=d.origins, **t), False),
    "minimum_filter1d": (lambda m, a, mode, d, **t: m.minimum_filter1d(a, d.shape[0], d.axis, mode=mode, cval=d.cval, origin=d.origins[0], **t), False),
    "maximum_filter1d": (lambda m, a, mode, d, **t: m.maximum_filter1d(a, d.shape[0], d.axis, mode=mode, cval=d.cval, origin=d.origins[0], **t), False),
    "median_filter": (lambda m, a, mode, d, **t: m.median_filter(a, footprint=d.footprint(), mode=mode, cval=d.cval, origin=d.origins, **t), False),
    "rank_filter": (lambda m, a, mode, d, **t: m.rank_filter(a, -2, size=[n + 1 for n in d.shape], mode=mode, cval=d.cval, **t), False),
    "percentile_filter": (lambda m, a, mode, d, **t: m.percentile_filter(a, 30, footprint=d.footprint(), mode=mode, cval=d.cval, origin=d.origins, **t), False),
    "gaussian_filter": (lambda m, a, mode, d, **t: m.gaussian_filter(a, [0.8, 1.5, 0][: a.ndim], [0, 1, 2][: a.ndim], mode=[mode] * a.ndim, cval=d.cval, truncate=3, **t), True),
    "gaussian_filter radius": (lambda m, a, mode, d, **t: m.gaussian_filter(a, 2.0, mode=mode, cval=d.cval, radius=d.shape, **t), True),
    "gaussian_filter1d": (lambda m, a, mode, d, **t: m.gaussian_filter1d(a, 1.2, d.axis, order=1, mode=mode, cval=d.cval, **t), True),
    "gaussian_gradient_magnitude": (lambda m, a, mode, d, **t: m.gaussian_gradient_magnitude(a, 1.0, mode=mode, cval=d.cval, **t), True),
    "gaussian_laplace": (lambda m, a, mode, d, **t: m.gaussian_laplace(a, 1.0, mode=mode, cval=d.cval, **t), True),
    "sobel": (lambda m, a, mode, d, **t: m.sobel(a, d.axis, mode=mode, cval=d.cval, **t), True),
    "prewitt": (lambda m, a, mode, d, **t: m.prewitt(a, d.axis, mode=mode, cval=d.cval, **t), True),
    "laplace": (lambda m, a, mode, d, **t: m.laplace(a, mode=mode, cval=d.cval, **t), True),
    "generic_filter": (lambda m, a, mode, d, **t: m.generic_filter(a, _spread, footprint=d.footprint(), mode=mode, cval=d.cval, origin=d.origins, extra_arguments=(2,), extra_keywords={"offset": 1}, **t), True),
    "generic_filter1d": (lambda m, a, mode, d, **t: m.generic_filter1d(a, _line_sums, d.shape[0], d.axis, mode=mode, cval=d.cval, origin=d.origins[0], extra_arguments=(d.shape[0],), **t), True),
}


def _spread(values, scale, offset):
    """Depends on the order of the values, to catch a wrong buffer order."""
    return scale * (values[-1] - values[0]) + offset + values.sum()


def _line_sums(line, output, size):
    for i in range(output.size):
        output[i] = line[i : i + size].sum() - line[i]


def _compare(name, image, mode, rng, thread_counts=(1, 2, 7)):
    call, nan_compared = CASES[name]
    if image.dtype.kind == "f" and not nan_compared:
        image = np.nan_to_num(image, nan=7.0)
    if image.dtype.kind == "f" and name in RUNNING_SUMS:
        image = np.where(np.isfinite(image), image, 7.0).astype(image.dtype)
    state = rng.bit_generator.state
    draw = Draw(rng, image.ndim, image.dtype)
    expected = call(sp, image, mode, draw)
    for threads in thread_counts:
        rng.bit_generator.state = state  # the same draws for both
        result = call(zi, image, mode, Draw(rng, image.ndim, image.dtype), threads=threads)
        assert result.dtype == expected.dtype, f"{name} {mode}"
        # A cval of inexact products (300.7 * weight) may bring a sum within
        # rounding of a whole number, which truncates by the order of additions.
        inexact = mode == "constant" and draw.cval * 16 % 1 != 0 and name not in RANKS
        message = f"{name} mode={mode} threads={threads}"
        assert_matches(result, expected, [image, draw.cval], message, name in RUNNING_SUMS or inexact)


# scipy's uniform filters are running sums, which truncate the rounded
# mean where we truncate the exact one (test_uniform_means_of_integers_...)
# and carry a NaN or an infinity on past the window (compared on finite
# images).
RUNNING_SUMS = ("uniform_filter", "uniform_filter1d")
RANKS = tuple(name for name in CASES if "imum" in name or name.split()[0] in ("median_filter", "rank_filter", "percentile_filter"))


def assert_matches(result, expected, inputs, message="", off_by_one=False):
    """result equal to scipy's expected up to the order of additions: floats
    within a tight tolerance of the magnitudes involved (the expected
    values and the inputs), integers exact but a truncation to the other side
    of a whole number for the inexact sums, and 64-bit integers within a
    few units in the last place of the doubles they went through."""
    magnitudes = [np.abs(np.asarray(a)).astype(np.float64) for a in [expected, *inputs]]
    scale = max(m[np.isfinite(m)].max(initial=0) for m in magnitudes)
    if result.dtype.kind in "fc":
        single = any(np.asarray(a).dtype in (np.float32, np.complex64) for a in [result, *inputs])
        rtol = 1e-6 if single else 1e-12
        np.testing.assert_allclose(result, expected, rtol=rtol, atol=rtol * scale, err_msg=message)
        return
    if result.dtype.itemsize == 8:
        difference = np.abs((result.astype(np.uint64) - expected.astype(np.uint64)).view(np.int64))
        assert difference.max(initial=0) <= max(2.0**-48 * scale, int(off_by_one)), message
    elif off_by_one:
        difference = np.abs(result.astype(np.int64) - expected.astype(np.int64))
        assert difference.max(initial=0) <= 1, message
    else:
        np.testing.assert_array_equal(result, expected, err_msg=message)


@pytest.mark.parametrize("name", sorted(CASES))
@pytest.mark.parametrize("ndim", sorted(SHAPES))
@pytest.mark.parametrize("dtype", DTYPES, ids=str)
def test_every_filter_equals_scipy_in_every_mode_on_any_thread_count(rng, name, ndim, dtype):
    if name.startswith("generic") and ndim == 3 and dtype.itemsize > 2:
        pytest.skip("Python callables per location: the smaller dtypes cover these paths")
    image = random_image(rng, SHAPES[ndim], dtype)
    for mode in MODES:
        _compare(name, image, mode, rng)


def test_uniform_means_of_integers_truncate_the_exact_mean(rng):
    """scipy's running sum drifts, so its truncated integer means fall one
    below a whole mean now and then; ours truncate the exact one, and
    Gaussians of a constant image stay constant."""
    from fractions import Fraction

    image = random_image(rng, (400,), np.uint16)
    for size, origin in ((4, 0), (3, 1), (5, -2)):
        before = size // 2 + origin
        padded = np.pad(image.astype(np.int64), (before, size - 1 - before), mode="symmetric")
        exact = [int(Fraction(int(padded[i : i + size].sum()), size)) for i in range(image.size)]
        np.testing.assert_array_equal(zi.uniform_filter1d(image, size, origin=origin), exact)
    for value in (37, 255):
        flat = np.full((5, 40), value, np.uint8)
        for sigma in (1, 3):
            np.testing.assert_array_equal(zi.gaussian_filter(flat, sigma), flat)


@pytest.mark.parametrize("shape", SMALL_SHAPES, ids=str)
@pytest.mark.parametrize("name", sorted(CASES))
def test_images_smaller_than_the_footprint_read_the_extension_repeated(rng, name, shape):
    for dtype in (np.dtype(np.uint8), np.dtype(np.float64)):
        image = random_image(rng, shape, dtype)
        for mode in MODES:
            _compare(name, image, mode, rng, thread_counts=(1, 2))


@pytest.mark.parametrize("shape", [(7, 150), (3, 4, 90)], ids=str)
def test_lines_along_every_axis_in_blocks_of_any_width(rng, shape):
    """Wide images: the 1-D passes along the higher axes take up to 64
    neighboring lines at a time, the last block narrower."""
    for name in ("correlate1d", "uniform_filter", "minimum_filter size", "gaussian_filter", "sobel"):
        for dtype in (np.dtype(np.uint8), np.dtype(np.float64)):
            image = random_image(rng, shape, dtype)
            for mode in MODES:
                _compare(name, image, mode, rng, thread_counts=(1, 3))


@pytest.mark.parametrize("name", ["correlate", "uniform_filter", "gaussian_filter", "median_filter", "maximum_filter footprint", "sobel"])
def test_outputs_given_as_dtypes_and_arrays_are_cast_as_scipy_casts(rng, name):
    """Outputs of another dtype (float to int truncates and wraps), bool
    input, and output arrays of any layout, written in place."""
    call = CASES[name][0]
    image = random_image(rng, (8, 9), np.int16) // 100
    for kind in (np.float32, np.int8, np.uint8, np.uint64, np.dtype(">f8"), "float32"):
        state = rng.bit_generator.state
        expected = call(sp, image, "reflect", Draw(rng, 2, image.dtype), output=kind)
        rng.bit_generator.state = state
        result = call(zi, image, "reflect", Draw(rng, 2, image.dtype), output=kind)
        assert result.dtype == expected.dtype
        assert_matches(result, expected, [image], str(kind), name in RUNNING_SUMS)
    for layout in (np.zeros((8, 9), np.float32), np.zeros((9, 8), np.int32).T, np.zeros((8, 18))[:, ::2]):
        state = rng.bit_generator.state
        expected = call(sp, image, "wrap", Draw(rng, 2, image.dtype), output=layout.copy())
        rng.bit_generator.state = state
        out = layout.copy()
        result = call(zi, image, "wrap", Draw(rng, 2, image.dtype), output=out)
        assert result is out or name in ("correlate",) and np.shares_memory(result, out)
        assert_matches(out, expected, [image], str(layout.dtype), name in RUNNING_SUMS)
    flags = rng.random((6, 7)) < 0.5
    state = rng.bit_generator.state
    expected = call(sp, flags, "nearest", Draw(rng, 2, flags.dtype))
    rng.bit_generator.state = state
    assert_matches(call(zi, flags, "nearest", Draw(rng, 2, flags.dtype)), expected, [flags], "bool", name in RUNNING_SUMS)


@pytest.mark.parametrize("dtype", [np.float64, np.uint8])
def test_output_that_is_the_input_gives_the_result_of_a_separate_output(rng, dtype):
    """Integer Gaussians run in place after their first pass, too."""
    image = random_image(rng, (10, 12), np.dtype(dtype), nan=False)
    for call in (lambda m, a, o: m.correlate(a, [[1, 2], [3, 4]], output=o),
                 lambda m, a, o: m.median_filter(a, 3, output=o),
                 lambda m, a, o: m.gaussian_filter(a, 2, output=o),
                 lambda m, a, o: m.gaussian_filter1d(a, 1.5, output=o),
                 lambda m, a, o: m.generic_filter(a, np.max, 3, output=o)):
        expected = call(sp, image, None)
        inplace = image.copy()
        call(zi, inplace, inplace)
        assert_matches(inplace, expected, [image])


@pytest.mark.parametrize("mode", MODES)
def test_complex_inputs_and_weights_equal_scipy(rng, mode):
    image = rng.standard_normal((7, 8)) + 1j * rng.standard_normal((7, 8))
    weights = rng.standard_normal((3, 2)) + 1j * rng.standard_normal((3, 2))
    cval = 1.5 - 0.5j
    calls = [
        lambda m, a: m.correlate(a, weights, mode=mode, cval=cval),
        lambda m, a: m.convolve(a, weights, mode=mode, cval=cval),
        lambda m, a: m.correlate(a.real, weights, mode=mode),
        lambda m, a: m.convolve1d(a, weights[:, 0], axis=0, mode=mode, cval=cval),
        lambda m, a: m.correlate1d(a.astype(np.complex64), weights[:, 1], mode=mode, cval=cval),
        lambda m, a: m.uniform_filter(a, 3, mode=mode, cval=cval),
        lambda m, a: m.gaussian_filter(a, 1.5, mode=mode, cval=cval),
        lambda m, a: m.sobel(a, mode=mode),
        lambda m, a: m.laplace(a, mode=mode),
    ]
    for call in calls:
        expected = call(sp, image)
        result = call(zi, image)
        assert result.dtype == expected.dtype
        assert_matches(result, expected, [image, weights, cval])


@pytest.mark.parametrize("mode", MODES)
def test_ranks_order_nan_last_and_extrema_skip_it(rng, mode):
    """With NaN and infinities: rank filters select as numpy.sort orders
    (NaN last), minimum and maximum filters take NaN as missing data; the
    reference is scipy's generic_filter with those definitions."""
    image = random_image(rng, (9, 10), np.float64)
    footprint = np.array([[1, 1, 0], [0, 1, 1], [1, 0, 1]], bool)

    def reference(select):
        return sp.generic_filter(image, select, footprint=footprint, mode=mode, cval=np.nan)

    def extremum(fold):
        return lambda values: np.nan if np.isnan(values).all() else fold(values[~np.isnan(values)])

    cases = [
        (lambda **k: zi.median_filter(image, footprint=footprint, mode=mode, cval=np.nan, **k),
         reference(lambda v: np.sort(v)[v.size // 2])),
        (lambda **k: zi.rank_filter(image, 1, footprint=footprint, mode=mode, cval=np.nan, **k),
         reference(lambda v: np.sort(v)[1])),
        (lambda **k: zi.minimum_filter(image, footprint=footprint, mode=mode, cval=np.nan, **k),
         reference(extremum(np.min))),
        (lambda **k: zi.maximum_filter(image, footprint=footprint, mode=mode, cval=np.nan, **k),
         reference(extremum(np.max))),
        (lambda **k: zi.maximum_filter(image, size=3, mode=mode, cval=np.nan, **k),
         sp.generic_filter(image, extremum(np.max), size=3, mode=mode, cval=np.nan)),
        (lambda **k: zi.minimum_filter1d(image, 4, axis=0, mode=mode, cval=np.nan, **k),
         sp.generic_filter(image, extremum(np.min), size=(4, 1), mode=mode, cval=np.nan)),
    ]
    for call, expected in cases:
        for threads in (1, 3):
            np.testing.assert_array_equal(call(threads=threads), expected)


def _low_level(ctypes_type, python_function):
    from scipy import LowLevelCallable

    return LowLevelCallable(ctypes_type(python_function))


def test_low_level_callables_run_on_threads_and_report_failures():
    """A ctypes callback as scipy.LowLevelCallable: the same results as
    scipy's on any thread count; a callback that returns 0 raises."""
    image = np.arange(120, dtype=np.float32).reshape(10, 12) % 7
    buffer_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ctypes.c_double), ctypes.c_ssize_t,
                                   ctypes.POINTER(ctypes.c_double), ctypes.c_void_p)

    def weighted(buffer, size, result, _):
        result[0] = sum((i + 1) * buffer[i] for i in range(size))
        return 1

    function = _low_level(buffer_type, weighted)
    expected = sp.generic_filter(image, function, size=(2, 3), mode="mirror")
    for threads in (1, 2, 7):
        np.testing.assert_array_equal(zi.generic_filter(image, function, size=(2, 3), mode="mirror", threads=threads), expected)

    failing = _low_level(buffer_type, lambda *_: 0)
    with pytest.raises(RuntimeError):
        zi.generic_filter(image, failing, size=3)
    wrong_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_double), ctypes.c_void_p)
    with pytest.raises(ValueError, match="signature"):
        zi.generic_filter(image, _low_level(wrong_type, weighted), size=3)

    line_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ctypes.c_double), ctypes.c_ssize_t,
                                 ctypes.POINTER(ctypes.c_double), ctypes.c_ssize_t, ctypes.c_void_p)

    def differences(line, length, output, output_length, _):
        for i in range(output_length):
            output[i] = line[i + 2] - line[i]
        return 1

    line_function = _low_level(line_type, differences)
    expected = sp.generic_filter1d(image, line_function, 3, axis=0, mode="wrap")
    for threads in (1, 4):
        np.testing.assert_array_equal(zi.generic_filter1d(image, line_function, 3, axis=0, mode="wrap", threads=threads), expected)


def _raised(call):
    try:
        call()
    except Exception as error:  # noqa: BLE001 - the type is what is compared
        return type(error)
    return None


ERRORS = [
    ("unknown mode", lambda m: m.correlate1d(np.ones(5), [1, 2], mode="edge")),
    ("mode of a non-separable filter as a list", lambda m: m.median_filter(np.ones((4, 4)), 3, mode=["wrap", "wrap"])),
    ("sequence of another length", lambda m: m.uniform_filter(np.ones((4, 4)), [3, 3, 3])),
    ("invalid origin", lambda m: m.correlate(np.ones((4, 4)), np.ones((3, 3)), origin=2)),
    ("invalid 1-D origin", lambda m: m.uniform_filter1d(np.ones(5), 3, origin=-2)),
    ("weights of another rank", lambda m: m.correlate(np.ones((4, 4)), np.ones(3))),
    ("no weights", lambda m: m.correlate1d(np.ones(4), [])),
    ("output of another shape", lambda m: m.sobel(np.ones((4, 4)), output=np.ones((4, 5)))),
    ("complex input of a rank filter", lambda m: m.median_filter(np.ones(4, complex), 3)),
    ("float16 input", lambda m: m.gaussian_filter(np.ones(4, np.float16), 1)),
    ("rank outside the footprint", lambda m: m.rank_filter(np.ones(4), 5, size=3)),
    ("rank not an integer", lambda m: m.rank_filter(np.ones(4), 1.5, size=3)),
    ("percentile above 100", lambda m: m.percentile_filter(np.ones(4), 101, size=3)),
    ("all-zero footprint", lambda m: m.maximum_filter(np.ones(4), footprint=[0, 0])),
    ("no size nor footprint", lambda m: m.minimum_filter(np.ones(4))),
    ("size below 1", lambda m: m.maximum_filter1d(np.ones(4), 0)),
    ("axis out of range", lambda m: m.gaussian_filter1d(np.ones(4), 1, axis=1)),
    ("negative radius", lambda m: m.gaussian_filter1d(np.ones(4), 1, radius=-1)),
    ("negative order", lambda m: m.gaussian_filter(np.ones(4), 1, order=-1)),
    ("complex cval for a real input", lambda m: m.correlate(np.ones(4), [1, 1j], cval=1j)),
    ("filter size below 1", lambda m: m.generic_filter1d(np.ones(4), np.sum, 0)),
]


@pytest.mark.parametrize("call", [call for _, call in ERRORS], ids=[name for name, _ in ERRORS])
def test_mistakes_raise_what_scipy_raises(call):
    expected = _raised(lambda: call(sp))
    assert expected is not None
    assert _raised(lambda: call(zi)) is expected


def test_size_with_footprint_warns_as_scipy_does():
    with pytest.warns(UserWarning, match="ignoring size"):
        zi.median_filter(np.ones((4, 4)), size=3, footprint=np.ones((2, 2)))
    with pytest.warns(UserWarning, match="ignoring size"):
        zi.generic_filter(np.ones((4, 4)), np.sum, size=3, footprint=np.ones((2, 2)))


def test_threads_and_workers_are_checked():
    with pytest.raises(ValueError, match="threads"):
        zi.sobel(np.ones((4, 4)), threads=0)
    with pytest.raises(ValueError, match="workers"):
        zi.median_filter(np.ones((4, 4)), 3, threads=2, workers=2)
    image = np.arange(16.0).reshape(4, 4)
    assert_matches(zi.uniform_filter(image, workers=-1), sp.uniform_filter(image), [image])


@pytest.mark.parametrize("mode", MODES)
def test_correlate1d_sums_are_scipys_to_the_bit(rng, mode):
    """The 1-D passes sum in scipy's order: float64 results are scipy's
    bits and integer outputs its truncations (of float32 inputs too),
    weights it takes as symmetric within 2^-52 included; a constant 37
    stays 37 where scipy's does."""
    weights = [
        [0.1, 0.2, 0.3, 0.4],
        [-0.3, 0.1, 0.7, -0.1, 0.3],
        [0.25, 0.5, 0.25 + 2.0**-55],  # symmetric for scipy
        [-0.5, 0.0, 0.5 - 2.0**-55],  # antisymmetric for scipy
    ]
    image = rng.integers(0, 200, (6, 7, 9)).astype(np.uint8)
    for source in (image, image.astype(np.float64) / 7, image.astype(np.float32) / 7):
        for output in (None, np.float64, np.int32, np.uint8):
            calls = [lambda m: m.gaussian_filter(source, 1.3, output=output, mode=mode, cval=2.5),
                     lambda m: m.gaussian_filter1d(source, 0.8, 1, order=1, output=output, mode=mode),
                     lambda m: m.sobel(source, 2, output=output, mode=mode)]
            calls += [lambda m, w=w: m.correlate1d(source, w, 0, output=output, mode=mode, cval=-3, origin=-1)
                      for w in weights]
            for call in calls:
                expected = call(sp)
                if source.dtype == np.float32 and expected.dtype.kind == "f":
                    continue  # float32 sums, scipy's float64
                np.testing.assert_array_equal(call(zi), expected)
    constant = np.full((5, 6, 40), 37, np.uint8)
    np.testing.assert_array_equal(zi.gaussian_filter(constant, 1.0, mode=mode, cval=37), constant)


def test_extrema_and_ranks_read_cval_as_scipy_does(rng):
    """The 1-D minimum and maximum compare cval as a double and cast the
    result (uint8 cval=-1: 255 where the minimum reaches outside); the
    footprint filters cast cval first. 64-bit pixels beyond 2^53 are
    selected as scipy's doubles select them."""
    images = [rng.integers(0, 256, (7, 9)).astype(dtype) for dtype in (np.uint8, np.int16, np.float32)]
    for dtype in (np.int64, np.uint64):
        near = np.array([2**60 - 1, 2**60, 2**60 + 1, 5], np.uint64)
        images.append(rng.choice(near, (7, 9)).astype(dtype))
    footprint = np.array([[1, 0, 1], [0, 1, 1]], bool)
    for image in images:
        for cval in (-1.0, 300.5, 2.5, 0.1, 1e30, -1e19, 2.0**60):
            calls = [lambda m: m.minimum_filter1d(image, 3, 0, mode="constant", cval=cval, origin=1),
                     lambda m: m.maximum_filter1d(image, 4, 1, mode="constant", cval=cval),
                     lambda m: m.minimum_filter1d(image, 2, 1, output=np.float64, mode="constant", cval=cval),
                     lambda m: m.maximum_filter(image, (3, 2), mode=["constant", "reflect"], cval=cval),
                     lambda m: m.minimum_filter(image, footprint=footprint, mode="constant", cval=cval),
                     lambda m: m.maximum_filter(image, footprint=footprint, mode="constant", cval=cval),
                     lambda m: m.rank_filter(image, 2, footprint=footprint, mode="constant", cval=cval),
                     lambda m: m.median_filter(image, 3, mode="constant", cval=cval)]
            for call in calls:
                with np.errstate(invalid="ignore", over="ignore"):
                    expected = call(sp)
                np.testing.assert_array_equal(call(zi), expected, err_msg=f"{image.dtype}, cval {cval}")
