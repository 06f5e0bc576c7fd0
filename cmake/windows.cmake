# The module as a 64-bit Windows DLL. Included by the top-level CMakeLists.txt
# once the zorvane target exists, when building for Windows.

# The 64-bit Windows layout keeps the DLL in bin/win64; the path text names it
# there, with the platform's separator (escaped for a C string).
set(ZORVANE_INSTALL_RUNTIMEDIR "bin/win64")
set(ZORVANE_RELATIVE_PATH "bin\\\\win64\\\\zorvane.dll")

# The file is zorvane.dll, as its path text says, not libzorvane.dll.
set_target_properties(zorvane PROPERTIES PREFIX "")

# MinGW's form of VISIBILITY_INLINES_HIDDEN, -fno-keep-inline-dllexport, would
# drop the inline members that ZORVANE_INLINE_API exports too; unmarked inline
# members are not exported on Windows in any case.
set_target_properties(zorvane PROPERTIES VISIBILITY_INLINES_HIDDEN OFF)

if(MINGW)
  # Self-contained DLL: the GCC, C++ and thread runtimes are linked in
  # statically, so a host loads zorvane.dll alone from its own folder. Only
  # what ZORVANE_API marks dllexport is exported; nothing of the static
  # runtimes is exported automatically.
  target_link_options(zorvane PRIVATE -static -static-libgcc -static-libstdc++
    "LINKER:--exclude-all-symbols")
endif()

# Windows looks for a program's DLLs in the program's own folder: the module
# and every program of this build (the variable reaches the targets defined
# after this point) go to one folder so that they run in place.
if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
  set_target_properties(zorvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
endif()
