"""zorvane.skimage.feature on dask arrays: the same signatures, and for any
chunking the whole-array results, element for element."""

from .._peaks import peak_local_max

__all__ = ["peak_local_max"]
