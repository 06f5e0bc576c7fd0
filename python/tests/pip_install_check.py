"""The install path users take, end to end: pip install of the package
from a clean copy of the source tree into a fresh virtual environment, then
an import from a folder outside both trees, without LD_LIBRARY_PATH or
PYTHONPATH, and one operation.

The copy holds the files git knows (tracked, or untracked but not ignored),
as a clean clone of the working tree would. pip runs with
--no-build-isolation and --no-index: no network.

With --build, pip takes the extension from that build folder of the source
tree (setup.py's ZORVANE_CMAKE_BUILD_DIR) instead of compiling it again: the
check is then of the packaging, the installed layout and the loading, and
the loaded module must be the installed copy, not the build folder's.

Usage: pip_install_check.py --source <tree> --work <scratch folder> [--build <build folder>]
"""

import argparse
import os
import shutil
import subprocess
import sys
import venv
from pathlib import Path

CHECK = """
import sys
import numpy as np
import zorvane

assert zorvane.__file__.startswith(sys.prefix), zorvane.__file__
with open("/proc/self/maps") as maps:
    loaded = {line.split()[-1] for line in maps if "zorvane" in line and "/" in line}
assert loaded and all(path.startswith(sys.prefix) for path in loaded), loaded
image = np.zeros((5, 7), np.uint8)
image[2, 3] = 9
dilated = zorvane.grey_dilation(image, size=3)
assert (dilated[1:4, 2:5] == 9).all() and dilated.sum() == 81, dilated
print("zorvane", zorvane.__version__, "imported from", zorvane.__file__)
"""


def run(command, **kwargs):
    print("+", " ".join(str(part) for part in command), flush=True)
    subprocess.run(command, check=True, **kwargs)


def copy_tree(source: Path, target: Path) -> None:
    listed = subprocess.run(
        ["git", "-C", str(source), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        check=True,
        capture_output=True,
    ).stdout
    for name in filter(None, listed.decode().split("\0")):
        origin = source / name
        if origin.is_file():
            (target / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(origin, target / name)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--build", type=Path)
    arguments = parser.parse_args()

    work = arguments.work.resolve()
    shutil.rmtree(work, ignore_errors=True)
    clone, environment, outside = work / "source", work / "venv", work / "elsewhere"
    for folder in (clone, outside):
        folder.mkdir(parents=True)
    copy_tree(arguments.source.resolve(), clone)

    venv.EnvBuilder(system_site_packages=True, with_pip=True).create(environment)
    python = environment / "bin" / "python"
    clean = {
        name: value
        for name, value in os.environ.items()
        if name not in ("PYTHONPATH", "LD_LIBRARY_PATH", "PYTHONHOME")
    }
    install_environment = dict(clean)
    if arguments.build is not None:
        install_environment["ZORVANE_CMAKE_BUILD_DIR"] = str(arguments.build.resolve())
    run(
        [python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-cache-dir",
         str(clone / "python")],
        env=install_environment,
    )
    # The installed package must not depend on anything in the build trees.
    shutil.rmtree(clone)
    run([python, "-c", CHECK], cwd=outside, env=clean)
    return 0


if __name__ == "__main__":
    sys.exit(main())
