"""skimage.morphology's functions that zorvane computes; see zorvane.skimage."""

from ._attribute import *  # noqa: F401,F403
from ._attribute import __all__ as _attribute_all
from ._extrema import *  # noqa: F401,F403
from ._extrema import __all__ as _extrema_all
from ._morphology import *  # noqa: F401,F403
from ._morphology import __all__ as _morphology_all
from ._reconstruction import *  # noqa: F401,F403
from ._reconstruction import __all__ as _reconstruction_all

__all__: list = []
__all__ += _morphology_all
__all__ += _extrema_all
__all__ += _attribute_all
__all__ += _reconstruction_all
