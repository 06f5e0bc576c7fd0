"""zorvane.skimage.morphology on dask arrays: the same signatures, and for any
chunking the whole-array results, element for element."""

from .._reconstruction_skimage import h_maxima, h_minima, local_maxima, local_minima, reconstruction

__all__ = [
    "reconstruction",
    "h_maxima",
    "h_minima",
    "local_maxima",
    "local_minima",
]
