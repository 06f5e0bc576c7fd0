"""A segmentation pipeline on a volume larger than any worker's memory:
a synthetic volume of blobs written to zarr chunk by chunk, then the
zorvane-volume pipeline on a local cluster of four workers, each step
written back to zarr, with the time and every worker's peak memory per step.

    .venv/bin/python examples/python/volume_pipeline.py              # 1024^3 uint8 (1 GiB), 4 workers
    .venv/bin/python examples/python/volume_pipeline.py --size 64    # a quick run, checked against numpy

.venv is the virtual environment the README's install makes; on the test
build, PYTHONPATH=build/test/python /usr/bin/python3 runs it instead.

The workers' memory limit defaults to 0.9 x the volume's size (at least
512 MiB): no worker could hold the volume, nor any step's result. The
pipeline is smooth, threshold (Otsu), fill-holes, distance, peaks,
watershed and measure; where this installation lacks a chunked function
that one of them needs, the pipeline falls back to smooth, threshold,
label and peaks and says so. Up to 128^3, the results are checked against
the whole-array functions. Needs dask, distributed and zarr (Debian:
python3-dask python3-distributed python3-zarr).
"""

import argparse
import logging
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

FULL = "smooth:sigma=2,threshold:otsu,fill-holes,distance,peaks:min_distance=5,watershed,measure:csv={csv}"
FALLBACK = "smooth:sigma=2,threshold:otsu,label,peaks:min_distance=5"


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=1024, help="edge of the cubic volume (default 1024)")
    parser.add_argument("--chunk", type=int, default=128, help="edge of the cubic chunks (default 128)")
    parser.add_argument("--workers", type=int, default=4, help="local workers (default 4)")
    parser.add_argument("--memory-limit", default=None, help="per worker, e.g. 900MiB (default: 0.9 x the volume)")
    parser.add_argument("--store", default=None, help="folder for the zarr arrays (default: a temporary one)")
    parser.add_argument("--no-progress", action="store_true", help="no progress bars")
    return parser.parse_args()


def pipeline_steps(csv_path: str) -> str:
    """The full pipeline, or the fallback where a step's chunked function is missing."""
    from zorvane.volume import steps
    from zorvane.volume.errors import VolumeError

    full = FULL.format(csv=csv_path)
    try:
        steps.check_plan(steps.parse_steps(full), np.dtype(np.uint8))
        return full
    except VolumeError as error:
        print(f"note: {error}; running {FALLBACK} instead")
        return FALLBACK


def generate(client, path: Path, size: int, chunk: int, progress: bool) -> float:
    """The blobs volume written to zarr by the workers, chunk by chunk."""
    from distributed.diagnostics.progressbar import progress as bar

    from zorvane.volume.synthetic import blobs

    start = time.perf_counter()
    volume = blobs((size,) * 3, (chunk,) * 3, "uint8", radii=(6.0, 16.0), seed=1)
    future = client.compute(volume.to_zarr(str(path), overwrite=True, compute=False))
    if progress:
        bar(future)
        print()
    future.result()
    return time.perf_counter() - start


def check(store: Path, steps: str) -> None:
    """The results against the whole-array functions (read from the stores here)."""
    import dask.array as da
    import zarr

    import zorvane
    import zorvane.ndimage as ndimage
    import zorvane.skimage.feature as feature
    from zorvane.volume.steps import otsu_threshold, watershed_elevation

    results = zarr.open_group(str(store / "results.zarr"), mode="r")
    volume = zarr.open(str(store / "volume.zarr"), mode="r")[...]
    smooth = zorvane.gaussian_filter(volume, 2.0, output=np.float32)
    mask = smooth > otsu_threshold(da.from_array(smooth))
    same = {"smooth": np.array_equal(results["smooth"][...], smooth),
            "threshold": np.array_equal(results["threshold"][...], mask)}
    if "label" in results:
        same["label"] = np.array_equal(results["label"][...], ndimage.label(mask)[0])
        coordinates = feature.peak_local_max(smooth, min_distance=5, exclude_border=False)
    else:
        mask = ndimage.binary_fill_holes(mask)
        same["fill-holes"] = np.array_equal(results["fill-holes"][...], mask)
        distances = ndimage.distance_transform_edt(mask)
        same["distance"] = np.array_equal(results["distance"][...], distances)
        coordinates = feature.peak_local_max(distances, min_distance=5, exclude_border=False)
    markers = np.zeros(volume.shape, np.int32)
    markers[tuple(coordinates.T)] = np.arange(1, len(coordinates) + 1)
    same["peaks"] = np.array_equal(results["peaks"][...], markers)
    if "watershed" in results:
        import zorvane.skimage.segmentation as segmentation

        expected = segmentation.watershed(watershed_elevation(distances), markers, mask=mask)
        same["watershed"] = np.array_equal(results["watershed"][...], expected)
    print("equal to the whole-array results: " + ", ".join(f"{k} {v}" for k, v in same.items()))
    print(f"all equal: {all(same.values())}")


def main() -> int:
    args = arguments()
    import distributed
    from dask.utils import format_bytes, parse_bytes

    from zorvane.volume import main as volume_command

    volume_bytes = args.size**3
    limit = parse_bytes(args.memory_limit) if args.memory_limit else max(int(0.9 * volume_bytes), 512 * 2**20)
    with tempfile.TemporaryDirectory() as scratch:
        store = Path(args.store or scratch)
        store.mkdir(parents=True, exist_ok=True)
        cluster = distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, memory_limit=limit,
                                           dashboard_address=":0", silence_logs=logging.ERROR)
        client = distributed.Client(cluster)
        print(f"volume {args.size}^3 uint8 ({format_bytes(volume_bytes)}), chunks {args.chunk}^3; "
              f"{args.workers} workers of {format_bytes(limit)} each; store {store}")
        seconds = generate(client, store / "volume.zarr", args.size, args.chunk, not args.no_progress)
        print(f"generated in {seconds:.1f} s")
        steps = pipeline_steps(str(store / "regions.csv"))
        command = ["run", str(store / "volume.zarr"), "--output", str(store / "results.zarr"), "--steps", steps,
                   "--scheduler-address", cluster.scheduler_address, "--overwrite"]
        start = time.perf_counter()
        code = volume_command(command + (["--no-progress"] if args.no_progress else []))
        print(f"pipeline: {time.perf_counter() - start:.1f} s, exit code {code}")
        client.close()
        cluster.close()
        if code == 0 and args.size <= 128:
            check(store, steps)
    return code


if __name__ == "__main__":
    sys.exit(main())
