"""zorvane.skimage.morphology on dask arrays: the same signatures, and for any
chunking the whole-array results, element for element."""

from .._components import remove_small_holes, remove_small_objects
from .._ndmorphology import closing, dilation, erosion, opening
from .._ndmorphology import skimage_binary_closing as binary_closing
from .._ndmorphology import skimage_binary_dilation as binary_dilation
from .._ndmorphology import skimage_binary_erosion as binary_erosion
from .._ndmorphology import skimage_binary_opening as binary_opening
from .._ndmorphology import skimage_black_tophat as black_tophat
from .._ndmorphology import skimage_white_tophat as white_tophat
from .._reconstruction_skimage import h_maxima, h_minima, local_maxima, local_minima, reconstruction

__all__ = [
    "binary_closing",
    "binary_dilation",
    "binary_erosion",
    "binary_opening",
    "black_tophat",
    "closing",
    "dilation",
    "erosion",
    "h_maxima",
    "h_minima",
    "local_maxima",
    "local_minima",
    "opening",
    "reconstruction",
    "remove_small_holes",
    "remove_small_objects",
    "white_tophat",
]
