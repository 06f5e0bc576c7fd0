"""scikit-image's reading of a ``connectivity`` argument, shared by the
drop-ins that take one."""

from __future__ import annotations

from typing import Any

import numpy as np
from scipy import ndimage as ndi


def connectivity_array(ndim: int, connectivity: Any) -> np.ndarray:
    """The footprint of connectivity as scikit-image reads it: None as 1, an
    int through generate_binary_structure, anything else as a bool array of
    the image's dimension count (ValueError otherwise)."""
    if connectivity is None:
        connectivity = 1
    if np.isscalar(connectivity):
        return ndi.generate_binary_structure(ndim, connectivity)
    footprint = np.array(connectivity, bool)
    if footprint.ndim != ndim:
        raise ValueError("Connectivity dimension must be same as image")
    return footprint
