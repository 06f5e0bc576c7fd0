"""skimage.feature's functions that zorvane computes; see zorvane.skimage."""

from ._peaks import *  # noqa: F401,F403
from ._peaks import __all__ as _peaks_all

__all__: list = []
__all__ += _peaks_all
