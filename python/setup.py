"""Builds the extension with CMake from the source tree this folder is part
of: the library it links and the extension, both installed into the
package folder, where the extension finds the library through its $ORIGIN
run path. Nothing is downloaded.

Environment: CMAKE_BUILD_PARALLEL_LEVEL (jobs), ZORVANE_CMAKE_ARGS (extra
configure arguments, split on spaces), CMAKE_GENERATOR (default Ninja when
ninja is found), ZORVANE_CMAKE_BUILD_DIR (a build folder of this source
tree already configured with ZORVANE_PYTHON=ON, such as a developer's test
build: the extension is brought up to date there and installed from there,
with no configure and no compile of its own when it is current).
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
SOURCE_TREE = HERE.parent


def project_version() -> str:
    """The version of the project() call in the top-level CMakeLists.txt."""
    text = (SOURCE_TREE / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*zorvane\s+VERSION\s+([0-9.]+)", text)
    if match is None:
        raise RuntimeError(f"no project version in {SOURCE_TREE / 'CMakeLists.txt'}")
    return match.group(1)


class CMakeExtension(Extension):
    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        package_dir = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        existing = os.environ.get("ZORVANE_CMAKE_BUILD_DIR")
        if existing:
            build_dir = Path(existing).resolve()
        else:
            build_dir = Path(self.build_temp).resolve() / "cmake"
            self.configure(build_dir)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 6)))
        subprocess.run(
            ["cmake", "--build", str(build_dir), "--target", "zorvane_python", "-j", jobs],
            check=True,
        )
        subprocess.run(
            ["cmake", "--install", str(build_dir), "--component", "python",
             "--prefix", str(package_dir)],
            check=True,
        )

    @staticmethod
    def configure(build_dir: Path) -> None:
        configure = [
            "cmake",
            "-S",
            str(SOURCE_TREE),
            "-B",
            str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DZORVANE_PYTHON=ON",
            "-DZORVANE_TESTS=OFF",
            "-DZORVANE_EXAMPLES=OFF",
            "-DZORVANE_BENCH=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        configure += os.environ.get("ZORVANE_CMAKE_ARGS", "").split()
        subprocess.run(configure, check=True)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("zorvane._zorvane")],
    cmdclass={"build_ext": CMakeBuild},
)
