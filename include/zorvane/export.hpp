// Export macro of the zorvane module.
//
// ZORVANE_API marks what the shared module offers its hosts. On Windows it is
// __declspec(dllexport) while the module itself is compiled (the build defines
// ZORVANE_BUILDING_MODULE) and __declspec(dllimport) for every host; with GCC
// and Clang elsewhere it gives default visibility, since the module is compiled
// with hidden visibility and a version script that admits only the interface.
#pragma once

#if defined(_WIN32)
#if defined(ZORVANE_BUILDING_MODULE)
#define ZORVANE_API __declspec(dllexport)
#else
#define ZORVANE_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZORVANE_API __attribute__((visibility("default")))
#else
#define ZORVANE_API
#endif
