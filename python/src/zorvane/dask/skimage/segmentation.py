"""zorvane.skimage.segmentation on dask arrays: the same signatures, and for any
chunking the whole-array results, element for element."""

from .._components import clear_border
from .._ndmorphology import find_boundaries
from .._peaks import expand_labels
from .._regions import relabel_sequential
from .._watershed import watershed

__all__ = [
    "clear_border",
    "expand_labels",
    "find_boundaries",
    "relabel_sequential",
    "watershed",
]
