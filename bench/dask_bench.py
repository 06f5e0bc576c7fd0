#!/usr/bin/python3
"""zorvane.dask on a local cluster: time, worker memory and where the time goes.

Cases (``--cases``):

- ``dilation``: grey dilation of a seeded random uint8 volume (512 x 512 x 256,
  chunks 128 x 256 x 256) with the 3^3 box and the radius-2 ball, by
  zorvane.dask on 4 worker processes, zorvane on 4 threads in this process,
  scipy.ndimage through dask's map_overlap on the same workers, and
  zorvane.dask on dask's threaded scheduler (4 threads);
- ``label``: labeling of a 512^3 thresholded field of smoothed noise (about
  30 % foreground, chunks 128^3) with 6- and 26-connectivity, by
  zorvane.dask on 4 workers of 1 GiB each against zorvane.label on the whole
  array in this process;
- ``peaks``: peak_local_max of smoothed noise and expand_labels of its
  components, on the labeling's volume and chunks, by zorvane.dask on 4
  workers of 1 GiB against zorvane.skimage on the whole array;
- ``filters``: zorvane.dask.ndimage's gaussian_filter (sigma 2) and
  median_filter (3^3) of a float32 normal volume of the dilation's shape and
  chunks, mode 'reflect', on 4 worker processes and on dask's threaded
  scheduler, against zorvane.ndimage on the whole array on 4 threads;
- ``measurements``: sum, mean, maximum and center_of_mass of a 512^3
  float32 volume over about 100,000 labels (cells of 11^3, chunks 128^3) by
  zorvane.dask.ndimage on 4 workers against zorvane.ndimage on the whole
  array in this process; and the time to build the graph of the sum over
  20,000 chunks (2000^3 in chunks of 74^3, not computed);
- ``fill_holes``: binary_fill_holes of 512^3 blobs (about 45 % foreground,
  chunks 128^3) by zorvane.dask.ndimage on 4 workers of 1 GiB each against
  zorvane.ndimage on the whole array (1 and 4 threads);
- ``distance``: the exact Euclidean distance transform of the labeling's
  volume and chunks, by zorvane.dask on 4 workers against
  zorvane.ndimage.distance_transform_edt on the whole array (4 threads) and
  scipy's, distances alone and with the indices (zorvane's only);
- ``reconstruction``: reconstruction by dilation of a 256^3 uint8 volume of
  smoothed noise (chunks 64^3) from the volume lowered by 40 and from one
  corner element, by zorvane.dask on 4 worker processes and on the threaded
  scheduler against zorvane.reconstruction on the whole array; the number
  of sweeps over the chunks goes into the case's name;
- ``watershed``: the seeded watershed of 512^3 smoothed float32 noise from
  2,000 random markers (chunks 128^3) by zorvane.dask on 4 workers against
  zorvane.skimage's on the whole array (4 threads; the flood is sequential).

Every result is compared with the whole-array zorvane result before its time
is reported. The input is persisted on the workers first; the results are
persisted there, not gathered (the gather is timed once on its own). Times
are the median and the minimum over the repeats after one warm-up run; the
machine may be shared, so the load average is printed too.

    cmake --preset test -DZORVANE_PYTHON=ON && cmake --build build/test -j6
    /usr/bin/python3 bench/dask_bench.py [--quick] [--cases dilation,label,...] [--repeats 5]
"""

from __future__ import annotations

import argparse
import ast
import ctypes
import gc
import os
import statistics
import sys
import time
import warnings
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Callable, Dict, List, Optional, Tuple

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
WORKERS = 4
MiB = 2**20


# --- sizes --------------------------------------------------------------------


@dataclass(frozen=True)
class Sizes:
    dilation_shape: Tuple[int, ...]
    dilation_chunks: Tuple[int, ...]
    label_shape: Tuple[int, ...]
    label_chunks: Tuple[int, ...]


FULL = Sizes((512, 512, 256), (128, 256, 256), (512, 512, 512), (128, 128, 128))
# The same chunk grids, 1/64 of the elements: a check that everything runs.
QUICK = Sizes((128, 128, 64), (32, 64, 64), (128, 128, 128), (32, 32, 32))


# --- memory of a process (Linux) ------------------------------------------------


def _status_kib(field_name: str) -> int:
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field_name + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"/proc/self/status has no {field_name}")


def reset_peak_memory() -> int:
    """Frees what the allocator holds, resets the process's peak resident
    size to the current one (writing 5 to clear_refs) and returns it in
    bytes: the start of a case."""
    gc.collect()
    try:
        ctypes.CDLL("libc.so.6").malloc_trim(0)
    except (OSError, AttributeError):
        pass
    with open("/proc/self/clear_refs", "w") as clear_refs:
        clear_refs.write("5")
    return _status_kib("VmHWM") * 1024


def peak_memory() -> int:
    """The peak resident size since the last reset, in bytes."""
    return _status_kib("VmHWM") * 1024


@dataclass
class Memory:
    """Start and peak resident sizes of the processes a case ran in."""

    where: str
    starts: List[int]
    peaks: List[int]

    def row(self, case: str) -> str:
        growth = [p - s for p, s in zip(self.peaks, self.starts)]
        return (
            f"| {case} | {self.where} | {max(self.starts) / MiB:.0f} | {max(self.peaks) / MiB:.0f} | "
            f"{min(self.peaks) / MiB:.0f} – {max(self.peaks) / MiB:.0f} | {max(growth) / MiB:.0f} |"
        )


class WorkerMemory:
    """Peak resident size of every worker process over a stretch of work."""

    def __init__(self, client):
        self.client = client
        self.starts: Dict[str, int] = {}

    def __enter__(self):
        self.starts = self.client.run(reset_peak_memory)
        return self

    def __exit__(self, *exc):
        peaks = self.client.run(peak_memory)
        self.memory = Memory(f"{len(peaks)} workers", list(self.starts.values()), [peaks[w] for w in self.starts])
        return False


class LocalMemory:
    """Peak resident size of this process over a stretch of work."""

    def __init__(self, where: str):
        self.where = where

    def __enter__(self):
        self.start = reset_peak_memory()
        return self

    def __exit__(self, *exc):
        self.memory = Memory(self.where, [self.start], [peak_memory()])
        return False


# --- task records and where the time goes ---------------------------------------


@dataclass
class Task:
    """One finished task: its compute seconds and the seconds spent fetching
    its inputs from other workers."""

    prefix: str
    compute: float
    transfer: float


def task_prefix(key: Any) -> str:
    """The task's kind: dask's key prefix, with the stage for labeling's
    tasks (their keys are (name, stage, *block)). The task stream gives
    tuple keys as their text."""
    from distributed.utils import key_split

    if isinstance(key, str) and key.startswith("("):
        key = ast.literal_eval(key)
    name = key[0] if isinstance(key, tuple) else key
    prefix = key_split(name)
    staged = any(joined in prefix for joined in JOINED_PREFIXES)
    if staged and isinstance(key, tuple) and len(key) > 1 and isinstance(key[1], str):
        prefix += "/" + key[1]
    return prefix


def tasks_from_stream(stream: List[Dict[str, Any]]) -> Dict[Any, Task]:
    """Task records from distributed's task stream, by the key's text."""
    tasks = {}
    for entry in stream:
        compute = transfer = 0.0
        for span in entry["startstops"]:
            seconds = span["stop"] - span["start"]
            if span["action"] == "compute":
                compute += seconds
            else:  # transfer, disk-read, deserialize: moving data, not work
                transfer += seconds
        tasks[entry["key"]] = Task(task_prefix(entry["key"]), compute, transfer)
    return tasks


def tasks_from_profiler(results) -> Dict[Any, Task]:
    """Task records from dask.diagnostics.Profiler (threaded scheduler)."""
    from dask.utils import stringify

    return {stringify(r.key): Task(task_prefix(r.key), r.end_time - r.start_time, 0.0) for r in results}


# Which prefixes are the block functions, which build the overlapped blocks.
# Dask's optimisation fuses map_overlap's block function with its trim into
# the "trim" task. The joined operations (labeling, regional extrema) label
# each chunk in their "describe" stage (fused with the overlap's assembly for
# the extrema: prefix "overlap-zorvane-...") and again in their final stage
# ("zorvane-label-final", "zorvane-regional-maxima-final"); their other
# stages are the join. zorvane.dask.ndimage's filters add the overlap one
# axis after the other ("zorvane-overlap"), the last axis's in the filter's
# own task ("zorvane-<filter>").
JOINED_PREFIXES = ("zorvane-label", "zorvane-regional")
# The operations on components: a join of their own ("-join" stages), "-final" the decision.
JOINED_PREFIXES += ("zorvane-binary-fill-holes",)
KERNEL_PREFIXES = {"trim", "morphology_block", "scipy_dilation_block", "zorvane-gaussian-filter",
                   "zorvane-median-filter"}
ASSEMBLY_PREFIXES = {"getitem", "overlap", "concatenate", "rechunk-split", "rechunk-merge", "zorvane-overlap",
                     "zorvane-overlap-slabs"}


def category(prefix: str) -> str:
    if prefix in KERNEL_PREFIXES or prefix.endswith(("/describe", "-final")):
        return "kernel"
    if prefix in ASSEMBLY_PREFIXES:
        return "assembly"
    if any(joined in prefix for joined in JOINED_PREFIXES):
        return "join"
    return "other"


def critical_path(graph: Dict[Any, Any], tasks: Dict[Any, Task]) -> float:
    """The longest chain of dependent tasks, each weighing its compute and
    its transfers: no schedule on any number of workers finishes sooner."""
    from dask.core import get_dependencies, toposort
    from dask.utils import stringify

    finish: Dict[Any, float] = {}
    for key in toposort(graph):
        before = max((finish[d] for d in get_dependencies(graph, key)), default=0.0)
        task = tasks.get(stringify(key))
        finish[key] = before + (task.compute + task.transfer if task else 0.0)
    return max(finish.values(), default=0.0)


@dataclass
class Breakdown:
    """Where one run's time went."""

    wall: float
    graph: float  # building and optimising the graph in the client
    critical: float
    by_category: Dict[str, float]
    transfer: float
    by_prefix: Dict[str, Tuple[int, float, float]]  # tasks, compute, transfers
    slots: int

    @property
    def busy(self) -> float:
        return sum(self.by_category.values()) + self.transfer


def breakdown(
    graph: Dict[Any, Any], tasks: Dict[Any, Task], wall: float, graph_seconds: float, slots: int
) -> Breakdown:
    by_category = {name: 0.0 for name in ("kernel", "assembly", "join", "other")}
    by_prefix: Dict[str, Tuple[int, float, float]] = {}
    for task in tasks.values():
        by_category[category(task.prefix)] += task.compute
        count, compute, transfer = by_prefix.get(task.prefix, (0, 0.0, 0.0))
        by_prefix[task.prefix] = (count + 1, compute + task.compute, transfer + task.transfer)
    return Breakdown(
        wall,
        graph_seconds,
        critical_path(graph, tasks),
        by_category,
        sum(t.transfer for t in tasks.values()),
        by_prefix,
        slots,
    )


# --- timing ---------------------------------------------------------------------


@dataclass
class Timing:
    name: str
    runs: List[float] = field(default_factory=list)
    breakdowns: List[Breakdown] = field(default_factory=list)
    memory: Optional[Memory] = None
    check: Optional[float] = None  # seconds to gather and compare the warm-up's result

    @property
    def median(self) -> float:
        return statistics.median(self.runs)

    @property
    def minimum(self) -> float:
        return min(self.runs)

    def median_breakdown(self) -> Optional[Breakdown]:
        """The breakdown of the run whose wall time is the median one."""
        if not self.breakdowns:
            return None
        order = sorted(range(len(self.runs)), key=lambda i: self.runs[i])
        return self.breakdowns[order[len(order) // 2]]


# A run returns its results, its wall time and, for dask, its breakdown.
Run = Tuple[Any, float, Optional[Breakdown]]


def time_runs(
    name: str,
    run: Callable[[], Run],
    check: Callable[[Any], bool],
    memory,
    repeats: int,
    settle: Callable[[], None] = gc.collect,
) -> Timing:
    """One warm-up run whose results are checked, then the timed runs, over
    which `memory` (a WorkerMemory or LocalMemory) watches the peak. After
    every run, settle() waits until its results are freed."""
    results, _, _ = run()
    began = time.perf_counter()
    if not check(results):
        raise AssertionError(f"{name}: differs from the whole-array result")
    timing = Timing(name, check=time.perf_counter() - began)
    del results
    settle()
    with memory as watched:
        for _ in range(repeats):
            results, wall, parts = run()
            del results  # one run's results at a time
            settle()
            timing.runs.append(wall)
            if parts is not None:
                timing.breakdowns.append(parts)
    timing.memory = watched.memory
    return timing


def held_keys(client) -> int:
    """The number of results the workers hold."""
    return sum(len(keys) for keys in client.has_what().values())


def released_to(client, count: int, timeout: float = 30.0) -> Callable[[], None]:
    """A settle() for time_runs: waits until the workers hold `count`
    results again (the input's chunks); releasing is asynchronous."""

    def settle() -> None:
        deadline = time.monotonic() + timeout
        while held_keys(client) > count:
            if time.monotonic() > deadline:
                raise RuntimeError(f"the workers still hold {held_keys(client)} results, not {count}")
            time.sleep(0.01)

    return settle


def run_in_process(call: Callable[[], Any]) -> Run:
    began = time.perf_counter()
    result = call()
    return result, time.perf_counter() - began, None


def graph_of(collections) -> Dict[Any, Any]:
    graph: Dict[Any, Any] = {}
    for collection in collections:
        graph.update(dict(collection.__dask_graph__()))
    return graph


def run_on_cluster(client, build: Callable[[], Tuple]) -> Run:
    """build() makes the lazy results; the run builds, optimises and
    persists them, and waits until they are in the workers' memory."""
    import dask
    from distributed import get_task_stream, wait

    with get_task_stream(client) as stream:
        began = time.time()
        optimised = dask.optimize(*build())
        graph_seconds = time.time() - began
        persisted = client.persist(list(optimised), optimize_graph=False)
        wait(persisted)
        wall = time.time() - began
    tasks = tasks_from_stream(stream.data)
    if not tasks:  # the scheduler still held the last run's results
        raise RuntimeError("a run on the cluster computed nothing")
    return persisted, wall, breakdown(graph_of(optimised), tasks, wall, graph_seconds, WORKERS)


def run_on_threads(build: Callable[[], Tuple]) -> Run:
    """The same on dask's threaded scheduler, in this process."""
    import dask
    from dask.diagnostics import Profiler

    with Profiler() as profiler:
        began = time.perf_counter()
        optimised = dask.optimize(*build())
        graph_seconds = time.perf_counter() - began
        with warnings.catch_warnings():  # "a distributed client is active": it is not used here
            warnings.simplefilter("ignore", UserWarning)
            results = dask.persist(*optimised, scheduler="threads", num_workers=WORKERS, optimize_graph=False)
        wall = time.perf_counter() - began
    tasks = tasks_from_profiler(profiler.results)
    return results, wall, breakdown(graph_of(optimised), tasks, wall, graph_seconds, WORKERS)


def gather_array(client, array) -> np.ndarray:
    """A persisted dask array's chunks fetched and put together here (no
    task on a worker holds the whole array)."""
    import dask.core

    keys = list(dask.core.flatten(array.__dask_keys__()))
    graph = array.__dask_graph__()
    blocks = client.gather([graph[key] for key in keys])
    result = np.empty(array.shape, array.dtype)
    starts = [np.concatenate([[0], np.cumsum(c)]) for c in array.chunks]
    for key, block in zip(keys, blocks):
        where = tuple(slice(s[i], s[i + 1]) for s, i in zip(starts, key[1:]))
        result[where] = block
    return result


# --- inputs -----------------------------------------------------------------------


def random_block(block_info=None, seed=0):
    """A chunk of uniform uint8 noise, seeded by its place in the chunk grid."""
    info = block_info[None]
    rng = np.random.default_rng([seed, *info["chunk-location"]])
    return rng.integers(0, 256, info["chunk-shape"], dtype=np.uint8)


def normal_block(block_info=None, seed=0):
    info = block_info[None]
    rng = np.random.default_rng([seed, *info["chunk-location"]])
    return rng.standard_normal(info["chunk-shape"], dtype=np.float32)


def smooth_block(block, sigma):
    import scipy.ndimage as ndi

    return ndi.gaussian_filter(block, sigma, truncate=3.0)


def random_volume(client, shape, chunks):
    """Uniform uint8 noise made and persisted on the workers."""
    import dask.array as da
    from distributed import wait

    volume = da.map_blocks(random_block, chunks=da.core.normalize_chunks(chunks, shape), dtype=np.uint8)
    (volume,) = client.persist([volume])
    wait(volume)
    return volume


def blob_volume(client, shape, chunks, density=0.3, sigma=2.0):
    """Gaussian-smoothed noise above the level that about `density` of a
    normal field exceeds: blobs wider than a few elements that cross the
    chunk borders; made and persisted on the workers."""
    import dask.array as da
    import scipy.special
    from distributed import wait

    noise = da.map_blocks(normal_block, chunks=da.core.normalize_chunks(chunks, shape), dtype=np.float32)
    smooth = da.map_overlap(smooth_block, noise, depth=int(3 * sigma + 1), boundary="none", sigma=sigma)
    (smooth,) = client.persist([smooth])
    level = float(np.sqrt(2) * scipy.special.erfinv(1 - 2 * density)) * float(smooth.std().compute())
    (blobs,) = client.persist([smooth > level])
    wait(blobs)
    del smooth
    return blobs


# --- the cases --------------------------------------------------------------------


def scipy_dilation_block(block, footprint):
    """scipy's grey dilation with the lowest value outside the block: only
    the elements inside take part, as in zorvane (uint8 input)."""
    import scipy.ndimage as ndi

    return ndi.grey_dilation(block, footprint=footprint, mode="constant", cval=np.iinfo(block.dtype).min)


def footprint_array(neighborhood) -> np.ndarray:
    offsets = neighborhood.offsets
    reach = np.abs(offsets).max(axis=0)
    footprint = np.zeros(tuple(2 * reach + 1), bool)
    footprint[tuple((offsets + reach).T)] = True
    return footprint


def equal_arrays(expected: np.ndarray, client=None) -> Callable[[Any], bool]:
    """A check of a run's results (one array, numpy or dask, persisted on
    the client's workers or in this process) against the whole-array one."""

    def check(results) -> bool:
        result = results[0] if isinstance(results, (tuple, list)) else results
        if client is not None:
            result = gather_array(client, result)
        elif not isinstance(result, np.ndarray):
            result = result.compute(scheduler="threads")
        return np.array_equal(result, expected)

    return check


def equal_each(expected: Tuple[np.ndarray, ...], client=None) -> Callable[[Any], bool]:
    """The same for a run of several arrays, each against its own."""
    checks = [equal_arrays(array, client) for array in expected]

    def check(results) -> bool:
        results = results if isinstance(results, (tuple, list)) else (results,)
        return len(results) == len(checks) and all(c(r) for c, r in zip(checks, results))

    return check


def equal_labels(expected: np.ndarray, count: int, client=None) -> Callable[[Any], bool]:
    """The same for labels and their count."""
    labels_equal = equal_arrays(expected, client)

    def check(results) -> bool:
        labels, total = results
        counted = int(total if isinstance(total, (int, np.integer)) else total.compute())
        return counted == count and labels_equal(labels)

    return check


def dilation_case(zorvane, sizes: Sizes, repeats: int) -> List[Tuple[str, List[Timing]]]:
    import dask.array as da
    import zorvane.dask as zd
    from distributed import Client, LocalCluster

    footprints = {
        "3³ box": np.ones((3, 3, 3), bool),
        "ball r=2 (33)": footprint_array(zorvane.Neighborhood.ball(3, 2)),
    }
    results = []
    cluster = LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True, dashboard_address=":0")
    with cluster, Client(cluster) as client:
        volume = random_volume(client, sizes.dilation_shape, sizes.dilation_chunks)
        whole = gather_array(client, volume)
        settle = released_to(client, held_keys(client))
        in_memory = da.from_array(whole, chunks=volume.chunks)
        for name, footprint in footprints.items():
            expected = zorvane.grey_dilation(whole, footprint=footprint, threads=WORKERS)
            depth = tuple(s // 2 for s in footprint.shape)
            on_cluster, here = equal_arrays(expected, client), equal_arrays(expected)
            timings = [
                time_runs("zorvane.dask, 4 worker processes",
                          lambda: run_on_cluster(client, lambda: (zd.grey_dilation(volume, footprint=footprint),)),
                          on_cluster, WorkerMemory(client), repeats, settle),
                time_runs("zorvane, whole array, 4 threads",
                          lambda: run_in_process(lambda: zorvane.grey_dilation(whole, footprint=footprint,
                                                                              threads=WORKERS)),
                          here, LocalMemory("this process"), repeats),
                time_runs("scipy.ndimage via map_overlap, 4 worker processes",
                          lambda: run_on_cluster(client, lambda: (da.map_overlap(
                              scipy_dilation_block, volume, depth=depth, boundary="none", dtype=np.uint8,
                              footprint=footprint),)),
                          on_cluster, WorkerMemory(client), repeats, settle),
                time_runs("zorvane.dask, threaded scheduler, 4 threads",
                          lambda: run_on_threads(lambda: (zd.grey_dilation(in_memory, footprint=footprint),)),
                          here, LocalMemory("this process"), repeats),
            ]
            results.append((f"grey_dilation {shape_text(sizes.dilation_shape)} uint8, {name}", timings))
            del expected
    return results


def label_case(zorvane, sizes: Sizes, repeats: int) -> List[Tuple[str, List[Timing]]]:
    import zorvane.dask as zd
    from distributed import Client, LocalCluster

    results = []
    with LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True, memory_limit="1GiB",
                      dashboard_address=":0") as cluster, Client(cluster) as client:
        volume = blob_volume(client, sizes.label_shape, sizes.label_chunks)
        whole = gather_array(client, volume)
        settle = released_to(client, held_keys(client))
        for name, rank in (("6-connectivity", 1), ("26-connectivity", 3)):
            structure = zorvane.Neighborhood.connectivity(3, rank)
            expected, count = zorvane.label(whole, structure, threads=WORKERS)
            timings = [
                time_runs("zorvane.dask, 4 workers of 1 GiB",
                          lambda: run_on_cluster(client, lambda: zd.label(volume, structure)),
                          equal_labels(expected, count, client), WorkerMemory(client), repeats, settle),
                time_runs("zorvane.label, whole array, 1 thread",
                          lambda: run_in_process(lambda: zorvane.label(whole, structure)),
                          equal_labels(expected, count), LocalMemory("this process"), repeats),
                time_runs("zorvane.label, whole array, 4 threads",
                          lambda: run_in_process(lambda: zorvane.label(whole, structure, threads=WORKERS)),
                          equal_labels(expected, count), LocalMemory("this process"), repeats),
            ]
            results.append((f"label {shape_text(sizes.label_shape)} ({whole.mean():.0%} foreground), {name}, "
                            f"{count} components", timings))
            del expected
    return results


def fill_holes_case(zorvane, sizes: Sizes, repeats: int) -> List[Tuple[str, List[Timing]]]:
    """Hole filling of blobs (about 45 % foreground, so that the background
    holds pockets of every size; the label case's shape and chunks) by
    zorvane.dask.ndimage on 4 workers of 1 GiB each against
    zorvane.ndimage on the whole array in this process."""
    import zorvane.dask.ndimage as dnd
    import zorvane.ndimage as nd
    from distributed import Client, LocalCluster

    with LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True, memory_limit="1GiB",
                      dashboard_address=":0") as cluster, Client(cluster) as client:
        volume = blob_volume(client, sizes.label_shape, sizes.label_chunks, density=0.45)
        whole = gather_array(client, volume)
        settle = released_to(client, held_keys(client))
        expected = nd.binary_fill_holes(whole, threads=WORKERS)
        timings = [
            time_runs("zorvane.dask.ndimage, 4 workers of 1 GiB",
                      lambda: run_on_cluster(client, lambda: (dnd.binary_fill_holes(volume),)),
                      equal_arrays(expected, client), WorkerMemory(client), repeats, settle),
            time_runs("zorvane.ndimage, whole array, 1 thread",
                      lambda: run_in_process(lambda: nd.binary_fill_holes(whole)),
                      equal_arrays(expected), LocalMemory("this process"), repeats),
            time_runs("zorvane.ndimage, whole array, 4 threads",
                      lambda: run_in_process(lambda: nd.binary_fill_holes(whole, threads=WORKERS)),
                      equal_arrays(expected), LocalMemory("this process"), repeats),
        ]
        filled = int(np.count_nonzero(expected)) - int(np.count_nonzero(whole))
        return [(f"binary_fill_holes {shape_text(sizes.label_shape)} ({whole.mean():.0%} foreground), "
                 f"{filled} elements filled", timings)]


def regional_case(zorvane, sizes: Sizes, repeats: int) -> List[Tuple[str, List[Timing]]]:
    """Regional maxima of a volume with plateaus (eight levels) that span
    chunks, on the dilation's volume and chunks."""
    import dask.array as da
    import zorvane.dask as zd
    from distributed import Client, LocalCluster, wait

    results = []
    cluster = LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True, dashboard_address=":0")
    with cluster, Client(cluster) as client:
        (levels,) = client.persist([random_volume(client, sizes.dilation_shape, sizes.dilation_chunks) // 32])
        wait(levels)
        whole = gather_array(client, levels)
        settle = released_to(client, held_keys(client))
        in_memory = da.from_array(whole, chunks=levels.chunks)
        expected = zorvane.regional_maxima(whole, threads=WORKERS)
        on_cluster, here = equal_arrays(expected, client), equal_arrays(expected)
        timings = [
            time_runs("zorvane.dask, 4 worker processes",
                      lambda: run_on_cluster(client, lambda: (zd.regional_maxima(levels),)),
                      on_cluster, WorkerMemory(client), repeats, settle),
            time_runs("zorvane, whole array, 1 thread",
                      lambda: run_in_process(lambda: zorvane.regional_maxima(whole)),
                      here, LocalMemory("this process"), repeats),
            time_runs("zorvane, whole array, 4 threads",
                      lambda: run_in_process(lambda: zorvane.regional_maxima(whole, threads=WORKERS)),
                      here, LocalMemory("this process"), repeats),
            time_runs("zorvane.dask, threaded scheduler, 4 threads",
                      lambda: run_on_threads(lambda: (zd.regional_maxima(in_memory),)),
                      here, LocalMemory("this process"), repeats),
        ]
        results.append((f"regional_maxima {shape_text(sizes.dilation_shape)} uint8 // 32, 3³ box", timings))
    return results


def smoothed_noise(client, shape, chunks, sigma=2.0):
    """Gaussian-smoothed normal noise (float32), made and persisted on the
    workers: maxima a few elements apart, across chunk borders."""
    import dask.array as da
    from distributed import wait

    noise = da.map_blocks(normal_block, chunks=da.core.normalize_chunks(chunks, shape), dtype=np.float32)
    smooth = da.map_overlap(smooth_block, noise, depth=int(3 * sigma + 1), boundary="none", sigma=sigma)
    (smooth,) = client.persist([smooth])
    wait(smooth)
    return smooth


def peaks_case(zorvane, sizes: Sizes, repeats: int) -> List[Tuple[str, List[Timing]]]:
    """peak_local_max of smoothed noise (min_distance 3, above 1.5 standard
    deviations), and expand_labels of the components above 2.5 deviations
    by 3 elements, on the labeling's volume and chunks."""
    import dask
    import zorvane.dask as zd
    import zorvane.dask.skimage.feature as dfeature
    import zorvane.dask.skimage.segmentation as dsegmentation
    import zorvane.skimage.feature as feature
    import zorvane.skimage.segmentation as segmentation
    from distributed import Client, LocalCluster, wait

    results = []
    with LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True, memory_limit="1GiB",
                      dashboard_address=":0") as cluster, Client(cluster) as client:
        smooth = smoothed_noise(client, sizes.label_shape, sizes.label_chunks)
        whole = gather_array(client, smooth)
        level = 1.5 * float(whole.std())
        settle = released_to(client, held_keys(client))
        expected = feature.peak_local_max(whole, min_distance=3, threshold_abs=level)

        def chunked_peaks():
            with dask.config.set(scheduler=client):
                return dfeature.peak_local_max(smooth, min_distance=3, threshold_abs=level)

        same = lambda found: np.array_equal(found, expected)  # noqa: E731
        timings = [
            time_runs("zorvane.dask, 4 workers of 1 GiB", lambda: run_in_process(chunked_peaks), same,
                      WorkerMemory(client), repeats, settle),
            time_runs("zorvane.skimage, whole array, 1 thread",
                      lambda: run_in_process(lambda: feature.peak_local_max(whole, min_distance=3,
                                                                            threshold_abs=level)),
                      same, LocalMemory("this process"), repeats),
        ]
        results.append((f"peak_local_max {shape_text(sizes.label_shape)} float32, min_distance 3, "
                        f"{len(expected)} peaks", timings))
        (labels,) = client.persist([zd.label(smooth > 2.5 * float(whole.std()))[0]])
        wait(labels)
        whole_labels = gather_array(client, labels)
        settle = released_to(client, held_keys(client))
        expected = segmentation.expand_labels(whole_labels, 3)
        timings = [
            time_runs("zorvane.dask, 4 workers of 1 GiB",
                      lambda: run_on_cluster(client, lambda: (dsegmentation.expand_labels(labels, 3),)),
                      equal_arrays(expected, client), WorkerMemory(client), repeats, settle),
            time_runs("zorvane.skimage, whole array, 4 threads",
                      lambda: run_in_process(lambda: segmentation.expand_labels(whole_labels, 3, threads=WORKERS)),
                      equal_arrays(expected), LocalMemory("this process"), repeats),
        ]
        results.append((f"expand_labels {shape_text(sizes.label_shape)} int32, distance 3, "
                        f"{int(whole_labels.max())} labels", timings))
# Measurements: a float32 volume and labels of about 100,000 cells of 11^3
# (rows of cells shifted half a cell every other row, so that cells cross
# chunk borders unevenly); the graph of 20,000 chunks is only built.
MEASUREMENT_SHAPES = {"full": ((512, 512, 512), (128, 128, 128), 11), "quick": ((128, 128, 128), (32, 32, 32), 3)}
GRAPH_SHAPE, GRAPH_CHUNKS = (2000, 2000, 2000), (74, 74, 74)


def cell_block(block_info=None, cell=11):
    """A chunk of the cell labels, int32, numbered from 1."""
    info = block_info[None]
    start = [low for low, _ in info["array-location"]]
    z, y, x = np.ogrid[tuple(slice(s, s + n) for s, n in zip(start, info["chunk-shape"]))]
    per_row = info["shape"][2] // cell + 2
    per_plane = (info["shape"][1] // cell + 1) * per_row
    shifted = (x + (cell // 2) * ((y // cell) % 2)) // cell
    return (1 + (z // cell) * per_plane + (y // cell) * per_row + shifted).astype(np.int32)


def cell_volumes(client, shape, chunks, cell):
    """The cell labels and float32 noise, made and persisted on the workers
    together (so that the chunks of both at one place tend to share a
    worker, as the chunks of one computation's operands do)."""
    import dask.array as da
    from distributed import wait

    grid = da.core.normalize_chunks(chunks, shape)
    labels = da.map_blocks(cell_block, chunks=grid, dtype=np.int32, cell=cell)
    values = da.map_blocks(normal_block, chunks=grid, dtype=np.float32)
    labels, values = client.persist([labels, values])
    wait([labels, values])
    return labels, values


def within_sum_bound(expected, bound, client=None) -> Callable[[Any], bool]:
    """A check of sums (means, centers) within the chunked sums' bound of
    the whole-array ones; with a client, the run's results are a list of
    one collection persisted on its workers."""

    def check(results) -> bool:
        result = client.compute(results[0]).result() if client is not None else results
        got, want = np.asarray(result, float), np.asarray(expected, float)
        with np.errstate(invalid="ignore"):
            close = np.abs(got - want) <= bound + 1e-12 * np.abs(want)
        return bool(np.all(close | (np.isnan(got) & np.isnan(want))))

    return check


def graph_build_seconds(index) -> Tuple[float, int, float]:
    """Building zorvane.dask.ndimage.sum's graph over 20,000 chunks (not
    computing it): seconds, tasks and the client's peak Python allocation
    in MiB."""
    import tracemalloc

    import dask.array as da
    import zorvane.dask.ndimage as zdn

    values = da.zeros(GRAPH_SHAPE, dtype=np.float32, chunks=GRAPH_CHUNKS)
    labels = da.zeros(GRAPH_SHAPE, dtype=np.int32, chunks=GRAPH_CHUNKS)
    tracemalloc.start()
    began = time.perf_counter()
    result = zdn.sum(values, labels, index)
    seconds = time.perf_counter() - began
    peak = tracemalloc.get_traced_memory()[1] / MiB
    tracemalloc.stop()
    tasks = len(result.__dask_graph__())
    return seconds, tasks, peak


def measurements_case(zorvane, sizes: Sizes, repeats: int) -> List[Tuple[str, List[Timing]]]:
    import zorvane.dask.ndimage as zdn
    import zorvane.ndimage as zn
    from distributed import Client, LocalCluster
    from zorvane.dask import _measurements

    shape, chunks, cell = MEASUREMENT_SHAPES["quick" if sizes == QUICK else "full"]
    results = []
    with LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster, \
            Client(cluster) as client:
        labels, values = cell_volumes(client, shape, chunks, cell)
        whole_labels, whole_values = gather_array(client, labels), gather_array(client, values)
        settle = released_to(client, held_keys(client))
        index = np.arange(1, int(whole_labels.max()) + 1)
        magnitudes = zn.sum(np.abs(whole_values), whole_labels, index)
        bound = 2 * (shape[-1] + 3) * 2.0**-53 * magnitudes
        counts = zn.sum(np.ones(shape, np.uint8), whole_labels, index)
        for name, chunked, whole in (
            ("sum", zdn.sum, zn.sum),
            ("mean", zdn.mean, zn.mean),
            ("maximum", zdn.maximum, zn.maximum),
            ("center_of_mass", _measurements._center_of_mass, zn.center_of_mass),
        ):
            expected = whole(whole_values, whole_labels, index)
            if name == "maximum":
                check_bound = np.zeros(len(index))
            elif name == "mean":
                check_bound = bound / np.maximum(counts, 1)
            else:
                check_bound = bound if name == "sum" else np.inf  # centers: sums of value x subscript
            timings = [
                time_runs("zorvane.dask, 4 worker processes",
                          lambda: run_on_cluster(client, lambda: (chunked(values, labels, index),)),
                          within_sum_bound(expected, check_bound, client), WorkerMemory(client), repeats, settle),
                time_runs("zorvane.ndimage, whole array, 1 thread",
                          lambda: run_in_process(lambda: whole(whole_values, whole_labels, index)),
                          within_sum_bound(expected, check_bound), LocalMemory("this process"), repeats),
                time_runs("zorvane.ndimage, whole array, 4 threads",
                          lambda: run_in_process(lambda: whole(whole_values, whole_labels, index, threads=WORKERS)),
                          within_sum_bound(expected, check_bound), LocalMemory("this process"), repeats),
            ]
            results.append((f"{name} {shape_text(shape)} float32, {len(index)} labels, chunks "
                            f"{shape_text(chunks)}", timings))
    seconds, tasks, peak = graph_build_seconds(np.arange(1, 100_001))
    print(f"measurements: zorvane.dask.ndimage.sum's graph over {shape_text(GRAPH_SHAPE)} in chunks of "
          f"{shape_text(GRAPH_CHUNKS)}, 100000 labels: {tasks} tasks built in {seconds:.2f} s, "
          f"peak Python allocation {peak:.0f} MiB\n")
    return results


def distance_case(zorvane, sizes: Sizes, repeats: int) -> List[Tuple[str, List[Timing]]]:
    """The exact Euclidean distance transform of the labeling's blob volume
    (about 30 % foreground, chunks 128^3) by zorvane.dask on 4 worker
    processes, against zorvane.ndimage's on the whole array on 4 threads and
    scipy's; distances alone and with the indices (not scipy's)."""
    import scipy.ndimage as ndi
    import zorvane.dask.ndimage as zdn
    import zorvane.ndimage as zn
    from distributed import Client, LocalCluster

    results = []
    with LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                      dashboard_address=":0") as cluster, Client(cluster) as client:
        volume = blob_volume(client, sizes.label_shape, sizes.label_chunks)
        whole = gather_array(client, volume)
        settle = released_to(client, held_keys(client))
        for name, indices in (("distances", False), ("distances and indices", True)):
            expected = _as_tuple(zn.distance_transform_edt(whole, return_indices=indices,
                                                           threads=WORKERS))
            timings = [
                time_runs("zorvane.dask, 4 worker processes",
                          lambda: run_on_cluster(client, lambda: _as_tuple(zdn.distance_transform_edt(
                              volume, return_indices=indices))),
                          equal_each(expected, client), WorkerMemory(client), repeats, settle),
                time_runs("zorvane.ndimage, whole array, 4 threads",
                          lambda: run_in_process(lambda: zn.distance_transform_edt(
                              whole, return_indices=indices, threads=WORKERS)),
                          equal_each(expected), LocalMemory("this process"), repeats),
            ]
            if not indices:  # scipy's indices: minutes and gigabytes more, nothing learnt
                timings.append(time_runs(
                    "scipy.ndimage, whole array",
                    lambda: run_in_process(lambda: ndi.distance_transform_edt(whole)),
                    equal_each(expected), LocalMemory("this process"), repeats))
            results.append((f"distance_transform_edt {shape_text(sizes.label_shape)} "
                            f"({whole.mean():.0%} foreground), {name}", timings))
            del expected
    return results


def _as_tuple(result) -> Tuple:
    return result if isinstance(result, tuple) else (result,)


def grey_block(block):
    """Smoothed normal noise as uint8 around 128."""
    return np.clip(block * 400.0 + 128.0, 0, 255).astype(np.uint8)


def grey_volume(client, shape, chunks, sigma=2.0):
    """Smoothed noise as uint8 (hills and basins a few elements wide that
    cross the chunk borders), made and persisted on the workers."""
    import dask.array as da
    from distributed import wait

    noise = da.map_blocks(normal_block, chunks=da.core.normalize_chunks(chunks, shape), dtype=np.float32)
    smooth = da.map_overlap(smooth_block, noise, depth=int(3 * sigma + 1), boundary="none", sigma=sigma)
    (grey,) = client.persist([smooth.map_blocks(grey_block, dtype=np.uint8)])
    wait(grey)
    return grey


class SweepCount:
    """The sweeps of the chunked reconstructions, as zorvane.dask logs them."""

    def __init__(self):
        import logging

        self.sweeps: List[int] = []
        self.handler = logging.Handler()
        self.handler.emit = lambda record: self.sweeps.append(int(record.getMessage().split()[1]))
        self.logger = logging.getLogger("zorvane.dask")

    def __enter__(self):
        import logging

        self.logger.addHandler(self.handler)
        self.level = self.logger.level
        self.logger.setLevel(logging.DEBUG)
        return self

    def __exit__(self, *exc):
        self.logger.removeHandler(self.handler)
        self.logger.setLevel(self.level)
        return False


def reconstruction_case(zorvane, sizes: Sizes, repeats: int) -> List[Tuple[str, List[Timing]]]:
    """Reconstruction by dilation of a 256³ uint8 volume of smoothed noise
    (chunks 64³) from two markers: the volume lowered by 40 (the h-dome
    marker: values travel a few chunks) and one element at a corner (its
    value floods the whole volume through every chunk)."""
    import functools

    import dask.array as da
    import dask.threaded
    import zorvane.dask as zd
    from distributed import Client, LocalCluster, wait

    shape, chunks = ((256,) * 3, (64,) * 3) if sizes == FULL else ((64,) * 3, (16,) * 3)
    threads = functools.partial(dask.threaded.get, num_workers=WORKERS)
    results = []
    cluster = LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True, dashboard_address=":0")
    with cluster, Client(cluster) as client:
        mask = grey_volume(client, shape, chunks)
        whole = gather_array(client, mask)
        corner = np.zeros(shape, np.uint8)
        corner[(0,) * 3] = whole[(0,) * 3]
        markers = {
            "marker = volume − 40": (mask.map_blocks(lambda b: np.maximum(b, 40) - 40, dtype=np.uint8),
                                     np.maximum(whole, 40) - 40),
            "marker = one corner element": (da.from_array(corner, chunks=chunks), corner),
        }
        for name, (marker, marker_whole) in markers.items():
            (marker,) = client.persist([marker])
            wait(marker)
            settle = released_to(client, held_keys(client))
            expected = zorvane.reconstruction(marker_whole, whole)
            in_memory = [da.from_array(a, chunks=chunks) for a in (marker_whole, whole)]
            with SweepCount() as counted:
                timings = [
                    time_runs("zorvane.dask, 4 worker processes",
                              lambda: run_on_cluster(client, lambda: (zd.reconstruction(marker, mask, scheduler=client),)),
                              equal_arrays(expected, client), WorkerMemory(client), repeats, settle),
                    time_runs("zorvane, whole array",
                              lambda: run_in_process(lambda: zorvane.reconstruction(marker_whole, whole)),
                              equal_arrays(expected), LocalMemory("this process"), repeats),
                    time_runs("zorvane.dask, threaded scheduler, 4 threads",
                              lambda: run_on_threads(lambda: (zd.reconstruction(*in_memory, scheduler=threads),)),
                              equal_arrays(expected), LocalMemory("this process"), repeats),
                ]
            sweeps = sorted(set(counted.sweeps))
            results.append((f"reconstruction {shape_text(shape)} uint8, chunks {shape_text(chunks)}, {name}, "
                            f"{'/'.join(map(str, sweeps))} sweeps", timings))
    return results


def marker_block(places, block_info=None):
    """A chunk of the markers: label i + 1 at the i-th of places (flat
    indices into the whole array) that fall in the chunk, 0 elsewhere."""
    info = block_info[None]
    block = np.zeros(info["chunk-shape"], np.int32)
    coords = np.unravel_index(places, info["shape"])
    inside = np.ones(len(places), bool)
    for axis, (start, stop) in enumerate(info["array-location"]):
        inside &= (coords[axis] >= start) & (coords[axis] < stop)
    local = tuple(c[inside] - start for c, (start, _) in zip(coords, info["array-location"]))
    block[local] = np.flatnonzero(inside).astype(np.int32) + 1
    return block


def watershed_case(zorvane, sizes: Sizes, repeats: int) -> List[Tuple[str, List[Timing]]]:
    """The seeded watershed of smoothed float32 noise from random markers
    (2,000 at full size), on the labeling's volume and chunks."""
    import dask.array as da
    import zorvane.dask.skimage.segmentation as zds
    from distributed import Client, LocalCluster, wait
    from zorvane.skimage.segmentation import watershed

    shape, chunks = sizes.label_shape, sizes.label_chunks
    count = max(32, round(2000 * np.prod(shape) / 512**3))
    places = np.random.default_rng(7).choice(int(np.prod(shape)), count, replace=False)
    results = []
    cluster = LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True, dashboard_address=":0")
    with cluster, Client(cluster) as client:
        grid = da.core.normalize_chunks(chunks, shape)
        noise = da.map_blocks(normal_block, chunks=grid, dtype=np.float32)
        smooth = da.map_overlap(smooth_block, noise, depth=7, boundary="none", sigma=2.0)
        markers = da.map_blocks(marker_block, places, chunks=grid, dtype=np.int32)
        (relief, seeds) = client.persist([smooth, markers])
        wait([relief, seeds])
        whole, whole_seeds = gather_array(client, relief), gather_array(client, seeds)
        settle = released_to(client, held_keys(client))
        expected = watershed(whole, whole_seeds, threads=WORKERS)
        timings = [
            time_runs("zorvane.dask, 4 worker processes",
                      lambda: run_on_cluster(client, lambda: (zds.watershed(relief, seeds),)),
                      equal_arrays(expected, client), WorkerMemory(client), repeats, settle),
            time_runs("zorvane.skimage watershed, whole array, 4 threads (sequential flood)",
                      lambda: run_in_process(lambda: watershed(whole, whole_seeds, threads=WORKERS)),
                      equal_arrays(expected), LocalMemory("this process"), repeats),
        ]
        results.append((f"watershed {shape_text(shape)} float32 smoothed noise, {count} markers, "
                        f"chunks {shape_text(chunks)}", timings))
    return results


# --- tables -------------------------------------------------------------------------


def shape_text(shape) -> str:
    return "×".join(str(s) for s in shape)


def print_times(cases: List[Tuple[str, List[Timing]]]) -> None:
    print("| case | implementation | median (s) | min (s) | median / zorvane.dask |")
    print("|---|---|---|---|---|")
    for case, timings in cases:
        reference = timings[0].median
        for timing in timings:
            print(f"| {case} | {timing.name} | {timing.median:.3f} | {timing.minimum:.3f} | "
                  f"{timing.median / reference:.2f} |")
    print("\nGathering the warm-up's result into this process and comparing it (not in the times above):\n")
    print("| case | implementation | gather + compare (s) |")
    print("|---|---|---|")
    for case, timings in cases:
        for timing in timings:
            print(f"| {case} | {timing.name} | {timing.check:.3f} |")


def print_memory(cases: List[Tuple[str, List[Timing]]]) -> None:
    print("| case, implementation | processes | start RSS, max (MiB) | peak RSS, max (MiB) "
          "| peak RSS spread (MiB) | peak − start, max (MiB) |")
    print("|---|---|---|---|---|---|")
    for case, timings in cases:
        for timing in timings:
            print(timing.memory.row(f"{case}, {timing.name}"))


TOP_PREFIXES = 8


def prefix_text(prefix: str, count: int, compute: float, transfer: float) -> str:
    return f"{prefix} {count} × {compute:.3f}" + (f" (+{transfer:.3f} in)" if transfer >= 0.0005 else "")


def print_breakdowns(cases: List[Tuple[str, List[Timing]]]) -> None:
    print("Of the median run. Task columns are seconds summed over the tasks (all workers); "
          "busy = their sum with the transfers, out of 4 × wall available; the critical path is the "
          "longest chain of dependent tasks (compute + transfers); wall − critical path is time "
          "lost to scheduling, waiting and the client.\n")
    print("| case | implementation | wall | graph (client) | critical path "
          "| wall − critical | kernel | overlap assembly | label join | other tasks | transfer | busy / (4 × wall) |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for case, timings in cases:
        for timing in timings:
            b = timing.median_breakdown()
            if b is None:
                continue
            c = b.by_category
            print(f"| {case} | {timing.name} | {b.wall:.3f} | {b.graph:.3f} | "
                  f"{b.critical:.3f} | {b.wall - b.critical:.3f} | {c['kernel']:.3f} | {c['assembly']:.3f} | "
                  f"{c['join']:.3f} | {c['other']:.3f} | {b.transfer:.3f} | {b.busy / (b.slots * b.wall):.0%} |")
    print("\nPer task prefix (median run): tasks × summed compute seconds (+ seconds fetching their inputs)\n")
    print("| case | implementation | prefixes |")
    print("|---|---|---|")
    for case, timings in cases:
        for timing in timings:
            b = timing.median_breakdown()
            if b is None:
                continue
            parts = sorted(b.by_prefix.items(), key=lambda item: -(item[1][1] + item[1][2]))
            text = ", ".join(prefix_text(prefix, *numbers) for prefix, numbers in parts[:TOP_PREFIXES])
            rest = [numbers for _, numbers in parts[TOP_PREFIXES:]]
            if rest:
                text += ", " + prefix_text(f"{len(rest)} more", *(sum(column) for column in zip(*rest)))
            print(f"| {case} | {timing.name} | {text} |")


def normal_volume(client, shape, chunks):
    """Standard normal float32 noise made and persisted on the workers."""
    import dask.array as da
    from distributed import wait

    volume = da.map_blocks(normal_block, chunks=da.core.normalize_chunks(chunks, shape), dtype=np.float32)
    (volume,) = client.persist([volume])
    wait(volume)
    return volume


def filters_case(zorvane, sizes: Sizes, repeats: int) -> List[Tuple[str, List[Timing]]]:
    import dask.array as da
    import zorvane.dask.ndimage as zdn
    import zorvane.ndimage as zn
    from distributed import Client, LocalCluster

    filters = {
        "gaussian_filter sigma=2": ("gaussian_filter", dict(sigma=2.0)),
        "median_filter 3³": ("median_filter", dict(size=3)),
    }
    results = []
    cluster = LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True, dashboard_address=":0")
    with cluster, Client(cluster) as client:
        volume = normal_volume(client, sizes.dilation_shape, sizes.dilation_chunks)
        whole = gather_array(client, volume)
        settle = released_to(client, held_keys(client))
        in_memory = da.from_array(whole, chunks=volume.chunks)
        for label, (function, arguments) in filters.items():
            chunked, numpy_form = getattr(zdn, function), getattr(zn, function)
            expected = numpy_form(whole, threads=WORKERS, **arguments)
            on_cluster, here = equal_arrays(expected, client), equal_arrays(expected)
            timings = [
                time_runs("zorvane.dask.ndimage, 4 worker processes",
                          lambda: run_on_cluster(client, lambda: (chunked(volume, **arguments),)),
                          on_cluster, WorkerMemory(client), repeats, settle),
                time_runs("zorvane.ndimage, whole array, 4 threads",
                          lambda: run_in_process(lambda: numpy_form(whole, threads=WORKERS, **arguments)),
                          here, LocalMemory("this process"), repeats),
                time_runs("zorvane.dask.ndimage, threaded scheduler, 4 threads",
                          lambda: run_on_threads(lambda: (chunked(in_memory, **arguments),)),
                          here, LocalMemory("this process"), repeats),
            ]
            results.append((f"{label} {shape_text(sizes.dilation_shape)} float32", timings))
            del expected
    return results


# --- main ---------------------------------------------------------------------------


def import_zorvane(package: Path):
    """zorvane from the build folder, in this process and in the workers
    (they inherit PYTHONPATH)."""
    sys.path.insert(0, str(package))
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [str(package), os.environ.get("PYTHONPATH")]))
    import zorvane

    return zorvane


CASES = {
    "dilation": dilation_case,
    "label": label_case,
    "regional": regional_case,
    "peaks": peaks_case,
    "filters": filters_case,
    "measurements": measurements_case,
    "fill_holes": fill_holes_case,
    "distance": distance_case,
    "reconstruction": reconstruction_case,
    "watershed": watershed_case,
}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", type=Path, default=ROOT / "build" / "test" / "python",
                        help="folder that holds the built package zorvane")
    parser.add_argument("--repeats", type=int, default=5, help="timed runs after the warm-up")
    parser.add_argument("--quick", action="store_true", help="1/64 of the elements, the same chunk grids")
    parser.add_argument("--cases", default=",".join(CASES), help=f"comma-separated, of {', '.join(CASES)}")
    arguments = parser.parse_args()
    picked = [name.strip() for name in arguments.cases.split(",") if name.strip()]
    unknown = [name for name in picked if name not in CASES]
    if unknown:
        parser.error(f"--cases: unknown {', '.join(unknown)}")
    zorvane = import_zorvane(arguments.package)
    import dask
    import distributed

    sizes = QUICK if arguments.quick else FULL
    print(f"zorvane {zorvane.__version__} from {Path(zorvane.__file__).parent}; dask {dask.__version__}, "
          f"distributed {distributed.__version__}; {os.cpu_count()} CPUs, load average "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())} at the start")
    cases = []
    for name in picked:
        cases += CASES[name](zorvane, sizes, arguments.repeats)
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())} at the end\n")
    print("## Times\n")
    print_times(cases)
    print("\n## Peak resident memory per case (over the timed runs)\n")
    print_memory(cases)
    print("\n## Where the time goes\n")
    print_breakdowns(cases)
    return 0


if __name__ == "__main__":
    sys.exit(main())
