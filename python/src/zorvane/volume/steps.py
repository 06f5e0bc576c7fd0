"""The steps of a volume pipeline: how each is written on the command line,
what it reads from the steps before it, what it computes (the chunked
operations of zorvane.dask) and roughly how much memory one of its tasks
holds per element of a chunk."""

from __future__ import annotations

import csv
import importlib
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, List, Optional, Tuple

import numpy as np

import dask
import dask.array as da

from .errors import EXIT_MISSING_FUNCTION, EXIT_USAGE, EXIT_VOLUME, VolumeError

# --- what the steps produce ---------------------------------------------------
#
# Each step's result has a kind; a step reads the latest result of the kind
# it needs (the input volume standing in for "image", and for "mask" when
# it is bool).
IMAGE, MASK, DISTANCE, MARKERS, LABELS = "image", "mask", "distance", "markers", "labels"


@dataclass
class Pipeline:
    """The input volume and the results so far, latest last."""

    volume: da.Array
    results: List[Tuple[str, str, da.Array]] = field(default_factory=list)  # (step, kind, array)

    def latest(self, *kinds: str) -> Optional[da.Array]:
        for _, kind, array in reversed(self.results):
            if kind in kinds:
                return array
        return None

    def image(self, step: str) -> da.Array:
        """The latest real image: a smoothed one, else the volume."""
        found = self.latest(IMAGE)
        if found is not None:
            return found
        _require_real(self.volume, step)
        return self.volume

    def mask(self, step: str) -> da.Array:
        found = self.latest(MASK)
        if found is not None:
            return found
        if self.volume.dtype == np.bool_:
            return self.volume
        raise VolumeError(f"step {step} needs a mask: put a threshold step before it "
                          f"(the volume is {self.volume.dtype}, not bool)", EXIT_USAGE)


def _require_real(array: da.Array, step: str) -> None:
    if array.dtype.kind not in "iuf":
        raise VolumeError(f"step {step} takes a volume of integers or floats, not {array.dtype}", EXIT_VOLUME)


def chunked(module: str, name: str, step: str) -> Callable:
    """zorvane.dask's function module.name, or a clear error naming what the
    step needs when this installation lacks it."""
    try:
        return getattr(importlib.import_module(module), name)
    except (ImportError, AttributeError):
        raise VolumeError(f"step {step} needs {module}.{name}, which this installation of zorvane lacks",
                          EXIT_MISSING_FUNCTION) from None


# --- the steps ----------------------------------------------------------------


def smooth(pipeline: Pipeline, sigma: float, truncate: float) -> da.Array:
    import zorvane.dask as zd

    return zd.gaussian_filter(pipeline.image("smooth"), sigma, output=np.float32, truncate=truncate)


def threshold(pipeline: Pipeline, method: str, value: Optional[float], report: Callable) -> da.Array:
    image = pipeline.image("threshold")
    if method == "otsu":
        value = otsu_threshold(image)
    report(f"threshold: foreground above {value:g}")
    return image > value


def otsu_threshold(image: da.Array, nbins: int = 256) -> float:
    """scikit-image's threshold_otsu, from a histogram computed chunk by chunk:
    for integers one bin per value between the extremes, else nbins bins
    over them; the bin centre of the largest between-class variance."""
    low, high = dask.compute(image.min(), image.max())
    if low == high:
        return float(low)
    if image.dtype.kind in "iu":
        span = int(high) - int(low) + 1
        counts = da.bincount((image.astype(np.int64) - int(low)).ravel(), minlength=span).compute()
        centers = np.arange(span) + int(low)
    else:
        counts, edges = da.histogram(image, bins=nbins, range=(float(low), float(high)))
        counts = counts.compute()
        centers = (edges[:-1] + edges[1:]) / 2
    counts = counts.astype(float)
    weight1 = np.cumsum(counts)
    weight2 = np.cumsum(counts[::-1])[::-1]
    mean1 = np.cumsum(counts * centers) / weight1
    mean2 = (np.cumsum((counts * centers)[::-1]) / weight2[::-1])[::-1]
    variance = weight1[:-1] * weight2[1:] * (mean1[:-1] - mean2[1:]) ** 2
    return float(centers[np.argmax(variance)])


def fill_holes(pipeline: Pipeline) -> da.Array:
    fill = chunked("zorvane.dask.ndimage", "binary_fill_holes", "fill-holes")
    return fill(pipeline.mask("fill-holes"))


def distance(pipeline: Pipeline) -> da.Array:
    edt = chunked("zorvane.dask.ndimage", "distance_transform_edt", "distance")
    return edt(pipeline.mask("distance"))


def label(pipeline: Pipeline, connectivity: int) -> da.Array:
    import zorvane.dask as zd
    from zorvane.neighborhood import Neighborhood

    mask = pipeline.mask("label")
    if not 1 <= connectivity <= mask.ndim:
        raise VolumeError(f"step label: connectivity must be 1 to {mask.ndim}, not {connectivity}", EXIT_USAGE)
    labels, _ = zd.label(mask, Neighborhood.connectivity(mask.ndim, connectivity))
    return labels


def peaks(pipeline: Pipeline, min_distance: int, threshold_abs: Optional[float], threshold_rel: Optional[float],
          exclude_border: bool, num_peaks: Optional[int], report: Callable) -> da.Array:
    """Markers numbered 1, 2, .. in the order peak_local_max gives the peaks
    (highest first), of the latest distance map, else the latest image."""
    find = chunked("zorvane.dask.skimage.feature", "peak_local_max", "peaks")
    image = pipeline.latest(DISTANCE, IMAGE)
    if image is None:
        image = pipeline.image("peaks")
    coordinates = find(image, min_distance=min_distance, threshold_abs=threshold_abs,
                       threshold_rel=threshold_rel, exclude_border=exclude_border,
                       num_peaks=np.inf if num_peaks is None else num_peaks)
    report(f"peaks: {len(coordinates)} found")
    return markers_at(coordinates, image.shape, image.chunks)


def markers_at(coordinates: np.ndarray, shape: Tuple[int, ...], chunks: Tuple) -> da.Array:
    """A lazy int32 array, 0 but for k at coordinates[k - 1]."""
    blank = da.zeros(shape, chunks=chunks, dtype=np.int32)
    return blank.map_blocks(_marker_block, coordinates=np.asarray(coordinates, np.intp), dtype=np.int32)


def _marker_block(blank: np.ndarray, coordinates: np.ndarray, block_info=None) -> np.ndarray:
    location = block_info[None]["array-location"]
    low = np.array([start for start, _ in location], np.intp)
    high = np.array([stop for _, stop in location], np.intp)
    inside = np.flatnonzero(np.all((coordinates >= low) & (coordinates < high), axis=1))
    out = np.zeros(blank.shape, np.int32)
    out[tuple((coordinates[inside] - low).T)] = inside + 1
    return out


# The jitter that breaks the distance map's ties: below the smallest gap
# between two distinct Euclidean distances under 2^20 (sqrt(n + 1) - sqrt(n)
# > 2^-21 for n < 2^40), so it orders only equal distances.
_JITTER = 2.0**-24


def _jitter_block(block: np.ndarray, shape: Tuple[int, ...], block_info=None) -> np.ndarray:
    """Per element, a fixed pseudo-random fraction of _JITTER from its flat
    index in the whole array (splitmix64): the same for every chunking."""
    location = block_info[None]["array-location"]
    grids = np.meshgrid(*[np.arange(start, stop, dtype=np.uint64) for start, stop in location], indexing="ij")
    index = np.ravel_multi_index(tuple(g.astype(np.intp) for g in grids), shape).astype(np.uint64)
    with np.errstate(over="ignore"):
        z = index * np.uint64(0x9E3779B97F4A7C15) + np.uint64(0x9E3779B97F4A7C15)
        z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
        z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
        z ^= z >> np.uint64(31)
    return (z >> np.uint64(11)).astype(np.float64) * (_JITTER * 2.0**-53)


def watershed_elevation(distances: Any) -> Any:
    """What the watershed step floods: the negated distance map, its ties
    broken by a fixed jitter per element that reorders no two distinct
    distances (a distance map is mostly ties, which the chunked flood
    cannot always order as the whole-array flood does). A numpy array gives
    the same values as a dask array of any chunking."""
    array = da.asarray(distances).astype(np.float64)
    jitter = array.map_blocks(_jitter_block, shape=array.shape, dtype=np.float64)
    elevation = jitter - array
    return elevation if isinstance(distances, da.Array) else elevation.compute(scheduler="sync")


def watershed(pipeline: Pipeline, line: bool, compactness: float) -> da.Array:
    """The watershed of the negated distance map, its ties broken by a fixed
    jitter (watershed_elevation; else of the latest image), from the latest
    markers (peaks, else labels), inside the latest mask."""
    flood = chunked("zorvane.dask.skimage.segmentation", "watershed", "watershed")
    depth = pipeline.latest(DISTANCE)
    elevation = watershed_elevation(depth) if depth is not None else pipeline.image("watershed")
    markers = pipeline.latest(MARKERS, LABELS)
    if markers is None:
        raise VolumeError("step watershed needs markers: put a peaks or a label step before it", EXIT_USAGE)
    mask = pipeline.latest(MASK)
    return flood(elevation, markers, mask=mask, compactness=compactness, watershed_line=line)


def measure(pipeline: Pipeline, csv_path: Optional[str], report: Callable) -> None:
    """Per label of the latest labels: voxel count, mean of the volume and
    centroid, written as CSV (one row per label 1 .. the largest)."""
    labels = pipeline.latest(LABELS)
    if labels is None:
        raise VolumeError("step measure needs labels: put a label or a watershed step before it", EXIT_USAGE)
    total = chunked("zorvane.dask.ndimage", "sum", "measure")
    mean = chunked("zorvane.dask.ndimage", "mean", "measure")
    centroid = chunked("zorvane.dask.ndimage", "center_of_mass", "measure")
    _require_real(pipeline.volume, "measure")
    count = int(labels.max().compute()) if labels.size else 0
    index = np.arange(1, count + 1)
    ones = da.ones(labels.shape, chunks=labels.chunks, dtype=np.uint8)
    sizes, means, centroids = (_computed(f(values, labels, index)) for f, values in
                               ((total, ones), (mean, pipeline.volume), (centroid, ones)))
    with open(csv_path, "w", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["label", "voxels", "mean"] + [f"centroid_{axis}" for axis in range(labels.ndim)])
        for row, (size, average, place) in enumerate(zip(sizes, means, centroids), start=1):
            writer.writerow([row, int(size), repr(float(average))] + [repr(float(x)) for x in place])
    report(f"measure: {count} labels written to {csv_path}")


def _computed(result: Any) -> list:
    """A measurement's result as a list, computing it if it is lazy."""
    if dask.is_dask_collection(result):
        result = result.compute()
    return list(result)


# --- the step table -----------------------------------------------------------


@dataclass(frozen=True)
class StepType:
    """A step: its function, its options (name: (type, default)), bare
    words that set an option, the kind of its result (None: no array), and
    bytes per chunk element one of its tasks holds (input, output and
    working arrays), before the overlap."""

    run: Callable
    options: Dict[str, Tuple[Callable, Any]]
    kind: Optional[str]
    bytes_per_element: float
    words: Dict[str, Tuple[str, Any]] = field(default_factory=dict)
    reports: bool = False
    help: str = ""
    requires: Tuple[Tuple[str, ...], ...] = ()  # kinds of earlier results, one of each tuple
    needs: Tuple[Tuple[str, str], ...] = ()  # chunked functions (module, name) it calls


def _flag(text: str) -> bool:
    lowered = text.lower()
    if lowered in ("1", "true", "yes", "on"):
        return True
    if lowered in ("0", "false", "no", "off"):
        return False
    raise ValueError(f"not a truth value: {text!r}")


_NDIMAGE, _FEATURE, _SEGMENTATION = "zorvane.dask.ndimage", "zorvane.dask.skimage.feature", \
    "zorvane.dask.skimage.segmentation"

STEPS: Dict[str, StepType] = {
    "smooth": StepType(smooth, {"sigma": (float, 1.0), "truncate": (float, 4.0)}, IMAGE, 16,
                   help="Gaussian filter (float32 result)"),
    "threshold": StepType(threshold, {"method": (str, "value"), "value": (float, None)}, MASK, 2,
                      words={"otsu": ("method", "otsu")}, reports=True,
                      help="foreground above value=X, or above Otsu's threshold (otsu)"),
    "fill-holes": StepType(fill_holes, {}, MASK, 24, help="fill the holes of the mask", requires=((MASK,),),
                       needs=((_NDIMAGE, "binary_fill_holes"),)),
    "distance": StepType(distance, {}, DISTANCE, 40, help="Euclidean distance of the mask's elements to the background",
                     requires=((MASK,),), needs=((_NDIMAGE, "distance_transform_edt"),)),
    "label": StepType(label, {"connectivity": (int, 1)}, LABELS, 24, requires=((MASK,),),
                  help="number the connected components of the mask"),
    "peaks": StepType(peaks, {"min_distance": (int, 1), "threshold_abs": (float, None), "threshold_rel": (float, None),
                          "exclude_border": (_flag, False), "num_peaks": (int, None)}, MARKERS, 24, reports=True,
                  help="markers at the peaks of the distance map (else of the image)",
                  needs=((_FEATURE, "peak_local_max"),)),
    "watershed": StepType(watershed, {"line": (_flag, False), "compactness": (float, 0.0)}, LABELS, 48,
                      help="watershed of the negated distance (ties broken by a fixed jitter) from the markers,"
                           " inside the mask",
                      requires=((MARKERS, LABELS),), needs=((_SEGMENTATION, "watershed"),)),
    "measure": StepType(measure, {"csv": (str, None)}, None, 24, reports=True,
                    help="voxels, mean of the volume and centroid per label, as CSV (csv=PATH)",
                    requires=((LABELS,),), needs=((_NDIMAGE, "sum"), (_NDIMAGE, "mean"), (_NDIMAGE, "center_of_mass"))),
}


@dataclass(frozen=True)
class Step:
    """One step as written: its name, its options, and the text it came from."""

    name: str
    options: Dict[str, Any]
    text: str

    @property
    def step_type(self) -> StepType:
        return STEPS[self.name]


def parse_steps(text: str) -> List[Step]:
    """'smooth:sigma=2,threshold:otsu,label' as steps: commas between
    steps, colons between a step's name and each of its options
    (key=value, or a bare word the step knows)."""
    steps = [parse_step(part.strip()) for part in text.split(",") if part.strip()]
    if not steps:
        raise VolumeError("--steps: no step given", EXIT_USAGE)
    return steps


def parse_step(text: str) -> Step:
    name, *words = text.split(":")
    if name not in STEPS:
        raise VolumeError(f"--steps: unknown step {name!r}; the steps are {', '.join(STEPS)}", EXIT_USAGE)
    step_type = STEPS[name]
    options = {key: default for key, (_, default) in step_type.options.items()}
    for word in words:
        key, _, value = word.partition("=")
        if not _ and key in step_type.words:
            key, parsed = step_type.words[key]
        elif key in step_type.options and _:
            convert = step_type.options[key][0]
            try:
                parsed = convert(value)
            except ValueError:
                raise VolumeError(f"--steps: step {name}: {key}={value!r} is not a valid "
                                  f"{getattr(convert, '__name__', 'value').lstrip('_')}", EXIT_USAGE) from None
        else:
            known = [f"{k}=" for k in step_type.options] + list(step_type.words)
            raise VolumeError(f"--steps: step {name} has no option {word!r}; its options are "
                              f"{', '.join(known) or 'none'}", EXIT_USAGE)
        options[key] = parsed
    return Step(name, options, text)


def run_step(step: Step, pipeline: Pipeline, report: Callable) -> Optional[da.Array]:
    """The step's lazy result (None for measure, which writes its table)."""
    arguments = dict(step.options)
    if step.name == "measure":
        arguments = {"csv_path": arguments.pop("csv")}
    if step.step_type.reports:
        arguments["report"] = report
    return step.step_type.run(pipeline, **arguments)


def task_bytes(step: Step, chunk_shape: Tuple[int, ...]) -> int:
    """Roughly the memory one task of the step holds: its bytes per element
    over the chunk and the overlap it reads around it (the Gaussian's
    radius, the peaks' footprint)."""
    reach = 0
    if step.name == "smooth":
        reach = int(step.options["truncate"] * step.options["sigma"] + 0.5)
    elif step.name == "peaks":
        reach = step.options["min_distance"]
    elements = np.prod([size + 2 * reach for size in chunk_shape], dtype=float)
    return int(elements * step.step_type.bytes_per_element)


def check_plan(steps: List[Step], volume_dtype: np.dtype) -> None:
    """Before anything runs: every step's functions exist, and every step
    finds the results it reads among those of the steps before it (a bool
    volume serving as a mask; a real one as the image)."""
    made = {MASK} if volume_dtype == np.bool_ else set()
    for step in steps:
        _check_options(step)
        for kinds in step.step_type.requires:
            if not made.intersection(kinds):
                after = {MASK: "threshold", MARKERS: "peaks", LABELS: "label or watershed"}[kinds[-1]]
                raise VolumeError(f"step {step.name} reads a {' or '.join(kinds)} result: put a {after} step "
                                  "before it" + (f" (the volume is {volume_dtype}, not bool)" if MASK in kinds else ""),
                                  EXIT_USAGE)
        if step.name in ("smooth", "threshold") and volume_dtype.kind not in "iuf" and IMAGE not in made:
            raise VolumeError(f"step {step.name} takes a volume of integers or floats, not {volume_dtype}",
                              EXIT_VOLUME)
        for module, name in step.step_type.needs:
            chunked(module, name, step.name)
        if step.step_type.kind is not None:
            made.add(step.step_type.kind)


def _check_options(step: Step) -> None:
    options = step.options
    if step.name == "measure" and not options["csv"]:
        raise VolumeError("step measure needs csv=PATH", EXIT_USAGE)
    if step.name == "threshold" and (options["method"] == "otsu") == (options["value"] is not None):
        raise VolumeError("step threshold: give otsu or value=NUMBER (one of them)", EXIT_USAGE)
    if step.name == "smooth" and not options["sigma"] > 0:
        raise VolumeError(f"step smooth: sigma must be positive, not {options['sigma']}", EXIT_USAGE)
