# Compares the export table of the Windows DLL (names demangled, one per line,
# sorted, duplicates kept: constructors and destructors appear once per
# variant) with the checked-in interface list, and checks that the DLL imports
# nothing but system DLLs, so that it loads alone from its own folder, and
# that its entry point is the module's own.
#
#   cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DCXXFILT=x86_64-w64-mingw32-c++filt
#         -DMODULE=zorvane.dll -DEXPECTED=exported_symbols_windows.txt -P this

cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND "${OBJDUMP}" -p "${MODULE}"
  OUTPUT_VARIABLE headers
  RESULT_VARIABLE objdump_result)
if(NOT objdump_result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${MODULE}")
endif()
string(REPLACE ";" "\\;" headers "${headers}")
string(REPLACE "\n" ";" lines "${headers}")

# The names are listed under "[Ordinal/Name Pointer] Table" as "[   n] name",
# up to the next blank line; imported DLLs as "DLL Name: file".
set(mangled "")
set(imports "")
set(in_names FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names)
    if(line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
      list(APPEND mangled "${CMAKE_MATCH_1}")
    else()
      set(in_names FALSE)
    endif()
  endif()
  if(line MATCHES "DLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT mangled)
  message(FATAL_ERROR "${MODULE} has no export table")
endif()

list(JOIN mangled "\n" mangled_text)
get_filename_component(scratch "${MODULE}" DIRECTORY)
set(scratch "${scratch}/exported_symbols_pe.mangled.txt")
file(WRITE "${scratch}" "${mangled_text}\n")
execute_process(
  COMMAND "${CXXFILT}"
  INPUT_FILE "${scratch}"
  OUTPUT_VARIABLE demangled
  RESULT_VARIABLE cxxfilt_result)
file(REMOVE "${scratch}")
if(NOT cxxfilt_result EQUAL 0)
  message(FATAL_ERROR "${CXXFILT} failed")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/symbol_lists.cmake")
string(REPLACE "\n" ";" actual "${demangled}")
zorvane_compare_symbol_lists("${actual}" "${EXPECTED}" failures)

# System DLLs only: the C runtime and the Windows API. A MinGW runtime DLL
# here (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) would have to be shipped
# beside zorvane.dll.
set(foreign ${imports})
list(FILTER foreign EXCLUDE REGEX "^([Kk][Ee][Rr][Nn][Ee][Ll]32|[Mm][Ss][Vv][Cc][Rr][Tt]|[Uu][Cc][Rr][Tt][Bb][Aa][Ss][Ee]|api-ms-win-.*)\\.dll$")
if(foreign)
  list(JOIN foreign ", " foreign_text)
  string(APPEND failures "The DLL imports non-system DLLs: ${foreign_text}\n")
endif()

# The entry point turns off the per-thread notifications; the only caller of
# DisableThreadLibraryCalls in the module is DllMain, so its import shows that
# the entry point linked in is ours and not the runtime's default. (The loader
# may still keep the notifications on: it does so for every DLL with a TLS
# directory, which the MinGW runtime always adds.)
if(NOT headers MATCHES "[ \t]DisableThreadLibraryCalls[\n;]")
  string(APPEND failures "The DLL does not import DisableThreadLibraryCalls: DllMain is missing\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(FILTER actual EXCLUDE REGEX "^$")
list(LENGTH actual count)
list(JOIN imports ", " imports_text)
message(STATUS "${count} exported symbols, exactly the interface; imports ${imports_text}")
