"""zorvane.skimage.morphology against scikit-image 0.19: the same arrays,
dtypes, warnings and exceptions, for default, even and asymmetric
footprints, out= arrays of other dtypes and layouts, 1-3 dimensions, and
any thread count."""

import warnings

import numpy as np
import pytest

from conftest import random_image
from zorvane.skimage import morphology as ours

skimage_morphology = pytest.importorskip("skimage.morphology")

GREY = ["erosion", "dilation", "opening", "closing", "white_tophat", "black_tophat"]
BINARY = ["binary_erosion", "binary_dilation", "binary_opening", "binary_closing"]
DTYPES = ["bool", "uint8", "uint16", "int32", "float32", "float64"]

ASYMMETRIC = np.array([[1, 1, 0], [0, 1, 0], [0, 1, 1]], np.uint8)
FOOTPRINTS = {
    1: [None, np.ones(4, np.uint8), np.array([1, 0, 1, 1, 0], np.uint8)],
    2: [None, ASYMMETRIC, np.ones((2, 2), np.uint8), np.array([[0, 1, 1], [1, 1, 0]], bool),
        skimage_morphology.disk(2)],
    3: [None, skimage_morphology.ball(1), np.ones((2, 3, 2), np.uint8),
        np.random.default_rng(3).random((3, 2, 3)) < 0.6],
}
SHAPES = {1: (29,), 2: (23, 18), 3: (9, 8, 7)}
CASES = [(ndim, i) for ndim in FOOTPRINTS for i in range(len(FOOTPRINTS[ndim]))]


def _theirs(name, *args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # numpy's warnings on bool arithmetic in scipy
        return getattr(skimage_morphology, name)(*args, **kwargs)


def _same(result, expected):
    assert result.dtype == expected.dtype
    np.testing.assert_array_equal(result, expected)


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("ndim, case", CASES)
@pytest.mark.parametrize("name", GREY)
def test_grey_equals_skimage(rng, name, ndim, case, dtype):
    image = random_image(rng, SHAPES[ndim], dtype, nan=False)
    footprint = FOOTPRINTS[ndim][case]
    _same(getattr(ours, name)(image, footprint), _theirs(name, image, footprint))


@pytest.mark.parametrize("dtype", ["bool", "uint8", "uint16", "float64"])
@pytest.mark.parametrize("ndim, case", CASES)
@pytest.mark.parametrize("name", BINARY)
def test_binary_equals_skimage(rng, name, ndim, case, dtype):
    image = random_image(rng, SHAPES[ndim], np.bool_).astype(dtype) * 3
    footprint = FOOTPRINTS[ndim][case]
    _same(getattr(ours, name)(image, footprint), _theirs(name, image, footprint))


@pytest.mark.parametrize("shift_x, shift_y", [(False, True), (True, False), (True, True)])
@pytest.mark.parametrize("name", ["erosion", "dilation"])
def test_shifts_of_even_footprints(rng, name, shift_x, shift_y):
    image = random_image(rng, (12, 11), np.uint8)
    footprint = np.array([[1, 0, 1, 1], [0, 1, 1, 0]], np.uint8)
    _same(getattr(ours, name)(image, footprint, shift_x=shift_x, shift_y=shift_y),
          _theirs(name, image, footprint, shift_x=shift_x, shift_y=shift_y))


OUTS = {
    "same dtype": lambda image: np.zeros_like(image),
    "float64": lambda image: np.zeros(image.shape, np.float64),
    "strided": lambda image: np.zeros((image.shape[0], 2 * image.shape[1]), image.dtype)[:, ::2],
    "fortran": lambda image: np.zeros(image.shape, image.dtype, order="F"),
}


@pytest.mark.parametrize("out", OUTS)
@pytest.mark.parametrize("name", GREY + BINARY)
def test_out_arrays(rng, name, out):
    image = random_image(rng, (15, 14), np.uint8)
    footprint = np.ones((2, 3), np.uint8)
    mine, theirs = OUTS[out](image), OUTS[out](image)
    returned = getattr(ours, name)(image, footprint, out=mine)
    _theirs(name, image, footprint, out=theirs)
    assert returned is mine
    _same(mine, theirs)


@pytest.mark.parametrize("dtype", ["bool", "uint8", "float32"])
@pytest.mark.parametrize("name", GREY)
def test_out_is_the_image(rng, name, dtype):
    image = random_image(rng, (13, 12), dtype, nan=False)
    footprint = ASYMMETRIC
    mine, theirs = image.copy(), image.copy()
    assert getattr(ours, name)(mine, footprint, out=mine) is mine
    _theirs(name, theirs, footprint, out=theirs)
    _same(mine, theirs)


@pytest.mark.parametrize("name", GREY + BINARY)
def test_selem_is_the_deprecated_footprint(rng, name):
    image = random_image(rng, (10, 9), np.uint8)
    footprint = np.ones((3, 2), np.uint8)
    with pytest.warns(FutureWarning, match=f"`selem` is a deprecated argument name for `{name}`"):
        result = getattr(ours, name)(image, selem=footprint)
    _same(result, _theirs(name, image, footprint))


BAD_ARGUMENTS = {
    "out of another shape": ((5, 5), {}, RuntimeError),
    "footprint of another dimension count": ((8, 7), dict(footprint=np.ones((3, 3, 3))),
                                             RuntimeError),
    "no threads": ((8, 7), dict(threads=0), ValueError),
}


@pytest.mark.parametrize("case", BAD_ARGUMENTS)
@pytest.mark.parametrize("name", GREY + BINARY)
def test_errors_before_writing(rng, name, case):
    image = random_image(rng, (8, 7), np.uint8)
    shape, arguments, error = BAD_ARGUMENTS[case]
    out = np.full(shape, 7, np.uint8)
    if "threads" not in arguments:
        with pytest.raises(error):
            _theirs(name, image, out=out.copy(), **arguments)
    with pytest.raises(error):
        getattr(ours, name)(image, out=out, **arguments)
    assert (out == 7).all()


@pytest.mark.parametrize("name", GREY + BINARY)
def test_threads_do_not_change_results(rng, name):
    image = random_image(rng, (40, 31), np.bool_ if name in BINARY else np.float32, nan=False)
    footprint = np.array([[1, 1, 0, 1], [0, 1, 1, 1], [1, 0, 0, 1]], bool)
    results = [getattr(ours, name)(image, footprint, threads=n) for n in (1, 2, 7)]
    for result in results[1:]:
        _same(result, results[0])
