"""zorvane.dask.ndimage's distance transforms equal zorvane.ndimage's on the
whole array, bit for bit (the indices of equidistant zero elements too), for
every chunking, on the threaded scheduler and on worker processes; and they
check their arguments without reading a chunk."""

import numpy as np
import pytest

da = pytest.importorskip("dask.array")

import zorvane.dask.ndimage as zdn  # noqa: E402
import zorvane.ndimage as zn  # noqa: E402
from dask_support import CHUNK_STYLES, SHAPES, random_chunks  # noqa: E402
from zorvane.dask import _distance  # noqa: E402


@pytest.fixture(autouse=True)
def small_pass_chunks(monkeypatch):
    """Chunks of a few elements for the passes too (they are merged up to
    a size worth a task otherwise, which the small arrays here never reach),
    so that lines cross many chunks between the passes."""
    monkeypatch.setattr(_distance, "_MIN_TASK_ELEMENTS", 16)

# Spacings that round: sums of their squares tie and miss by an ulp.
SAMPLINGS = [None, [0.3, 1.7, 1.0], [1.7, 0.3, 2.0], 0.3]


def _sampling_for(index, ndim):
    sampling = SAMPLINGS[index % len(SAMPLINGS)]
    return sampling[:ndim] if isinstance(sampling, list) else sampling


def _random_input(rng, shape, index):
    """Foreground (nonzero) elements of varied density and dtypes: bool,
    uint8, and floats with NaN (foreground) among them; sparse zero elements
    make long distances and many ties."""
    foreground = rng.random(shape) < (0.97 if index % 2 else 0.6)
    if index % 3 == 0:
        return foreground
    if index % 3 == 1:
        return (foreground * rng.integers(1, 256, shape)).astype(np.uint8)
    values = np.where(foreground, rng.standard_normal(shape), 0.0)
    values[rng.random(shape) < 0.2] = np.nan
    return values


def _corner(shape, corners):
    """Zero elements at the given corners only (-1: the last element)."""
    image = np.ones(shape, bool)
    for corner in corners:
        image[(corner,) * len(shape)] = False
    return image


FIXTURES = {
    # No zero element: the whole-array results of an image without background.
    "all foreground": lambda shape: np.ones(shape, np.uint8),
    "all background": lambda shape: np.zeros(shape, np.float32),
    # Distances and features travel from one corner chunk through every chunk.
    "one zero in the last corner": lambda shape: _corner(shape, [-1]),
    # Every element on the middle hyperplane ties between the two.
    "zeros in opposite corners": lambda shape: _corner(shape, [0, -1]),
}


def _compare(cases, results):
    for (message, lazy, expected), result in zip(cases, results):
        assert isinstance(result, tuple) == isinstance(expected, tuple), message
        pairs = zip(result, expected) if isinstance(expected, tuple) else [(result, expected)]
        for got, want in pairs:
            assert got.dtype == want.dtype and got.shape == want.shape, message
            np.testing.assert_array_equal(got, want, err_msg=message)


def _edt_case(image, chunks, sampling, **flags):
    lazy = zdn.distance_transform_edt(da.from_array(image, chunks=chunks), sampling, **flags)
    expected = zn.distance_transform_edt(image, sampling, **flags)
    return (f"chunks {chunks}, sampling {sampling}, {flags}, dtype {image.dtype}", lazy, expected)


@pytest.mark.parametrize("ndim", [1, 2, 3])
def test_edt_equals_the_whole_array(rng, scheduler, ndim):
    name, compute = scheduler
    shape = SHAPES[name][ndim]
    cases = []
    for style in CHUNK_STYLES:
        # Half the cases on the cluster, where every task is a round trip.
        for index in range(2 if name == "threads" else 1):
            image = _random_input(rng, shape, index + 2 * CHUNK_STYLES.index(style))
            sampling = _sampling_for(index + CHUNK_STYLES.index(style), ndim)
            # Distances alone come from the last pass; with the indices, from
            # the features in the input's chunks.
            flags = dict(return_indices=True) if len(cases) % 2 == 0 else {}
            cases.append(_edt_case(image, random_chunks(rng, shape, style), sampling, **flags))
    _compare(cases, compute(*[lazy for _, lazy, _ in cases]))


@pytest.mark.parametrize("ndim", [2, 3])
def test_edt_of_images_with_few_or_no_zero_elements(rng, scheduler, ndim):
    name, compute = scheduler
    shape = SHAPES[name][ndim]
    cases = []
    for number, (fixture, make) in enumerate(FIXTURES.items()):
        styles = (["ones", "thin"], ["irregular", "mixed"])[number % 2]
        for style in styles if name == "threads" else styles[:1]:
            chunks = random_chunks(rng, shape, style)
            sampling = _sampling_for(number, ndim)
            flags = [dict(return_indices=True), dict(return_distances=False, return_indices=True),
                     dict()][number % 3]
            message, lazy, expected = _edt_case(make(shape), chunks, sampling, **flags)
            cases.append((f"{fixture}: {message}", lazy, expected))
    _compare(cases, compute(*[lazy for _, lazy, _ in cases]))


@pytest.mark.parametrize("ndim", [1, 2, 3])
def test_cdt_and_bf_equal_the_whole_array(rng, scheduler, ndim):
    name, compute = scheduler
    shape = SHAPES[name][ndim]
    box, cross = np.ones((3,) * ndim), np.zeros((3,) * ndim, int)
    cross[(1,) * ndim] = 1
    for axis in range(ndim):
        cross[(1,) * axis + (slice(None),) + (1,) * (ndim - 1 - axis)] = 1
    randoms = 3 if name == "threads" else 1
    images = [(f"random {index}", _random_input(rng, shape, index)) for index in range(randoms)]
    images += [(fixture, make(shape)) for fixture, make in FIXTURES.items()]
    cdt_metrics = ["chessboard", "taxicab", box, cross, np.zeros((3,) * ndim)]
    bf_metrics = ["euclidean", "taxicab", "chessboard"]
    cases = []
    for number, (label, image) in enumerate(images):
        chunks = random_chunks(rng, shape, CHUNK_STYLES[number % len(CHUNK_STYLES)])
        lazy_image = da.from_array(image, chunks=chunks)
        # Each image under two of the chamfer metrics and one of the brute
        # force's, in turn: every metric meets several images.
        for metric in (cdt_metrics[number % 5], cdt_metrics[(number + 2) % 5]):
            no_members = isinstance(metric, np.ndarray) and not metric.any()
            flags = dict(return_indices=True) if no_members else {}
            cases.append((f"cdt {label}, chunks {chunks}, metric {np.asarray(metric).tolist()}",
                          zdn.distance_transform_cdt(lazy_image, metric, **flags),
                          zn.distance_transform_cdt(image, metric, **flags)))
        metric = bf_metrics[number % 3]
        cases.append((f"bf {label}, chunks {chunks}, metric {metric}",
                      zdn.distance_transform_bf(lazy_image, metric),
                      zn.distance_transform_bf(image, metric)))
    _compare(cases, compute(*[lazy for _, lazy, _ in cases]))


def _unreadable(block):
    raise AssertionError("a chunk was computed")


def test_distance_transforms_compute_nothing_and_check_arguments_first():
    image = da.zeros((6, 6), dtype=np.uint8, chunks=4).map_blocks(_unreadable, dtype=np.uint8)
    zdn.distance_transform_edt(image, sampling=[0.5, 2], return_indices=True)
    zdn.distance_transform_cdt(image, "taxicab")
    zdn.distance_transform_bf(image, "chessboard")
    zdn.distance_transform_cdt(image, np.zeros((3, 3)), return_indices=True)
    raises = [
        (TypeError, "distances: output arrays", zdn.distance_transform_edt,
         dict(distances=np.zeros((6, 6)))),
        (TypeError, "indices: output arrays", zdn.distance_transform_cdt,
         dict(return_indices=True, indices=np.zeros((2, 6, 6), np.int32))),
        (TypeError, "distances: output arrays", zdn.distance_transform_bf,
         dict(distances=np.zeros((6, 6)))),
        (RuntimeError, "at least one of return_distances/return_indices",
         zdn.distance_transform_edt, dict(return_distances=False)),
        (ValueError, "sampling", zdn.distance_transform_edt, dict(sampling=[1, -2])),
        (RuntimeError, "sequence argument must have length", zdn.distance_transform_edt,
         dict(sampling=[1, 2, 3])),
        (RuntimeError, "invalid metric", zdn.distance_transform_cdt, dict(metric="euclidean")),
        (RuntimeError, "metric rank", zdn.distance_transform_cdt, dict(metric=np.ones((3, 3, 3)))),
        (RuntimeError, "distance metric not supported", zdn.distance_transform_bf,
         dict(metric="cosine")),
        (NotImplementedError, "return_indices", zdn.distance_transform_cdt,
         dict(return_indices=True)),
        (NotImplementedError, "metric arrays", zdn.distance_transform_cdt,
         dict(metric=np.eye(3))),
        (NotImplementedError, "return_indices", zdn.distance_transform_bf,
         dict(return_indices=True)),
        (NotImplementedError, "sampling other than 1", zdn.distance_transform_bf,
         dict(sampling=[1, 0.5])),
        (ValueError, "threads", zdn.distance_transform_edt, dict(threads=0)),
    ]
    for error, text, function, arguments in raises:
        with pytest.raises(error, match=text):
            function(image, **arguments)
    with pytest.raises(TypeError, match="input: masked arrays"):
        zdn.distance_transform_edt(np.ma.array(np.ones((4, 4)), mask=np.eye(4)))


def test_edt_of_empty_and_scalar_inputs():
    for image in (np.zeros((0, 5), bool), np.float64(3.0), np.float64(0.0)):
        lazy = zdn.distance_transform_edt(da.from_array(image), return_indices=True)
        expected = zn.distance_transform_edt(image, return_indices=True)
        for got, want in zip(lazy, expected):
            assert got.shape == want.shape and got.dtype == want.dtype
            if want.size:
                np.testing.assert_array_equal(got.compute(scheduler="sync"), want)


def test_edt_with_int64_features(rng, monkeypatch):
    """Arrays of 2^31 elements or more carry int64 features between the
    passes; small ones here take that path too."""
    monkeypatch.setattr(_distance, "feature_dtype", lambda size: np.dtype(np.int64))
    cases = []
    for ndim, shape in SHAPES["threads"].items():
        image = _random_input(rng, shape, ndim)
        chunks = random_chunks(rng, shape, "mixed")
        for flags in (dict(return_indices=True), dict()):
            cases.append(_edt_case(image, chunks, _sampling_for(ndim, ndim), **flags))
    _compare(cases, da.compute(*[lazy for _, lazy, _ in cases], scheduler="threads"))
