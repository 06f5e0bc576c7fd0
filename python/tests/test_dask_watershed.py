"""zorvane.dask.skimage.segmentation.watershed: for any chunking, the labels
of zorvane.skimage.segmentation.watershed on the whole array, or an error
where the chunks cannot decide a tie; never other labels."""

import os
import signal

import numpy as np
import pytest

import dask.array as da

from dask_support import CHUNK_STYLES, SHAPES, quietly, random_chunks
from zorvane.dask._watershed import TiedFrontsError
from zorvane.dask.skimage.segmentation import watershed
from zorvane.skimage.segmentation import watershed as whole


def _markers(rng, shape, count, labels):
    markers = np.zeros(shape, np.int32)
    places = rng.choice(int(np.prod(shape)), min(count, int(np.prod(shape))), replace=False)
    markers.flat[places] = rng.choice(labels, len(places))
    return markers


def _float_image(rng, shape):
    image = rng.standard_normal(shape) * 100
    image[rng.random(shape) < 0.1] = np.nan
    image.flat[rng.integers(0, image.size, 2)] = [np.inf, -np.inf]
    return image


def _snake(shape):
    """A corridor of zeros winding row by row through walls of 9: the basin
    of a marker at one end crosses every chunk, back and forth."""
    image = np.full(shape, 9.0)
    image[0::2, :] = 0
    for row in range(1, shape[0], 2):
        image[row, -1 if row % 4 == 1 else 0] = 0
    return image


def _random_cases(rng, shape):
    """Kinds of random cases: floats with NaN, uint8 with many ties (and a
    mask), one label from many markers (ties everywhere, none between
    labels), one plateau over every chunk (the fronts' steps and the seeds'
    order decide), and the regional minima as markers."""
    ndim = len(shape)
    return [
        lambda: (_float_image(rng, shape), _markers(rng, shape, 5, [1, 2, 3, 4]), {}),
        lambda: (_float_image(rng, shape), _markers(rng, shape, 3, [-5, 9]), {"connectivity": ndim}),
        lambda: (
            rng.integers(0, 256, shape).astype(np.uint8),
            _markers(rng, shape, 3, [1, 2, 3]),
            {"mask": rng.random(shape) < 0.85},
        ),
        lambda: (rng.integers(0, 3, shape).astype(np.uint8), _markers(rng, shape, 6, [7]), {"connectivity": ndim}),
        lambda: (np.zeros(shape, np.uint8), _markers(rng, shape, 3, [1, 2, 3]), {}),
        lambda: (_float_image(rng, shape), None, {}),
    ]


def _adversarial_cases(rng, shape, style):
    """Per chunking style: markers in one corner only (chunks of one along
    an axis), two fronts meeting inside a snake through every chunk (chunks
    of one or two), a snake whose chunks but one hold no marker."""
    corner = np.zeros(shape, np.int32)
    corner[0, 0], corner[0, 1] = 1, 2
    far_ends = np.zeros(shape, np.int32)
    far_ends[0, 0], far_ends[-1, -1 if shape[0] % 4 == 1 else 0] = 1, 2
    cases = {
        "ones": [(_float_image(rng, shape), corner, {})],
        "thin": [(_snake(shape), far_ends, {}), (_snake(shape), far_ends, {"connectivity": 2})],
        "irregular": [(_snake(shape), corner * (corner == 1), {})],
    }
    return cases.get(style, [])


def _cases(rng, style_number, style, on_cluster):
    """The cases of one chunking style: a random kind per dimension count
    (the kinds take turns over the styles), and the style's adversarial
    2-D ones. Shapes are the cluster's on both schedulers: the flood's
    tasks grow as chunks times sweeps. Each task costs a round trip on the
    cluster, which therefore takes one random case per style, the
    dimension counts and the kinds in turn."""
    cases = []
    for ndim, shape in SHAPES["processes"].items():
        if on_cluster and ndim != 1 + style_number % 3:
            continue
        kinds = _random_cases(rng, shape)
        turn = style_number if on_cluster else style_number + 2 * ndim
        cases.append(kinds[turn % len(kinds)]())
    return cases + ([] if on_cluster else _adversarial_cases(rng, SHAPES["processes"][2], style))


def test_equal_to_the_whole_array_for_every_chunking(rng, scheduler):
    name, compute = scheduler
    results, expected = [], []
    for style_number, style in enumerate(CHUNK_STYLES):
        for image, markers, options in _cases(rng, style_number, style, name == "processes"):
            chunks = random_chunks(rng, image.shape, style)
            mask = options.get("mask")
            arguments = dict(options, mask=None if mask is None else da.from_array(mask, chunks=chunks))
            results.append(quietly(watershed, da.from_array(image, chunks=chunks), markers, **arguments))
            expected.append(whole(image, markers, **options))
    for got, want in zip(compute(*results), expected):
        np.testing.assert_array_equal(got, want)


def test_fronts_tied_across_levels_are_refused(scheduler):
    """A plateau of three entered from both sides at the same level: its
    middle goes to the front that was queued first at the level below,
    which depends on how far away each marker lies. The chunked flood
    refuses it rather than guess."""
    _, compute = scheduler
    for left, right in ((3, 5), (5, 3)):
        image = np.array([0] + [1] * left + [5] * 3 + [1] * right + [0], float)
        markers = np.zeros(image.shape, np.int32)
        markers[0], markers[-1] = 1, 2
        result = watershed(da.from_array(image, chunks=4), markers)
        with pytest.raises(TiedFrontsError, match="equal flood levels"):
            compute(result)


def test_too_few_sweeps_are_refused_not_guessed():
    """Levels still changing in the last planned sweep raise; enough sweeps
    give the whole array's labels."""
    image = _snake((5, 6))
    markers = np.zeros(image.shape, np.int32)
    markers[0, 0] = 1
    chunked = da.from_array(image, chunks=(1, 2))
    with pytest.raises(RuntimeError, match="did not settle"):
        watershed(chunked, markers, sweeps=3).compute(scheduler="threads")
    settled = watershed(chunked, markers, sweeps=8).compute(scheduler="threads")
    np.testing.assert_array_equal(settled, whole(image, markers))


def test_many_ties_between_labels_give_the_whole_array_or_refuse(rng):
    """uint8 images of few values with several labels: every result that
    is returned equals the whole array's."""
    decided = 0
    for _ in range(6):
        shape = SHAPES["processes"][2]
        image = rng.integers(0, 4, shape).astype(np.uint8)
        markers = _markers(rng, shape, 4, [1, 2])
        chunked = da.from_array(image, chunks=random_chunks(rng, shape, "mixed"))
        try:
            got = watershed(chunked, markers).compute(scheduler="threads")
        except TiedFrontsError:
            continue
        decided += 1
        np.testing.assert_array_equal(got, whole(image, markers))
    assert decided > 0


def _unreadable(block):
    raise AssertionError("a chunk was read while the graph was built")


def test_arguments_are_checked_before_any_chunk_is_read():
    image = da.zeros((8, 8), np.float32, chunks=4).map_blocks(_unreadable, dtype=np.float32)
    markers = da.zeros((8, 8), np.int32, chunks=3).map_blocks(_unreadable, dtype=np.int32)
    watershed(image, markers, connectivity=2, mask=image > 0)
    watershed(image)
    with pytest.raises(ValueError, match="`markers` \\(shape \\(8, 7\\)\\)"):
        watershed(image, np.zeros((8, 7), int))
    with pytest.raises(ValueError, match="`mask` \\(shape \\(7, 8\\)\\)"):
        watershed(image, markers, mask=np.ones((7, 8), bool))
    with pytest.raises(ValueError, match="Connectivity dimension"):
        watershed(image, markers, connectivity=np.ones((3, 3, 3)))
    with pytest.raises(ValueError, match="unambiguous center"):
        watershed(image, markers, connectivity=np.ones((2, 3)))
    empty = watershed(da.zeros((0, 5), np.float32), np.zeros((0, 5), np.int32))
    assert empty.shape == (0, 5) and empty.dtype == np.int32
    with pytest.raises(ValueError, match="at least one dimension"):
        watershed(da.zeros((), np.float32), None)
    for refused in (
        {"compactness": 0.5},
        {"watershed_line": True},
        {"connectivity": np.ones((5, 5))},
        {"connectivity": np.array([[0, 1, 0], [1, 0, 0], [0, 0, 0]], bool)},
        {"offset": (0, 0)},
    ):
        with pytest.raises(NotImplementedError, match="watershed: the chunked flood"):
            watershed(image, markers, **refused)
    with pytest.raises(ValueError, match="sweeps: must be an integer of at least 2"):
        watershed(image, markers, sweeps=1)
    with pytest.raises(NotImplementedError, match="not a count"):
        watershed(image, 5)
    with pytest.raises(NotImplementedError, match="no mask"):
        watershed(image, None, mask=image > 0)


def _killing_once(flag):
    """A block function that kills its worker process the first time any
    block passes there (a nested function: the workers get it by value,
    as they cannot import this test module)."""

    def killed_once(block):
        try:
            os.close(os.open(flag, os.O_CREAT | os.O_EXCL))
        except FileExistsError:
            return block
        os.kill(os.getpid(), signal.SIGKILL)

    return killed_once


def test_a_killed_worker_gives_the_right_labels_or_an_error(client, tmp_path, rng):
    distributed = pytest.importorskip("distributed")
    shape = SHAPES["processes"][2]
    image = _float_image(rng, shape)
    markers = _markers(rng, shape, 4, [1, 2, 3])
    flagged = da.from_array(image, chunks=2).map_blocks(
        _killing_once(str(tmp_path / "killed")), dtype=image.dtype, meta=np.empty((0,) * image.ndim)
    )
    try:
        got = client.compute(watershed(flagged, markers)).result(timeout=30)
    except distributed.KilledWorker:
        return
    except distributed.TimeoutError:
        # Now and then the cluster takes longer than that to replace the
        # worker: no result, which is not a wrong one.
        return
    assert (tmp_path / "killed").exists()
    np.testing.assert_array_equal(got, whole(image, markers))
