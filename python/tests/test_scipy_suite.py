"""scipy's own tests of ndimage, run against zorvane.ndimage.

At test time the installed scipy's test_filters.py, test_datatypes.py,
test_c_api.py (the low-level callables of the generic filters),
test_morphology.py and test_measurements.py are copied into a temporary
directory with their imports rewritten:
``ndimage`` becomes a module holding zorvane.ndimage's functions, and only
the functions outside zorvane.ndimage that the files call (the
interpolation of test_datatypes.py) stay scipy's, listed below. The copies
then run under pytest in a subprocess; any failure fails this test.
"""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import pytest

scipy_tests = pytest.importorskip("scipy.ndimage.tests")

SUITE = Path(scipy_tests.__file__).parent
FILES = ("test_filters.py", "test_datatypes.py", "test_c_api.py")

# What the copies call outside zorvane.ndimage: scipy's interpolation, in
# test_datatypes.py and test_c_api.py's test_geometric_transform.
SCIPY_FUNCTIONS = ("affine_transform", "geometric_transform", "map_coordinates", "shift", "zoom")

# The rewritten imports: each original line must be found, so that a
# changed scipy fails here rather than test scipy itself.
REWRITES = {
    "test_filters.py": {
        "from scipy import ndimage\n": "import ndimage_under_test as ndimage\n",
        "from scipy.ndimage._filters import _gaussian_kernel1d\n":
            "from zorvane.ndimage._filters import _gaussian_kernel1d\n",
        "from . import types, float_types, complex_types\n":
            "from scipy.ndimage.tests import types, float_types, complex_types\n",
    },
    "test_datatypes.py": {"from scipy import ndimage\n": "import ndimage_under_test as ndimage\n"},
    "test_c_api.py": {"from scipy import ndimage\n": "import ndimage_under_test as ndimage\n"},
    "test_measurements.py": {
        "import scipy.ndimage as ndimage\n": "import ndimage_under_test as ndimage\n",
        "from . import types\n": "from scipy.ndimage.tests import types\n",
    },
    "test_morphology.py": {
        "from scipy import ndimage\n": "import ndimage_under_test as ndimage\n",
        "from . import types\n": "from scipy.ndimage.tests import types\n",
    },
}

SHIM = f'''"""zorvane.ndimage as scipy's tests call it."""
from scipy import ndimage as _scipy
from zorvane.ndimage import *  # noqa: F401,F403
from zorvane.ndimage import _filters, _measurements, _morphology, _support
from zorvane.ndimage import _support as _ni_support

assert correlate.__module__ == "zorvane.ndimage._filters"
assert binary_erosion.__module__ == "zorvane.ndimage._binary"
assert grey_opening.__module__ == "zorvane.ndimage._morphology"
assert label.__module__ == "zorvane.ndimage._measurements"
assert distance_transform_edt.__module__ == "zorvane.ndimage._distance"

# Outside zorvane.ndimage; the tests that call them test scipy.
{chr(10).join(f"{name} = _scipy.{name}" for name in SCIPY_FUNCTIONS)}
'''

# Tests that fail against zorvane.ndimage on purpose: none.
EXPECTED_DEVIATIONS: dict = {}


def _rewritten(name: str) -> str:
    text = (SUITE / name).read_text()
    for old, new in REWRITES[name].items():
        assert old in text, f"{name}: the import {old.strip()!r} is no longer there"
        text = text.replace(old, new)
    return text


def _run_suite(tmp_path, files, *options):
    """Runs the rewritten copies of files under pytest with these options."""
    for name in files:
        (tmp_path / name).write_text(_rewritten(name))
    (tmp_path / "ndimage_under_test.py").write_text(SHIM)
    if not (tmp_path / "data").exists():  # test_measurements.py's label fixtures
        (tmp_path / "data").symlink_to(SUITE / "data")
    environment = dict(os.environ)
    # The copies import zorvane as this interpreter does, and the shim from tmp_path.
    package_root = str(Path(__import__("zorvane").__file__).resolve().parent.parent)
    environment["PYTHONPATH"] = os.pathsep.join([str(tmp_path), package_root])
    command = [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-x", "-W",
               "ignore::DeprecationWarning", *files, *options]
    for test in EXPECTED_DEVIATIONS:
        command += ["--deselect", test]
    run = subprocess.run(command, cwd=tmp_path, env=environment, capture_output=True, text=True,
                         timeout=240)
    assert run.returncode == 0, run.stdout[-20000:] + run.stderr[-5000:]


def test_scipy_filter_suite_passes_on_zorvane_ndimage(tmp_path):
    _run_suite(tmp_path, FILES)


def test_scipy_measurement_suite_passes_on_zorvane_ndimage(tmp_path):
    _run_suite(tmp_path, ("test_measurements.py",))


def test_scipy_morphology_suite_passes_on_zorvane_ndimage(tmp_path):
    _run_suite(tmp_path, ("test_morphology.py",))
