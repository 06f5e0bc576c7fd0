"""Shared fixtures of the Python tests: seeded random images of every
dtype, random footprints, and scipy's results with the identity as cval."""

import os
from pathlib import Path

import numpy as np
import pytest

import zorvane

DTYPES = [
    np.dtype(name)
    for name in ("bool", "int8", "uint8", "uint16", "int16", "int32", "uint32", "int64", "uint64", "float32", "float64")
]

# One shape per dimension count, the first axis at least 7 long so that 7
# threads get a slab each; about 2000 elements, to keep the run short.
SHAPES = {1: (300,), 2: (31, 40), 3: (12, 9, 14), 4: (7, 5, 8, 6), 5: (7, 4, 3, 5, 4)}


def pytest_sessionstart(session):
    """Under CTest the tests must exercise this build's package, not another one."""
    expected = os.environ.get("ZORVANE_EXPECTED_PACKAGE")
    if expected:
        actual = Path(zorvane.__file__).resolve().parent
        assert actual == Path(expected).resolve(), f"imported {actual}, expected {expected}"


def random_image(rng, shape, dtype, nan=True):
    """Values over the dtype's whole range, extremes included (they are the
    identities of the operations); floats with some infinities and, unless
    nan is False, NaN, scattered and in a block that holds whole
    neighborhoods of NaN."""
    dtype = np.dtype(dtype)
    if dtype == np.bool_:
        return rng.random(shape) < 0.5
    if dtype.kind == "f":
        image = rng.standard_normal(shape).astype(dtype) * 100
        if nan:
            image[rng.random(shape) < 0.1] = np.nan
            corner = tuple(int(rng.integers(0, n)) for n in shape)
            image[tuple(slice(c, c + 5) for c in corner)] = np.nan
        image.flat[rng.integers(0, image.size, 3)] = [np.inf, -np.inf, 0]
        return image
    info = np.iinfo(dtype)
    # 64-bit: within +-2^40 (0 .. 2^40), see scipy_grey; others: the full range.
    if dtype.itemsize == 8:
        low, high = (-(2**40) if dtype.kind == "i" else 0), 2**40
    else:
        low, high = int(info.min), int(info.max)
    image = rng.integers(low, high, shape, dtype=dtype, endpoint=True)
    image.flat[rng.integers(0, image.size, 2)] = [low, high]
    return image


def random_footprint(rng, ndim):
    """1 to 4 elements along each axis (even sizes too), random members,
    the center not always one of them; at least one member."""
    shape = tuple(rng.integers(1, 5, ndim))
    footprint = rng.random(shape) < 0.5
    footprint.flat[rng.integers(0, footprint.size)] = True
    return footprint


def lowest(dtype):
    dtype = np.dtype(dtype)
    if dtype == np.bool_:
        return False
    return -np.inf if dtype.kind == "f" else np.iinfo(dtype).min


def highest(dtype):
    dtype = np.dtype(dtype)
    if dtype == np.bool_:
        return True
    return np.inf if dtype.kind == "f" else np.iinfo(dtype).max


def scipy_grey(operation, image, footprint):
    """scipy.ndimage's grey dilation or erosion with mode='constant' and the
    identity of the operation as cval: the border-exact result; NaN as
    missing data (skipped, NaN where every in-bounds neighbor is NaN).

    The footprint gets leading axes of size 1 when it has fewer dimensions
    (zorvane applies it along the last axes). scipy takes cval as a double,
    which cannot hold int64's largest value: for int64 erosion a sentinel of
    2^62 (above the test values) stands in for it, and for uint64 too, whose
    values scipy's passes over lines of doubles keep only up to 2^53.
    """
    import scipy.ndimage as ndi

    footprint = footprint.reshape((1,) * (image.ndim - footprint.ndim) + footprint.shape)
    missing = np.isnan(image) if image.dtype.kind == "f" else np.zeros(image.shape, bool)
    if missing.any():
        # scipy on the image with NaN as the identity, which no extremum
        # takes unless no value is in bounds; then NaN where some neighbor
        # is in bounds and none holds a value.
        identity = lowest(image.dtype) if operation == "dilation" else highest(image.dtype)
        result = scipy_grey(operation, np.where(missing, identity, image), footprint)
        values = scipy_grey(operation, (~missing if operation == "dilation" else missing).astype(np.uint8), footprint)
        reached = scipy_grey(operation, np.full(image.shape, operation == "dilation", np.uint8), footprint)
        if operation == "dilation":
            result[(reached == 1) & (values == 0)] = np.nan
        else:
            result[(reached == 0) & (values == 1)] = np.nan
        return result
    if operation == "dilation":
        return ndi.grey_dilation(image, footprint=footprint, mode="constant", cval=lowest(image.dtype))
    if image.dtype.itemsize == 8 and image.dtype.kind in "iu":
        result = ndi.grey_erosion(image, footprint=footprint, mode="constant", cval=2.0**62)
        result[result == 2**62] = np.iinfo(image.dtype).max
        return result
    return ndi.grey_erosion(image, footprint=footprint, mode="constant", cval=highest(image.dtype))


@pytest.fixture
def rng(request):
    """A generator seeded by the test's name: reproducible, and different per case."""
    return np.random.default_rng(list(request.node.nodeid.encode()))


@pytest.fixture(scope="session")
def client():
    """A cluster of two worker processes, shared by every test of the
    chunked forms and closed at the end of the session."""
    import logging
    import time

    distributed = pytest.importorskip("distributed")
    start = time.monotonic()
    cluster = distributed.LocalCluster(
        n_workers=2,
        threads_per_worker=1,
        processes=True,
        dashboard_address=None,
        silence_logs=logging.ERROR,
    )
    connection = distributed.Client(cluster, set_as_default=False, timeout="60s")
    assert time.monotonic() - start < 60, "the cluster took over a minute to start"
    yield connection
    connection.close()
    cluster.close()


@pytest.fixture(params=["processes", "threads"])
def scheduler(request):
    """The scheduler's name and a function computing dask collections on it:
    the threaded scheduler or the cluster of worker processes."""
    import dask

    if request.param == "threads":
        return request.param, lambda *collections: dask.compute(*collections, scheduler="threads")
    cluster = request.getfixturevalue("client")
    return request.param, lambda *collections: cluster.gather(cluster.compute(list(collections)))
