"""skimage.segmentation's functions that zorvane computes; see zorvane.skimage."""

__all__: list = []

from ._watershed import *  # noqa: E402,F401,F403
from ._watershed import __all__ as _watershed_all  # noqa: E402

__all__ += _watershed_all
