"""zorvane.skimage.morphology on dask arrays: the same signatures, and for any
chunking the whole-array results, element for element."""

from .._components import remove_small_holes, remove_small_objects

__all__ = [
    "remove_small_objects",
    "remove_small_holes",
]
