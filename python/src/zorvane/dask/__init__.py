"""The operations of zorvane on dask arrays: lazy, chunk by chunk, and equal
element for element to the operation on the whole array.

Filters take each chunk with the neighbors' elements that the footprint
reaches (``map_overlap`` with the footprint's extent per axis as depth and
``boundary='none'``): the operations are exact at the border, so the
array's own border needs no padding. Labeling labels each chunk, joins the
labels that meet across the faces, edges and corners between chunks, and
numbers the components as the whole-array labeling does.

Every function returns a dask array and computes nothing. The work runs on
any dask scheduler, dask.distributed included: the tasks are module-level
functions whose arguments are numpy arrays and plain values.

Chunks thinner than the depth a filter needs along an axis are merged with
their neighbors (a RechunkWarning names the axis), so every chunking works.

Labeling, flat zones and the regional extrema label each chunk, join the
labels that meet across chunks (one task, proportional to the labels on
chunk borders), and label each chunk again for the result, so that no
chunk's labels wait for the join: each task holds one chunk (with its
overlap for the extrema), its labels and the labels on its borders.
Plateaus spanning any number of chunks are joined like components.

The pixel graph is an edge list here, each chunk giving the edges whose
source it holds: a CSR matrix over every element of a volume past memory
would fit on no machine.

Reconstruction and the h-extrema sweep over the chunks until none changes
(they compute when called; see _reconstruction).

The chunked forms of the drop-ins are zorvane.dask.ndimage (every
function of zorvane.ndimage) and zorvane.dask.skimage.morphology,
.segmentation, .feature and .measure, with the whole-array signatures.
docs/dask.md says how each family stays exact.

The package holds one module per family: _common (checks, footprints as
arrays, overlaps), _filters and _ndfilters, _ndmorphology (flat
morphology), _join (the join of components and plateaus that every
operation on components uses), _numbering (labeling), _components (hole
filling, propagation, small objects, the border), _extrema,
_reconstruction, _distance, _measurements and _regions (scikit-image's
measure), _peaks, _watershed and _graph.

Requires dask (``pip install dask[array]`` or python3-dask); import this
package as ``import zorvane.dask``.
"""

from ._common import RechunkWarning
from ._extrema import regional_maxima, regional_minima
from ._filters import (
    binary_dilation,
    binary_erosion,
    correlate,
    gaussian_filter,
    grey_dilation,
    grey_erosion,
    local_maxima,
    local_minima,
    mean_filter,
    neighborhood_maxima,
    neighborhood_minima,
)
from ._graph import pixel_graph
from ._numbering import label
from ._reconstruction import h_maxima, h_minima, reconstruction

__all__ = [
    "RechunkWarning",
    "grey_dilation",
    "grey_erosion",
    "binary_dilation",
    "binary_erosion",
    "correlate",
    "mean_filter",
    "gaussian_filter",
    "neighborhood_maxima",
    "neighborhood_minima",
    # Deprecated names of the two above, kept for one release.
    "local_maxima",
    "local_minima",
    "label",
    "regional_maxima",
    "regional_minima",
    "pixel_graph",
    "reconstruction",
    "h_maxima",
    "h_minima",
]
