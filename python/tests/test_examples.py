"""The Python examples run as the README shows them, on this build."""

import os
import re
import subprocess
import sys
from pathlib import Path

EXAMPLES = Path(__file__).resolve().parents[2] / "examples" / "python"


def test_segment_coins_finds_every_whole_disc_once():
    environment = dict(os.environ)
    package_root = str(Path(__import__("zorvane").__file__).resolve().parent.parent)
    environment["PYTHONPATH"] = package_root
    run = subprocess.run(
        [sys.executable, str(EXAMPLES / "segment_coins.py"), "--synthetic", "--threads", "2"],
        env=environment, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    placed, found = map(int, re.search(r"whole discs placed: (\d+), found one region each: (\d+)",
                                       run.stdout).groups())
    inside = int(re.search(r"coins inside the image: (\d+)", run.stdout).group(1))
    # Every disc cut by the border is cleared, every speck removed, and no
    # disc is split or joined to another.
    assert placed == found == inside > 20, run.stdout


def test_volume_pipeline_quick_run_equals_the_whole_array():
    import pytest

    for module in ("dask", "distributed", "zarr"):
        pytest.importorskip(module)
    environment = dict(os.environ)
    environment["PYTHONPATH"] = str(Path(__import__("zorvane").__file__).resolve().parent.parent)
    run = subprocess.run(
        [sys.executable, str(EXAMPLES / "volume_pipeline.py"), "--size", "64", "--chunk", "24", "--workers", "2",
         "--no-progress"],
        env=environment, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "all equal: True" in run.stdout, run.stdout
    # The timings table: one row per step, each with both workers' peak memory.
    rows = re.findall(r"^(smooth|threshold|label|fill-holes|distance|peaks|watershed)\S*\s+[\d.]+\s+\d+ \d+ MiB",
                      run.stdout, re.MULTILINE)
    assert len(rows) >= 4, run.stdout
