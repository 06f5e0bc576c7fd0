"""scipy.ndimage's filters and distance transforms, computed by zorvane: ``from zorvane import
ndimage`` in place of ``from scipy import ndimage`` keeps every result.

The functions take scipy 1.10's arguments, defaults and dtypes and raise
its exceptions; each also takes ``threads`` (default 1) or scipy's
``workers`` (-1: every CPU) as a keyword, runs without the GIL, and gives
the same result on any number of threads. See zorvane.ndimage._filters for
how results are formed.
"""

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

__all__ = list(_filters_all) + [
    "distance_transform_bf",
    "distance_transform_cdt",
    "distance_transform_edt",
]
