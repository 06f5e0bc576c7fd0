/// \file
/// The parts of the extension module, each defined in a file of its own and
/// added to the module by module.cpp.
#pragma once

#include <pybind11/pybind11.h>

namespace zorvane_python {

namespace py = pybind11;

/// Description: the neighborhood type, its builders and its edits.
void bindNeighborhood(py::module_& module);
/// neighbor_indices and neighbor_runs: the walks as arrays.
void bindWalks(py::module_& module);
/// grey_dilation, grey_erosion, binary_dilation, binary_erosion.
void bindMorphology(py::module_& module);
/// correlate, mean_filter, gaussian_filter.
void bindFilters(py::module_& module);
/// label: connected components and flat zones.
void bindLabeling(py::module_& module);
/// regional_maxima, regional_minima, strict_local_maxima, strict_local_minima.
void bindExtrema(py::module_& module);
/// pixel_graph_32, pixel_graph_64: the graph with 32- or 64-bit indices.
void bindGraph(py::module_& module);

}  // namespace zorvane_python
