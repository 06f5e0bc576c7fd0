"""Bad arguments of reconstruction, h-extrema, hole filling, the removals,
the attribute filters, the label tools, the watershed and peak_local_max:
refused before any work, with the exception that names the argument, and an
output buffer left as it was.

The natives raise TypeError for a wrong dtype and ValueError for a wrong
value, the message starting with the argument's name. The drop-ins raise
what scikit-image 0.19 raises for the same call; each such row is checked
against scikit-image itself, so that the table cannot drift from it.
"""

import warnings

import numpy as np
import pytest

import zorvane
import zorvane.skimage.feature as zfeature
import zorvane.skimage.morphology as zmorphology
import zorvane.skimage.segmentation as zsegmentation

skimage = pytest.importorskip("skimage")
from skimage import feature as sfeature  # noqa: E402
from skimage import morphology as smorphology  # noqa: E402
from skimage import segmentation as ssegmentation  # noqa: E402

IMAGE = np.zeros((4, 5))
IMAGE[1, 1], IMAGE[2, 3] = 1, 2
LABELS = np.zeros((4, 5), np.int32)
LABELS[0, 0], LABELS[2, 2] = 1, 2
OTHER_SHAPE = np.zeros((5, 4))
FOOTPRINT_3D = np.ones((3, 3, 3), bool)
COMPLEX = IMAGE.astype(complex)
OBJECT = IMAGE.astype(object)
SCALAR = np.array(1.0)


def _output(like, dtype=None):
    return np.full(np.shape(like), 7, dtype or np.asarray(like).dtype)


# (call taking an output buffer or None, the buffer's template, exception,
# argument named). The template is None where the function takes no output.
NATIVE = {
    "reconstruction: mask of another shape": (
        lambda out: zorvane.reconstruction(IMAGE, OTHER_SHAPE, output=out), IMAGE,
        ValueError, "mask"),
    "reconstruction: footprint of more dimensions": (
        lambda out: zorvane.reconstruction(IMAGE, IMAGE, footprint=FOOTPRINT_3D, output=out),
        IMAGE, ValueError, "footprint"),
    "reconstruction: complex marker": (
        lambda out: zorvane.reconstruction(COMPLEX, IMAGE, output=out), IMAGE, TypeError,
        "marker"),
    "reconstruction: object mask": (
        lambda out: zorvane.reconstruction(IMAGE, OBJECT, output=out), IMAGE, TypeError, "mask"),
    "reconstruction: 0-d marker": (
        lambda out: zorvane.reconstruction(SCALAR, SCALAR), None, ValueError, "marker"),
    "reconstruction: unknown method": (
        lambda out: zorvane.reconstruction(IMAGE, IMAGE, "opening", output=out), IMAGE,
        ValueError, "method"),
    "h_maxima: negative h": (lambda out: zorvane.h_maxima(IMAGE, -1), None, ValueError, "h"),
    "h_minima: NaN h": (lambda out: zorvane.h_minima(IMAGE, np.nan), None, ValueError, "h"),
    "h_maxima: complex h": (lambda out: zorvane.h_maxima(IMAGE, 1j), None, TypeError, "h"),
    "h_maxima: footprint of more dimensions": (
        lambda out: zorvane.h_maxima(IMAGE, 1, FOOTPRINT_3D), None, ValueError, "footprint"),
    "h_minima: complex image": (lambda out: zorvane.h_minima(COMPLEX, 1), None, TypeError,
                                "image"),
    "h_maxima: object image": (lambda out: zorvane.h_maxima(OBJECT, 1), None, TypeError,
                               "image"),
    "h_maxima: 0-d image": (lambda out: zorvane.h_maxima(SCALAR, 1), None, ValueError, "image"),
    "fill_holes: footprint of more dimensions": (
        lambda out: zorvane.fill_holes(IMAGE, FOOTPRINT_3D, output=out), IMAGE, ValueError,
        "footprint"),
    "fill_holes: complex image": (
        lambda out: zorvane.fill_holes(COMPLEX, output=out), IMAGE, TypeError, "image"),
    "fill_holes: 0-d image": (lambda out: zorvane.fill_holes(SCALAR), None, ValueError, "image"),
    "remove_small_objects: negative min_size": (
        lambda out: zorvane.remove_small_objects(IMAGE, -1, output=out), (IMAGE, bool),
        ValueError, "min_size"),
    "remove_small_holes: negative area_threshold": (
        lambda out: zorvane.remove_small_holes(IMAGE, -2, output=out), (IMAGE, bool),
        ValueError, "area_threshold"),
    "remove_small_objects: footprint of more dimensions": (
        lambda out: zorvane.remove_small_objects(IMAGE, 2, FOOTPRINT_3D, output=out),
        (IMAGE, bool), ValueError, "footprint"),
    "remove_small_holes: object image": (
        lambda out: zorvane.remove_small_holes(OBJECT, 2, output=out), (IMAGE, bool), TypeError,
        "image"),
    "area_opening: negative area": (
        lambda out: zorvane.area_opening(IMAGE, -1, output=out), IMAGE, ValueError, "area"),
    "diameter_closing: negative diameter": (
        lambda out: zorvane.diameter_closing(IMAGE, -3, output=out), IMAGE, ValueError,
        "diameter"),
    "area_closing: footprint of more dimensions": (
        lambda out: zorvane.area_closing(IMAGE, 2, FOOTPRINT_3D, output=out), IMAGE, ValueError,
        "footprint"),
    "diameter_opening: complex input": (
        lambda out: zorvane.diameter_opening(COMPLEX, 2, output=out), IMAGE, TypeError, "input"),
    "area_opening: 0-d input": (
        lambda out: zorvane.area_opening(SCALAR, 2), None, ValueError, "input"),
    "watershed: markers of another shape": (
        lambda out: zorvane.watershed(IMAGE, OTHER_SHAPE.astype(int)), None, ValueError,
        "markers"),
    "watershed: mask of another shape": (
        lambda out: zorvane.watershed(IMAGE, LABELS, mask=OTHER_SHAPE), None, ValueError, "mask"),
    "watershed: footprint of more dimensions": (
        lambda out: zorvane.watershed(IMAGE, LABELS, FOOTPRINT_3D), None, ValueError,
        "footprint"),
    "watershed: float markers": (
        lambda out: zorvane.watershed(IMAGE, LABELS.astype(float)), None, TypeError, "markers"),
    "watershed: complex markers": (
        lambda out: zorvane.watershed(IMAGE, LABELS.astype(complex)), None, TypeError,
        "markers"),
    "watershed: object image": (lambda out: zorvane.watershed(OBJECT, LABELS), None, TypeError,
                                "image"),
    "watershed: 0-d image": (lambda out: zorvane.watershed(SCALAR), None, ValueError, "image"),
    "find_boundaries: complex labels": (
        lambda out: zorvane.find_boundaries(COMPLEX), None, TypeError, "label_img"),
    "find_boundaries: 0-d labels": (
        lambda out: zorvane.find_boundaries(np.array(1)), None, ValueError, "label_img"),
    "clear_border: mask of another shape": (
        lambda out: zorvane.clear_border(LABELS, mask=OTHER_SHAPE > 0, out=out), LABELS,
        ValueError, "mask"),
    "clear_border: negative buffer_size": (
        lambda out: zorvane.clear_border(LABELS, -1, out=out), LABELS, ValueError,
        "buffer_size"),
    "clear_border: object labels": (
        lambda out: zorvane.clear_border(LABELS.astype(object), out=out), LABELS, TypeError,
        "labels"),
    "clear_border: 0-d labels": (
        lambda out: zorvane.clear_border(np.array(1)), None, ValueError, "labels"),
    "peak_local_max: footprint of more dimensions": (
        lambda out: zorvane.peak_local_max(IMAGE, footprint=FOOTPRINT_3D), None, ValueError,
        "footprint"),
    "peak_local_max: negative min_distance": (
        lambda out: zorvane.peak_local_max(IMAGE, -1), None, ValueError, "min_distance"),
    "peak_local_max: complex image": (
        lambda out: zorvane.peak_local_max(COMPLEX), None, TypeError, "image"),
    "peak_local_max: 0-d image": (
        lambda out: zorvane.peak_local_max(SCALAR), None, ValueError, "image"),
}


@pytest.mark.parametrize("call, template, error, argument", NATIVE.values(), ids=NATIVE.keys())
def test_natives_refuse_before_any_work_naming_the_argument(call, template, error, argument):
    out = None
    if template is not None:
        like, dtype = template if isinstance(template, tuple) else (template, None)
        out = _output(like, dtype)
    before = None if out is None else out.copy()
    with pytest.raises(error, match=f"^{argument}:"):
        call(out)
    if out is not None:
        np.testing.assert_array_equal(out, before)


# (drop-in, scikit-image's function, arguments, keyword arguments, argument
# named in the drop-in's message, or None where it keeps a message of
# scikit-image's that names none). The exception type is whatever
# scikit-image raises for the same call.
DROP_IN = {
    "h_maxima: negative h": (zmorphology.h_maxima, smorphology.h_maxima, (IMAGE, -1), {}, "h"),
    "h_minima: negative h": (zmorphology.h_minima, smorphology.h_minima, (IMAGE, -2), {}, "h"),
    "h_maxima: h = 0": (zmorphology.h_maxima, smorphology.h_maxima, (IMAGE, 0), {}, None),
    "h_maxima: complex image": (zmorphology.h_maxima, smorphology.h_maxima, (COMPLEX, 1), {},
                                "image"),
    "h_minima: object image": (zmorphology.h_minima, smorphology.h_minima, (OBJECT, 1), {},
                               "image"),
    "h_maxima: footprint of more dimensions": (
        zmorphology.h_maxima, smorphology.h_maxima, (IMAGE, 1, FOOTPRINT_3D), {}, "footprint"),
    "reconstruction: footprint of more dimensions": (
        zmorphology.reconstruction, smorphology.reconstruction, (IMAGE, IMAGE),
        {"footprint": FOOTPRINT_3D}, "footprint"),
    "reconstruction: mask of another shape": (
        zmorphology.reconstruction, smorphology.reconstruction, (IMAGE, OTHER_SHAPE), {}, None),
    "remove_small_objects: complex image": (
        zmorphology.remove_small_objects, smorphology.remove_small_objects, (COMPLEX, 2), {},
        None),
    "remove_small_holes: object image": (
        zmorphology.remove_small_holes, smorphology.remove_small_holes, (OBJECT, 2), {}, None),
    "remove_small_holes: 0-d image": (
        zmorphology.remove_small_holes, smorphology.remove_small_holes, (np.array(False), 2), {},
        None),
    "area_opening: complex image": (
        zmorphology.area_opening, smorphology.area_opening, (COMPLEX, 2), {}, None),
    "diameter_closing: object image": (
        zmorphology.diameter_closing, smorphology.diameter_closing, (OBJECT, 2), {}, None),
    "watershed: markers of another shape": (
        zsegmentation.watershed, ssegmentation.watershed, (IMAGE, OTHER_SHAPE.astype(int)), {},
        None),
    "watershed: mask of another shape": (
        zsegmentation.watershed, ssegmentation.watershed, (IMAGE, LABELS),
        {"mask": OTHER_SHAPE > 0}, "mask"),
    "watershed: connectivity of more dimensions": (
        zsegmentation.watershed, ssegmentation.watershed, (IMAGE, LABELS),
        {"connectivity": FOOTPRINT_3D}, None),
    "watershed: 0-d image": (
        zsegmentation.watershed, ssegmentation.watershed, (SCALAR,), {}, "image"),
    "find_boundaries: complex labels": (
        zsegmentation.find_boundaries, ssegmentation.find_boundaries, (COMPLEX,), {}, None),
    "clear_border: mask of another shape": (
        zsegmentation.clear_border, ssegmentation.clear_border, (LABELS,),
        {"mask": OTHER_SHAPE > 0}, None),
    "clear_border: 0-d labels": (
        zsegmentation.clear_border, ssegmentation.clear_border, (np.array(1),), {}, "labels"),
    "peak_local_max: footprint of more dimensions": (
        zfeature.peak_local_max, sfeature.peak_local_max, (IMAGE,),
        {"footprint": FOOTPRINT_3D}, "footprint"),
    "peak_local_max: footprint of fewer dimensions": (
        zfeature.peak_local_max, sfeature.peak_local_max, (IMAGE,), {"footprint": np.ones(3)},
        "footprint"),
    "peak_local_max: object image": (
        zfeature.peak_local_max, sfeature.peak_local_max, (OBJECT,), {}, "image"),
    "peak_local_max: complex image": (
        zfeature.peak_local_max, sfeature.peak_local_max, (COMPLEX,), {}, None),
    "peak_local_max: 0-d image": (
        zfeature.peak_local_max, sfeature.peak_local_max, (SCALAR,), {}, "image"),
    "peak_local_max: negative min_distance": (
        zfeature.peak_local_max, sfeature.peak_local_max, (IMAGE, -1), {}, None),
}


def _raised(function, args, kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            function(*args, **kwargs)
        except Exception as error:  # noqa: BLE001 - the type is what is compared
            return error
    return None


@pytest.mark.parametrize("ours, theirs, args, kwargs, argument", DROP_IN.values(),
                         ids=DROP_IN.keys())
def test_drop_ins_raise_what_scikit_image_raises(ours, theirs, args, kwargs, argument):
    expected = _raised(theirs, args, kwargs)
    assert expected is not None, "scikit-image accepts this call: the row tests nothing"
    error = _raised(ours, args, kwargs)
    assert type(error) is type(expected), f"{error!r} where scikit-image raises {expected!r}"
    if argument is not None:
        assert argument in str(error), str(error)


@pytest.mark.parametrize("function, theirs", [
    (zmorphology.remove_small_objects, smorphology.remove_small_objects),
    (zmorphology.remove_small_holes, smorphology.remove_small_holes),
])
def test_drop_in_out_is_untouched_by_a_refused_dtype(function, theirs):
    out = np.ones((4, 5), bool)
    for ar in (COMPLEX, OBJECT):
        assert isinstance(_raised(theirs, (ar, 2), {"out": out.copy()}), TypeError)
        with pytest.raises(TypeError):
            function(ar, 2, out=out)
        assert out.all()


def test_drop_in_clear_border_leaves_out_untouched_on_a_mask_of_another_shape():
    out = np.full(LABELS.shape, 9, LABELS.dtype)
    with pytest.raises(TypeError):
        zsegmentation.clear_border(LABELS, mask=OTHER_SHAPE > 0, out=out)
    assert (out == 9).all()
