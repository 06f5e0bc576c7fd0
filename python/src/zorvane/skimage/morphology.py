"""skimage.morphology's functions that zorvane computes; see zorvane.skimage."""

from ._attribute import *  # noqa: F401,F403
from ._attribute import __all__ as _attribute_all

__all__: list = []
__all__ += _attribute_all
