"""Area and diameter openings and closings: the native functions and the
scikit-image drop-ins, equal to skimage.morphology's on images where its
max-tree follows the definition, and their documented behaviour beyond."""

import numpy as np
import pytest
import skimage.morphology

import zorvane
import zorvane.skimage.morphology as ours
from zorvane import Neighborhood

NAMES = ["area_opening", "area_closing", "diameter_opening", "diameter_closing"]
DTYPES = [np.uint8, np.int16, np.uint16, np.int64, np.float32, np.float64]


def levels(rng, shape, dtype, count):
    """Few levels, so that plateaus are common; values a float holds and
    1 - value keeps exact (eighths), for skimage's float closings."""
    values = rng.integers(0, count, size=shape)
    if np.dtype(dtype).kind == "f":
        return (values / 8).astype(dtype)
    if np.dtype(dtype).kind == "i":
        values = values - count // 2
    return values.astype(dtype)


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("dtype", DTYPES)
def test_native_and_drop_in_equal_skimage(name, dtype):
    rng = np.random.default_rng(list(DTYPES).index(dtype) * 10 + NAMES.index(name))
    for shape, connectivity in [((23, 31), 1), ((23, 31), 2), ((7, 9, 8), 1), ((7, 9, 8), 3)]:
        image = levels(rng, shape, dtype, 6)
        for threshold in (1, 2, 5, 17):
            expected = getattr(skimage.morphology, name)(image, threshold, connectivity)
            dropped = getattr(ours, name)(image, threshold, connectivity)
            assert dropped.dtype == expected.dtype
            np.testing.assert_array_equal(dropped, expected)
            footprint = Neighborhood.connectivity(image.ndim, connectivity)
            whole = max(shape) if name.startswith("diameter") else image.size
            if whole < threshold:
                # No component qualifies: skimage writes 0 (its closings: the
                # inverse of 0), the native functions the empty union's level.
                info = np.finfo(dtype) if np.dtype(dtype).kind == "f" else np.iinfo(dtype)
                level = info.max if name.endswith("closing") else info.min
                if np.dtype(dtype).kind == "f":
                    level = np.inf if name.endswith("closing") else -np.inf
                expected = np.full(shape, level, dtype)
            for threads in (1, 2, 7):
                native = getattr(zorvane, name)(image, threshold, footprint, threads=threads)
                assert native.dtype == image.dtype
                np.testing.assert_array_equal(native, expected)


@pytest.mark.parametrize("name", NAMES)
def test_drop_in_follows_skimage_at_the_edges_of_its_arguments(name):
    rng = np.random.default_rng(3)
    image = levels(rng, (9, 11), np.int8, 5)
    peer = getattr(skimage.morphology, name)
    mine = getattr(ours, name)
    # Thresholds above the whole image (0, or its inverse), fractional,
    # negative and NaN; a footprint array; bool images.
    for threshold in (200, 2.5, -3, float("nan")):
        np.testing.assert_array_equal(mine(image, threshold), peer(image, threshold))
    box = np.ones((3, 3), bool)
    np.testing.assert_array_equal(mine(image, 4, box), peer(image, 4, box))
    binary = image > 0
    np.testing.assert_array_equal(mine(binary, 4), peer(binary, 4))
    floats = levels(rng, (9, 11), np.float32, 5)
    np.testing.assert_array_equal(mine(floats, 500), peer(floats, 500))
    # The parent and traverser of skimage's max-tree are accepted.
    parent, traverser = skimage.morphology.max_tree(image)
    np.testing.assert_array_equal(
        mine(image, 4, parent=parent, tree_traverser=traverser), peer(image, 4)
    )
    scalar = np.uint8(3)
    if name.startswith("area"):
        assert mine(scalar, 3) == peer(scalar, 3)
    else:
        for function in (peer, mine):
            with pytest.raises(ValueError, match="0d arrays"):
                function(scalar, 3)


@pytest.mark.parametrize("name", NAMES)
def test_drop_in_raises_skimage_exceptions(name):
    peer = getattr(skimage.morphology, name)
    mine = getattr(ours, name)
    image = np.zeros((5, 6), np.uint8)
    cases = [
        ((image.astype(np.float16), 3), {}),
        ((image, 3), {"connectivity": np.ones((3, 3, 3))}),
        ((image, 3), {"connectivity": np.ones((2, 3))}),
        ((np.zeros((0, 4), np.uint8), 3), {}),
    ]
    for args, keywords in cases:
        with pytest.raises(Exception) as expected:
            peer(*args, **keywords)
        with pytest.raises(expected.type, match=str(expected.value)):
            mine(*args, **keywords)


@pytest.mark.parametrize("name", NAMES)
def test_native_rejects_bad_arguments_before_writing(name):
    function = getattr(zorvane, name)
    image = np.arange(12, dtype=np.int32).reshape(3, 4)
    output = np.full_like(image, 7)
    argument = name.split("_")[0]
    with pytest.raises(ValueError, match=f"^{argument}: must be at least 0"):
        function(image, -1, output=output)
    with pytest.raises(TypeError, match=f"^{argument}: "):
        function(image, 2.5, output=output)
    with pytest.raises(ValueError, match="^footprint: has 3 dimensions"):
        function(image, 2, Neighborhood.connectivity(3, 1), output=output)
    with pytest.raises(ValueError, match="^threads: "):
        function(image, 2, output=output, threads=0)
    with pytest.raises(TypeError, match="^output: dtype"):
        function(image, 2, output=np.zeros((3, 4), np.int64))
    np.testing.assert_array_equal(output, 7)


def test_native_nan_separates_components_and_stays():
    nan = np.nan
    image = np.array([[5.0, 5.0, nan, 5.0, 1.0], [0.0, 0.0, nan, 0.0, 0.0]])
    opened = zorvane.area_opening(image, 3)
    # The two 5s on the left open down to the 0s they connect to; right of
    # the NaN column the 5 and the 1 join the 0s below them.
    expected = np.array([[0.0, 0.0, nan, 0.0, 0.0], [0.0, 0.0, nan, 0.0, 0.0]])
    np.testing.assert_array_equal(opened, expected)
    # Components of fewer elements than the area, however low the level,
    # take the level of the empty union.
    lonely = np.array([[7.0, nan, 2.0, 3.0]])
    np.testing.assert_array_equal(
        zorvane.area_opening(lonely, 2), [[-np.inf, nan, 2.0, 2.0]]
    )
    np.testing.assert_array_equal(
        zorvane.diameter_closing(lonely, 2), [[np.inf, nan, 3.0, 3.0]]
    )


def test_native_asymmetric_footprint_is_its_symmetric_closure():
    rng = np.random.default_rng(5)
    image = levels(rng, (15, 13), np.uint16, 7)
    half = np.array([[0, 0, 0], [0, 1, 1], [1, 1, 0]], bool)  # right, down, down-left
    closure = half | half[::-1, ::-1]
    for name in NAMES:
        function = getattr(zorvane, name)
        np.testing.assert_array_equal(function(image, 5, half), function(image, 5, closure))
        np.testing.assert_array_equal(
            function(image, 5, closure), getattr(skimage.morphology, name)(image, 5, closure)
        )
