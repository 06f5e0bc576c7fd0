"""The interpreter exits normally while daemon threads are inside calls.

At exit CPython stops every thread but the exiting one when it asks for
the GIL back; a call that takes it back the wrong way aborts the process
instead ("terminate called without an active exception"). Each binding
family releases the GIL, so each is run in a child process that exits
while daemon threads (one on one thread, one on the pool) loop on it.
"""

import subprocess
import sys

import pytest

CHILD = """
import threading, time
import numpy as np
import zorvane

image = np.random.default_rng(0).standard_normal((300, 300))
call = {call}
started = threading.Barrier(3)

def spin(threads):
    started.wait()
    while True:
        call(threads)

for threads in (1, 2):
    threading.Thread(target=spin, args=(threads,), daemon=True).start()
started.wait()
time.sleep(0.1)
"""

CALLS = {
    "filters": "lambda t: zorvane.gaussian_filter(image, 2.0, threads=t)",
    "morphology": "lambda t: zorvane.grey_dilation(image, size=5, threads=t)",
    "labeling": "lambda t: zorvane.label(image > 0, threads=t)",
    "extrema": "lambda t: zorvane.regional_maxima(image, threads=t)",
    "graph": "lambda t: zorvane.pixel_graph(image, threads=t)",
    "walks": "lambda t: zorvane.neighbor_indices(image.shape, zorvane.Neighborhood.box((3, 3)), threads=t)",
}


@pytest.mark.parametrize("family", sorted(CALLS))
def test_exit_with_daemon_threads_inside_calls_is_normal(family):
    child = subprocess.run(
        [sys.executable, "-c", CHILD.format(call=CALLS[family])],
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert (child.returncode, child.stderr) == (0, "")
