"""zorvane.skimage.segmentation on dask arrays: the same signatures, and for any
chunking the whole-array results, element for element."""

from .._ndmorphology import find_boundaries

__all__ = [
    "find_boundaries",
]
