"""skimage.morphology's functions that zorvane computes; see zorvane.skimage."""

from ._reconstruction import *  # noqa: F401,F403
from ._reconstruction import __all__ as _reconstruction_all

__all__: list = []
__all__ += _reconstruction_all
