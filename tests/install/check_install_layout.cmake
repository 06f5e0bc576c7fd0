# Installs the build into a scratch prefix and checks that the module lands
# where its path text says, relative to the prefix.
#
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DRELATIVE_PATH=<text> -P this
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}"
  OUTPUT_QUIET
  RESULT_VARIABLE install_result)
if(NOT install_result EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed")
endif()

# The text uses the platform's separator (escaped, as the build writes it
# into a C string); the file system here takes '/'.
string(REGEX REPLACE "[\\]+" "/" relative "${RELATIVE_PATH}")
if(NOT EXISTS "${WORK_DIR}/${relative}")
  file(GLOB_RECURSE installed RELATIVE "${WORK_DIR}" "${WORK_DIR}/*")
  list(JOIN installed "\n  " installed_text)
  message(FATAL_ERROR "No module at ${relative} under the prefix; installed:\n  ${installed_text}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
message(STATUS "The module is installed at ${relative}")
