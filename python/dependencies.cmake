# Decides whether the Python package can be built, for the default of the
# ZORVANE_PYTHON option: ZORVANE_PYTHON_DEFAULT is ON when Python 3 with its
# development files and numpy, and pybind11, are found, and the build is one
# whose extension a stock interpreter can load. Otherwise it is OFF, and a
# message says why and what to install.

set(ZORVANE_PYTHON_DEFAULT OFF)
set(ZORVANE_PYTHON_WHY "")
if(NOT PROJECT_IS_TOP_LEVEL)
  set(ZORVANE_PYTHON_WHY "zorvane is built as a dependency")
elseif(CMAKE_CROSSCOMPILING)
  set(ZORVANE_PYTHON_WHY "cross builds have no interpreter of the target to load it")
elseif(ZORVANE_SANITIZE OR ZORVANE_FUZZ)
  set(ZORVANE_PYTHON_WHY
      "a sanitized extension cannot load into an interpreter built without the sanitizers")
else()
  # The distribution's interpreter, whose numpy the package is built against,
  # even when another python3 comes first on PATH. setup.py passes the
  # interpreter that runs pip.
  if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python 3 interpreter of the Python package")
  endif()
  find_package(Python3 3.8 QUIET COMPONENTS Interpreter Development.Module NumPy)
  if(Python3_FOUND)
    # pybind11 looks for Python itself under the name PYTHON_EXECUTABLE; once
    # Python3 is found it uses that result.
    set(PYTHON_EXECUTABLE "${Python3_EXECUTABLE}")
    find_package(pybind11 2.6 CONFIG QUIET)
  endif()
  if(NOT Python3_Interpreter_FOUND)
    set(ZORVANE_PYTHON_WHY "no Python 3 interpreter found (set Python3_EXECUTABLE)")
  elseif(NOT Python3_Development.Module_FOUND)
    set(ZORVANE_PYTHON_WHY "${Python3_EXECUTABLE} has no development files (Debian: python3-dev)")
  elseif(NOT Python3_NumPy_FOUND)
    set(ZORVANE_PYTHON_WHY "${Python3_EXECUTABLE} has no numpy (Debian: python3-numpy)")
  elseif(NOT pybind11_FOUND)
    set(ZORVANE_PYTHON_WHY "pybind11 not found (Debian: pybind11-dev; or set pybind11_DIR)")
  else()
    set(ZORVANE_PYTHON_DEFAULT ON)
  endif()
endif()

if(NOT ZORVANE_PYTHON_DEFAULT AND NOT DEFINED ZORVANE_PYTHON)
  message(STATUS "Python package not built (ZORVANE_PYTHON=OFF): ${ZORVANE_PYTHON_WHY}")
endif()
