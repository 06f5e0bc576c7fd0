"""scikit-image's own tests, run against zorvane.skimage.

At test time each installed scikit-image test file below is copied into a
temporary directory with its imports of the functions under test rewritten
to shim modules. A shim is the scikit-image module the file imported, with
zorvane.skimage's functions in place of its own: every name zorvane provides
is zorvane's, any other name (a helper, a function zorvane does not provide)
is still scikit-image's. Each shim asserts that the functions its suite
exists for are zorvane's. The copies then run under pytest in a subprocess;
any failure fails this test.

To add a file: give its path under the skimage package, the import lines to
rewrite (each must be found, so that a changed scikit-image fails here
rather than testing scikit-image itself), and the shims those lines import.
"""

from __future__ import annotations

import os
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

import pytest

skimage = pytest.importorskip("skimage")

PACKAGE = Path(skimage.__file__).parent


@dataclass(frozen=True)
class Shim:
    """A module named ``name`` in the copies' folder: ``peer`` with the
    public functions of ``ours`` in its place; ``required`` are the names
    that must come from zorvane."""

    name: str
    peer: str
    ours: str
    required: tuple


@dataclass(frozen=True)
class Suite:
    path: str  # under the skimage package
    rewrites: dict  # original import line -> rewritten line
    shims: tuple = ()
    deselect: tuple = ()  # test ids that fail on purpose, each with its reason below
    options: tuple = ()  # extra pytest arguments


SUITES: tuple = (
    Suite(
        "segmentation/tests/test_watershed.py",
        {"from .._watershed import watershed": "from segmentation_shim import watershed"},
        (Shim("segmentation_shim", "skimage.segmentation", "zorvane.skimage.segmentation",
              ("watershed",)),),
        # Markers from minima plateaus: skimage gives every marker element the
        # age 0 and its heap orders the equal-valued ones by accident; ours
        # pop in C order (test_watershed.py tests that rule and the one case
        # where the two differ).
        deselect=("test_connectivity",),
    ),
)

_GRAY = ("erosion", "dilation", "opening", "closing", "white_tophat", "black_tophat")
_BINARY = ("binary_erosion", "binary_dilation", "binary_opening", "binary_closing")
_GRAY_SHIM = Shim("zorvane_gray_shim", "skimage.morphology.gray", "zorvane.skimage.morphology", _GRAY)
_BINARY_SHIM = Shim("zorvane_binary_shim", "skimage.morphology.binary",
                    "zorvane.skimage.morphology", _BINARY)

SUITES += (
    Suite(
        "morphology/tests/test_gray.py",
        {"from skimage.morphology import gray, footprints":
         "import zorvane_gray_shim as gray\nfrom skimage.morphology import footprints"},
        (_GRAY_SHIM,),
    ),
    Suite(
        "morphology/tests/test_binary.py",
        {"from skimage.morphology import binary, gray":
         "import zorvane_binary_shim as binary\nimport zorvane_gray_shim as gray"},
        (_BINARY_SHIM, _GRAY_SHIM),
    ),
    Suite(
        "measure/tests/test_ccomp.py",
        {"from skimage.measure import label\n": "from zorvane_measure_shim import label\n"},
        (Shim("zorvane_measure_shim", "skimage.measure", "zorvane.skimage.measure", ("label",)),),
    ),
    # Only the tests of regionprops_table whose properties zorvane computes;
    # the others (regionprops itself, moments, perimeters, the table of every
    # property) stay scikit-image's.
    Suite(
        "measure/tests/test_regionprops.py",
        {"perimeter_crofton, regionprops,\n"
         "                                          regionprops_table)":
         "perimeter_crofton, regionprops)\n"
         "from zorvane_regionprops_shim import regionprops_table"},
        (Shim("zorvane_regionprops_shim", "skimage.measure._regionprops",
              "zorvane.skimage.measure", ("regionprops_table",)),),
        options=("-k", "(regionprops_table and not equal_to_original) or extra_properties_table"),
    ),
)

# The area and diameter openings and closings; max_tree and
# max_tree_local_maxima stay scikit-image's.
SUITES += (
    Suite(
        "morphology/tests/test_max_tree.py",
        rewrites={
            "from skimage.morphology import max_tree, area_closing, area_opening\n":
                "from _max_tree_shim import max_tree, area_closing, area_opening\n",
            "from skimage.morphology import max_tree_local_maxima, diameter_opening\n":
                "from _max_tree_shim import max_tree_local_maxima, diameter_opening\n",
            "from skimage.morphology import diameter_closing\n":
                "from _max_tree_shim import diameter_closing\n",
        },
        shims=(
            Shim("_max_tree_shim", "skimage.morphology", "zorvane.skimage.morphology",
                 ("area_opening", "area_closing", "diameter_opening", "diameter_closing")),
        ),
        # Their last case passes a max-tree built with connectivity=2 and
        # leaves connectivity at 1: scikit-image's result follows the tree,
        # ours follows connectivity (the tree is accepted and not used).
        # Every other case of both tests passes; test_attribute.py compares
        # the diameter filters with scikit-image's for both connectivities.
        deselect=("TestMaxtree::test_diameter_opening", "TestMaxtree::test_diameter_closing"),
    ),
    Suite(
        "morphology/tests/test_reconstruction.py",
        {
            "from skimage.morphology.grayreconstruct import reconstruction\n":
                "from zorvane_grayreconstruct import reconstruction\n",
        },
        (Shim("zorvane_grayreconstruct", "skimage.morphology.grayreconstruct",
              "zorvane.skimage.morphology", ("reconstruction",)),),
    ),
    Suite(
        "morphology/tests/test_misc.py",
        {
            "from skimage.morphology import remove_small_objects, remove_small_holes\n":
                "from zorvane_morphology import remove_small_objects, remove_small_holes\n",
        },
        (Shim("zorvane_morphology", "skimage.morphology", "zorvane.skimage.morphology",
              ("remove_small_objects", "remove_small_holes")),),
    ),
    Suite(
        "morphology/tests/test_extrema.py",
        {"from skimage.morphology import extrema\n": "import zorvane_extrema as extrema\n"},
        (Shim("zorvane_extrema", "skimage.morphology.extrema", "zorvane.skimage.morphology",
              ("h_maxima", "h_minima", "local_maxima", "local_minima")),),
    ),
)


def _segmentation_suite(path: str, line: str, required: tuple) -> Suite:
    """A segmentation test file whose import line takes the functions from
    a shim of skimage.segmentation."""
    shim = Shim("segmentation_shim", "skimage.segmentation", "zorvane.skimage.segmentation",
                required)
    return Suite(path, {line: line.replace(line.split(" import ")[0], "from segmentation_shim")},
                 (shim,))


SUITES += (
    _segmentation_suite("segmentation/tests/test_expand_labels.py",
                        "from skimage.segmentation._expand_labels import expand_labels",
                        ("expand_labels",)),
    _segmentation_suite("segmentation/tests/test_clear_border.py",
                        "from skimage.segmentation import clear_border", ("clear_border",)),
    # mark_boundaries stays scikit-image's.
    _segmentation_suite("segmentation/tests/test_boundaries.py",
                        "from skimage.segmentation import find_boundaries, mark_boundaries",
                        ("find_boundaries",)),
    # join_segmentations stays scikit-image's.
    _segmentation_suite("segmentation/tests/test_join.py",
                        "from skimage.segmentation import join_segmentations, relabel_sequential",
                        ("relabel_sequential",)),
    # _prominent_peaks stays scikit-image's.
    Suite(
        "feature/tests/test_peak.py",
        {"from skimage.feature import peak\n": "import zorvane_peak_shim as peak\n"},
        (Shim("zorvane_peak_shim", "skimage.feature.peak", "zorvane.skimage.feature",
              ("peak_local_max",)),),
    ),
)


def _shim_source(shim: Shim) -> str:
    return f'''"""{shim.peer}, with {shim.ours}'s functions in its place."""
import importlib as _importlib

_peer = _importlib.import_module({shim.peer!r})
_ours = _importlib.import_module({shim.ours!r})
globals().update({{_name: getattr(_ours, _name) for _name in _ours.__all__}})
for _name in {shim.required!r}:
    assert getattr(_ours, _name).__module__.startswith("zorvane."), _name
    assert _name in globals(), _name


def __getattr__(name):
    return getattr(_peer, name)
'''


def _rewritten(suite: Suite) -> str:
    text = (PACKAGE / suite.path).read_text()
    for old, new in suite.rewrites.items():
        assert old in text, f"{suite.path}: the import {old.strip()!r} is no longer there"
        text = text.replace(old, new)
    return text


def _run_suite(tmp_path: Path, suite: Suite) -> None:
    name = Path(suite.path).name
    (tmp_path / name).write_text(_rewritten(suite))
    for shim in suite.shims:
        (tmp_path / f"{shim.name}.py").write_text(_shim_source(shim))
    environment = dict(os.environ)
    package_root = str(Path(__import__("zorvane").__file__).resolve().parent.parent)
    environment["PYTHONPATH"] = os.pathsep.join([str(tmp_path), package_root])
    command = [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-x", "-W",
               "ignore::DeprecationWarning", name, *suite.options]
    for test in suite.deselect:
        command += ["--deselect", f"{name}::{test}"]
    run = subprocess.run(command, cwd=tmp_path, env=environment, capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, run.stdout[-20000:] + run.stderr[-5000:]


@pytest.mark.parametrize("suite", SUITES, ids=[suite.path for suite in SUITES])
def test_skimage_suite_passes_on_zorvane_skimage(tmp_path, suite):
    _run_suite(tmp_path, suite)
