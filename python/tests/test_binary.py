"""Binary morphology: zorvane.ndimage's drop-ins equal scipy.ndimage's
(brute-force passes, which are deterministic) for every dtype, 1-D to 4-D,
asymmetric and even-sized structures, origins, iterations, masks and border
values, whatever the thread count; the natives' keywords; where scipy 1.10
has faults (cycles, origins), the sound behaviour."""

import numpy as np
import pytest
import scipy.ndimage as ndi

import zorvane
from conftest import DTYPES, SHAPES, random_footprint, random_image
from zorvane import ndimage as zi

NDIMS = (1, 2, 3, 4)


def random_origin(rng, structure):
    return tuple(int(rng.integers(-(n // 2), (n - 1) // 2 + 1)) for n in structure.shape)


def with_center(structure, origin):
    """The structure holding its center after the origin, so that scipy's
    passes until stable end."""
    structure = structure.copy()
    structure[tuple(n // 2 + o for n, o in zip(structure.shape, origin))] = True
    return structure


def random_case(rng, ndim, dtype):
    image = random_image(rng, SHAPES[ndim], dtype)
    structure = random_footprint(rng, ndim)
    origin = random_origin(rng, structure)
    iterations = int(rng.choice([1, 2, 3, 0, -1]))
    if iterations < 1:
        structure = with_center(structure, origin)
    mask = rng.random(image.shape) < 0.8 if rng.random() < 0.5 else None
    border_value = int(rng.integers(0, 2))
    return image, dict(structure=structure, iterations=iterations, mask=mask,
                       border_value=border_value, origin=origin)


@pytest.mark.parametrize("operation", ["binary_dilation", "binary_erosion"])
@pytest.mark.parametrize("ndim", NDIMS)
@pytest.mark.parametrize("dtype", DTYPES, ids=str)
def test_dilation_and_erosion_equal_scipy(rng, operation, ndim, dtype):
    for _ in range(3):
        image, arguments = random_case(rng, ndim, dtype)
        expected = getattr(ndi, operation)(image, brute_force=True, **arguments)
        for threads in (1, 2, 7):
            result = getattr(zi, operation)(image, threads=threads, **arguments)
            assert result.dtype == np.bool_
            np.testing.assert_array_equal(result, expected, err_msg=f"{arguments}, threads {threads}")
        # The native form: mode='constant' with cval is scipy's border_value.
        native = getattr(zorvane, operation)(
            image != 0, arguments["structure"], iterations=arguments["iterations"],
            mask=arguments["mask"], mode="constant", cval=arguments["border_value"],
            origin=arguments["origin"],
        )
        np.testing.assert_array_equal(native, expected)


@pytest.mark.parametrize("operation", ["binary_opening", "binary_closing"])
@pytest.mark.parametrize("ndim", NDIMS)
def test_opening_and_closing_equal_scipy(rng, operation, ndim):
    for dtype in (np.bool_, np.uint8, np.float64):
        image, arguments = random_case(rng, ndim, dtype)
        expected = getattr(ndi, operation)(image, brute_force=True, **arguments)
        np.testing.assert_array_equal(getattr(zi, operation)(image, **arguments), expected)


@pytest.mark.parametrize("ndim", NDIMS)
def test_fill_holes_propagation_and_hit_or_miss_equal_scipy(rng, ndim):
    for dtype in (np.bool_, np.uint8, np.int32, np.float32):
        image = random_image(rng, SHAPES[ndim], dtype)
        for structure in (None, random_footprint(rng, ndim), np.ones((3,) * ndim, bool)):
            shaped = structure if structure is not None else ndi.generate_binary_structure(ndim, 1)
            origin = random_origin(rng, shaped)
            centered = with_center(shaped, origin)
            for threads in (1, 7):
                np.testing.assert_array_equal(
                    zi.binary_fill_holes(image, centered, origin=origin, threads=threads),
                    ndi.binary_fill_holes(image, centered, origin=origin))
                mask = rng.random(image.shape) < 0.7
                seeds = rng.random(image.shape) < 0.02
                np.testing.assert_array_equal(
                    zi.binary_propagation(seeds, centered, mask, border_value=ndim % 2,
                                          origin=origin, threads=threads),
                    ndi.binary_propagation(seeds, centered, mask, border_value=ndim % 2,
                                           origin=origin))
                miss = random_footprint(rng, ndim)
                origin2 = random_origin(rng, miss)
                np.testing.assert_array_equal(
                    zi.binary_hit_or_miss(image, shaped, miss, origin1=origin, origin2=origin2,
                                          threads=threads),
                    ndi.binary_hit_or_miss(image, shaped, miss, origin1=origin, origin2=origin2))
                np.testing.assert_array_equal(
                    zi.binary_hit_or_miss(image, structure, threads=threads),
                    ndi.binary_hit_or_miss(image, structure))


def test_fill_holes_of_a_structure_without_its_center_fills_what_is_closed_off():
    """scipy's passes of such a structure need not end; the holes are the
    same as with the center, which adds no step."""
    rng = np.random.default_rng(3)
    image = rng.random((40, 50)) < 0.45
    center = np.zeros((3, 3), bool)
    center[1, 1] = True
    ring = np.array([[0, 1, 0], [1, 0, 1], [0, 1, 0]], bool)
    # An asymmetric one too: a step one way along each axis.
    steps = np.array([[0, 0, 0], [0, 0, 1], [0, 1, 0]], bool)
    for structure in (ring, steps):
        np.testing.assert_array_equal(zi.binary_fill_holes(image, structure),
                                      ndi.binary_fill_holes(image, structure | center))


CHECKERBOARD = np.indices((9, 10)).sum(axis=0) % 2 == 0
FLIP = np.array([[0, 0, 0], [1, 0, 1], [0, 0, 0]], bool)


@pytest.mark.parametrize("call", [
    lambda: zi.binary_dilation(CHECKERBOARD, FLIP, iterations=0),
    lambda: zi.binary_erosion(CHECKERBOARD, FLIP, iterations=-1, border_value=1),
    lambda: zi.binary_propagation(CHECKERBOARD, FLIP),
    lambda: zorvane.binary_dilation(CHECKERBOARD, FLIP, iterations=0),
    lambda: zorvane.binary_propagation(CHECKERBOARD, FLIP),
], ids=["dilation", "erosion", "propagation", "native dilation", "native propagation"])
def test_passes_that_cycle_raise_instead_of_running_for_ever(call):
    # scipy 1.10 never returns from these.
    with pytest.raises(RuntimeError, match="iterations: .*period 2"):
        call()


@pytest.mark.parametrize("iterations", [2, 7, 1000, 1001])
def test_a_fixed_number_of_passes_follows_a_cycle(iterations):
    expected = ndi.binary_dilation(CHECKERBOARD, FLIP, iterations=iterations, brute_force=True)
    np.testing.assert_array_equal(zi.binary_dilation(CHECKERBOARD, FLIP, iterations=iterations),
                                  expected)


def test_until_stable_erosion_with_an_asymmetric_structure_and_an_origin_is_deterministic():
    """scipy 1.10's coordinate-list passes gave different elements on
    repeated calls here; the result is the brute-force passes', every time."""
    rng = np.random.default_rng(7)
    structure = np.array([[1, 1, 0], [0, 1, 1], [0, 1, 0]], bool)
    for _ in range(5):
        image = rng.random((60, 70)) < 0.8
        expected = ndi.binary_erosion(image, structure, iterations=0, origin=(0, 1),
                                      brute_force=True)
        results = [zi.binary_erosion(image, structure, iterations=0, origin=(0, 1), threads=t)
                   for t in (1, 2, 7, 1)]
        for result in results:
            np.testing.assert_array_equal(result, expected)


def test_outputs_as_scipy_writes_and_returns_them():
    rng = np.random.default_rng(5)
    image = rng.random((20, 30)) < 0.5
    expected = ndi.binary_erosion(image, iterations=2)
    for dtype in (np.int32, np.float64, np.bool_):
        output = np.full(image.shape, 7, dtype)
        assert zi.binary_erosion(image, iterations=2, output=output) is output
        np.testing.assert_array_equal(output, expected)
    # A dtype for output gives bool, as in scipy; output may be the input.
    assert zi.binary_dilation(image, output=np.uint8).dtype == np.bool_
    same = image.copy()
    zi.binary_dilation(same, iterations=3, output=same)
    np.testing.assert_array_equal(same, ndi.binary_dilation(image, iterations=3))
    # fill_holes and hit_or_miss return None for an output array.
    for name in ("binary_fill_holes", "binary_hit_or_miss"):
        output = np.zeros(image.shape, np.uint8)
        assert getattr(zi, name)(image, output=output) is None
        np.testing.assert_array_equal(output, getattr(ndi, name)(image))


@pytest.mark.parametrize("operation", ["binary_dilation", "binary_erosion", "binary_fill_holes",
                                       "binary_hit_or_miss"])
def test_edge_shapes_and_structures_without_members_equal_scipy(operation):
    rng = np.random.default_rng(9)
    image = rng.random((6, 7)) < 0.5
    for value, structure in ((image, np.zeros((3, 3), bool)), (np.array(True), None),
                             (np.array(False), None), (np.zeros((0, 4), bool), None)):
        if operation == "binary_fill_holes" and value.ndim == 0:
            # scipy crashes (a division by 0). The structure of 0 dimensions
            # is its center alone, which never reaches outside: set.
            assert zi.binary_fill_holes(value)[()]
            continue
        np.testing.assert_array_equal(getattr(zi, operation)(value, structure),
                                      getattr(ndi, operation)(value, structure))
    if operation in ("binary_dilation", "binary_erosion"):
        mask = rng.random(image.shape) < 0.5
        np.testing.assert_array_equal(
            getattr(zi, operation)(image, np.zeros((3, 3), bool), mask=mask),
            getattr(ndi, operation)(image, np.zeros((3, 3), bool), mask=mask))


IMAGE = np.ones((5, 5), bool)


@pytest.mark.parametrize("arguments", [
    dict(structure=np.ones(3)),
    dict(structure=np.ones((3, 0))),
    dict(mask=np.ones((5, 4))),
    dict(output=np.zeros((5, 4))),
    dict(output=np.zeros((5, 5), complex)),
    dict(iterations=1.0),
    dict(iterations="2"),
    dict(border_value=0.5),
    dict(origin=(1,)),
    dict(mask=np.ones((5, 5), object)),
], ids=lambda a: ",".join(f"{k}={type(v).__name__}" for k, v in a.items()))
@pytest.mark.parametrize("operation", ["binary_dilation", "binary_erosion", "binary_opening"])
def test_mistakes_raise_what_scipy_raises(operation, arguments):
    with pytest.raises(Exception) as theirs:
        getattr(ndi, operation)(IMAGE, **arguments)
    with pytest.raises(type(theirs.value)):
        getattr(zi, operation)(IMAGE, **arguments)


@pytest.mark.parametrize("dtype", [complex, np.float16, object], ids=str)
@pytest.mark.parametrize("operation", ["binary_erosion", "binary_fill_holes", "binary_hit_or_miss"])
def test_inputs_of_other_dtypes_as_scipy_takes_or_refuses_them(operation, dtype):
    value = np.random.default_rng(2).random((6, 7)).astype(dtype) * (np.arange(7) % 3)
    try:
        expected = getattr(ndi, operation)(value)
    except (TypeError, RuntimeError) as error:
        with pytest.raises(type(error)):
            getattr(zi, operation)(value)
    else:
        np.testing.assert_array_equal(getattr(zi, operation)(value), expected)


@pytest.mark.parametrize("origin", [2, -2, (0, 3)])
def test_an_origin_outside_the_structure_is_an_index_and_a_value_error(origin):
    # scipy raises IndexError for some and crashes on negative ones.
    for call in (lambda: zi.binary_erosion(IMAGE, origin=origin),
                 lambda: zi.binary_dilation(IMAGE, origin=origin),
                 lambda: zi.binary_fill_holes(IMAGE, origin=origin),
                 lambda: zi.binary_hit_or_miss(IMAGE, origin1=origin)):
        with pytest.raises(IndexError):
            call()
        with pytest.raises(ValueError, match="invalid origin"):
            call()


def test_native_arguments_are_checked_before_any_work():
    output = np.full((5, 5), True)
    with pytest.raises(ValueError, match="^mode: 'reflect' is not supported"):
        zorvane.binary_dilation(IMAGE, iterations=2, mode="reflect", output=output)
    with pytest.raises(ValueError, match="^mask: shape"):
        zorvane.binary_erosion(IMAGE, mask=np.ones((4, 5), bool), output=output)
    for iterations in (2.0, True):
        with pytest.raises(TypeError, match="^iterations: must be an integer"):
            zorvane.binary_erosion(IMAGE, iterations=iterations, output=output)
    with pytest.raises(TypeError, match="^input: dtype int32"):
        zorvane.binary_fill_holes(IMAGE.astype(np.int32))
    with pytest.raises(ValueError, match="^threads"):
        zorvane.binary_hit_or_miss(IMAGE, threads=0)
    assert output.all()
    # One pass without a mask keeps every mode of the single pass.
    np.testing.assert_array_equal(
        zorvane.binary_erosion(IMAGE, iterations=1, mode="reflect"), IMAGE)
