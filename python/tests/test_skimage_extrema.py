"""zorvane.skimage.morphology's local_maxima and local_minima against
scikit-image's own on plateau-heavy images (scikit-image's test file runs in
test_skimage_suite.py): every connectivity, both border rules, integer and
floating images (the floating minima through scikit-image's 1 - image),
plateaus at the image's lowest and highest values that reach the border,
and thread counts 1, 2 and 7."""

import numpy as np
import pytest

skimage_morphology = pytest.importorskip("skimage.morphology")

from zorvane.skimage import morphology  # noqa: E402


def _images():
    rng = np.random.default_rng(5)
    few_levels = rng.integers(0, 3, (9, 11, 7)).astype(np.int16)
    # A plateau at the lowest value reaching the border, cut off by a wall:
    # no maximum in scikit-image (the padding joins it), unlike the rest.
    walled = np.full((8, 9), 5, np.uint8)
    walled[:, 4] = 7
    walled[:, 5:] = 6
    smooth = np.round(rng.random((30, 40)).cumsum(0).cumsum(1) / 40, 1)  # float64 plateaus
    return [
        ("few levels 3-D int16", few_levels),
        ("walled plateaus uint8", walled),
        ("constant float32", np.full((6, 5), 2.5, np.float32)),
        ("rounded ramps float64", smooth),
        ("few levels 1-D uint16", rng.integers(0, 2, 40).astype(np.uint16)),
    ]


@pytest.mark.parametrize("name, image", _images(), ids=[n for n, _ in _images()])
def test_local_extrema_match_scikit_image(name, image):
    for connectivity in range(1, image.ndim + 1):
        for allow_borders in (True, False):
            for function in ("local_maxima", "local_minima"):
                theirs = getattr(skimage_morphology, function)(
                    image, connectivity=connectivity, allow_borders=allow_borders)
                for threads in (1, 2, 7):
                    ours = getattr(morphology, function)(
                        image, connectivity=connectivity, allow_borders=allow_borders,
                        threads=threads)
                    assert ours.dtype == np.bool_
                    np.testing.assert_array_equal(
                        ours, theirs, err_msg=f"{function} {connectivity} {allow_borders}")
                indices = getattr(morphology, function)(image, connectivity=connectivity,
                                                        indices=True,
                                                        allow_borders=allow_borders)
                np.testing.assert_array_equal(np.array(indices), np.array(np.nonzero(theirs)))


def test_unsupported_dtypes_raise_type_error():
    for dtype in (np.float16, np.bool_, np.complex64):
        with pytest.raises(TypeError, match="not supported"):
            morphology.local_maxima(np.zeros((4, 4), dtype))
