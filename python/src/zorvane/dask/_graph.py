"""The pixel graph chunk by chunk, as an edge list."""

from __future__ import annotations

import functools
from operator import getitem
from typing import Any, Dict, List, Optional, Tuple

import numpy as np

import dask
import dask.array as da
from dask.highlevelgraph import HighLevelGraph

from .. import _checks
from .. import analysis as _analysis
from ._common import _as_dask, _checked, _depth, _fit_chunks, _footprint_array, _offsets_of
from ._join import _Layout

# --- pixel graph ------------------------------------------------------------
#
# The whole-array pixel graph is one CSR matrix over all nodes, which no
# machine holds for a volume past its memory. Its chunked form is the edge
# list: every chunk emits the edges whose source lies in it, from the chunk
# and the overlap its footprint reaches (targets are x + o). Node ids are
# flat C indices into the whole array, which need no count across chunks.


def _chunk_edges(
    block: np.ndarray,
    mask: Optional[np.ndarray],
    core: Tuple[slice, ...],
    origin: Tuple[int, ...],
    shape: Tuple[int, ...],
    footprint: np.ndarray,
    edge_function: Any,
    spacing: List[float],
    threads: int,
) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The edges whose source lies in the chunk (core: the chunk in block,
    the chunk with its overlap; origin: block's first element in the whole
    array): sources, targets as flat indices of the whole array, values."""
    graph, nodes = _analysis.pixel_graph(
        block, footprint, mask, edge_function, spacing=spacing, threads=threads
    )
    sources = np.repeat(nodes, np.diff(graph.indptr))
    source_coords = np.unravel_index(sources, block.shape)
    in_core = np.ones(len(sources), bool)
    for axis, where in enumerate(core):
        in_core &= (source_coords[axis] >= where.start) & (source_coords[axis] < where.stop)
    target_coords = np.unravel_index(nodes[graph.indices[in_core]], block.shape)

    def whole(coords):
        return np.ravel_multi_index(tuple(c + o for c, o in zip(coords, origin)), shape).astype(np.int64)

    kept_sources = tuple(c[in_core] for c in source_coords)
    return whole(kept_sources), whole(target_coords), graph.data[in_core]


def _mask_like(mask: Any, array: da.Array) -> da.Array:
    """The mask as a bool or uint8 dask array chunked like the image."""
    flags = _as_dask(mask, "mask")
    _checks.real_array(np.empty(0, flags.dtype), "mask")
    if flags.shape != array.shape:
        raise ValueError(f"mask: shape {flags.shape} differs from the image's {array.shape}")
    if flags.dtype not in _checks.BINARY_DTYPES:
        flags = flags != 0
    return flags.rechunk(array.chunks)


def pixel_graph(
    image: Any,
    footprint: Optional[Any] = None,
    mask: Optional[Any] = None,
    edge_function: Optional[Any] = None,
    *,
    connectivity: Optional[int] = None,
    spacing: Optional[Any] = None,
    threads: int = 1,
) -> Tuple[da.Array, da.Array, da.Array]:
    """zorvane.pixel_graph chunk by chunk, as an edge list: the whole-array
    CSR matrix of a volume past memory fits nowhere.

    The arguments are zorvane.pixel_graph's. edge_function is called once
    per chunk (with the chunk's edges), and on a worker process it must be
    picklable: a module-level function.

    Returns
    -------
    sources, targets : dask.array.Array of int64
        Flat C indices into image of each edge's ends, chunk by chunk (the
        edges of a source follow the footprint's member order).
    values : dask.array.Array
        The edge values, float64 (or edge_function's dtype).

    The edges are the whole-array graph's: with ``nodes`` the flat indices
    of the nodes (``np.flatnonzero(mask)``, or every element), entry
    ``(searchsorted(nodes, sources[k]), searchsorted(nodes, targets[k]))``
    of the whole-array matrix is ``values[k]``. The arrays' chunk sizes are
    unknown until computed.
    """
    array = _checked(image, name="image")
    members = _footprint_array(_analysis._graph_neighborhood(footprint, connectivity, array.ndim))
    lengths = _analysis._spacing(spacing, array.ndim)
    flags = None if mask is None else _mask_like(mask, array)
    # The whole-array operation on a stand-in of one element checks the
    # rest and gives the values' dtype (edge_function sees empty arrays).
    stand_in = np.zeros((1,) * array.ndim, array.dtype)
    flag_stand_in = None if flags is None else np.ones(stand_in.shape, flags.dtype)
    graph, _ = _analysis.pixel_graph(stand_in, members, flag_stand_in, edge_function, spacing=lengths)
    depth = _depth(_offsets_of(members), array.ndim, False)
    array, depth = _fit_chunks(array, depth, "pixel_graph")
    if flags is not None:
        flags = flags.rechunk(array.chunks)
    return _edge_arrays(array, flags, depth, members, edge_function, lengths, _checks.threads(threads), graph.dtype)


def _edge_arrays(array, flags, depth, members, edge_function, lengths, threads, value_dtype):
    """The edge list's task graph: one task per chunk on the chunk and its
    overlap, and the three arrays taking their part of each."""
    overlapped = da.overlap.overlap(array, depth=depth, boundary="none")
    overlapped_flags = None if flags is None else da.overlap.overlap(flags, depth=depth, boundary="none")
    layout = _Layout(array, np.zeros(array.ndim, int))
    token = dask.base.tokenize(overlapped, overlapped_flags, members, edge_function, lengths)
    name = f"zorvane-pixel-graph-{token}"
    edges: Dict[Any, Any] = {}
    for i, b in enumerate(layout.blocks):
        origin, size = layout.box(b)
        lead = [depth[k][0] if b[k] > 0 else 0 for k in range(array.ndim)]
        edges[(name, i)] = (
            functools.partial(
                _chunk_edges,
                core=tuple(slice(l, l + s) for l, s in zip(lead, size)),
                origin=tuple(o - l for o, l in zip(origin, lead)),
                shape=array.shape,
                footprint=members,
                edge_function=edge_function,
                spacing=lengths,
                threads=threads,
            ),
            (overlapped.name,) + b,
            None if overlapped_flags is None else (overlapped_flags.name,) + b,
        )
    dependencies = [overlapped] + ([] if overlapped_flags is None else [overlapped_flags])
    chunks = ((np.nan,) * len(layout.blocks),)
    results = []
    for item, (part, dtype) in enumerate((("sources", np.int64), ("targets", np.int64), ("values", value_dtype))):
        part_name = f"{name}-{part}"
        layer = dict(edges)
        layer.update({(part_name, i): (getitem, (name, i), item) for i in range(len(layout.blocks))})
        graph = HighLevelGraph.from_collections(part_name, layer, dependencies=dependencies)
        results.append(da.Array(graph, part_name, chunks, dtype=dtype))
    return tuple(results)
