/// \file
/// The parts of the extension module, each defined in a file of its own and
/// added to the module by module.cpp.
#pragma once

#include <pybind11/pybind11.h>

#include <string>  // std::to_string

#include "zorvane/borders.hpp"

namespace zorvane_python {

namespace py = pybind11;

/// The border rule of a mode code of the Python layer (zorvane._checks.
/// BORDER_MODES: the order of zorvane::BorderMode) and its constant value.
inline zorvane::Border borderOf(int mode, double value) {
  if (mode < 0 || mode > static_cast<int>(zorvane::BorderMode::wrap)) {
    throw py::value_error("mode: unknown code " + std::to_string(mode));
  }
  return zorvane::Border{static_cast<zorvane::BorderMode>(mode), value};
}

/// Description: the neighborhood type, its builders and its edits.
void bindNeighborhood(py::module_& module);
/// neighbor_indices and neighbor_runs: the walks as arrays.
void bindWalks(py::module_& module);
/// grey_dilation, grey_erosion, binary_dilation, binary_erosion.
void bindMorphology(py::module_& module);
/// binary_passes, binary_fill_holes, binary_hit_or_miss.
void bindBinary(py::module_& module);
/// correlate, mean_filter, gaussian_filter(_axes), correlate1d, separable_passes.
void bindFilters(py::module_& module);
/// rank_filter: median, percentile and rank.
void bindRank(py::module_& module);
/// label: connected components and flat zones.
void bindLabeling(py::module_& module);
/// regional_maxima, regional_minima, strict_local_maxima, strict_local_minima.
void bindExtrema(py::module_& module);
/// pixel_graph_32, pixel_graph_64: the graph with 32- or 64-bit indices.
void bindGraph(py::module_& module);
/// generic_filter, generic_filter1d: a Python or C function over each
/// location's (or line's) mode-extended neighbors as a buffer of doubles.
void bindGeneric(py::module_& module);
/// grey_compound(_heights), binary_compound, grey_morphology_heights, watershed_ift.
void bindCompound(py::module_& module);
/// region_statistics, region_medians, region_histograms, region_elements.
void bindMeasurements(py::module_& module);
/// euclidean_distance, feature_subscripts, chamfer_distance,
/// brute_force_distance: the distance and feature transforms.
void bindDistance(py::module_& module);
/// watershed: the seeded watershed by priority flooding.
void bindWatershed(py::module_& module);
/// attribute_filter: area and diameter openings and closings.
void bindAttributeOpenings(py::module_& module);
/// reconstruction, h_extrema, fill_holes, remove_small: reconstruction and
/// what is built on it.
void bindReconstruction(py::module_& module);
/// peak_candidates, spaced_peaks, find_boundaries, subpixel_boundaries,
/// clear_border, distinct_labels, map_labels: peaks and the label tools.
void bindLabelTools(py::module_& module);

}  // namespace zorvane_python
