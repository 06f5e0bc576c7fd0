"""scipy.ndimage's functions on dask arrays: the signatures of
zorvane.ndimage, and for any chunking the results of zorvane.ndimage on the
whole array, element for element.

``zorvane.dask.ndimage.X(dask_array, ...).compute()`` equals
``zorvane.ndimage.X(numpy_array, ...)``. Arrays come back as lazy dask
arrays; where the numpy form returns numbers or lists, so does this one
(computed when called, as said per function).
"""

from .._distance import distance_transform_bf, distance_transform_cdt, distance_transform_edt

__all__ = [
    "distance_transform_bf",
    "distance_transform_cdt",
    "distance_transform_edt",
]
