"""The volume command: pipelines of chunked operations on zarr volumes.

    zorvane-volume generate blobs.zarr --shape 256 --chunks 64
    zorvane-volume info blobs.zarr
    zorvane-volume run blobs.zarr --output out.zarr \\
        --steps smooth:sigma=2,threshold:otsu,fill-holes,distance,peaks:min_distance=5,watershed,measure:csv=regions.csv
    zorvane-volume steps
"""

from __future__ import annotations

import argparse
import math
import os
import sys
import time
from typing import List, Optional, Sequence

import dask.array as da
from dask.utils import format_bytes, parse_bytes

from . import steps as _steps
from .errors import EXIT_FAILED, EXIT_MEMORY, EXIT_OK, EXIT_USAGE, VolumeError

EPILOG = """exit codes: 0 done; 1 a step failed while running; 2 bad arguments;
3 no volume at the path or a dtype the steps do not take; 4 a step's tasks
do not fit in the workers' memory; 5 a step needs a chunked function this
installation lacks."""


def _shape(text: str) -> tuple:
    try:
        sizes = tuple(int(part) for part in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError(f"not sizes: {text!r} (give 256 or 256,256,128)") from None
    if not sizes or min(sizes) < 1:
        raise argparse.ArgumentTypeError(f"sizes must be positive: {text!r}")
    return sizes


def _bytes(text: str) -> int:
    try:
        return parse_bytes(text)
    except (ValueError, TypeError):
        raise argparse.ArgumentTypeError(f"not an amount of memory: {text!r} (give 2GiB or 500MB)") from None


def _positive(text: str) -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1: {text}")
    return value


def parser() -> argparse.ArgumentParser:
    main = argparse.ArgumentParser(prog="zorvane-volume", description="Pipelines of zorvane's chunked operations "
                                   "on zarr volumes larger than memory.", epilog=EPILOG)
    commands = main.add_subparsers(dest="command", required=True)

    run = commands.add_parser("run", help="run a pipeline of steps, each written to the output group",
                              epilog=EPILOG)
    run.add_argument("input", help="the zarr volume (an array, or a group with --array)")
    run.add_argument("--array", help="the array of the input group to read")
    run.add_argument("--output", required=True, help="zarr group for the results, one array per step")
    run.add_argument("--steps", required=True,
                     help="steps separated by commas, options after colons: smooth:sigma=2,threshold:otsu,label "
                          "(see the steps command)")
    run.add_argument("--chunks", type=_shape, help="rechunk the input to these chunk sizes first")
    run.add_argument("--workers", type=_positive, default=4, help="local workers (default 4)")
    run.add_argument("--threads-per-worker", type=_positive, default=1, help="threads per local worker (default 1)")
    run.add_argument("--memory-limit", type=_bytes, default=None,
                     help="per local worker, e.g. 2GiB (default: distributed's share of this machine's memory)")
    run.add_argument("--scheduler-address", help="run on the cluster at this address (tcp://host:8786)")
    run.add_argument("--scheduler", choices=["distributed", "threads"], default="distributed",
                     help="threads: dask's threaded scheduler in this process, for small volumes")
    run.add_argument("--overwrite", action="store_true", help="replace results of the same names")
    run.add_argument("--no-progress", action="store_true", help="no progress bars")

    generate = commands.add_parser("generate", help="write a synthetic volume of blobs to zarr, chunk by chunk")
    generate.add_argument("output", help="the zarr array to write")
    generate.add_argument("--shape", type=_shape, default=(256,), help="sizes, or one size for a cube (default 256)")
    generate.add_argument("--chunks", type=_shape, default=(64,), help="chunk sizes, or one for cubes (default 64)")
    generate.add_argument("--dtype", choices=["uint8", "float32"], default="uint8")
    generate.add_argument("--blobs", type=int, default=0, help="number of spheres (default: by the volume)")
    generate.add_argument("--radii", type=float, nargs=2, default=(4.0, 12.0), metavar=("LOW", "HIGH"))
    generate.add_argument("--seed", type=int, default=0)
    generate.add_argument("--overwrite", action="store_true")

    info = commands.add_parser("info", help="describe a zarr volume or a group of results")
    info.add_argument("path")

    commands.add_parser("steps", help="list the steps and their options")
    return main


def main(argv: Optional[Sequence[str]] = None) -> int:
    arguments = parser().parse_args(argv)
    try:
        return {"run": run, "generate": generate, "info": info, "steps": list_steps}[arguments.command](arguments)
    except VolumeError as error:
        print(f"zorvane-volume: error: {error}", file=sys.stderr)
        return error.code
    except KeyboardInterrupt:
        print("zorvane-volume: interrupted; no partial result kept", file=sys.stderr)
        return EXIT_FAILED


# --- run ----------------------------------------------------------------------


def _result_names(steps: List[_steps.Step]) -> List[Optional[str]]:
    """The array name of each step's result (None: no array): the step's
    name, numbered from its second use on."""
    seen: dict = {}
    names = []
    for step in steps:
        if step.step_type.kind is None:
            names.append(None)
            continue
        seen[step.name] = seen.get(step.name, 0) + 1
        names.append(step.name if seen[step.name] == 1 else f"{step.name}-{seen[step.name]}")
    return names


def _check_memory(steps: List[_steps.Step], chunk_shape, runner) -> None:
    """Refuse, before anything runs, a step whose tasks need more than a worker holds."""
    if not runner.memory_limit:
        return
    for step in steps:
        need = _steps.task_bytes(step, chunk_shape) * runner.threads_per_worker
        if need > runner.memory_limit:
            raise VolumeError(
                f"step {step.text} does not fit: its tasks hold about {format_bytes(need)} per worker "
                f"({runner.threads_per_worker} at a time on chunks of {tuple(chunk_shape)}), more than the "
                f"workers' memory limit of {format_bytes(runner.memory_limit)}; use smaller --chunks, fewer "
                "--threads-per-worker or a larger --memory-limit", EXIT_MEMORY)


def run(arguments) -> int:
    from .runner import Runner, peaks, reset_peaks
    from .store import Output, open_volume

    steps = _steps.parse_steps(arguments.steps)
    volume = open_volume(arguments.input, arguments.array)
    if arguments.chunks:
        sizes = arguments.chunks * volume.ndim if len(arguments.chunks) == 1 else arguments.chunks
        if len(sizes) != volume.ndim:
            raise VolumeError(f"--chunks: {len(sizes)} sizes for a volume of {volume.ndim} dimensions", EXIT_USAGE)
        volume = volume.rechunk(sizes)
    _steps.check_plan(steps, volume.dtype)
    names = _result_names(steps)
    runner = Runner(arguments.scheduler, arguments.workers, arguments.threads_per_worker, arguments.memory_limit,
                    arguments.scheduler_address, not arguments.no_progress)
    _check_memory(steps, volume.chunksize, runner)  # with the limit given, before any worker starts
    output = Output(arguments.output, arguments.overwrite)
    output.check_free([name for name in names if name])
    with runner:
        _check_memory(steps, volume.chunksize, runner)  # with the limit the workers have
        print(f"{arguments.input}: {volume.shape} {volume.dtype} in chunks of {volume.chunksize}; "
              f"on {runner.describe()}")
        pipeline = _steps.Pipeline(volume)
        timings = []
        for number, (step, name) in enumerate(zip(steps, names), start=1):
            print(f"[{number}/{len(steps)}] {step.text}", flush=True)
            reset_peaks(runner)
            start = time.perf_counter()
            _run_one(step, name, pipeline, output, volume.chunksize, runner)
            timings.append((step.text, time.perf_counter() - start, peaks(runner), name))
    _print_timings(timings, "workers" if runner.client is not None else "this process")
    return EXIT_OK


def _print_timings(timings, where: str) -> None:
    """Seconds and peak resident memory (of each worker) per step."""
    print(f"\n{'step':<36} {'seconds':>8}  {'peak memory, ' + where:<36} array")
    for text, seconds, memory, name in timings:
        peak = " ".join(f"{m / 2**20:.0f}" for m in memory) + " MiB" if any(memory) else "-"
        print(f"{text:<36} {seconds:8.2f}  {peak:<36} {name or '-'}")


def _run_one(step, name, pipeline, output, chunk_shape, runner) -> None:
    """One step computed and, when it makes an array, written and read back
    for the steps after it; failures become one clear error."""
    from distributed.scheduler import KilledWorker

    try:
        result = _steps.run_step(step, pipeline, lambda text: print("  " + text, flush=True))
        if result is not None:
            written = output.write(name, result, chunk_shape, runner.execute, {"step": step.text})
            pipeline.results.append((step.name, step.step_type.kind, written))
    except VolumeError:
        raise
    except KilledWorker as error:
        task = getattr(error, "task", None) or (error.args[0] if error.args else "?")
        raise VolumeError(f"step {step.text}: workers died running it (task {task}); its tasks most likely need "
                          f"more memory than the workers' limit: use smaller --chunks or a larger "
                          f"--memory-limit", EXIT_MEMORY) from None
    except MemoryError:
        raise VolumeError(f"step {step.text}: out of memory; use smaller --chunks or a larger --memory-limit",
                          EXIT_MEMORY) from None
    except (ValueError, TypeError) as error:
        raise VolumeError(f"step {step.text}: {error}", EXIT_USAGE) from None
    except Exception as error:
        raise VolumeError(f"step {step.text} failed: {type(error).__name__}: {error}", EXIT_FAILED) from None


# --- generate, info, steps ------------------------------------------------------


def generate(arguments) -> int:
    from .synthetic import blobs

    shape = arguments.shape * 3 if len(arguments.shape) == 1 else arguments.shape
    chunks = arguments.chunks * len(shape) if len(arguments.chunks) == 1 else arguments.chunks
    if len(chunks) != len(shape):
        raise VolumeError(f"--chunks: {len(chunks)} sizes for a volume of {len(shape)} dimensions", EXIT_USAGE)
    if os.path.exists(arguments.output) and not arguments.overwrite:
        raise VolumeError(f"{arguments.output} exists: pass --overwrite to replace it", EXIT_USAGE)
    volume = blobs(shape, chunks, arguments.dtype, arguments.blobs, tuple(arguments.radii), arguments.seed)
    volume.to_zarr(arguments.output, overwrite=True)
    print(f"{arguments.output}: {shape} {arguments.dtype} in chunks of {chunks}, {format_bytes(volume.nbytes)}")
    return EXIT_OK


def info(arguments) -> int:
    import zarr

    from .store import open_volume

    found = open_volume(arguments.path) if not _is_group(arguments.path) else None
    if found is not None:
        _describe(arguments.path, found)
        return EXIT_OK
    group = zarr.open_group(arguments.path, mode="r")
    for name in sorted(group.array_keys()):
        _describe(f"{arguments.path}/{name}", da.from_zarr(group[name]), group[name].attrs.get("step"))
    return EXIT_OK


def _is_group(path: str) -> bool:

    return os.path.exists(os.path.join(path, ".zgroup"))


def _describe(path: str, array: da.Array, step: Optional[str] = None) -> None:
    chunk = format_bytes(array.dtype.itemsize * math.prod(array.chunksize))
    made = f", made by {step}" if step else ""
    print(f"{path}: {array.shape} {array.dtype}, {format_bytes(array.nbytes)}, chunks of {array.chunksize} "
          f"({chunk}, {array.npartitions} chunks){made}")


def list_steps(arguments) -> int:
    for name, step_type in _steps.STEPS.items():
        options = [f"{key}={default}" for key, (_, default) in step_type.options.items()] + list(step_type.words)
        print(f"{name:<11} {step_type.help}" + (f"\n{'':<11} options: {', '.join(options)}" if options else ""))
    return EXIT_OK
