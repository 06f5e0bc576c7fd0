"""zorvane.skimage.segmentation on dask arrays: the same signatures, and for any
chunking the whole-array results, element for element."""

from .._watershed import watershed

__all__ = ["watershed"]
