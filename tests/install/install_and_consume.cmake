# Installs the built project into a scratch prefix, then builds and runs two
# consumers of the module against it, one through find_package(zorvane CONFIG)
# and one through the flags that pkg-config gives, and the same two ways a
# consumer of the operations layer (zorvane::ops, zorvane-ops.pc). Each module
# consumer reports the module file that the loader opened, which must be the
# file zorvane_relative_path names. The pkg-config consumers are linked as the
# README shows, with the run path -Wl,-rpath,$(pkg-config --variable=libdir),
# and run without LD_LIBRARY_PATH. The operations reference must be installed
# with the headers.
#
# Run with cmake -P and:
#   BUILD_DIR     the build tree to install
#   WORK_DIR      scratch folder (emptied first)
#   SOURCE_DIR    this folder
#   GENERATOR, CXX_COMPILER, BUILD_TYPE   for the consumer builds
#   CXX_FLAGS     extra compile and link flags (the sanitizer flags), may be empty
#   VERSION       the project version
#   PKG_CONFIG    pkg-config program, empty to skip that consumer
#   LIBDIR        CMAKE_INSTALL_LIBDIR of the build
#   DOCDIR        ZORVANE_INSTALL_DOCDIR of the build
#   DOCS_DIR      the source tree's docs folder
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "command failed (${code}): ${shown}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Checks what a consumer printed: the version it linked, and that the module
# the loader opened is <prefix>/<zorvane_relative_path>.
function(check_consumer_output label output)
  if(NOT output MATCHES "version: ([^\n]*)\nrelative: ([^\n]*)\n")
    message(FATAL_ERROR "${label}: unexpected output:\n${output}")
  endif()
  set(version "${CMAKE_MATCH_1}")
  set(relative "${CMAKE_MATCH_2}")
  if(NOT version STREQUAL VERSION)
    message(FATAL_ERROR "${label}: linked version ${version}, installed ${VERSION}")
  endif()
  if(NOT EXISTS "${prefix}/${relative}")
    message(FATAL_ERROR "${label}: zorvane_relative_path '${relative}' is not installed")
  endif()
  if(output MATCHES "loaded: ([^\n]*)")
    cmake_path(NORMAL_PATH CMAKE_MATCH_1 OUTPUT_VARIABLE loaded)
    cmake_path(SET expected NORMALIZE "${prefix}/${relative}")
    if(NOT loaded STREQUAL expected)
      message(FATAL_ERROR "${label}: the loader opened '${loaded}', not '${expected}'")
    endif()
  endif()
  message(STATUS "${label}: ok (${relative})")
endfunction()

# The link flag that records the package's libdir as the program's run path;
# an empty or wrong libdir fails here rather than as a program that cannot
# find its library.
function(run_path_flag package)
  run("${PKG_CONFIG}" --variable=libdir ${package})
  string(STRIP "${run_output}" libdir)
  cmake_path(SET given NORMALIZE "${libdir}/")
  cmake_path(SET expected NORMALIZE "${prefix}/${LIBDIR}/")
  if(NOT given STREQUAL expected)
    message(FATAL_ERROR "${package}.pc: libdir is '${libdir}', not the module's folder '${expected}'")
  endif()
  set(run_path_flag "-Wl,-rpath,${libdir}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

foreach(file
    include/zorvane/zorvane.hpp
    include/zorvane/LinearTraversalNeighborhoodProcessor.hpp
    include/zorvane/ops.hpp
    ${LIBDIR}/cmake/zorvane/zorvaneConfig.cmake
    ${LIBDIR}/cmake/zorvane/zorvaneConfigVersion.cmake
    ${LIBDIR}/pkgconfig/zorvane.pc
    ${LIBDIR}/pkgconfig/zorvane-ops.pc
    ${DOCDIR}/operations.md)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
run("${CMAKE_COMMAND}" -E compare_files "${DOCS_DIR}/operations.md" "${prefix}/${DOCDIR}/operations.md")

# 1. find_package + zorvane::zorvane. CMake puts the package's library folder
# in the consumer's build RPATH, so it runs as built.
set(consumer_build "${WORK_DIR}/find_package_consumer")
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/find_package_consumer" -B "${consumer_build}"
  -G "${GENERATOR}"
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_PREFIX_PATH=${prefix}"
  "-DZORVANE_EXPECTED_VERSION=${VERSION}")
run("${CMAKE_COMMAND}" --build "${consumer_build}")
run("${consumer_build}/consumer")
check_consumer_output("find_package consumer" "${run_output}")

# 1b. find_package + zorvane::ops.
set(ops_build "${WORK_DIR}/find_package_ops_consumer")
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/find_package_ops_consumer" -B "${ops_build}"
  -G "${GENERATOR}"
  "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_PREFIX_PATH=${prefix}"
  "-DZORVANE_EXPECTED_VERSION=${VERSION}")
run("${CMAKE_COMMAND}" --build "${ops_build}")
run("${ops_build}/ops_consumer")
message(STATUS "find_package ops consumer: ${run_output}")

# 2. pkg-config --cflags --libs zorvane, compiled by hand.
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
  run("${PKG_CONFIG}" --cflags --libs zorvane)
  string(STRIP "${run_output}" pc_flags)
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(extra_flags UNIX_COMMAND "${CXX_FLAGS}")
  run_path_flag(zorvane)
  set(consumer "${WORK_DIR}/pkg_config_consumer")
  run("${CXX_COMPILER}" -std=c++17 ${extra_flags} "${SOURCE_DIR}/consumer.cpp" ${pc_flags}
    "${run_path_flag}" -o "${consumer}")
  unset(ENV{LD_LIBRARY_PATH})
  run("${consumer}")
  check_consumer_output("pkg-config consumer" "${run_output}")

  # 2b. pkg-config --cflags --libs zorvane-ops.
  run("${PKG_CONFIG}" --cflags --libs zorvane-ops)
  string(STRIP "${run_output}" ops_flags)
  separate_arguments(ops_flags UNIX_COMMAND "${ops_flags}")
  run_path_flag(zorvane-ops)
  set(ops_consumer "${WORK_DIR}/pkg_config_ops_consumer")
  run("${CXX_COMPILER}" -std=c++17 ${extra_flags} "${SOURCE_DIR}/ops_consumer.cpp" ${ops_flags}
    "${run_path_flag}" -o "${ops_consumer}")
  run("${ops_consumer}")
  message(STATUS "pkg-config ops consumer: ${run_output}")
else()
  message(STATUS "pkg-config consumer skipped: pkg-config was not found")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
