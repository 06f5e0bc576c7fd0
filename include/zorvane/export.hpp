/// \file
/// Export macro of the zorvane module.
///
/// ZORVANE_API marks what the shared module offers its hosts. On Windows it is
/// __declspec(dllexport) while the module itself is compiled (the build defines
/// ZORVANE_BUILDING_MODULE) and __declspec(dllimport) for every host; with GCC
/// and Clang elsewhere it gives default visibility, since the module is compiled
/// with hidden visibility and a version script that admits only the interface.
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

// ZORVANE_INLINE_API marks a member operation of an exported class that its
// header defines inline, so that a host's loops inline it, while the module
// keeps and exports an out-of-line copy of its own. Such a member is declared
// `inline` in the class and defined after it; the module's copies are all made
// in src/LinearTraversalNeighborhoodProcessor.cpp.
//
// GCC and Clang give inline members hidden visibility in the module build
// (-fvisibility-inlines-hidden), so while the module is built the member asks
// for default visibility itself. In a host it carries nothing: a host built
// with -fvisibility-inlines-hidden keeps its own copies hidden instead of
// exporting them from its shared libraries. MinGW GCC exports an inline member
// of a dllexport class only when the member itself is dllexport; on the host
// side dllimport would be ignored for an inline function, so it is left out
// there. MSVC exports the inline members of a dllexport class by itself and
// rejects the member attribute.
#if defined(_WIN32)
#if defined(ZORVANE_BUILDING_MODULE) && defined(__GNUC__) && !defined(__clang__)
#define ZORVANE_INLINE_API __declspec(dllexport)
#else
#define ZORVANE_INLINE_API
#endif
#elif defined(__GNUC__) && defined(ZORVANE_BUILDING_MODULE)
#define ZORVANE_INLINE_API __attribute__((visibility("default")))
#else
#define ZORVANE_INLINE_API
#endif
