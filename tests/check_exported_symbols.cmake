# Compares the defined dynamic symbols of the module (demangled, one per line,
# sorted, duplicates kept: constructors and destructors appear once per
# variant) with the checked-in interface list.
#
#   cmake -DNM=nm -DMODULE=libzorvane.so -DEXPECTED=exported_symbols.txt -P this

cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND "${NM}" -D --defined-only --format=just-symbols -C "${MODULE}"
  OUTPUT_VARIABLE nm_output
  RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/symbol_lists.cmake")
string(REPLACE "\n" ";" actual "${nm_output}")
zorvane_compare_symbol_lists("${actual}" "${EXPECTED}" failures)
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(FILTER actual EXCLUDE REGEX "^$")
list(LENGTH actual count)
message(STATUS "${count} exported symbols, exactly the interface")
