"""Where a pipeline's work runs: a local cluster of worker processes (the
default), a cluster at an address, or dask's threads in this process; with a
progress bar on every computation that writes a step."""

from __future__ import annotations

import contextlib
import logging
import sys
from typing import Any, Optional

import dask

from .errors import EXIT_USAGE, VolumeError


class Runner:
    """The scheduler of a run, its workers' memory limit and threads, and a
    way to compute with a progress bar."""

    def __init__(self, scheduler: str, workers: int, threads_per_worker: int, memory_limit: Optional[int],
                 address: Optional[str], progress: bool):
        self.scheduler, self.progress = scheduler, progress
        self.threads_per_worker, self.memory_limit = threads_per_worker, memory_limit
        self.workers, self.address = workers, address
        self.client: Any = None
        self.cluster: Any = None
        self._stack = contextlib.ExitStack()

    def __enter__(self) -> "Runner":
        if self.scheduler == "threads":
            self._stack.enter_context(dask.config.set(scheduler="threads", num_workers=self.workers))
            if self.progress:
                from dask.diagnostics import ProgressBar

                self._stack.enter_context(ProgressBar(out=sys.stderr))
            return self
        import distributed

        if self.address:
            try:
                self.client = distributed.Client(self.address, timeout="20s")
            except (OSError, TimeoutError) as error:
                raise VolumeError(f"--scheduler-address {self.address}: no scheduler answered ({error})",
                                  EXIT_USAGE) from None
            limits = [w.get("memory_limit") or 0 for w in self.client.scheduler_info()["workers"].values()]
            threads = [w.get("nthreads") or 1 for w in self.client.scheduler_info()["workers"].values()]
            self.memory_limit = min(limits) if limits and min(limits) > 0 else None
            self.threads_per_worker = max(threads) if threads else 1
        else:
            self.cluster = distributed.LocalCluster(
                n_workers=self.workers, threads_per_worker=self.threads_per_worker, processes=True,
                memory_limit=self.memory_limit or "auto", dashboard_address=":0", silence_logs=logging.ERROR)
            self.client = distributed.Client(self.cluster)
            if self.memory_limit is None:
                self.memory_limit = min(w["memory_limit"] for w in self.client.scheduler_info()["workers"].values())
        self._stack.callback(self._close)
        # Every computation of the run, the steps' own (a threshold's
        # histogram, the peaks' passes) included, goes through _get.
        self._stack.enter_context(dask.config.set(scheduler=self._get))
        return self

    def __exit__(self, *exc) -> None:
        self._stack.close()

    def _close(self) -> None:
        self.client.close()
        if self.cluster is not None:
            self.cluster.close()

    def _get(self, dsk, keys, **kwargs):
        """The cluster's get, with a progress bar unless switched off."""
        if not self.progress:
            return self.client.get(dsk, keys, **kwargs)
        from dask.core import flatten
        from distributed.diagnostics.progressbar import progress

        futures = self.client.get(dsk, keys, sync=False, **kwargs)
        progress(list(flatten(futures)))  # erases itself when done
        return self.client.gather(futures)

    @staticmethod
    def execute(collection: Any) -> Any:
        """collection computed on the run's scheduler."""
        return dask.compute(collection)[0]

    def describe(self) -> str:
        if self.client is None:
            return f"dask's threaded scheduler, {self.workers} threads"
        workers = len(self.client.scheduler_info()["workers"])
        limit = dask.utils.format_bytes(self.memory_limit) if self.memory_limit else "no limit"
        where = self.address or "a local cluster"
        return f"{where}: {workers} workers of {self.threads_per_worker} threads, {limit} each"


# --- peak memory of the processes that run the tasks (Linux) --------------------


def _peak_resident() -> int:
    """This process's peak resident size in bytes (0 where /proc has none)."""
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def _reset_peak_resident() -> None:
    """The peak resident size set back to the current one."""
    try:
        with open("/proc/self/clear_refs", "w") as clear_refs:
            clear_refs.write("5")
    except OSError:
        pass


def reset_peaks(runner: Runner) -> None:
    if runner.client is None:
        _reset_peak_resident()
    else:
        runner.client.run(_reset_peak_resident)


def peaks(runner: Runner) -> list:
    """The peak resident size of each worker (of this process on threads)
    since reset_peaks, in bytes, ordered by worker address."""
    if runner.client is None:
        return [_peak_resident()]
    found = runner.client.run(_peak_resident)
    return [found[address] for address in sorted(found)]
