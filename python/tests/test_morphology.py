"""Dilation and erosion: equal to scipy.ndimage at the border too, for every
dtype, 1-D to 5-D, random footprints (even-sized, asymmetric, fewer axes),
whatever the thread count and the input's layout; under every border mode
of scipy's, with its origin, and the strict local extrema's binding under
the modes too."""

import threading
import time
import tracemalloc

import numpy as np
import pytest
import scipy.ndimage as ndi

import zorvane
from conftest import DTYPES, SHAPES, random_footprint, random_image, scipy_grey
from zorvane import _zorvane

GREY = {"dilation": zorvane.grey_dilation, "erosion": zorvane.grey_erosion}


@pytest.mark.parametrize("operation", sorted(GREY))
@pytest.mark.parametrize("ndim", sorted(SHAPES))
@pytest.mark.parametrize("dtype", DTYPES, ids=str)
def test_grey_equals_scipy_with_the_identity_as_cval(rng, operation, ndim, dtype):
    image = random_image(rng, SHAPES[ndim], dtype)
    for footprint_ndim in (ndim, int(rng.integers(1, ndim + 1))):
        footprint = random_footprint(rng, footprint_ndim)
        expected = scipy_grey(operation, image, footprint)
        for threads in (1, 2, 7):
            result = GREY[operation](image, footprint=footprint, threads=threads)
            assert result.dtype == image.dtype
            np.testing.assert_array_equal(
                result, expected, err_msg=f"footprint {footprint.astype(int).tolist()}, threads {threads}"
            )


@pytest.mark.parametrize("shape", [(16,), (100,), (4, 4), (5, 5), (8, 8)])
def test_nan_is_missing_data_whatever_the_size_and_thread_count(shape):
    """A center-only footprint returns the input, NaN included; NaN is
    skipped next to values and kept where every neighbor is NaN."""
    image = np.zeros(shape)
    image.flat[0] = np.nan
    line = np.array([np.nan, np.nan, 1.0, 2.0, -np.inf])
    for threads in (1, 2, 3):
        for operation in GREY.values():
            np.testing.assert_array_equal(operation(image, footprint=[1], threads=threads), image)
            np.testing.assert_array_equal(operation(line, footprint=[1], threads=threads), line)
        dilated = zorvane.grey_dilation(line, size=3, threads=threads)
        eroded = zorvane.grey_erosion(line, size=3, threads=threads)
        np.testing.assert_array_equal(dilated, [np.nan, 1, 2, 2, 2])
        np.testing.assert_array_equal(eroded, [np.nan, 1, 1, -np.inf, -np.inf])


@pytest.mark.parametrize("ndim", sorted(SHAPES))
@pytest.mark.parametrize("dtype", ["bool", "uint8"])
def test_binary_equals_scipy(rng, ndim, dtype):
    image = (rng.random(SHAPES[ndim]) < 0.3).astype(dtype)
    for structure in (None, random_footprint(rng, ndim)):
        for threads in (1, 2, 7):
            dilated = zorvane.binary_dilation(image, structure, threads=threads)
            eroded = zorvane.binary_erosion(image, structure, threads=threads)
            assert dilated.dtype == eroded.dtype == image.dtype
            np.testing.assert_array_equal(dilated, ndi.binary_dilation(image, structure))
            # zorvane's border does not erode: scipy's border_value=1.
            np.testing.assert_array_equal(eroded, ndi.binary_erosion(image, structure, border_value=1))


SCIPY_MODES = ["constant", "nearest", "reflect", "mirror", "wrap", "grid-constant", "grid-mirror", "grid-wrap"]

# Small images next to the footprints of random_footprint (up to 4 along an
# axis) and the 5-wide ones below: the modes' extension repeats.
MODE_SHAPES = {1: [(40,), (3,), (1,)], 2: [(13, 11), (2, 3), (1, 4)], 3: [(7, 6, 5), (2, 1, 3)]}


def random_origin(rng, footprint):
    """scipy's origin, anywhere in its range -(n // 2) .. (n - 1) // 2."""
    return tuple(int(rng.integers(-(n // 2), (n - 1) // 2, endpoint=True)) for n in footprint.shape)


def random_cval(rng, dtype):
    """A border value the dtype holds exactly (scipy compares a box's values
    in double and others in the dtype: they agree on such values)."""
    if dtype == np.bool_:
        return float(rng.integers(0, 2))
    if dtype.kind == "f":
        return float(rng.choice([12.5, -3.0, np.inf, -np.inf]))
    info = np.iinfo(dtype)
    if dtype.itemsize == 8:  # within the test images' range, see conftest.random_image
        low, high = (-(2**40) if dtype.kind == "i" else 0), 2**40
    else:
        low, high = int(info.min), int(info.max)
    return float(rng.integers(low, high, endpoint=True))


@pytest.mark.parametrize("mode", SCIPY_MODES)
@pytest.mark.parametrize("ndim", sorted(MODE_SHAPES))
@pytest.mark.parametrize("dtype", DTYPES, ids=str)
def test_grey_equals_scipy_under_every_mode_and_origin(rng, mode, ndim, dtype):
    for shape in MODE_SHAPES[ndim]:
        image = random_image(rng, shape, dtype, nan=False)
        for footprint in (random_footprint(rng, ndim), rng.random((5,) * ndim) < 0.6, np.ones((3,) * ndim, bool)):
            footprint.flat[0] = True
            origin = random_origin(rng, footprint)
            cval = random_cval(rng, dtype)
            arguments = dict(footprint=footprint, mode=mode, cval=cval, origin=origin)
            dilated = ndi.grey_dilation(image, **arguments)
            eroded = ndi.grey_erosion(image, **arguments)
            # The same as scipy's filters: erosion the minimum filter; dilation
            # the maximum filter of the reflected footprint, whose origin
            # moves by one along even axes.
            np.testing.assert_array_equal(eroded, ndi.minimum_filter(image, **arguments))
            reflected_origin = tuple(-o - (1 - n % 2) for o, n in zip(origin, footprint.shape))
            np.testing.assert_array_equal(
                dilated,
                ndi.maximum_filter(image, **{**arguments, "footprint": footprint[(slice(None, None, -1),) * ndim], "origin": reflected_origin}),
            )
            for threads in (1, 2, 7):
                message = f"shape {shape}, footprint {footprint.astype(int).tolist()}, origin {origin}, cval {cval}, threads {threads}"
                np.testing.assert_array_equal(zorvane.grey_dilation(image, threads=threads, **arguments), dilated, err_msg=message)
                np.testing.assert_array_equal(zorvane.grey_erosion(image, threads=threads, **arguments), eroded, err_msg=message)


@pytest.mark.parametrize("dtype", ["uint8", "int16", "uint16", "int32", "uint32", "int64", "float32"])
def test_a_border_value_the_dtype_does_not_hold_converts_as_in_scipy(dtype):
    """C's conversion of cval, as scipy's filters with a footprint (not a
    full box, which compares in double) make it; NaN is missing data."""
    footprint = np.array([[1, 0, 1], [0, 1, 1], [1, 1, 0]], bool)
    image = np.arange(20, dtype=dtype).reshape(4, 5) * 3 + 40
    for cval in (-1, 300, 2.5, -2.5, 70000, 5e9, -5e9, 1e20, np.inf, -np.inf):
        for operation, peer in (("dilation", ndi.grey_dilation), ("erosion", ndi.grey_erosion)):
            expected = peer(image, footprint=footprint, mode="constant", cval=cval)
            np.testing.assert_array_equal(
                GREY[operation](image, footprint=footprint, mode="constant", cval=cval), expected, err_msg=f"{operation} {cval}"
            )
    floats = np.arange(6, dtype=np.float64).reshape(2, 3)
    np.testing.assert_array_equal(
        zorvane.grey_dilation(floats, footprint=footprint, mode="constant", cval=np.nan),
        zorvane.grey_dilation(floats, footprint=footprint),
    )
    # Every neighbor outside and NaN: NaN (every neighbor is missing data).
    corner = np.zeros((5, 5), bool)
    corner[0, 0] = True
    assert np.isnan(zorvane.grey_erosion(floats, footprint=corner, mode="constant", cval=np.nan)).all()


@pytest.mark.parametrize("mode", SCIPY_MODES)
@pytest.mark.parametrize("ndim", [1, 2, 3])
@pytest.mark.parametrize("dtype", ["bool", "uint8"])
def test_binary_under_every_mode_equals_scipy(rng, mode, ndim, dtype):
    """constant is scipy's border_value; the other modes, which scipy's
    binary operations lack, its maximum and minimum filters of the 0/1 image."""
    for shape in MODE_SHAPES[ndim]:
        image = (rng.random(shape) < 0.4).astype(dtype)
        if dtype == "uint8":
            image *= rng.integers(1, 4, shape).astype(np.uint8)  # nonzero is set
        ones = (image != 0).astype(np.uint8)
        for structure in (None, random_footprint(rng, ndim)):
            footprint = ndi.generate_binary_structure(ndim, 1) if structure is None else structure
            origin = random_origin(rng, footprint)
            cval = float(rng.integers(0, 3))
            if mode.endswith("constant"):
                dilated = ndi.binary_dilation(image, footprint, border_value=int(cval != 0), origin=origin)
                eroded = ndi.binary_erosion(image, footprint, border_value=int(cval != 0), origin=origin)
            else:
                arguments = dict(footprint=footprint, mode=mode, origin=origin)
                dilated = ndi.grey_dilation(ones, **arguments) != 0
                eroded = ndi.grey_erosion(ones, **arguments) != 0
            for threads in (1, 2, 7):
                arguments = dict(mode=mode, cval=cval, origin=origin, threads=threads)
                result = zorvane.binary_dilation(image, structure, **arguments)
                assert result.dtype == image.dtype
                np.testing.assert_array_equal(result, dilated.astype(dtype), err_msg=f"{shape} {footprint.astype(int).tolist()}")
                np.testing.assert_array_equal(zorvane.binary_erosion(image, structure, **arguments), eroded.astype(dtype))


@pytest.mark.parametrize("mode", ["ignore", "constant", "nearest", "reflect", "mirror", "wrap"])
@pytest.mark.parametrize("dtype", ["uint8", "int16", "float32"])
def test_strict_local_extrema_binding_under_every_mode(rng, mode, dtype):
    """x is a strict maximum when it exceeds every other member's read: the
    maximum filter of the footprint without its center, under the mode."""
    code, cval = zorvane._checks.border(mode, 7.0)
    for shape in [(13, 11), (2, 3), (7, 6, 5)]:
        image = random_image(rng, shape, dtype, nan=False) if dtype != "uint8" else rng.integers(0, 9, shape, dtype=np.uint8)
        footprint = random_footprint(rng, len(shape))
        center = tuple(n // 2 for n in footprint.shape)
        footprint[center] = False
        if footprint.size == 1:
            continue
        if not footprint.any():
            footprint.flat[-1 if np.ravel_multi_index(center, footprint.shape) == 0 else 0] = True
        others = zorvane.Neighborhood(footprint, "middle-high")
        scipy_mode = "constant" if mode == "ignore" else mode
        scipy_cval = (-np.inf if dtype == "float32" else np.iinfo(dtype).min) if mode == "ignore" else cval
        for function, peer, beats in (
            (_zorvane.strict_local_maxima, ndi.maximum_filter, np.greater),
            (_zorvane.strict_local_minima, ndi.minimum_filter, np.less),
        ):
            if mode == "ignore" and function is _zorvane.strict_local_minima:
                scipy_cval = np.inf if dtype == "float32" else np.iinfo(dtype).max
            reads = peer(image, footprint=footprint, mode=scipy_mode, cval=scipy_cval)
            expected = beats(image, reads)
            if mode == "ignore":
                # No member in bounds: a strict extremum whatever the value.
                inside = ndi.maximum_filter(np.ones(shape, np.uint8), footprint=footprint, mode="constant", cval=0)
                expected |= inside == 0
            for threads in (1, 2, 7):
                marks = np.zeros(shape, bool)
                function(np.ascontiguousarray(image), marks, others._description, threads, code, cval)
                np.testing.assert_array_equal(marks, expected, err_msg=f"{shape} {footprint.astype(int).tolist()}")


def test_origin_moves_the_footprint_for_every_operation():
    """origin=o is the footprint shifted by -o, along each axis or all of
    the footprint's; a footprint of fewer axes takes origin 0 along the
    others."""
    image = np.arange(35, dtype=np.uint8).reshape(5, 7)
    footprint = np.array([[1, 1, 0], [0, 1, 1]], bool)
    neighborhood = zorvane.Neighborhood(footprint, "middle-high")
    for operation in (zorvane.grey_dilation, zorvane.grey_erosion):
        np.testing.assert_array_equal(
            operation(image, footprint=footprint, mode="wrap", origin=(-1, 1)),
            operation(image, footprint=neighborhood.shifted((1, -1)), mode="wrap"),
        )
    row = np.array([1, 1, 0, 1], bool)
    np.testing.assert_array_equal(
        zorvane.binary_dilation(image > 20, row, origin=(0, 1)),
        ndi.binary_dilation(image > 20, row[None, :], origin=(0, 1)),
    )
    # One integer moves the footprint along its own axes; an entry for an
    # axis it lacks must be 0.
    np.testing.assert_array_equal(
        zorvane.grey_dilation(image, footprint=row, origin=1),
        zorvane.grey_dilation(image, footprint=row, origin=(0, 1)),
    )
    with pytest.raises(ValueError, match="origin: 1 on axis 0"):
        zorvane.grey_dilation(image, footprint=row, origin=(1, 0))


def test_size_is_the_box_of_that_shape_as_in_scipy(rng):
    image = random_image(rng, (20, 17, 6), np.int16)
    for size in (3, (2, 4, 1), (5,), (1, 2)):
        footprint = zorvane.Neighborhood.box((size,) * 3 if np.ndim(size) == 0 else size)
        np.testing.assert_array_equal(
            zorvane.grey_dilation(image, size=size), zorvane.grey_dilation(image, footprint=footprint)
        )
    np.testing.assert_array_equal(
        zorvane.grey_erosion(image, size=(2, 4, 3)),
        ndi.grey_erosion(image, size=(2, 4, 3), mode="constant", cval=np.iinfo(np.int16).max),
    )


def test_layouts_other_than_c_order_give_the_same_result(rng):
    base = random_image(rng, (24, 30), np.float32)
    footprint = random_footprint(rng, 2)
    expected = zorvane.grey_dilation(base, footprint=footprint)
    layouts = {
        "fortran": np.asfortranarray(base),
        "swapped bytes": base.astype(base.dtype.newbyteorder()),
        "list": base.tolist(),
    }
    for name, image in layouts.items():
        np.testing.assert_array_equal(
            zorvane.grey_dilation(image, footprint=footprint), expected, err_msg=name
        )
    view = random_image(rng, (50, 70), np.uint16)[::2, 5::3]
    np.testing.assert_array_equal(
        zorvane.grey_erosion(view, footprint=footprint),
        zorvane.grey_erosion(view.copy(), footprint=footprint),
    )


def test_output_is_written_in_place_and_returned(rng):
    image = random_image(rng, (9, 11), np.int32)
    before = image.copy()
    output = np.full_like(image, 7)
    result = zorvane.grey_erosion(image, size=(3, 2), output=output, threads=2)
    assert result is output
    np.testing.assert_array_equal(output, zorvane.grey_erosion(image, size=(3, 2)))
    np.testing.assert_array_equal(image, before)


def test_neighborhood_center_rule_shifts_an_even_footprint(rng):
    image = random_image(rng, (15, 16), np.uint8)
    footprint = np.ones((2, 2), bool)
    high = zorvane.grey_dilation(image, footprint=zorvane.Neighborhood(footprint, "middle-high"))
    low = zorvane.grey_dilation(image, footprint=zorvane.Neighborhood(footprint, "middle-low"))
    np.testing.assert_array_equal(high, scipy_grey("dilation", image, footprint))
    # middle-low puts the center one element lower: scipy's origin -1.
    np.testing.assert_array_equal(
        low, ndi.grey_dilation(image, footprint=footprint, mode="constant", cval=0, origin=-1)
    )


def test_images_without_elements_and_footprints_larger_than_the_image():
    empty = np.zeros((0, 5), np.float64)
    assert zorvane.grey_dilation(empty, size=3).shape == (0, 5)
    tiny = np.array([[3, 1], [2, 5]], np.uint8)
    big = np.ones((9, 9), bool)
    np.testing.assert_array_equal(zorvane.grey_dilation(tiny, footprint=big), np.full((2, 2), 5))
    # A footprint whose members all fall outside: the identity.
    corner = np.zeros((5, 5), bool)
    corner[0, 0] = True
    np.testing.assert_array_equal(zorvane.grey_erosion(tiny, footprint=corner), np.full((2, 2), 255))


def test_c_order_input_is_not_copied_and_memory_does_not_grow_with_the_footprint():
    image = np.zeros((1000, 1000), np.uint8)
    disk = zorvane.Neighborhood.ball(2, 12.0)  # 441 members
    for image_layout, copies in ((image, 0), (np.asfortranarray(image), 1)):
        tracemalloc.start()
        zorvane.grey_dilation(image_layout, footprint=disk)
        _, peak = tracemalloc.get_traced_memory()
        tracemalloc.stop()
        # The output, plus one copy of the input when it is not in C order.
        assert peak < (1 + copies) * image.nbytes + 100_000, (copies, peak)


def test_the_gil_is_released_while_an_operation_runs():
    """A counter thread advances during one long call only if the call gives up the GIL."""
    rng = np.random.default_rng(1)
    footprint = zorvane.Neighborhood(rng.random((11, 11)) < 0.5)
    # An image large enough for a call of 0.2 s or more, whatever the speed
    # of the kernels: well above the 5 ms a thread holding the GIL would
    # let the counter run, even on a loaded machine.
    side = 256
    while True:
        image = rng.random((side, side))
        start = time.perf_counter()
        zorvane.grey_dilation(image, footprint=footprint)
        if time.perf_counter() - start > 0.2 or side >= 8192:
            break
        side = int(side * 1.5)
    count = 0
    stop = False

    def counter():
        nonlocal count
        while not stop:
            count += 1

    thread = threading.Thread(target=counter)
    thread.start()
    try:
        time.sleep(0.05)
        start_count, start = count, time.perf_counter()
        time.sleep(0.1)  # sleep releases the GIL: the counter's free-running rate
        rate = (count - start_count) / (time.perf_counter() - start)
        start_count, start = count, time.perf_counter()
        zorvane.grey_dilation(image, footprint=footprint)
        advanced, elapsed = count - start_count, time.perf_counter() - start
    finally:
        stop = True
        thread.join()
    assert elapsed > 0.05, "the call is too short to tell"
    # Holding the GIL, the counter could run for a switch interval (5 ms) at most.
    assert advanced > 0.3 * rate * elapsed, (advanced, rate, elapsed)


def test_python_threads_calling_at_once_and_a_forked_child_get_the_same_results():
    """Calls from several Python threads at once (the GIL released, each
    asking for threads of its own) and from a process forked after a
    threaded call give the single-threaded results."""
    import multiprocessing
    from concurrent.futures import ThreadPoolExecutor

    rng = np.random.default_rng(3)
    images = [random_image(rng, (64, 80), np.float32) for _ in range(8)]
    footprint = random_footprint(rng, 2)
    expected = [zorvane.grey_erosion(image, footprint=footprint) for image in images]
    with ThreadPoolExecutor(4) as pool:
        for _ in range(5):
            results = pool.map(
                lambda image: zorvane.grey_erosion(image, footprint=footprint, threads=3), images
            )
            for result, reference in zip(results, expected):
                np.testing.assert_array_equal(result, reference)
    with multiprocessing.get_context("fork").Pool(1) as child:
        result = child.apply(zorvane.grey_erosion, (images[0],), {"footprint": footprint, "threads": 3})
    np.testing.assert_array_equal(result, expected[0])
