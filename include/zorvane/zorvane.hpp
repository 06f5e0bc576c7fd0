/// \file
/// Identity of the loaded zorvane module.
///
/// Three plain C data symbols, each a pointer to a zero-terminated text in the
/// module's read-only data. They are valid as soon as the module is loaded, never
/// change, and may be read from any thread:
///
/// - `zorvane_version`: four decimal numbers separated by dots, `"0.1.0.0"`.
/// - `zorvane_build_date`: month, day and year separated by single blanks,
///   `"Dec 2 2026"`.
/// - `zorvane_relative_path`: the module file relative to the installation
///   root, `"lib/libzorvane.so.0"` or, on 64-bit Windows, `"bin\win64\zorvane.dll"`.
///
/// A host that loads the module at run time can find them by these names with
/// dlsym or GetProcAddress; each symbol is the pointer variable itself.
#pragma once

#include "zorvane/export.hpp"

extern "C" {
ZORVANE_API extern const char* const zorvane_version;
ZORVANE_API extern const char* const zorvane_build_date;
ZORVANE_API extern const char* const zorvane_relative_path;
}
