"""zorvane.skimage.segmentation on dask arrays: the same signatures, and for any
chunking the whole-array results, element for element."""

from .._regions import relabel_sequential

__all__ = ["relabel_sequential"]
