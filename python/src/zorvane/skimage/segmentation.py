"""skimage.segmentation's functions that zorvane computes; see zorvane.skimage."""

__all__: list = []
