# The sources of the operations layer's fuzz target, for the target itself
# and for the test suite's corpus replay: the decoding and the dispatcher,
# then one translation unit per family of operations, so that they compile
# in parallel.
set(ZORVANE_OPS_FUZZ_SOURCES
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz_morphology.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz_binary.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz_filters.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz_rank.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz_analysis.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz_labeling.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz_extrema.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz_graph.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz_distance.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz_compound.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz_measurements.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz_reconstruction.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz_attribute.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz_label_tools.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz_peaks.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/ops_fuzz_watershed.cpp")
