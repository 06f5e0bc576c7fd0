"""A volume larger than any worker's memory, dilated and labelled chunk by
chunk by a cluster, from zarr on disk back to zarr on disk.

    .venv/bin/python examples/python/large_volume.py                 # 4 local workers, 1 minute
    .venv/bin/python examples/python/large_volume.py --size 1024     # a bigger run
    .venv/bin/python examples/python/large_volume.py --scheduler-address tcp://host:8786

.venv is the virtual environment the README's install makes; on the test
build, PYTHONPATH=build/test/python /usr/bin/python3 runs it instead.

The local cluster's workers each get a memory limit below the volume's
size, so no worker could hold it; the results equal the whole-array
operations (zorvane.grey_dilation, zorvane.label) element for element.
Needs dask, distributed and zarr (Debian: python3-dask python3-distributed
python3-zarr) and the zorvane package on the workers' path.
"""

import argparse
import logging
import tempfile
import time
from pathlib import Path

import numpy as np


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=640, help="edge of the cubic volume (default 640)")
    parser.add_argument("--chunk", type=int, default=128, help="edge of the cubic chunks (default 128)")
    parser.add_argument("--workers", type=int, default=4, help="local workers (default 4)")
    parser.add_argument("--memory-limit", default=None, help="per local worker, in bytes or as 300MiB (default: 0.9 x the volume)")
    parser.add_argument("--scheduler-address", default=None, help="use this cluster instead of a local one")
    parser.add_argument("--store", default=None, help="folder for the zarr arrays (default: a temporary one)")
    return parser.parse_args()


def write_volume(path, size, chunk):
    """A random uint8 volume, written to zarr chunk by chunk."""
    import dask.array as da

    noise = da.random.RandomState(0).randint(0, 256, (size,) * 3, chunks=chunk, dtype=np.uint8)
    noise.to_zarr(str(path), overwrite=True)


def main():
    args = arguments()
    import dask.array as da
    import distributed
    from distributed.diagnostics.progressbar import progress

    import zorvane
    import zorvane.dask

    volume_bytes = args.size**3
    with tempfile.TemporaryDirectory() as scratch:
        store = Path(args.store or scratch)
        if args.scheduler_address:
            client = distributed.Client(args.scheduler_address)
            cluster = None
        else:
            limit = args.memory_limit or int(volume_bytes * 0.9)
            # A worker's baseline (Python, numpy, scipy, dask: about 140 MiB)
            # is over half of the default limit, which distributed reports
            # as unmanaged memory all along: its logs are kept to errors.
            cluster = distributed.LocalCluster(
                n_workers=args.workers,
                threads_per_worker=1,
                memory_limit=limit,
                dashboard_address=":0",
                silence_logs=logging.ERROR,
            )
            client = distributed.Client(cluster)
            print(f"local cluster: {args.workers} workers, memory limit {int(limit) / 2**20:.0f} MiB each")
        print(f"volume {args.size}^3 uint8 ({volume_bytes / 2**20:.0f} MiB), chunks {args.chunk}^3, store {store}")

        write_volume(store / "volume.zarr", args.size, args.chunk)
        volume = da.from_zarr(str(store / "volume.zarr"))

        start = time.perf_counter()
        ball = zorvane.Neighborhood.ball(3, 2)
        dilated = zorvane.dask.grey_dilation(volume, footprint=ball)
        future = client.compute(dilated.to_zarr(str(store / "dilated.zarr"), compute=False, overwrite=True))
        progress(future)
        future.result()
        print(f"\ngrey dilation by a ball of radius 2: {time.perf_counter() - start:.1f} s")

        start = time.perf_counter()
        foreground = da.from_zarr(str(store / "dilated.zarr")) > 250
        labels, count = zorvane.dask.label(foreground, np.ones((3, 3, 3), bool))
        stored = labels.to_zarr(str(store / "labels.zarr"), compute=False, overwrite=True)
        futures = client.compute([stored, count])
        progress(futures)
        components = futures[1].result()
        print(f"\nlabeling of the dilation > 250, 26-connected: {components} components, "
              f"{time.perf_counter() - start:.1f} s")

        # Where the volume fits in this process, the results against the
        # whole-array operations (read from the stores, not through the
        # workers, none of which could hold the volume).
        if volume_bytes <= 2**28:
            import zarr

            def read(name):
                return zarr.open(str(store / name), mode="r")[...]

            whole = zorvane.grey_dilation(read("volume.zarr"), footprint=ball, threads=4)
            same_dilation = np.array_equal(read("dilated.zarr"), whole)
            expected, expected_count = zorvane.label(whole > 250, np.ones((3, 3, 3), bool), threads=4)
            same_labels = np.array_equal(read("labels.zarr"), expected) and components == expected_count
            print(f"equal to the whole-array results: dilation {same_dilation}, labels {same_labels}")
        client.close()
        if cluster is not None:
            cluster.close()


if __name__ == "__main__":
    main()
