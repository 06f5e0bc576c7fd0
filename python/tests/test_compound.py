"""Compound morphology, the structuring elements and watershed_ift: the
native functions and the zorvane.ndimage drop-ins against scipy.ndimage
(every dtype, 1 to 4 dimensions, asymmetric and even-sized footprints,
origins, every mode), in place, and their errors."""

import warnings

import numpy as np
import pytest
from scipy import ndimage as scipy_ndimage

import zorvane
from zorvane import ndimage as zn

DTYPES = ["bool", "int8", "uint8", "uint16", "int16", "int32", "uint32", "int64", "uint64",
          "float32", "float64"]
MODES = ["reflect", "constant", "nearest", "mirror", "wrap"]
COMPOUNDS = ["grey_opening", "grey_closing", "white_tophat", "black_tophat",
             "morphological_gradient", "morphological_laplace"]


def random_case(rng, dtype, max_value=200):
    ndim = int(rng.integers(1, 5))
    shape = tuple(int(n) for n in rng.integers(1, 9 if ndim < 4 else 5, ndim))
    image = rng.integers(0, max_value, shape).astype(dtype)
    footprint = rng.random(tuple(int(n) for n in rng.integers(1, 5 if ndim < 3 else 4, ndim))) < 0.6
    footprint.flat[rng.integers(footprint.size)] = True
    origin = [int(rng.integers(-(n // 2), (n - 1) // 2 + 1)) for n in footprint.shape]
    return image, footprint, origin


def scipy_result(name, *args, **kwargs):
    """scipy's result, or the exception it raised."""
    with warnings.catch_warnings(), np.errstate(all="ignore"):
        warnings.simplefilter("ignore")
        try:
            return getattr(scipy_ndimage, name)(*args, **kwargs)
        except Exception as error:  # noqa: BLE001: compared with the drop-in's
            return error


def supports(name, dtype):
    # numpy defines no bool subtraction, which scipy's gradient and Laplace use.
    return dtype != "bool" or name in ("grey_opening", "grey_closing", "white_tophat", "black_tophat")


@pytest.mark.parametrize("dtype", DTYPES)
def test_native_compounds_equal_scipy_for_every_mode_and_thread_count(dtype):
    rng = np.random.default_rng(DTYPES.index(dtype))
    for case in range(12):
        image, footprint, origin = random_case(rng, dtype)
        mode = MODES[case % len(MODES)]
        cval = [0.0, 3.0, 90.0][case % 3]
        for name in COMPOUNDS:
            if not supports(name, dtype):
                continue
            expected = scipy_result(name, image, footprint=footprint, mode=mode, cval=cval,
                                    origin=origin)
            for threads in (1, 2, 7):
                got = getattr(zorvane, name)(image, footprint=footprint, mode=mode, cval=cval,
                                             origin=origin, threads=threads)
                assert got.dtype == image.dtype
                np.testing.assert_array_equal(got, expected, err_msg=f"{name} {mode} {footprint.shape}")


@pytest.mark.parametrize("dtype", ["uint8", "int16", "int64", "float32", "float64"])
def test_native_non_flat_compounds_equal_scipy_within_the_dtype_range(dtype):
    # Values 20 .. 120 and heights -9 .. 9: no sum leaves the dtype's range,
    # where scipy wraps and zorvane clamps.
    rng = np.random.default_rng(40 + DTYPES.index(dtype))
    for case in range(10):
        image, footprint, origin = random_case(rng, dtype, max_value=100)
        image = (image + 20).astype(dtype)
        structure = rng.integers(-9, 10, footprint.shape).astype(np.float64)
        mode = MODES[case % len(MODES)]
        for name in COMPOUNDS:
            expected = scipy_result(name, image, footprint=footprint, structure=structure,
                                    mode=mode, cval=50.0, origin=origin)
            got = getattr(zorvane, name)(image, footprint=footprint, structure=structure, mode=mode,
                                         cval=50.0, origin=origin, threads=2)
            np.testing.assert_array_equal(got, expected, err_msg=f"{name} {mode}")


def test_native_non_flat_sums_clamp_where_scipy_wraps():
    image = np.array([250, 3, 100], np.uint8)
    structure = np.array([0.0, 10.0, 0.0])
    # The dilation is 255 (250 + 10 clamped), 250, 110; the erosion of that
    # 255 - 10, 110, 110 - 10.
    np.testing.assert_array_equal(zorvane.grey_closing(image, structure=structure), [245, 110, 100])
    # scipy's dilation wraps 250 + 10 to 4, which loses to the 250 beyond the border.
    assert scipy_ndimage.grey_dilation(image, structure=structure, mode="nearest")[0] == 250


def test_ignore_mode_steps_read_only_in_bounds_neighbors():
    # mode='ignore': the erosion's border value is the dtype's highest, the
    # dilation's its lowest, which no single scipy cval gives both steps.
    rng = np.random.default_rng(7)
    image = rng.integers(0, 256, (9, 8, 5)).astype(np.uint8)
    footprint = rng.random((3, 2, 2)) < 0.7
    footprint[0, 0, 0] = True
    eroded = scipy_ndimage.grey_erosion(image, footprint=footprint, mode="constant", cval=255)
    opened = scipy_ndimage.grey_dilation(eroded, footprint=footprint, mode="constant", cval=0)
    np.testing.assert_array_equal(zorvane.grey_opening(image, footprint=footprint), opened)
    np.testing.assert_array_equal(zorvane.white_tophat(image, footprint=footprint), image - opened)


@pytest.mark.parametrize("name", COMPOUNDS)
def test_output_may_be_the_input_itself(name):
    rng = np.random.default_rng(3)
    image = rng.integers(0, 256, (12, 9)).astype(np.uint8)
    expected = getattr(scipy_ndimage, name)(image, size=(3, 2))
    for module in (zorvane, zn):
        work = image.copy()
        kwargs = {"mode": "reflect"} if module is zorvane else {}
        assert getattr(module, name)(work, size=(3, 2), output=work, **kwargs) is work
        np.testing.assert_array_equal(work, expected)


@pytest.mark.parametrize("dtype", ["bool", "uint8"])
def test_binary_one_iteration_forms_equal_scipy(dtype):
    rng = np.random.default_rng(5)
    for case in range(12):
        image, structure, origin = random_case(rng, dtype, max_value=3)
        border = case % 2
        opening = scipy_ndimage.binary_opening(image, structure, border_value=border, origin=origin)
        closing = scipy_ndimage.binary_closing(image, structure, border_value=border, origin=origin)
        dilation = scipy_ndimage.binary_dilation(image, structure, border_value=border, origin=origin)
        erosion = scipy_ndimage.binary_erosion(image, structure, border_value=border, origin=origin)
        expected = {
            "binary_opening": opening,
            "binary_closing": closing,
            "binary_white_tophat": (image != 0) ^ opening,
            "binary_black_tophat": closing ^ (image != 0),
            "binary_gradient": dilation ^ erosion,
        }
        for name, result in expected.items():
            for threads in (1, 7):
                got = getattr(zorvane, name)(image, structure, mode="constant", cval=border,
                                             origin=origin, threads=threads)
                assert got.dtype == image.dtype
                np.testing.assert_array_equal(got != 0, result, err_msg=name)


def test_binary_openings_and_closings_iterate_within_a_mask_as_scipy():
    rng = np.random.default_rng(8)
    for case in range(12):
        image, structure, origin = random_case(rng, "bool", max_value=2)
        region = rng.random(image.shape) < 0.7 if case % 2 else None
        border = int(case % 3 == 0)
        for name in ("binary_opening", "binary_closing"):
            for iterations in (1, 2, 3):
                expected = getattr(scipy_ndimage, name)(
                    image, structure, iterations=iterations, mask=region, border_value=border,
                    origin=origin)
                got = getattr(zorvane, name)(image, structure, iterations=iterations, mask=region,
                                             mode="constant", cval=border, origin=origin)
                np.testing.assert_array_equal(got, expected, err_msg=f"{name} {iterations}")


@pytest.mark.parametrize("dtype", DTYPES)
def test_drop_ins_equal_scipy_for_sizes_footprints_structures_and_outputs(dtype):
    rng = np.random.default_rng(60 + DTYPES.index(dtype))
    names = ["grey_erosion", "grey_dilation"] + COMPOUNDS
    for case in range(10):
        image, footprint, origin = random_case(rng, dtype, max_value=256)
        mode = MODES[case % len(MODES)]
        # bool: cvals it holds (scipy compares 300 as the byte 44, which
        # zorvane.ndimage's minimum and maximum filters do not).
        cval = ([0.0, 1.0] if dtype == "bool" else [0.0, 3.0, 300.0, -1.0])[case % 4 % (2 if dtype == "bool" else 4)]
        forms = [{"footprint": footprint}, {"size": footprint.shape},
                 # Heights that wrap integer sums and truncate fractions, as
                 # scipy's loop forms them.
                 {"structure": rng.integers(-3000, 3000, footprint.shape) / 10.0}]
        for form in forms:
            outputs = [None, np.float64, np.int16]
            for output in outputs:
                for name in names:
                    expected = scipy_result(name, image, mode=mode, cval=cval, origin=origin,
                                            output=output, **form)
                    if isinstance(expected, Exception):
                        with pytest.raises(type(expected)), warnings.catch_warnings():
                            warnings.simplefilter("ignore")
                            getattr(zn, name)(image, mode=mode, cval=cval, origin=origin,
                                              output=output, **form)
                        continue
                    with warnings.catch_warnings(), np.errstate(all="ignore"):
                        warnings.simplefilter("ignore")
                        got = getattr(zn, name)(image, mode=mode, cval=cval, origin=origin,
                                                output=output, threads=2, **form)
                    assert got.dtype == expected.dtype
                    np.testing.assert_array_equal(got, expected, err_msg=f"{name} {form.keys()}")


def test_drop_in_bool_gradient_raises_numpys_error():
    image = np.eye(4, dtype=bool)
    for module in (scipy_ndimage, zn):
        with pytest.raises(TypeError):
            module.morphological_gradient(image, size=3)


def test_native_argument_errors():
    image = np.zeros((4, 5), np.uint8)
    with pytest.raises(TypeError, match="input"):
        zorvane.morphological_laplace(image.astype(bool), size=3)
    with pytest.raises(ValueError, match="structure"):
        zorvane.grey_opening(image, footprint=np.ones((3, 3)), structure=np.ones((2, 2)))
    with pytest.raises(ValueError, match="structure"):
        zorvane.grey_opening(image, structure=np.array([[1.0, np.nan]]))
    with pytest.raises(ValueError, match="output"):
        zorvane.grey_closing(image, size=3, output=np.zeros((5, 4), np.uint8))
    with pytest.raises(ValueError, match="threads"):
        zorvane.white_tophat(image, size=3, threads=0)
    with pytest.raises(TypeError, match="input"):
        zorvane.binary_opening(image.astype(np.int16))


@pytest.mark.parametrize("rank, connectivity", [(0, 1), (1, 1), (2, 1), (2, 2), (3, 2), (4, 0), (3, 5)])
def test_generate_binary_structure_equals_scipy(rank, connectivity):
    expected = scipy_ndimage.generate_binary_structure(rank, connectivity)
    got = zn.generate_binary_structure(rank, connectivity)
    assert got.dtype == expected.dtype and got.shape == expected.shape
    np.testing.assert_array_equal(got, expected)


@pytest.mark.parametrize("structure", [
    [[0, 1, 0], [1, 1, 1], [0, 1, 0]],
    [[1, 1], [0, 1]],
    [[0, 0, 1, 1]],
    np.ones((3, 3, 3)),
])
@pytest.mark.parametrize("iterations", [0, 1, 2, 3])
def test_iterate_structure_equals_scipy(structure, iterations):
    expected = scipy_ndimage.iterate_structure(structure, iterations, origin=1)
    got = zn.iterate_structure(structure, iterations, origin=1)
    if iterations < 2:
        np.testing.assert_array_equal(got, expected)
        return
    np.testing.assert_array_equal(got[0], expected[0])
    assert got[1] == expected[1]


# watershed_ift. scipy steps from a location to its neighbors by flat index,
# so a step off the end of a row lands on the next row; zorvane keeps
# neighbors inside the image. scipy leaves a location alone in its cost's
# queue linked there when its cost drops, which can drop queued locations;
# zorvane unlinks it. The reference below is scipy's algorithm, its queue
# handling to the pointer, with either rule for each: with scipy's rules it
# must equal scipy, with the sound ones zorvane. It also tells whether
# scipy's queue slip happened.


def watershed_reference(image, markers, structure, sound, slip=None):
    """The labels, and whether a location alone in its queue moved; slip
    (default: not sound) keeps such a location linked in its old queue."""
    slip = not sound if slip is None else slip
    slipped = False
    shape, size = image.shape, image.size
    values = image.ravel().astype(np.int64)
    top = int(values.max()) if size else 0
    out = markers.ravel().copy()
    cost = np.full(size, top + 1, np.int64)
    nxt, prv, done = [None] * size, [None] * size, [False] * size
    first, last = [None] * (top + 1), [None] * (top + 1)
    for j in range(size):
        if out[j] == 0:
            continue
        cost[j] = 0
        if first[0] is None:
            first[0] = last[0] = j
        elif out[j] > 0:
            nxt[j], prv[first[0]], first[0] = first[0], j, j
        else:
            prv[j], nxt[last[0]], last[0] = last[0], j, j
    strides = np.cumprod((1,) + shape[:0:-1])[::-1]
    steps = [tuple(np.array(index) - 1) for index in np.ndindex(*structure.shape)
             if structure[index] and any(i != 1 for i in index)]
    for level in range(top + 1):
        while first[level] is not None:
            v = first[level]
            first[level] = nxt[v]
            if first[level] is not None:
                prv[first[level]] = None
            prv[v] = nxt[v] = None
            done[v] = True
            where = np.unravel_index(v, shape)
            for step in steps:
                p = v + int(np.dot(step, strides))
                if sound:
                    if not all(0 <= w + s < n for w, s, n in zip(where, step, shape)):
                        continue
                elif not 0 <= p < size:
                    continue
                if done[p]:
                    continue
                offered = max(cost[v], abs(values[p] - values[v]))
                current = cost[p]
                if offered >= current:
                    continue
                cost[p] = offered
                out[p] = out[v]
                queued = current <= top
                linked = nxt[p] is not None or prv[p] is not None  # scipy's test
                slipped = slipped or (queued and not linked)
                if linked if slip else queued:
                    before, after = prv[p], nxt[p]
                    if first[current] == p:
                        first[current] = after
                    if last[current] == p:
                        last[current] = before
                    if before is not None:
                        nxt[before] = after
                    if after is not None:
                        prv[after] = before
                if out[v] < 0:
                    prv[p], nxt[p] = last[offered], None
                    if last[offered] is not None:
                        nxt[last[offered]] = p
                    last[offered] = p
                    if first[offered] is None:
                        first[offered] = p
                else:
                    nxt[p], prv[p] = first[offered], None
                    if first[offered] is not None:
                        prv[first[offered]] = p
                    first[offered] = p
                    if last[offered] is None:
                        last[offered] = p
    return out.reshape(shape), slipped


def watershed_case(rng):
    ndim = int(rng.integers(1, 4))
    shape = tuple(int(n) for n in rng.integers(1, 8, ndim))
    image = rng.integers(0, int(rng.choice([3, 10, 256])), shape).astype(rng.choice([np.uint8, np.uint16]))
    markers = np.zeros(shape, rng.choice([np.int8, np.int16, np.int32, np.int64]))
    for _ in range(int(rng.integers(1, 6))):
        markers[tuple(int(rng.integers(0, n)) for n in shape)] = rng.integers(-3, 4)
    structure = scipy_ndimage.generate_binary_structure(ndim, int(rng.integers(1, ndim + 1)))
    return image, markers, structure


def test_watershed_equals_scipys_algorithm_with_sound_rules():
    rng = np.random.default_rng(11)
    for _ in range(150):
        image, markers, structure = watershed_case(rng)
        # The reference is scipy's algorithm: with scipy's rules it gives scipy's labels.
        np.testing.assert_array_equal(
            watershed_reference(image, markers, structure, sound=False)[0],
            scipy_ndimage.watershed_ift(image, markers, structure))
        expected, _ = watershed_reference(image, markers, structure, sound=True)
        for function in (zorvane.watershed_ift, zn.watershed_ift):
            got = function(image, markers, structure)
            assert got.dtype == markers.dtype
            np.testing.assert_array_equal(got, expected)


def test_watershed_equals_scipy_where_no_step_crosses_a_row_end_and_no_queue_slips():
    # 1-D images, and structures along the first axis only.
    rng = np.random.default_rng(12)
    compared = 0
    for case in range(200):
        image, markers, structure = watershed_case(rng)
        if case % 2 == 0:
            image, markers = image.ravel(), markers.ravel()
            structure = np.ones(3, bool)
        else:
            structure = np.zeros_like(structure)
            structure[(slice(None),) + (1,) * (structure.ndim - 1)] = True
        if watershed_reference(image, markers, structure, sound=False)[1]:
            continue
        compared += 1
        np.testing.assert_array_equal(zn.watershed_ift(image, markers, structure),
                                      scipy_ndimage.watershed_ift(image, markers, structure))
    assert compared > 100  # the filter leaves most cases to compare


def test_watershed_labels_every_location_a_marker_reaches():
    # scipy 1.10 loses a queued location here and leaves the last one 0.
    image = np.array([1, 0, 0, 1, 2, 2], np.uint8)
    markers = np.array([1, 0, -1, 0, 0, 0], np.int16)
    assert scipy_ndimage.watershed_ift(image, markers)[-1] == 0
    np.testing.assert_array_equal(zn.watershed_ift(image, markers), [1, -1, -1, -1, -1, -1])
    rng = np.random.default_rng(13)
    for _ in range(300):
        image, markers, structure = watershed_case(rng)
        got = zn.watershed_ift(image, markers, structure)
        reached = scipy_ndimage.binary_propagation(markers != 0, structure)
        np.testing.assert_array_equal(got != 0, reached)


def test_watershed_without_neighbors_gives_the_markers():
    image = np.array([[0, 3], [2, 1]], np.uint8)
    markers = np.array([[1, 0], [0, -1]], np.int8)
    for structure in (np.zeros((3, 3), bool), np.pad([[True]], 1)):
        np.testing.assert_array_equal(zn.watershed_ift(image, markers, structure),
                                      scipy_ndimage.watershed_ift(image, markers, structure))


def test_watershed_uint16_maximum_propagates():
    image = np.array([0, 65535, 65535], np.uint16)
    markers = np.array([5, 0, 0], np.int32)
    np.testing.assert_array_equal(zn.watershed_ift(image, markers), [5, 5, 5])
    # scipy's 16-bit costs wrap to 0: nothing propagates.
    np.testing.assert_array_equal(scipy_ndimage.watershed_ift(image, markers), [5, 0, 0])


def test_watershed_outputs():
    image = np.array([[0, 1, 0], [0, 1, 0]], np.uint8)
    markers = np.array([[1, 0, 0], [0, 0, -2]], np.int16)
    expected, _ = watershed_reference(image, markers,
                                      np.array([[0, 1, 0], [1, 1, 1], [0, 1, 0]], bool), sound=True)
    for output in (np.int8, np.zeros((3, 2), np.int64).T, np.zeros((2, 3), np.int32)):
        got = zn.watershed_ift(image, markers, output=output)
        if isinstance(output, np.ndarray):
            assert got is output
        np.testing.assert_array_equal(got, expected)


@pytest.mark.parametrize("arguments, error", [
    ((np.zeros(3, np.int16), np.zeros(3, np.int16)), TypeError),
    ((np.zeros(3, np.uint8), np.zeros(4, np.int16)), RuntimeError),
    ((np.zeros(3, np.uint8), np.zeros(3, np.uint16)), RuntimeError),
    ((np.zeros(3, np.uint8), np.zeros(3, np.int16), np.ones((3, 3))), RuntimeError),
    ((np.zeros(3, np.uint8), np.zeros(3, np.int16), np.ones(2)), RuntimeError),
    ((np.zeros(3, np.uint8), np.zeros(3, np.int16), None, np.zeros(3, np.float64)), RuntimeError),
    ((np.zeros(3, np.uint8), np.zeros(3, np.int16), None, np.zeros(4, np.int16)), RuntimeError),
])
def test_watershed_raises_scipys_errors(arguments, error):
    for module in (scipy_ndimage, zn):
        with pytest.raises(error):
            module.watershed_ift(*arguments)
