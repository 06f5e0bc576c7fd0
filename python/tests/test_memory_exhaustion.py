"""Memory exhaustion on the pool's threads is a MemoryError, never an abort.

A child process raises its address-space limit step by step from what it
uses, and at each step runs a threaded labeling: at the tight steps the
call's allocations fail, on the calling thread or on the pool's workers.
A worker's first throw needs the C++ runtime's per-thread state, which an
interpreter that loaded the runtime with the extension makes on first use;
made at that point, out of memory, it ended the process ("cannot allocate
memory for thread-local data: ABORT", status 127). Steps of 16 KiB over
the whole range where calls can fail: where a worker fails first depends
on the process's memory layout.
"""

import subprocess
import sys

import pytest

CHILD = """
import resource
import numpy as np
import zorvane

image = np.random.default_rng(0).standard_normal((512, 512)).astype(np.float32)
signs = (image > 0).astype(np.uint8)

def address_space():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize"):
                return int(line.split()[1]) * 1024

unlimited = (resource.RLIM_INFINITY, resource.RLIM_INFINITY)
failed = succeeded = 0
for extra_kib in range(0, 16 * 1024, 16):
    resource.setrlimit(resource.RLIMIT_AS, (address_space() + extra_kib * 1024, resource.RLIM_INFINITY))
    try:
        zorvane.label(signs, flat_zones=True, threads=4)
        succeeded += 1
    except MemoryError:
        failed += 1
    finally:
        resource.setrlimit(resource.RLIMIT_AS, unlimited)
print(failed, succeeded)
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc and sets RLIMIT_AS")
def test_calls_out_of_memory_on_pool_threads_raise_memory_error():
    child = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, timeout=120)
    assert (child.returncode, child.stderr) == (0, "")
    failed, succeeded = map(int, child.stdout.split())
    # The sweep reached both ends: calls that failed, and calls that did not.
    assert failed > 0 and succeeded > 0
