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
