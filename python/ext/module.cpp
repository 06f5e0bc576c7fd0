// The extension module zorvane._zorvane. Its functions take arrays that the
// package's Python layer has checked; see zorvane/_zorvane.pyi.

#include <pybind11/pybind11.h>

#include "bindings.hpp"
#include "zorvane/zorvane.hpp"

// Runs when Python first imports the module. All binders add to the same module object, so two
// functions defined under one name would become overloads of each other.
PYBIND11_MODULE(_zorvane, module) {
  module.doc() = "Compiled core of the zorvane package; use the functions of zorvane instead.";
  module.attr("__version__") = zorvane_version;
  // Registers the Description class first, so that the signatures pybind11 writes for later
  // functions taking a neighborhood can show its Python name.
  zorvane_python::bindNeighborhood(module);
  zorvane_python::bindWalks(module);
  zorvane_python::bindMorphology(module);
  zorvane_python::bindBinary(module);
  zorvane_python::bindFilters(module);
  zorvane_python::bindRank(module);
  zorvane_python::bindLabeling(module);
  zorvane_python::bindExtrema(module);
  zorvane_python::bindGraph(module);
  zorvane_python::bindGeneric(module);
  zorvane_python::bindCompound(module);
  zorvane_python::bindMeasurements(module);
  zorvane_python::bindDistance(module);
  zorvane_python::bindWatershed(module);
  zorvane_python::bindAttributeOpenings(module);
  zorvane_python::bindReconstruction(module);
  zorvane_python::bindLabelTools(module);
}
