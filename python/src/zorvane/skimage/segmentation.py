"""skimage.segmentation's functions that zorvane computes; see zorvane.skimage."""

from ._labels import *  # noqa: F401,F403
from ._labels import __all__ as _labels_all
from ._watershed import *  # noqa: F401,F403
from ._watershed import __all__ as _watershed_all

__all__: list = []
__all__ += _labels_all
__all__ += _watershed_all
