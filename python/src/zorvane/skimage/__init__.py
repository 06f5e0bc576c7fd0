"""scikit-image's segmentation steps, computed by zorvane:
``from zorvane.skimage import morphology`` in place of
``from skimage import morphology`` keeps every result.

The functions take scikit-image 0.19's arguments, defaults and dtypes and
raise its exceptions; each also takes ``threads`` (default 1) as a keyword
where the work can be shared, and gives the same result on any number of
threads. The submodules follow scikit-image's: morphology, segmentation,
feature and measure.
"""

from . import feature, measure, morphology, segmentation

__all__ = ["feature", "measure", "morphology", "segmentation"]
