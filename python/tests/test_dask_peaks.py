"""zorvane.dask.skimage.feature.peak_local_max and
zorvane.dask.skimage.segmentation.expand_labels: equal to the whole-array
functions for every chunking, with plateaus, ties and spacings that cross
chunk borders."""

import warnings

import numpy as np
import pytest

da = pytest.importorskip("dask.array")
import dask  # noqa: E402

import zorvane.dask.skimage.feature as dfeature  # noqa: E402
import zorvane.dask.skimage.segmentation as dsegmentation  # noqa: E402
import zorvane.skimage.feature as feature  # noqa: E402
import zorvane.skimage.segmentation as segmentation  # noqa: E402
from dask_support import CHUNK_STYLES, SHAPES, quietly, random_chunks  # noqa: E402


@pytest.fixture
def on_scheduler(scheduler, request):
    """The scheduler's name and a context in which peak_local_max (which
    computes when called) runs on it."""
    name, _ = scheduler
    if name == "threads":
        return name, dask.config.set(scheduler="threads")
    return name, dask.config.set(scheduler=request.getfixturevalue("client"))


def _plateaus(rng, shape, dtype):
    """Few distinct values: plateaus of equal maxima that cross chunk
    borders; NaN in float images."""
    image = rng.integers(0, 5, shape).astype(dtype)
    if np.dtype(dtype).kind == "f":
        image[rng.random(shape) < 0.1] = np.nan
    return image


# Argument sets of peak_local_max, each run on every dimension count (a
# third of them on the cluster); the dtype and the chunk styles (two on
# threads, one on the cluster) rotate with the case.
PEAK_CASES = [
    dict(),
    dict(min_distance=3),  # farther than thin chunks reach
    dict(min_distance=4, exclude_border=False),
    dict(min_distance=2, exclude_border=1, threshold_abs=2),
    dict(min_distance=1, threshold_rel=0.5),
    dict(min_distance=2, threshold_abs=1, threshold_rel=0.6, num_peaks=3),
    dict(min_distance=0, exclude_border=False),  # every element compared with the threshold
    dict(min_distance=2, p_norm=1.0, exclude_border=False, threshold_abs=0),
    dict(footprint="random", exclude_border=False),
    dict(min_distance=2, exclude_border="per axis", threshold_abs=1),
    dict(min_distance=2, labels="random", exclude_border=False),
    dict(min_distance=1, labels="random", num_peaks_per_label=2, num_peaks=4),
]


def _arguments(rng, case, shape, chunks):
    """The case's arguments for the whole-array and the chunked call."""
    whole, chunked = dict(case), dict(case)
    if case.get("footprint") == "random":
        footprint = rng.random(tuple(rng.integers(1, 5, len(shape)))) < 0.6
        footprint.flat[0] = True
        whole["footprint"] = chunked["footprint"] = footprint
    if case.get("exclude_border") == "per axis":
        whole["exclude_border"] = chunked["exclude_border"] = tuple(int(w) for w in rng.integers(0, 4, len(shape)))
    if case.get("labels") == "random":
        labels = rng.integers(0, 4, shape).astype(np.int32)
        whole["labels"] = labels
        chunked["labels"] = da.from_array(labels, chunks=random_chunks(rng, shape, "mixed"))
    return whole, chunked


def test_peak_local_max_equals_the_whole_array(on_scheduler, rng):
    name, context = on_scheduler
    runs = []
    for number, case in enumerate(PEAK_CASES):
        for ndim, shape in SHAPES[name].items():
            if name == "processes" and (number + ndim) % 3:
                continue  # a third of the cases on the cluster: each call is a round trip
            dtype = [np.uint8, np.int16, np.float32][(number + ndim) % 3]
            for style in CHUNK_STYLES[(number + ndim) % 5 :][: 2 if name == "threads" else 1]:
                image = _plateaus(rng, shape, dtype)
                chunks = random_chunks(rng, shape, style)
                runs.append((case, image, chunks) + _arguments(rng, case, shape, chunks))
    with context, warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        for case, image, chunks, whole, chunked in runs:
            expected = feature.peak_local_max(image, **whole)
            got = quietly(dfeature.peak_local_max, da.from_array(image, chunks=chunks), **chunked)
            assert got.dtype == expected.dtype and got.shape == expected.shape, (case, chunks)
            np.testing.assert_array_equal(got, expected, err_msg=f"{case} {chunks}")


def test_peak_local_max_plateau_and_spacing_across_chunks_of_one(on_scheduler):
    """A plateau of maxima spread over chunks of one element: each element a
    candidate, one kept, the others within min_distance across the borders;
    a constant image has no peak (every element a candidate); NaN alone
    gives no threshold."""
    _, context = on_scheduler
    row = np.array([0, 1, 7, 7, 7, 7, 7, 1, 0, 6, 0, 0, 7, 0], np.float64)
    plane = np.zeros((6, 7), np.uint8)
    plane[1:5, 2:6] = 9
    plane[0, 0] = 9
    with context:
        for image, arguments in [
            (row, dict(min_distance=3, exclude_border=False)),
            (row, dict(min_distance=1)),
            (plane, dict(min_distance=2, exclude_border=False)),
            (plane, dict(min_distance=5, exclude_border=False, num_peaks=1)),
            (np.full((5, 4), 3, np.int16), dict(min_distance=1)),
            (np.where(row > 6, np.nan, row), dict(min_distance=1, exclude_border=False)),
            (np.where(row > 6, np.nan, row), dict(min_distance=1, threshold_abs=0.5, exclude_border=False)),
        ]:
            chunks = tuple((1,) * n for n in image.shape)
            got = quietly(dfeature.peak_local_max, da.from_array(image, chunks=chunks), **arguments)
            np.testing.assert_array_equal(got, feature.peak_local_max(image, **arguments), err_msg=str(arguments))


def test_peak_local_max_mask_is_lazy_and_equal():
    image = np.random.default_rng(3).integers(0, 9, (12, 10)).astype(np.uint8)
    with pytest.warns(FutureWarning), dask.config.set(scheduler="threads"):
        mask = dfeature.peak_local_max(da.from_array(image, chunks=(5, 3)), 2, None, None, True, False)
    assert isinstance(mask, da.Array) and mask.chunks == ((5, 5, 2), (3, 3, 3, 1))
    with pytest.warns(FutureWarning):
        expected = feature.peak_local_max(image, 2, indices=False)
    np.testing.assert_array_equal(mask.compute(scheduler="threads"), expected)


def _lattice_labels(rng, shape, step):
    """Labels on a lattice of the given step, half of its points: many
    elements equidistant from two or more labels."""
    places = np.indices(shape).reshape(len(shape), -1).T
    places = places[(places % step == 0).all(axis=1)]
    chosen = places[rng.random(len(places)) < 0.5]
    labels = np.zeros(shape, np.int32)
    labels[tuple(chosen.T)] = rng.integers(1, 40, len(chosen))
    return labels


DISTANCES = [0.5, 1, 1.5, 2, np.sqrt(5), 3, 7, np.inf, -1]


def test_expand_labels_equals_the_whole_array_with_ties_across_chunks(scheduler, rng):
    name, compute = scheduler
    cases = []
    for ndim, shape in SHAPES[name].items():
        for style in CHUNK_STYLES:
            for number, distance in enumerate(DISTANCES):
                if (number + ndim + CHUNK_STYLES.index(style)) % (3 if name == "threads" else 5):
                    continue
                labels = _lattice_labels(rng, shape, int(rng.integers(2, 5)))
                chunks = random_chunks(rng, shape, style)
                got = quietly(dsegmentation.expand_labels, da.from_array(labels, chunks=chunks), distance)
                cases.append((labels, distance, chunks, got))
    # Equidistant labels with a chunk border through the elements they tie on.
    tie_row = np.zeros(12, np.uint8)
    tie_row[[1, 7]] = [2, 1]  # element 4, first of the second chunk, ties at 3
    tie_square = np.zeros((12, 12), np.uint16)
    tie_square[[0, 0, 6, 6], [0, 6, 0, 6]] = [4, 3, 2, 1]  # one label per chunk, ties at 3
    for labels, chunks, distance in [(tie_row, (4, 4, 4), 3), (tie_square, (6, 6), 4.5)]:
        expanded = dsegmentation.expand_labels(da.from_array(labels, chunks=chunks), distance)
        assert expanded.chunks == da.from_array(labels, chunks=chunks).chunks  # no rechunk merged the ties
        cases.append((labels, distance, chunks, expanded))
    results = compute(*[case[-1] for case in cases])
    for (labels, distance, chunks, _), got in zip(cases, results):
        expected = segmentation.expand_labels(labels, distance)
        assert got.dtype == expected.dtype
        np.testing.assert_array_equal(got, expected, err_msg=f"{distance} {chunks}")


def _unreadable(block):
    raise AssertionError("a chunk was read")


UNREADABLE = da.zeros((8, 8), dtype=np.uint8, chunks=4).map_blocks(_unreadable, dtype=np.uint8)


@pytest.mark.parametrize(
    "arguments",
    [
        dict(p_norm=0.5),
        dict(exclude_border=-1),
        dict(exclude_border=(1,)),
        dict(exclude_border=(1, 1.5)),
        dict(exclude_border="wide"),
        dict(footprint=np.ones((3, 3, 3))),
        dict(footprint=np.zeros((3, 3))),
        dict(labels=np.ones((8, 8), np.float32)),
        dict(labels=np.ones((8, 8), np.uint64)),
    ],
    ids=repr,
)
def test_peak_local_max_bad_arguments_raise_as_the_whole_array_reading_no_chunk(arguments):
    with pytest.raises(Exception) as whole:
        feature.peak_local_max(np.zeros((8, 8), np.uint8), **arguments)
    chunked = dict(arguments)
    if "labels" in chunked:
        chunked["labels"] = UNREADABLE.astype(chunked["labels"].dtype)
    with pytest.raises(whole.type) as raised:
        dfeature.peak_local_max(UNREADABLE, **chunked)
    assert str(raised.value) == str(whole.value)


def test_bad_images_and_distances_raise_reading_no_chunk():
    for image, error in [
        (UNREADABLE.astype(bool), TypeError),  # numpy negates no bool values
        (UNREADABLE.astype(np.complex64), TypeError),
        (da.zeros((), chunks=()), IndexError),
    ]:
        with pytest.raises(error):
            dfeature.peak_local_max(image)
    with pytest.raises(ValueError, match="labels: shape"):
        dfeature.peak_local_max(UNREADABLE, labels=np.ones((8, 7), int))
    dsegmentation.expand_labels(UNREADABLE, 2)
    with pytest.raises(TypeError, match="distance"):
        dsegmentation.expand_labels(UNREADABLE, "2")
    with pytest.raises(TypeError, match="label_image"):
        dsegmentation.expand_labels(UNREADABLE.astype(np.complex64))
    with pytest.raises(ValueError, match="label_image: must have at least one dimension"):
        dsegmentation.expand_labels(da.zeros((), chunks=()))
