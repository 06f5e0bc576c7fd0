"""zorvane: neighborhood operations on N-dimensional numpy arrays.

Borders are exact for any footprint (only pixels inside the image take
part), every operation works in any number of dimensions, memory stays at
the output plus a small amount per thread, and the operations release the
GIL and take a thread count.

Arrays: C-contiguous arrays are used in place; Fortran order and strided
views are copied once. Axis order in every argument and result is numpy's.
"""

from ._zorvane import __version__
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
from .distance import chamfer_distance, distance_transform, label_distance
from .filters import correlate, correlate1d, gaussian_filter, mean_filter
from .morphology import binary_dilation, binary_erosion, grey_dilation, grey_erosion
from . import ndimage  # scipy.ndimage's filters, as zorvane.ndimage
from .neighborhood import Neighborhood
from .rank import median_filter, percentile_filter, rank_filter
from .walks import NeighborRuns, neighbor_indices, neighbor_runs

__all__ = [
    "__version__",
    "Neighborhood",
    "grey_dilation",
    "grey_erosion",
    "binary_dilation",
    "binary_erosion",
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
    "distance_transform",
    "chamfer_distance",
    "label_distance",
    "neighbor_indices",
    "neighbor_runs",
    "NeighborRuns",
]
