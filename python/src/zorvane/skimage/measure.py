"""skimage.measure's functions that zorvane computes; see zorvane.skimage."""

from ._measure import *  # noqa: F401,F403
from ._measure import __all__ as _measure_all

__all__: list = []
__all__ += _measure_all
