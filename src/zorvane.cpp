// The module's identity texts and, on Windows, its entry point.

#include "zorvane/zorvane.hpp"

#include "zorvane_config.hpp"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

// __DATE__ reads "Mmm dd yyyy" with a one-digit day padded by a blank
// ("Dec  2 2026"); the published form has single blanks ("Dec 2 2026").
// The text is built at compile time so that loading runs no code of ours.
struct DateText {
  char text[12];
};

constexpr DateText singleBlankDate(const char* compilerDate) {
  DateText date{};
  int out = 0;
  for (int in = 0; in < 11; ++in) {
    const bool paddingBlank = in == 4 && compilerDate[in] == ' ';
    if (!paddingBlank) {
      date.text[out++] = compilerDate[in];
    }
  }
  date.text[out] = '\0';
  return date;
}

constexpr DateText kBuildDate = singleBlankDate(__DATE__);

}  // namespace

extern "C" {
const char* const zorvane_version = ZORVANE_VERSION_TEXT;
const char* const zorvane_build_date = kBuildDate.text;
const char* const zorvane_relative_path = ZORVANE_RELATIVE_PATH_TEXT;
}

#if defined(_WIN32)
// Per-thread attach and detach notifications would only cost the host time:
// the module keeps no per-thread state. Loading is never refused.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
  }
  return TRUE;
}
#endif
