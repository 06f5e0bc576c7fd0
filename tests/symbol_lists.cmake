# Shared by the export checks: compares a module's exported names with the
# checked-in interface list.

# Sets ${out} to an empty text when the demangled names in the list ${actual}
# (one entry per exported symbol, duplicates kept: constructors and
# destructors appear once per variant) are exactly those of the file
# ${expected_file}, and to a report of the differences otherwise.
function(zorvane_compare_symbol_lists actual expected_file out)
  list(FILTER actual EXCLUDE REGEX "^$")
  list(SORT actual)
  file(STRINGS "${expected_file}" expected)
  list(FILTER expected EXCLUDE REGEX "^#|^$")
  list(SORT expected)

  set(report "")
  if(NOT actual STREQUAL expected)
    set(unexpected ${actual})
    list(REMOVE_ITEM unexpected ${expected})
    set(missing ${expected})
    list(REMOVE_ITEM missing ${actual})
    list(JOIN unexpected "\n  " unexpected_text)
    list(JOIN missing "\n  " missing_text)
    string(APPEND report
      "The module's exports differ from ${expected_file}.\n"
      "Exported but not in the interface:\n  ${unexpected_text}\n"
      "In the interface but not exported:\n  ${missing_text}\n"
      "(If only a count differs, a constructor or destructor variant is missing or extra.)\n")
  endif()
  set(${out} "${report}" PARENT_SCOPE)
endfunction()
