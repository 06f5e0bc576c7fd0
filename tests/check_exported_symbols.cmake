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

string(REPLACE "\n" ";" actual "${nm_output}")
list(FILTER actual EXCLUDE REGEX "^$")
list(SORT actual)

file(STRINGS "${EXPECTED}" expected)
list(FILTER expected EXCLUDE REGEX "^#|^$")
list(SORT expected)

if(NOT actual STREQUAL expected)
  set(unexpected ${actual})
  list(REMOVE_ITEM unexpected ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${actual})
  list(JOIN unexpected "\n  " unexpected_text)
  list(JOIN missing "\n  " missing_text)
  message(FATAL_ERROR
    "The module's exports differ from ${EXPECTED}.\n"
    "Exported but not in the interface:\n  ${unexpected_text}\n"
    "In the interface but not exported:\n  ${missing_text}\n"
    "(If only a count differs, a constructor or destructor variant is missing or extra.)")
endif()
list(LENGTH actual count)
message(STATUS "${count} exported symbols, exactly the interface")
