"""scikit-image's functions on dask arrays, by submodule (morphology,
segmentation, feature, measure): the signatures of zorvane.skimage, and for
any chunking the results of zorvane.skimage on the whole array."""
