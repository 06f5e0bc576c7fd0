"""Bad arguments: a TypeError or ValueError whose message starts with the
argument's name, raised before anything is written; never a crash."""

import numpy as np
import pytest

import zorvane
from zorvane import Neighborhood, _zorvane

IMAGE = np.arange(30, dtype=np.uint8).reshape(5, 6)
MASK = np.ones(IMAGE.shape, bool)
CUBE = np.ones((3, 3, 3), bool)


def read_only():
    array = np.zeros_like(IMAGE)
    array.flags.writeable = False
    return array


def in_place(split):
    image, output = split(IMAGE.copy())
    return zorvane.grey_dilation(image, 3, output=output)


# (what is wrong, call, exception, start of the message)
CASES = [
    ("int8 input", lambda: zorvane.grey_dilation(IMAGE.astype(np.int8), size=3), TypeError, "input:"),
    ("uint64 input", lambda: zorvane.grey_erosion(IMAGE.astype(np.uint64), size=3), TypeError, "input:"),
    ("float16 input", lambda: zorvane.grey_dilation(IMAGE.astype(np.float16), size=3), TypeError, "input:"),
    ("complex input", lambda: zorvane.grey_dilation(IMAGE.astype(complex), size=3), TypeError, "input:"),
    ("object input", lambda: zorvane.grey_dilation(np.array([None, 1]), size=3), TypeError, "input:"),
    ("masked input", lambda: zorvane.grey_dilation(np.ma.array([1.0, 9.0, 1.0], mask=[0, 1, 0]), size=3), TypeError, "input:"),
    ("ragged input", lambda: zorvane.grey_dilation([[1, 1], [1]], size=1), ValueError, "input:"),
    ("0-d input", lambda: zorvane.grey_dilation(np.uint8(3), size=3), ValueError, "input:"),
    ("float binary input", lambda: zorvane.binary_dilation(IMAGE.astype(float)), TypeError, "input:"),
    ("no footprint or size", lambda: zorvane.grey_dilation(IMAGE), TypeError, "footprint:"),
    ("footprint and size", lambda: zorvane.grey_dilation(IMAGE, 3, MASK), ValueError, "footprint:"),
    ("footprint of more axes", lambda: zorvane.grey_dilation(IMAGE, footprint=CUBE), ValueError, "footprint:"),
    ("footprint without member", lambda: zorvane.grey_erosion(IMAGE, footprint=~MASK), ValueError, "footprint:"),
    ("empty footprint", lambda: zorvane.grey_erosion(IMAGE, footprint=np.ones((0, 3))), ValueError, "footprint:"),
    ("0-d footprint", lambda: zorvane.grey_dilation(IMAGE, footprint=True), ValueError, "footprint:"),
    ("masked footprint", lambda: zorvane.grey_dilation(IMAGE, footprint=np.ma.array(MASK, mask=~MASK)), TypeError, "footprint:"),
    ("complex footprint", lambda: zorvane.grey_dilation(IMAGE, footprint=np.array([1j, 1])), TypeError, "footprint:"),
    ("ragged footprint", lambda: zorvane.grey_dilation(IMAGE, footprint=[[1, 1], [1]]), ValueError, "footprint:"),
    ("object footprint", lambda: zorvane.grey_dilation(IMAGE, footprint=np.array([[1, 0], None], dtype=object)), TypeError, "footprint:"),
    ("string footprint", lambda: zorvane.grey_dilation(IMAGE, footprint=np.array([["a"]])), TypeError, "footprint:"),
    ("masked structure", lambda: zorvane.binary_erosion(MASK, np.ma.array(MASK, mask=~MASK)), TypeError, "structure:"),
    ("structure of more axes", lambda: zorvane.binary_erosion(MASK, CUBE), ValueError, "structure:"),
    ("size 0", lambda: zorvane.grey_dilation(IMAGE, size=(3, 0)), ValueError, "size:"),
    ("negative size", lambda: zorvane.grey_dilation(IMAGE, size=-2), ValueError, "size:"),
    ("size of more axes", lambda: zorvane.grey_dilation(IMAGE, size=(3, 3, 3)), ValueError, "size:"),
    ("size 2^64", lambda: zorvane.grey_dilation(np.zeros(3), size=2**64), ValueError, "size:"),
    ("size 2^63 in a sequence", lambda: zorvane.grey_dilation(np.zeros(3), size=(2**63,)), ValueError, "size:"),
    ("size 2^32 on two axes", lambda: zorvane.mean_filter(IMAGE, size=2**32), ValueError, "size:"),
    ("fractional size", lambda: zorvane.grey_dilation(IMAGE, size=2.5), TypeError, "size:"),
    ("unknown mode", lambda: zorvane.grey_dilation(IMAGE, 3, mode="reflekt"), ValueError, "mode:"),
    ("mode not a string", lambda: zorvane.binary_erosion(MASK, mode=3), TypeError, "mode:"),
    ("cval not a number", lambda: zorvane.grey_erosion(IMAGE, 3, mode="constant", cval="0"), TypeError, "cval:"),
    ("origin beyond the footprint", lambda: zorvane.grey_dilation(IMAGE, 3, origin=2), ValueError, "origin:"),
    ("origin past an even footprint", lambda: zorvane.grey_erosion(IMAGE, footprint=MASK[:2, :2], origin=(-1, 1)), ValueError, "origin:"),
    ("origin of another length", lambda: zorvane.binary_dilation(MASK, origin=(0, 0, 0)), ValueError, "origin:"),
    ("fractional origin", lambda: zorvane.grey_dilation(IMAGE, 3, origin=0.5), TypeError, "origin:"),
    ("output of another shape", lambda: zorvane.grey_dilation(IMAGE, 3, output=IMAGE.T.copy()), ValueError, "output:"),
    ("output of another dtype", lambda: zorvane.grey_dilation(IMAGE, 3, output=IMAGE.astype(np.int16)), TypeError, "output:"),
    ("masked output", lambda: zorvane.grey_dilation(IMAGE, 3, output=np.ma.array(IMAGE * 0)), TypeError, "output:"),
    ("output not an array", lambda: zorvane.grey_dilation(IMAGE, 3, output=[0] * 30), TypeError, "output:"),
    ("output in Fortran order", lambda: zorvane.grey_dilation(IMAGE, 3, output=np.asfortranarray(IMAGE * 0)), ValueError, "output:"),
    ("output strided", lambda: zorvane.grey_dilation(IMAGE, 3, output=np.zeros((5, 12), np.uint8)[:, ::2]), ValueError, "output:"),
    ("read-only output", lambda: zorvane.grey_dilation(IMAGE, 3, output=read_only()), ValueError, "output:"),
    ("output is the input", lambda: in_place(lambda a: (a, a)), ValueError, "output:"),
    ("output overlaps the input", lambda: in_place(lambda a: (a.ravel()[:20], a.ravel()[5:25])), ValueError, "output:"),
    ("threads 0", lambda: zorvane.grey_dilation(IMAGE, 3, threads=0), ValueError, "threads:"),
    ("threads -2", lambda: zorvane.binary_dilation(MASK, threads=-2), ValueError, "threads:"),
    ("threads 2^32", lambda: zorvane.grey_dilation(IMAGE, 3, threads=2**32), ValueError, "threads:"),
    ("threads 1.5", lambda: zorvane.grey_dilation(IMAGE, 3, threads=1.5), TypeError, "threads:"),
    ("threads True", lambda: zorvane.grey_dilation(IMAGE, 3, threads=True), TypeError, "threads:"),
    ("workers 0", lambda: zorvane.grey_dilation(IMAGE, 3, workers=0), ValueError, "workers:"),
    ("threads and workers", lambda: zorvane.grey_dilation(IMAGE, 3, threads=2, workers=2), ValueError, "workers:"),
    ("weights of more axes", lambda: zorvane.correlate(IMAGE, CUBE * 1.0), ValueError, "weights:"),
    ("empty weights", lambda: zorvane.correlate(IMAGE, np.ones((2, 0))), ValueError, "weights:"),
    ("0-d weights", lambda: zorvane.correlate(IMAGE, 2.0), ValueError, "weights:"),
    ("text weights", lambda: zorvane.correlate(IMAGE, [["a"]]), TypeError, "weights:"),
    ("masked weights", lambda: zorvane.correlate(IMAGE, np.ma.array([1.0, 2.0], mask=[0, 1])), TypeError, "weights:"),
    ("complex weights", lambda: zorvane.correlate(IMAGE, np.array([1 + 1j, 1])), TypeError, "weights:"),
    ("ragged weights", lambda: zorvane.correlate(IMAGE, [[1, 1], [1]]), ValueError, "weights:"),
    ("infinite weights", lambda: zorvane.correlate(IMAGE, [1.0, np.inf]), ValueError, "weights:"),
    ("filter output int8", lambda: zorvane.mean_filter(IMAGE, 3, output=np.int8), TypeError, "output:"),
    ("filter output bool", lambda: zorvane.mean_filter(MASK, 3, output=np.zeros(MASK.shape, bool)), TypeError, "output:"),
    ("filter output not a dtype", lambda: zorvane.correlate(IMAGE, [1.0], output="pixels"), TypeError, "output:"),
    ("filter output of another shape", lambda: zorvane.correlate(IMAGE, [1.0], output=np.zeros(30)), ValueError, "output:"),
    ("sigma -1", lambda: zorvane.gaussian_filter(IMAGE, -1), ValueError, "sigma:"),
    ("sigma nan", lambda: zorvane.gaussian_filter(IMAGE, float("nan")), ValueError, "sigma:"),
    ("sigma text", lambda: zorvane.gaussian_filter(IMAGE, "1"), TypeError, "sigma:"),
    ("sigma 2^1024", lambda: zorvane.gaussian_filter(np.zeros(5), 2**1024), ValueError, "sigma:"),
    ("truncate 2^1024", lambda: zorvane.gaussian_filter(np.zeros(5), 1.0, truncate=2**1024), ValueError, "truncate:"),
    ("truncate -1", lambda: zorvane.gaussian_filter(IMAGE, 1.0, truncate=-1), ValueError, "truncate:"),
    ("label output float", lambda: zorvane.label(IMAGE, output=np.zeros(IMAGE.shape)), TypeError, "output:"),
    ("label output list", lambda: zorvane.label(IMAGE, output=[0] * 30), TypeError, "output:"),
    ("label structure without member", lambda: zorvane.label(IMAGE, ~MASK), ValueError, "structure:"),
    ("label structure of more axes", lambda: zorvane.label(IMAGE, CUBE), ValueError, "structure:"),
    ("label complex input", lambda: zorvane.label(IMAGE.astype(complex)), TypeError, "input:"),
    ("maxima footprint of more axes", lambda: zorvane.regional_maxima(IMAGE, CUBE), ValueError, "footprint:"),
    ("masked maxima image", lambda: zorvane.regional_maxima(np.ma.array(IMAGE)), TypeError, "image:"),
    ("maxima float16 image", lambda: zorvane.neighborhood_maxima(IMAGE.astype(np.float16)), TypeError, "image:"),
    ("graph mask of another shape", lambda: zorvane.pixel_graph(IMAGE, mask=MASK.T), ValueError, "mask:"),
    ("graph mask masked", lambda: zorvane.pixel_graph(IMAGE, mask=np.ma.array(MASK, mask=~MASK)), TypeError, "mask:"),
    ("graph mask complex", lambda: zorvane.pixel_graph(IMAGE, mask=MASK * 1j), TypeError, "mask:"),
    ("edge function not callable", lambda: zorvane.pixel_graph(IMAGE, edge_function=1.0), TypeError, "edge_function:"),
    ("edge function giving a scalar", lambda: zorvane.pixel_graph(IMAGE, edge_function=lambda a, b, d: 1.0), ValueError, "edge_function:"),
    ("edge function giving None", lambda: zorvane.pixel_graph(IMAGE, edge_function=lambda a, b, d: None), TypeError, "edge_function:"),
    ("edge function giving too few", lambda: zorvane.pixel_graph(IMAGE, edge_function=lambda a, b, d: d[1:]), ValueError, "edge_function:"),
    ("edge function giving a column", lambda: zorvane.pixel_graph(IMAGE, edge_function=lambda a, b, d: d[:, None]), ValueError, "edge_function:"),
    ("edge function giving text", lambda: zorvane.pixel_graph(IMAGE, edge_function=lambda a, b, d: d.astype(str)), TypeError, "edge_function:"),
    ("graph footprint and connectivity", lambda: zorvane.pixel_graph(IMAGE, MASK, connectivity=1), ValueError, "connectivity:"),
    ("graph spacing of another length", lambda: zorvane.pixel_graph(IMAGE, spacing=[1.0]), ValueError, "spacing:"),
    ("graph spacing 0", lambda: zorvane.pixel_graph(IMAGE, spacing=0), ValueError, "spacing:"),
    ("graph spacing 2^1024", lambda: zorvane.pixel_graph(IMAGE, spacing=2**1024), ValueError, "spacing:"),
    ("graph spacing text", lambda: zorvane.pixel_graph(IMAGE, spacing=["1", "1"]), TypeError, "spacing:"),
    ("graph spacing not a sequence", lambda: zorvane.pixel_graph(IMAGE, spacing=object()), TypeError, "spacing:"),
    ("graph threads 0", lambda: zorvane.pixel_graph(IMAGE, threads=0), ValueError, "threads:"),
    ("unknown center", lambda: Neighborhood(MASK, "middle"), ValueError, "center:"),
    ("0-d neighborhood", lambda: Neighborhood(1), ValueError, "footprint:"),
    ("connectivity ndim 0", lambda: Neighborhood.connectivity(0, 1), ValueError, "ndim:"),
    ("connectivity rank -1", lambda: Neighborhood.connectivity(2, -1), ValueError, "rank:"),
    ("ball radius -1", lambda: Neighborhood.ball(2, -1), ValueError, "radius:"),
    ("ball radius nan", lambda: Neighborhood.ball(2, float("nan")), ValueError, "radius:"),
    ("ball radius 2^1024", lambda: Neighborhood.ball(2, 2**1024), ValueError, "radius:"),
    ("ball radius text", lambda: Neighborhood.ball(2, "2"), TypeError, "radius:"),
    ("box of negative size", lambda: Neighborhood.box((3, -1)), ValueError, "shape:"),
    ("box of size 2^64", lambda: Neighborhood.box((2**64,)), ValueError, "shape:"),
    ("box of sizes 0 and 2^64", lambda: Neighborhood.box((0, 2**64)), ValueError, "shape:"),
    ("walk footprint of more axes", lambda: zorvane.neighbor_indices((4, 4), CUBE), ValueError, "footprint:"),
    ("walk shape negative", lambda: zorvane.neighbor_runs((4, -4), MASK), ValueError, "shape:"),
    ("walk shape overflowing", lambda: zorvane.neighbor_indices((2**40, 2**40), MASK), ValueError, "shape:"),
    ("walk shape 2^64", lambda: zorvane.neighbor_runs((2**64,), np.ones(3)), ValueError, "shape:"),
    ("walk indptr past an array", lambda: zorvane.neighbor_indices((2**62,), np.ones(3)), ValueError, "shape:"),
]


@pytest.mark.parametrize("call, error, start", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_bad_argument_is_named(call, error, start):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value).startswith(start), str(raised.value)


def test_nothing_is_written_when_an_argument_is_bad():
    masked = np.ma.array(MASK, mask=~MASK)
    for bad in ({"threads": 0}, {"mode": "nearby"}, {"origin": 5}, {"footprint": CUBE}, {"footprint": ~MASK}, {"footprint": masked}):
        output = np.full_like(IMAGE, 77)
        arguments = {"footprint": MASK, **bad}
        with pytest.raises((TypeError, ValueError)):
            zorvane.grey_dilation(IMAGE, output=output, **arguments)
        assert (output == 77).all(), bad


# The compiled core checks what it relies on, so that a direct caller gets
# an exception too, never a wrong read.
CORE = Neighborhood.box((3, 3))._description
CORE_CASES = [
    ("Fortran input", lambda: _zorvane.grey_dilation(np.asfortranarray(np.zeros((4, 3), np.uint8)), np.zeros((4, 3), np.uint8), CORE, 1), ValueError, "input:"),
    ("swapped input", lambda: _zorvane.grey_dilation(np.zeros(4, ">i4"), np.zeros(4, np.int32), CORE, 1), TypeError, "input:"),
    ("other output dtype", lambda: _zorvane.grey_erosion(IMAGE, np.zeros(IMAGE.shape, np.int8), CORE, 1), TypeError, "output:"),
    ("read-only output", lambda: _zorvane.grey_erosion(IMAGE, read_only(), CORE, 1), ValueError, "output:"),
    ("other output shape", lambda: _zorvane.grey_erosion(IMAGE, np.zeros(30, np.uint8), CORE, 1), ValueError, "output:"),
    ("mask of more axes", lambda: _zorvane.grey_erosion(np.zeros(5, np.uint8), np.zeros(5, np.uint8), CORE, 1), ValueError, "mask:"),
    ("threads 0", lambda: _zorvane.grey_erosion(IMAGE, IMAGE.copy(), CORE, 0), ValueError, "threads:"),
    ("binary int16", lambda: _zorvane.binary_erosion(IMAGE.astype(np.int16), IMAGE.astype(np.int16), CORE, 1), TypeError, "input:"),
    ("weights of another count", lambda: _zorvane.correlate(IMAGE, np.zeros(IMAGE.shape), CORE, [1.0], False, 1), ValueError, "weights:"),
    ("filter output bool", lambda: _zorvane.mean_filter(IMAGE, np.zeros(IMAGE.shape, bool), CORE, 1), TypeError, "output:"),
    ("label output float", lambda: _zorvane.label(IMAGE, np.zeros(IMAGE.shape), CORE, False, 1), TypeError, "output:"),
    ("label int16 input", lambda: _zorvane.label(IMAGE.astype(np.int16), np.zeros(IMAGE.shape, np.int32), CORE, False, 1), TypeError, "input:"),
    ("extremum uint8 marks", lambda: _zorvane.regional_maxima(IMAGE, IMAGE.copy(), CORE, 1), TypeError, "output:"),
    ("graph mask float", lambda: _zorvane.pixel_graph_32(IMAGE, np.ones(IMAGE.shape), CORE, [1.0, 1.0], False, 1), TypeError, "mask:"),
    ("graph mask of another shape", lambda: _zorvane.pixel_graph_32(IMAGE, MASK.T.copy(), CORE, [1.0, 1.0], False, 1), ValueError, "mask:"),
    ("center rule 9", lambda: _zorvane.Description.box([3], 9), ValueError, "center:"),
    ("footprint int32", lambda: _zorvane.Description.from_footprint(np.ones(3, np.int32), 1), TypeError, "footprint:"),
]


@pytest.mark.parametrize("call, error, start", [case[1:] for case in CORE_CASES], ids=[case[0] for case in CORE_CASES])
def test_core_rejects_what_the_python_layer_would_have(call, error, start):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value).startswith(start), str(raised.value)
