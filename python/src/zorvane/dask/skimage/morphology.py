"""zorvane.skimage.morphology on dask arrays: the same signatures, and for any
chunking the whole-array results, element for element."""

__all__ = []
