"""The volume command, ``python -m zorvane.volume`` or ``zorvane-volume``:
pipelines of zorvane's chunked operations (zorvane.dask) on zarr volumes
larger than memory, on a local cluster, a remote one or dask's threads.

Each step's result is written to the output group under a temporary name
and renamed once whole: no half-written array stands under a step's name.
Needs dask, distributed and zarr.
"""

from .cli import main

__all__ = ["main"]
