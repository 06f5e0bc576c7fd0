// Identity of the loaded zorvane module.
//
// Three plain C data symbols, each a pointer to a zero-terminated text in the
// module's read-only data. They are valid as soon as the module is loaded, never
// change, and may be read from any thread:
//
//   zorvane_version        "0.1.0.0": four decimal numbers separated by dots.
//   zorvane_build_date     "Dec 2 2026": month, day and year, single blanks.
//   zorvane_relative_path  the module file relative to the installation root,
//                          e.g. "lib/libzorvane.so.0", "bin\win64\zorvane.dll".
//
// A host that loads the module at run time can find them by these names with
// dlsym or GetProcAddress; each symbol is the pointer variable itself.
#pragma once

#include "zorvane/export.hpp"

extern "C" {
ZORVANE_API extern const char* const zorvane_version;
ZORVANE_API extern const char* const zorvane_build_date;
ZORVANE_API extern const char* const zorvane_relative_path;
}
