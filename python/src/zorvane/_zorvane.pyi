# Type hints of the compiled core. The core takes arrays that the package's
# Python layer has checked: C-contiguous, native byte order, a supported
# dtype; shapes and offsets in numpy's axis order.

from typing import Any, Dict, List, Optional, Tuple, Union

import numpy as np

class Description:
    @staticmethod
    def from_footprint(footprint: np.ndarray, center: int) -> Description: ...
    @staticmethod
    def box(shape: List[int], center: int) -> Description: ...
    @staticmethod
    def connectivity(ndim: int, rank: int) -> Description: ...
    @staticmethod
    def ball(ndim: int, radius: float) -> Description: ...
    @property
    def ndim(self) -> int: ...
    def __len__(self) -> int: ...
    @property
    def offsets(self) -> np.ndarray: ...
    def without_leading(self) -> Description: ...
    def without_trailing(self) -> Description: ...
    def without_center(self) -> Description: ...
    def reflected(self) -> Description: ...
    def symmetric_closure(self) -> Description: ...
    def extent(self) -> Tuple[List[int], List[int]]: ...

# mode: a code of zorvane._checks.BORDER_MODES (0 ignore, 1 constant, 2 nearest,
# 3 reflect, 4 mirror, 5 wrap); cval: the value constant reads.
def grey_dilation(
    input: np.ndarray,
    output: np.ndarray,
    mask: Description,
    threads: int,
    mode: int = 0,
    cval: float = 0.0,
) -> None: ...
def grey_erosion(
    input: np.ndarray,
    output: np.ndarray,
    mask: Description,
    threads: int,
    mode: int = 0,
    cval: float = 0.0,
) -> None: ...
def binary_dilation(
    input: np.ndarray,
    output: np.ndarray,
    mask: Description,
    threads: int,
    mode: int = 0,
    cval: float = 0.0,
) -> None: ...
def binary_erosion(
    input: np.ndarray,
    output: np.ndarray,
    mask: Description,
    threads: int,
    mode: int = 0,
    cval: float = 0.0,
) -> None: ...
def binary_passes(
    input: np.ndarray,
    output: np.ndarray,
    structure: Description,
    threads: int,
    dilate: bool,
    iterations: int,
    region: Optional[np.ndarray],
    mode: int = 0,
    cval: float = 0.0,
) -> None: ...
def binary_fill_holes(
    input: np.ndarray, output: np.ndarray, structure: Description, threads: int
) -> None: ...
def binary_hit_or_miss(
    input: np.ndarray, output: np.ndarray, hit: Description, miss: Description, threads: int
) -> None: ...
def correlate(
    input: np.ndarray,
    output: np.ndarray,
    mask: Description,
    weights: List[float],
    normalize: bool,
    threads: int,
    mode: int = 0,
    cval: float = 0.0,
    truncate_output: bool = False,
) -> None: ...
def mean_filter(
    input: np.ndarray,
    output: np.ndarray,
    mask: Description,
    threads: int,
    mode: int = 0,
    cval: float = 0.0,
    truncate_output: bool = False,
) -> None: ...
# kind 'rank' (value: the rank, a whole number below len(mask); under mode 0,
# 'ignore', scaled to the in-bounds count), 'median' (value unused) or
# 'percentile' (value in 0 .. 100); mode and cval as _checks.border gives
# them; output of input's dtype.
def rank_filter(
    input: np.ndarray,
    output: np.ndarray,
    mask: Description,
    kind: str,
    value: float,
    threads: int,
    mode: int,
    cval: float,
) -> None: ...
def gaussian_filter_axes(
    input: np.ndarray,
    output: np.ndarray,
    sigma: List[float],
    order: List[int],
    truncate: float,
    radius: List[int],
    modes: List[int],
    cval: float,
    threads: int,
    truncate_output: bool = False,
    intermediate_in_output_type: bool = False,
) -> None: ...
def correlate1d(
    input: np.ndarray,
    output: np.ndarray,
    weights: List[float],
    axis: int,
    first: int,
    threads: int,
    mode: int = 0,
    cval: float = 0.0,
    truncate_output: bool = False,
) -> None: ...
def separable_passes(
    input: np.ndarray,
    output: np.ndarray,
    passes: List[Tuple[int, List[float], int, int]],
    cval: float,
    threads: int,
    truncate_output: bool = False,
    intermediate_in_output_type: bool = False,
) -> None: ...
def label(
    input: np.ndarray, output: np.ndarray, mask: Description, flat_zones: bool, threads: int
) -> int: ...
def label_block(
    input: np.ndarray, output: np.ndarray, mask: Description, flat_zones: bool, threads: int
) -> np.ndarray: ...
def regional_maxima(input: np.ndarray, output: np.ndarray, mask: Description, threads: int) -> None: ...
def regional_minima(input: np.ndarray, output: np.ndarray, mask: Description, threads: int) -> None: ...
def strict_local_maxima(
    input: np.ndarray,
    output: np.ndarray,
    mask: Description,
    threads: int,
    mode: int = 0,
    cval: float = 0.0,
) -> None: ...
def strict_local_minima(
    input: np.ndarray,
    output: np.ndarray,
    mask: Description,
    threads: int,
    mode: int = 0,
    cval: float = 0.0,
) -> None: ...
def pixel_graph_32(
    image: np.ndarray,
    mask: Optional[np.ndarray],
    footprint: Description,
    spacing: List[float],
    weighted: bool,
    threads: int,
) -> Tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray]: ...
def pixel_graph_64(
    image: np.ndarray,
    mask: Optional[np.ndarray],
    footprint: Description,
    spacing: List[float],
    weighted: bool,
    threads: int,
) -> Tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray]: ...
def neighbor_indices(
    shape: List[int], mask: Description, threads: int
) -> Tuple[np.ndarray, np.ndarray]: ...
def neighbor_runs(
    shape: List[int], mask: Description
) -> Tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray, np.ndarray, np.ndarray]: ...
def generic_filter(
    input: np.ndarray, output: np.ndarray, mask: Description, mode: int, cval: float,
    function: object, extra_arguments: tuple, extra_keywords: dict, threads: int,
) -> None: ...
def generic_filter1d(
    input: np.ndarray, output: np.ndarray, axis: int, before: int, after: int, mode: int,
    cval: float, function: object, extra_arguments: tuple, extra_keywords: dict, threads: int,
) -> None: ...
def grey_compound(
    input: np.ndarray, output: np.ndarray, mask: Description, operation: str, threads: int,
    mode: int = 0, cval: float = 0.0,
) -> None: ...
def grey_compound_heights(
    input: np.ndarray, output: np.ndarray, mask: Description, heights: List[float],
    operation: str, threads: int, mode: int = 0, cval: float = 0.0,
) -> None: ...
def binary_compound(
    input: np.ndarray, output: np.ndarray, mask: Description, operation: str, threads: int,
    mode: int = 0, cval: float = 0.0,
) -> None: ...
def grey_morphology_heights(
    input: np.ndarray, output: np.ndarray, mask: Description, heights: List[float],
    dilation: bool, threads: int, mode: int = 0, cval: float = 0.0, like_scipy: bool = False,
) -> None: ...
def watershed_ift(
    input: np.ndarray, markers: np.ndarray, output: np.ndarray, mask: Description
) -> None: ...
def region_statistics(
    labels: Optional[np.ndarray],
    values: Optional[np.ndarray],
    selection: Optional[np.ndarray],
    measures: int,
    threads: int,
) -> Dict[str, np.ndarray]: ...
def region_medians(
    labels: Optional[np.ndarray], values: np.ndarray, selection: Optional[np.ndarray], threads: int
) -> Tuple[np.ndarray, np.ndarray, np.ndarray]: ...
def region_histograms(
    labels: Optional[np.ndarray],
    values: np.ndarray,
    selection: Optional[np.ndarray],
    edges: List[float],
    threads: int,
) -> np.ndarray: ...
def bounding_slices(labels: np.ndarray, max_label: int, threads: int) -> List[Any]: ...
def region_elements(
    labels: np.ndarray, selection: Optional[np.ndarray], threads: int
) -> Tuple[np.ndarray, np.ndarray]: ...
def euclidean_distance(
    input: np.ndarray, distances: Optional[np.ndarray], features: Optional[np.ndarray],
    sampling: List[float], threads: int,
) -> None: ...
def euclidean_group(
    source: np.ndarray, features: Optional[np.ndarray], distances: Optional[np.ndarray],
    origin: List[int], shape: List[int], done: int, axes: List[int], sampling: List[float],
    exact: bool, threads: int,
) -> None: ...
def feature_subscripts(features: np.ndarray, subscripts: np.ndarray, threads: int) -> None: ...
def chamfer_distance(
    input: np.ndarray, distances: np.ndarray, features: Optional[np.ndarray], mask: Description,
) -> None: ...
def brute_force_distance(
    input: np.ndarray, metric: int, distances: Optional[np.ndarray],
    features: Optional[np.ndarray], sampling: List[float], threads: int,
) -> None: ...
def label_distance(
    labels: np.ndarray, distances: np.ndarray, sampling: List[float], threads: int,
) -> None: ...
def watershed(
    input: np.ndarray,
    markers: Optional[np.ndarray],
    output: np.ndarray,
    mask: Optional[np.ndarray],
    connectivity: Description,
    compactness: float,
    watershed_line: bool,
    neighbor_order: List[int],
    threads: int,
) -> int: ...
def attribute_filter(
    input: np.ndarray, output: np.ndarray, mask: Description, threshold: int, diameter: bool,
    closing: bool, threads: int,
) -> None: ...
def reconstruction(
    marker: np.ndarray, mask: np.ndarray, output: np.ndarray, connectivity: Description,
    erosion: bool, threads: int,
) -> None: ...
def h_extrema(
    image: np.ndarray, h: Union[int, float], output: np.ndarray, connectivity: Description,
    minima: bool, threads: int,
) -> None: ...
def fill_holes(
    image: np.ndarray, output: np.ndarray, connectivity: Description, threads: int
) -> None: ...
def remove_small(
    image: np.ndarray, output: np.ndarray, size: int, holes: bool, connectivity: Description,
    threads: int,
) -> None: ...
def remove_small_labels(labels: np.ndarray, output: np.ndarray, size: int, threads: int) -> int: ...
def peak_candidates(image: np.ndarray, mask: Description, outside: float, threads: int) -> np.ndarray: ...
def spaced_peaks(
    locations: np.ndarray, shape: List[int], spacing: float, p: float, max_out: int
) -> np.ndarray: ...
def select_peaks(
    image: np.ndarray, mask: Description, outside: Any, trivial_empty: bool, at_least: Any,
    widths: List[int], order: int, lowest: Any, spacing: float, p: float, max_out: int,
    threads: int,
) -> np.ndarray: ...
def numpy_argsort(values: np.ndarray) -> np.ndarray: ...
def find_boundaries(
    labels: np.ndarray, output: np.ndarray, mask: Description, mode: int, background: Any,
    largest: Any, threads: int,
) -> None: ...
def subpixel_boundaries(labels: np.ndarray, output: np.ndarray, largest: Any, threads: int) -> None: ...
def clear_border(
    labels: np.ndarray, width: int, mask: Optional[np.ndarray], value: Any, threads: int
) -> None: ...
def distinct_labels(labels: np.ndarray) -> np.ndarray: ...
def map_labels(
    labels: np.ndarray, from_values: np.ndarray, to_values: np.ndarray, output: np.ndarray
) -> None: ...
