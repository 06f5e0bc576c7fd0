"""The zorvane-volume command: a pipeline's results in zarr equal the
whole-array functions; bad volumes, steps and memory limits end with a clear
message and their exit code; a failing step leaves nothing under its name."""

import csv
import os
import re
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

da = pytest.importorskip("dask.array")
zarr = pytest.importorskip("zarr")
pytest.importorskip("distributed")

import zorvane  # noqa: E402
import zorvane.dask  # noqa: E402
import zorvane.dask.ndimage  # noqa: E402
import zorvane.ndimage as ndimage  # noqa: E402
import zorvane.skimage.feature as feature  # noqa: E402
from zorvane.volume import main  # noqa: E402
from zorvane.volume.runner import Runner  # noqa: E402
from zorvane.volume.steps import watershed_elevation  # noqa: E402
from zorvane.volume.synthetic import blobs  # noqa: E402

THREADS = ["--scheduler", "threads", "--no-progress"]


@pytest.fixture
def volume(tmp_path):
    """A small volume of blobs in zarr, chunks that do not divide it."""
    path = str(tmp_path / "blobs.zarr")
    assert main(["generate", path, "--shape", "22,19,17", "--chunks", "8,7,6", "--radii", "2", "5"]) == 0
    return path, zarr.open(path, mode="r")[...]


def _run(volume_path, output, steps, *extra):
    return main(["run", volume_path, "--output", output, "--steps", steps, *THREADS, *extra])


def _otsu(image):
    from skimage.filters import threshold_otsu

    return threshold_otsu(image)


def _numbered_markers(coordinates, shape):
    markers = np.zeros(shape, np.int32)
    markers[tuple(coordinates.T)] = np.arange(1, len(coordinates) + 1)
    return markers


def test_pipeline_results_equal_the_whole_array_functions(volume, tmp_path):
    path, image = volume
    output = str(tmp_path / "out.zarr")
    steps = "smooth:sigma=1.5,threshold:otsu,label,peaks:min_distance=2:threshold_abs=100,threshold:value=90"
    assert _run(path, output, steps) == 0
    results = zarr.open_group(output, mode="r")
    smooth = zorvane.gaussian_filter(image, 1.5, output=np.float32)
    mask = smooth > _otsu(smooth)
    peaks = feature.peak_local_max(smooth, min_distance=2, threshold_abs=100, exclude_border=False)
    expected = {
        "smooth": smooth,
        "threshold": mask,
        "label": ndimage.label(mask)[0],
        "peaks": _numbered_markers(peaks, image.shape),
        "threshold-2": smooth > 90,
    }
    assert sorted(results.array_keys()) == sorted(expected)
    for name, want in expected.items():
        got = results[name]
        assert got.chunks == (8, 7, 6) and got.attrs["step"] in steps, name
        np.testing.assert_array_equal(got[...], want, err_msg=name)
    # Otsu on the integers of the volume itself: one bin per value.
    assert _run(path, output, "threshold:otsu", "--overwrite") == 0
    np.testing.assert_array_equal(zarr.open(output + "/threshold")[...], image > _otsu(image))


def _whole_array(function):
    """A stand-in for a chunked function: the whole-array one on the
    computed input, so that the steps' wiring is tested where the chunked
    form is not part of this installation."""

    def chunked(*arguments, **keywords):
        computed = [a.compute() if isinstance(a, da.Array) else a for a in arguments]
        keywords = {k: v.compute() if isinstance(v, da.Array) else v for k, v in keywords.items()}
        result = function(*computed, **keywords)
        if isinstance(result, np.ndarray) and result.shape == computed[0].shape:
            return da.from_array(result, chunks=arguments[0].chunks)
        return result

    return chunked


def test_segmentation_pipeline_with_every_step(volume, tmp_path, monkeypatch):
    """fill-holes, distance, watershed and measure read and write what the
    whole-array chain does (the chunked functions replaced by whole-array
    ones where they are not part of this installation)."""
    import zorvane.dask.skimage.segmentation as dsegmentation
    import zorvane.skimage.segmentation as segmentation

    for module, name, function in [
        (zorvane.dask.ndimage, "binary_fill_holes", ndimage.binary_fill_holes),
        (zorvane.dask.ndimage, "distance_transform_edt", ndimage.distance_transform_edt),
        (zorvane.dask.ndimage, "sum", ndimage.sum),
        (zorvane.dask.ndimage, "mean", ndimage.mean),
        (zorvane.dask.ndimage, "center_of_mass", ndimage.center_of_mass),
        (dsegmentation, "watershed", segmentation.watershed),
    ]:
        if not hasattr(module, name):
            monkeypatch.setattr(module, name, _whole_array(function), raising=False)
    path, image = volume
    output, table = str(tmp_path / "out.zarr"), str(tmp_path / "regions.csv")
    steps = f"threshold:otsu,fill-holes,distance,peaks:min_distance=3,watershed,measure:csv={table}"
    assert _run(path, output, steps) == 0
    mask = ndimage.binary_fill_holes(image > _otsu(image))
    distances = ndimage.distance_transform_edt(mask)
    markers = _numbered_markers(feature.peak_local_max(distances, min_distance=3, exclude_border=False), image.shape)
    regions = segmentation.watershed(watershed_elevation(distances), markers, mask=mask)
    results = zarr.open_group(output, mode="r")
    for name, want in [("fill-holes", mask), ("distance", distances), ("peaks", markers), ("watershed", regions)]:
        np.testing.assert_array_equal(results[name][...], want, err_msg=name)
    index = np.arange(1, regions.max() + 1)
    with open(table) as rows:
        read = list(csv.DictReader(rows))
    assert [int(r["label"]) for r in read] == index.tolist()
    np.testing.assert_array_equal([int(r["voxels"]) for r in read], ndimage.sum(np.ones(image.shape), regions, index))
    # The table's wiring, not the measurements' sums (their own tests hold them to the whole array's).
    np.testing.assert_allclose([float(r["mean"]) for r in read], ndimage.mean(image, regions, index), rtol=1e-12)
    centroids = [[float(r[f"centroid_{axis}"]) for axis in range(3)] for r in read]
    np.testing.assert_allclose(centroids, ndimage.center_of_mass(np.ones(image.shape), regions, index), rtol=1e-12)


def test_errors_end_with_a_message_and_their_exit_code(volume, tmp_path, capsys, monkeypatch):
    path, _ = volume
    complex_volume = str(tmp_path / "complex.zarr")
    zarr.save(complex_volume, np.zeros((4, 4), np.complex64))
    group = str(tmp_path / "group.zarr")
    results = zarr.open_group(group, mode="w")
    results["a"], results["b"] = np.zeros(3), np.zeros(3)
    out = str(tmp_path / "out.zarr")
    monkeypatch.delattr(zorvane.dask.ndimage, "binary_fill_holes", raising=False)
    cases = [
        ([str(tmp_path / "missing.zarr"), "label"], 3, "no volume at .*missing.zarr"),
        ([complex_volume, "label"], 3, "dtype complex64"),
        ([group, "smooth"], 2, "group of 2 arrays .*--array"),
        ([path, "blur"], 2, "unknown step 'blur'; the steps are smooth, threshold"),
        ([path, "smooth:sigma=wide"], 2, "sigma='wide' is not a valid float"),
        ([path, "smooth:radius=2"], 2, "step smooth has no option 'radius=2'; its options are sigma=, truncate="),
        ([path, "threshold"], 2, "give otsu or value=NUMBER"),
        ([path, "label"], 2, "step label reads a mask result: put a threshold step before it"),
        ([path, "threshold:value=1,measure"], 2, "measure needs csv=PATH"),
        ([path, "threshold:value=1,fill-holes"], 5, "step fill-holes needs zorvane.dask.ndimage.binary_fill_holes"),
        ([path, "smooth:sigma=3", "--memory-limit", "20kB", "--scheduler", "distributed"], 4,
         "step smooth:sigma=3 does not fit: .* more than the workers' memory limit of 19.53 kiB"),
    ]
    for arguments, code, message in cases:
        volume_path, steps, *extra = arguments
        command = ["run", volume_path, "--output", out, "--steps", steps, "--no-progress"]
        command += extra if "--scheduler" in extra else ["--scheduler", "threads"] + extra
        assert main(command) == code, arguments
        error = capsys.readouterr().err
        assert error.startswith("zorvane-volume: error: "), error
        assert re.search(message, error), (message, error)
    assert not os.path.exists(out)  # every error came before anything was written
    # Results already there are kept unless --overwrite replaces them.
    assert _run(path, out, "threshold:value=100") == 0
    assert _run(path, out, "threshold:value=120") == 2
    assert "already holds threshold: pass --overwrite" in capsys.readouterr().err


def _broken(block):
    raise RuntimeError("the disk is gone")


@pytest.mark.parametrize("failure, code, message", [
    ("compute", 1, "step smooth:sigma=1 failed: RuntimeError: the disk is gone"),
    ("killed", 4, "workers died running it .* more memory than the workers' limit"),
])
def test_a_failing_step_leaves_nothing_under_its_name(volume, tmp_path, capsys, monkeypatch, failure, code, message):
    from distributed.scheduler import KilledWorker

    path, _ = volume
    out = str(tmp_path / "out.zarr")
    assert _run(path, out, "threshold:value=100") == 0
    if failure == "compute":
        monkeypatch.setattr(zorvane.dask, "gaussian_filter",
                            lambda image, *a, **k: image.astype(np.float32).map_blocks(_broken, dtype=np.float32))
    else:
        def killed(self, collection):
            raise KilledWorker("smooth-1234", "tcp://127.0.0.1:1", 3)

        monkeypatch.setattr(Runner, "execute", killed)
    assert _run(path, out, "smooth:sigma=1", "--overwrite") == code
    assert re.search(message, capsys.readouterr().err)
    group = zarr.open_group(out, mode="r")
    assert sorted(group.array_keys()) == ["threshold"]  # no smooth, no partial one; the earlier result kept
    assert sorted(os.listdir(out)) == [".zgroup", "threshold"]


def test_the_command_runs_as_a_module_with_its_exit_code(volume, tmp_path):
    path, image = volume
    environment = dict(os.environ, PYTHONPATH=str(Path(zorvane.__file__).resolve().parent.parent))
    out = str(tmp_path / "out.zarr")

    def command(*arguments):
        return subprocess.run([sys.executable, "-m", "zorvane.volume", *arguments], env=environment,
                              capture_output=True, text=True, timeout=120)

    done = command("run", path, "--output", out, "--steps", "threshold:value=100", "--scheduler", "threads")
    assert done.returncode == 0, done.stderr
    assert "threshold:value=100" in done.stdout and "100%" in done.stderr  # the timings, the progress bar
    np.testing.assert_array_equal(zarr.open(out + "/threshold")[...], image > 100)
    listed = command("info", out)
    assert listed.returncode == 0 and "out.zarr/threshold: (22, 19, 17) bool" in listed.stdout
    failed = command("run", path + "-nowhere", "--output", out, "--steps", "label")
    assert failed.returncode == 3 and "no volume at" in failed.stderr


def test_generated_blobs_do_not_depend_on_the_chunks():
    """Each chunk draws the spheres that reach it: without noise (seeded per
    chunk) the volume is the same in any chunking."""
    coarse = blobs((20, 16, 12), (20, 16, 12), "float32", radii=(2, 6), seed=3, noise=0).compute()
    fine = blobs((20, 16, 12), (7, 5, 4), "float32", radii=(2, 6), seed=3, noise=0).compute()
    assert 0.1 < coarse.mean() < 0.9
    np.testing.assert_array_equal(coarse, fine)
