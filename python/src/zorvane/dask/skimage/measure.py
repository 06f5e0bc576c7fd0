"""zorvane.skimage.measure on dask arrays: the same signatures, and for any
chunking the whole-array results, element for element."""

from .._regions import label, regionprops_table

__all__ = ["label", "regionprops_table"]
