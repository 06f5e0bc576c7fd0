"""scipy.ndimage's filters, morphology, distance transforms and
measurements, computed by zorvane: ``from zorvane import ndimage`` in place
of ``from scipy import ndimage`` keeps every result.

The functions take scipy 1.10's arguments, defaults and dtypes and raise
its exceptions; each also takes ``threads`` (default 1) or scipy's
``workers`` (-1: every CPU) as a keyword, runs without the GIL, and gives
the same result on any number of threads. See zorvane.ndimage._filters,
_binary, _morphology, _distance and _measurements for how results are
formed, and where they mend faults of scipy 1.10.
"""

from ._binary import (
    binary_closing,
    binary_dilation,
    binary_erosion,
    binary_fill_holes,
    binary_hit_or_miss,
    binary_opening,
    binary_propagation,
)
from ._binary import __all__ as _binary_all
from ._distance import distance_transform_bf, distance_transform_cdt, distance_transform_edt
from ._filters import (
    convolve,
    convolve1d,
    correlate,
    correlate1d,
    gaussian_filter,
    gaussian_filter1d,
    gaussian_gradient_magnitude,
    gaussian_laplace,
    generic_filter,
    generic_filter1d,
    generic_gradient_magnitude,
    generic_laplace,
    laplace,
    maximum_filter,
    maximum_filter1d,
    median_filter,
    minimum_filter,
    minimum_filter1d,
    percentile_filter,
    prewitt,
    rank_filter,
    sobel,
    uniform_filter,
    uniform_filter1d,
)
from ._filters import __all__ as _filters_all
from ._morphology import (
    black_tophat,
    generate_binary_structure,
    grey_closing,
    grey_dilation,
    grey_erosion,
    grey_opening,
    iterate_structure,
    morphological_gradient,
    morphological_laplace,
    watershed_ift,
    white_tophat,
)
from ._morphology import __all__ as _morphology_all

from ._measurements import (
    center_of_mass,
    extrema,
    find_objects,
    histogram,
    label,
    labeled_comprehension,
    maximum,
    maximum_position,
    mean,
    median,
    minimum,
    minimum_position,
    standard_deviation,
    sum,
    sum_labels,
    value_indices,
    variance,
)
from ._measurements import __all__ as _measurements_all

__all__ = (
    list(_binary_all)
    + ["distance_transform_bf", "distance_transform_cdt", "distance_transform_edt"]
    + list(_filters_all)
    + list(_measurements_all)
    + list(_morphology_all)
)
