"""zorvane: neighborhood operations on N-dimensional numpy arrays.

Borders are exact for any footprint (only pixels inside the image take
part), every operation works in any number of dimensions, memory stays at
the output plus a small amount per thread, and the operations release the
GIL and take a thread count.

Arrays: C-contiguous arrays are used in place; Fortran order and strided
views are copied once. Axis order in every argument and result is numpy's.
"""

from ._zorvane import __version__
from .attribute import area_closing, area_opening, diameter_closing, diameter_opening
from .binary import binary_fill_holes, binary_hit_or_miss, binary_propagation
from .analysis import (
    label,
    local_maxima,
    local_minima,
    neighborhood_maxima,
    neighborhood_minima,
    pixel_graph,
    regional_maxima,
    regional_minima,
)
from .compound import (
    binary_black_tophat,
    binary_closing,
    binary_gradient,
    binary_opening,
    binary_white_tophat,
    black_tophat,
    grey_closing,
    grey_opening,
    morphological_gradient,
    morphological_laplace,
    watershed_ift,
    white_tophat,
)
from .measurements import RegionTable, find_objects, region_statistics
from .distance import chamfer_distance, distance_transform, label_distance
from .filters import correlate, correlate1d, gaussian_filter, mean_filter
from .label_tools import (
    ArrayMap,
    clear_border,
    expand_labels,
    find_boundaries,
    peak_local_max,
    relabel_sequential,
)
from .morphology import binary_dilation, binary_erosion, grey_dilation, grey_erosion
from . import ndimage  # scipy.ndimage's filters, as zorvane.ndimage
from . import skimage  # scikit-image's segmentation steps, as zorvane.skimage
from .neighborhood import Neighborhood
from .rank import median_filter, percentile_filter, rank_filter
from .reconstruction import (
    fill_holes,
    h_maxima,
    h_minima,
    reconstruction,
    remove_small_holes,
    remove_small_objects,
)
from .walks import NeighborRuns, neighbor_indices, neighbor_runs
from .watershed import watershed

__all__ = [
    "__version__",
    "Neighborhood",
    "grey_dilation",
    "grey_erosion",
    "binary_dilation",
    "binary_erosion",
    "binary_propagation",
    "binary_fill_holes",
    "binary_hit_or_miss",
    "grey_opening",
    "grey_closing",
    "white_tophat",
    "black_tophat",
    "morphological_gradient",
    "morphological_laplace",
    "binary_opening",
    "binary_closing",
    "binary_white_tophat",
    "binary_black_tophat",
    "binary_gradient",
    "watershed_ift",
    "correlate",
    "correlate1d",
    "mean_filter",
    "gaussian_filter",
    "median_filter",
    "percentile_filter",
    "rank_filter",
    "label",
    "regional_maxima",
    "regional_minima",
    "neighborhood_maxima",
    "neighborhood_minima",
    # Deprecated names of neighborhood_maxima and neighborhood_minima, kept
    # for one release.
    "local_maxima",
    "local_minima",
    "pixel_graph",
    "region_statistics",
    "RegionTable",
    "find_objects",
    "distance_transform",
    "chamfer_distance",
    "label_distance",
    "neighbor_indices",
    "neighbor_runs",
    "NeighborRuns",
    "watershed",
    "area_opening",
    "area_closing",
    "diameter_opening",
    "diameter_closing",
    "reconstruction",
    "h_maxima",
    "h_minima",
    "fill_holes",
    "remove_small_objects",
    "remove_small_holes",
    "peak_local_max",
    "find_boundaries",
    "clear_border",
    "relabel_sequential",
    "ArrayMap",
    "expand_labels",
]
