"""The chunked operations on components (labeling, hole filling,
propagation and passes until stable, removal of small objects and holes,
clearing the border) equal the whole-array functions for any chunking."""

import warnings

import numpy as np
import pytest

da = pytest.importorskip("dask.array")

import zorvane.ndimage as nd  # noqa: E402
import zorvane.skimage.morphology as skm  # noqa: E402
import zorvane.skimage.segmentation as sks  # noqa: E402
from zorvane.dask import ndimage as dnd  # noqa: E402
from zorvane.dask import RechunkWarning  # noqa: E402
from zorvane.dask._components import binary_iterate_to_stability  # noqa: E402
from zorvane.dask.skimage import morphology as dskm  # noqa: E402
from zorvane.dask.skimage import segmentation as dsks  # noqa: E402

from dask_support import CHUNK_STYLES, SHAPES, quietly, random_chunks  # noqa: E402


def _cases(rng, name, make):
    """make(rng, shape, chunks, turn) for every dimension count and chunk
    style (turn counts them, for tables of cases taken in turn): a list of
    (label, chunked results, expected results)."""
    cases = []
    for ndim, shape in SHAPES[name].items():
        for style in CHUNK_STYLES:
            chunks = random_chunks(rng, shape, style)
            for label, chunked, expected in make(rng, shape, chunks, len(cases)):
                cases.append((f"{ndim}-D {style} {label}", chunked, expected))
    return cases


def _check(compute, cases):
    """Computes every case in one call and compares each with its expectation."""
    results = compute(*[chunked for _, chunked, _ in cases])
    for (label, _, expected), result in zip(cases, results):
        for got, want in zip(result if isinstance(result, tuple) else (result,),
                             expected if isinstance(expected, tuple) else (expected,)):
            got = np.asarray(got)
            assert got.dtype == np.asarray(want).dtype, label
            np.testing.assert_array_equal(got, want, err_msg=label)


def _random_structure(rng, ndim, symmetric, center):
    structure = rng.random((3,) * ndim) < 0.5
    if symmetric:
        structure |= structure[(slice(None, None, -1),) * ndim]
    structure[(1,) * ndim] = center
    return structure


# --- labeling ---------------------------------------------------------------


def test_label_equals_whole_array(rng, scheduler):
    """Labels and count for random structures, a structure without
    neighbors, and output dtypes, on images of any dtype (NaN is set)."""
    name, compute = scheduler

    def make(rng, shape, chunks, turn):
        image = rng.random(shape)
        image[image < 0.5] = 0
        image[rng.random(shape) < 0.05] = np.nan
        chunked = da.from_array(image, chunks=chunks)
        ndim = len(shape)
        # In turn: structures of neighbors one way or both, without neighbors, output dtypes.
        structure, output = [
            (None, None),
            (_random_structure(rng, ndim, False, True), np.int64),
            (np.zeros((3,) * ndim, bool), np.uint16),
            (np.pad(np.ones((1,) * ndim, bool), 1), "float32"),
        ][turn % 4]
        yield f"structure {structure} output {output}", quietly(dnd.label, chunked, structure, output), \
            nd.label(image, structure, output)

    _check(compute, _cases(rng, name, make))


def test_label_count_is_lazy_and_narrow_dtypes_raise_when_computed():
    labels, count = dnd.label(da.from_array(np.eye(300, dtype=bool), chunks=50),
                              np.zeros((3, 3), bool), np.uint8)
    assert isinstance(count, da.Array) and count.shape == ()
    assert int(count) == 300
    with pytest.raises(RuntimeError, match="insufficient bit-depth"):
        labels.compute()


# --- propagation and hole filling -------------------------------------------


def test_fill_holes_and_passes_until_stable_equal_whole_array(rng, scheduler):
    """binary_fill_holes, binary_propagation and dilation or erosion until
    stable, with random structures (their own reflection or not, with or
    without center), origins, masks, border values and NaN."""
    name, compute = scheduler

    # In turn: the operation, the structure's steps (their own reflection or
    # not, with or without center; None: the default), origin, mask, border value.
    table = [
        ("fill", True, True, 0, False, 0),
        ("propagation", True, True, 0, True, 1),
        ("erosion", True, True, 0, True, 0),
        ("fill", True, False, 0, False, 0),
        ("dilation", True, True, 0, False, 1),
        ("fill", False, True, 0, False, 0),
        ("propagation", False, True, 1, True, 0),
        ("erosion", True, True, -1, False, 1),
        ("erosion", True, True, 0, False, 0),
        ("propagation", None, True, 0, True, 0),
    ]

    def make(rng, shape, chunks, turn):
        kind, symmetric, center, origin, use_mask, border = table[turn % len(table)]
        image = rng.random(shape)
        image[image < (0.97 if kind in ("propagation", "dilation") else 0.45)] = 0
        image[rng.random(shape) < 0.01] = np.nan
        mask = rng.random(shape) < 0.7 if use_mask else None
        structure = None if symmetric is None else _random_structure(rng, len(shape), symmetric, center)
        chunked = da.from_array(image, chunks=chunks)
        chunked_mask = None if mask is None else da.from_array(mask, chunks=chunks)
        label = f"{kind} symmetric {symmetric} center {center} origin {origin} mask {use_mask} border {border}"
        if kind == "fill":
            yield label, quietly(dnd.binary_fill_holes, chunked, structure, origin=origin), \
                nd.binary_fill_holes(image, structure, origin=origin)
        elif kind == "propagation":
            yield label, quietly(dnd.binary_propagation, chunked, structure, chunked_mask, border_value=border,
                                 origin=origin), \
                nd.binary_propagation(image, structure, mask, border_value=border, origin=origin)
        else:
            whole = nd.binary_dilation if kind == "dilation" else nd.binary_erosion
            yield label, quietly(binary_iterate_to_stability, chunked, structure, 0, chunked_mask, border,
                                 origin, False, kind == "dilation"), \
                whole(image, structure, 0, mask, border_value=border, origin=origin)

    _check(compute, _cases(rng, name, make))


def _spiral(shape):
    """A wall one element wide winding inward from the top left corner, one
    element of corridor between its turns; the corridor meets the border
    only at (1, 0)."""
    wall = np.zeros(shape, bool)
    inside = lambda y, x: 0 <= y < shape[0] and 0 <= x < shape[1]  # noqa: E731
    y, x, dy, dx, turns = 0, 0, 0, 1, 0
    wall[y, x] = True
    while turns < 2:
        ahead, beyond = (y + dy, x + dx), (y + 2 * dy, x + 2 * dx)
        if inside(*ahead) and not wall[ahead] and not (inside(*beyond) and wall[beyond]):
            (y, x), turns = ahead, 0
            wall[y, x] = True
        else:
            dy, dx, turns = dx, -dy, turns + 1
    return wall


def test_chains_through_every_chunk(rng, scheduler):
    """A wall spiralling through every chunk is one component; its corridor
    meets the border through one element, many chunks away, and becomes a
    hole when that element is set; a ring's hole spans every chunk inside."""
    name, compute = scheduler
    wall = _spiral((12, 11))
    closed = wall.copy()
    closed[1, 0] = True
    ring = np.ones(wall.shape, bool)
    ring[1:-1, 1:-1] = False
    size = int(wall.sum())
    # Thin chunks on threads; on the cluster, whose tasks cost more, fewer.
    chunks = random_chunks(rng, wall.shape, "thin" if name == "threads" else "irregular")
    chunked = {k: da.from_array(v, chunks=chunks) for k, v in (("wall", wall), ("closed", closed), ("ring", ring))}
    seed = np.zeros(wall.shape, bool)
    seed[wall.shape[0] // 2, :] = True  # on the innermost turn and several others
    seed &= ~wall
    cases = [
        ("label", dnd.label(chunked["wall"]), nd.label(wall)),
        ("open corridor", dnd.binary_fill_holes(chunked["wall"]), wall),
        ("closed corridor", dnd.binary_fill_holes(chunked["closed"]), np.ones(wall.shape, bool)),
        ("ring", dnd.binary_fill_holes(chunked["ring"]), np.ones(wall.shape, bool)),
        ("corridor from its middle", dnd.binary_propagation(da.from_array(seed, chunks=chunks),
                                                            mask=~chunked["wall"]), ~wall),
        ("kept at its size", dskm.remove_small_objects(chunked["wall"], size), wall),
        ("removed below", dskm.remove_small_objects(chunked["wall"], size + 1), np.zeros(wall.shape, bool)),
        ("corridor is no small hole", dskm.remove_small_holes(chunked["wall"], 50), wall),
        ("wall on the border", dsks.clear_border(chunked["wall"].astype(np.int32) * 7),
         np.zeros(wall.shape, np.int32)),
        ("inner spiral off the buffer", dsks.clear_border(chunked["closed"].astype(np.int32), 3),
         sks.clear_border(closed.astype(np.int32), 3)),
    ]
    expected = nd.label(wall)
    assert expected[1] == 1
    _check(compute, cases)


# --- removals and the border ------------------------------------------------


def test_removals_equal_whole_array(rng, scheduler):
    """remove_small_objects of bool and label images (a label in pieces
    apart counts all its pieces) and remove_small_holes, for every
    connectivity and sizes around the components'."""
    name, compute = scheduler

    def make(rng, shape, chunks, turn):
        ndim = len(shape)
        image = rng.random(shape) < 0.45
        labels = rng.integers(0, 6, shape).astype(np.int16) * (rng.random(shape) < 0.5)
        # Label 9 in two pieces at opposite corners: 2 elements each, 4 in all.
        corner = (0,) * ndim
        labels[corner] = labels[(1,) + corner[1:]] = 9
        labels[(-1,) * ndim] = labels[(-2,) + (-1,) * (ndim - 1)] = 9
        # In turn: the operation, connectivities 0 .. ndim, sizes around the components'.
        kind = ("objects", "holes", "labels")[turn % 3]
        connectivity, size = (turn // 3) % (ndim + 1), (2, 3.5, 8, 4, 5, 0)[turn % 6]
        if kind == "labels":
            yield f"labels {size}", dskm.remove_small_objects(da.from_array(labels, chunks=chunks), size), \
                skm.remove_small_objects(labels, size)
        else:
            chunked, whole = (dskm.remove_small_objects, skm.remove_small_objects) if kind == "objects" else \
                (dskm.remove_small_holes, skm.remove_small_holes)
            yield f"{kind} {connectivity} {size}", chunked(da.from_array(image, chunks=chunks), size, connectivity), \
                whole(image, size, connectivity)
        if turn == 0:
            with pytest.warns(UserWarning, match="labeled images"):
                holes_of_labels = dskm.remove_small_holes(da.from_array(labels, chunks=chunks), 3)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", UserWarning)
                yield "holes of labels", holes_of_labels, skm.remove_small_holes(labels, 3)

    _check(compute, _cases(rng, name, make))


def test_clear_border_equals_whole_array(rng, scheduler):
    """Objects are flat zones of equal labels; buffers (negative too),
    masks, bgval cast to the labels' dtype, bool labels."""
    name, compute = scheduler

    def make(rng, shape, chunks, turn):
        labels = rng.integers(0, 4, shape).astype(np.int8)
        labels[rng.random(shape) < 0.3] = 0
        mask = rng.random(shape) < 0.8
        # In turn: buffers (negative ones too), bgval cast to the labels' dtype, a mask, bool labels.
        buffer_size, bgval, use_mask, values = [
            (0, 0, False, labels), (1, 300, False, labels), (-1, 5, False, labels), (-2, 0, False, labels),
            (99, 3, True, labels), (0, 0, False, labels > 1),
        ][turn % 6]
        buffer_size = min(buffer_size, min(shape) - 1)
        yield f"buffer {buffer_size} bgval {bgval} mask {use_mask} {values.dtype}", \
            dsks.clear_border(da.from_array(values, chunks=chunks), buffer_size, bgval,
                              mask=da.from_array(mask, chunks=chunks) if use_mask else None), \
            sks.clear_border(values, buffer_size, bgval, mask=mask if use_mask else None)

    _check(compute, _cases(rng, name, make))


# --- arguments ----------------------------------------------------------------


def _unreadable(block):
    raise AssertionError("a chunk was computed while the graph was built")


UNREADABLE = da.zeros((8, 8), dtype=np.uint8, chunks=3).map_blocks(_unreadable, dtype=np.uint8)


def test_building_reads_no_chunk():
    """Every operation, each of its paths included, builds without reading."""
    asymmetric = np.array([[0, 0, 0], [0, 1, 1], [0, 0, 0]], bool)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RechunkWarning)
        dnd.label(UNREADABLE, np.ones((3, 3)), np.int64)
        dnd.binary_fill_holes(UNREADABLE)
        dnd.binary_fill_holes(UNREADABLE, asymmetric)
        dnd.binary_propagation(UNREADABLE, mask=UNREADABLE, border_value=1)
        binary_iterate_to_stability(UNREADABLE, asymmetric, 0, UNREADABLE, 0, 0, False, False)
        dskm.remove_small_objects(UNREADABLE > 0, 5)
        dskm.remove_small_objects(UNREADABLE.astype(np.int32), 5)
        dskm.remove_small_holes(UNREADABLE > 0, 5)
        dsks.clear_border(UNREADABLE, 1)
        dsks.clear_border(UNREADABLE, mask=UNREADABLE > 0)
    with pytest.warns(RechunkWarning, match="not their own reflection"):
        dnd.binary_fill_holes(UNREADABLE, asymmetric)


@pytest.mark.parametrize("call, error, match", [
    (lambda: dnd.label(UNREADABLE, output=np.empty((8, 8), np.int32)), TypeError, "output"),
    (lambda: dnd.label(UNREADABLE.astype(complex)), TypeError, "Complex"),
    (lambda: dnd.label(UNREADABLE, np.ones((3, 3, 3))), RuntimeError, "rank"),
    (lambda: dnd.label(UNREADABLE, np.ones((5, 5))), ValueError, "equal to 3"),
    (lambda: dnd.binary_fill_holes(UNREADABLE, output=np.empty((8, 8), bool)), TypeError, "output"),
    (lambda: dnd.binary_fill_holes(UNREADABLE, origin=2), ValueError, "origin"),
    (lambda: dnd.binary_propagation(UNREADABLE, mask=np.ones((8, 7))), RuntimeError, "equal sizes"),
    (lambda: dnd.binary_propagation(UNREADABLE, np.ones((3,))), RuntimeError, "dimensionality"),
    (lambda: dnd.binary_propagation(UNREADABLE, border_value=0.5), TypeError, ""),
    (lambda: binary_iterate_to_stability(UNREADABLE, None, 2, None, 0, 0, False, True), ValueError,
     "iterations"),
    (lambda: dskm.remove_small_objects(UNREADABLE.astype(float)), TypeError, "bool or integer"),
    (lambda: dskm.remove_small_objects(UNREADABLE > 0, in_place=True), TypeError, "in_place"),
    (lambda: dskm.remove_small_holes(UNREADABLE > 0, out=np.empty((8, 8), bool)), TypeError, "out"),
    (lambda: dsks.clear_border(UNREADABLE, 8), ValueError, "buffer size"),
    (lambda: dsks.clear_border(UNREADABLE, mask=UNREADABLE), TypeError, "bool"),
    (lambda: dsks.clear_border(UNREADABLE.astype(float)), TypeError, ""),
])
def test_bad_arguments_raise_at_build(call, error, match):
    with pytest.raises(error, match=match):
        call()


def test_negative_labels_raise_when_computed():
    labels = da.from_array(np.array([[0, -1], [2, 2]]), chunks=1)
    with pytest.raises(ValueError, match="Negative value labels"):
        dskm.remove_small_objects(labels, 2).compute()
