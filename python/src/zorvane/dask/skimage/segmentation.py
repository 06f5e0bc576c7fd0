"""zorvane.skimage.segmentation on dask arrays: the same signatures, and for any
chunking the whole-array results, element for element."""

from .._components import clear_border

__all__ = [
    "clear_border",
]
