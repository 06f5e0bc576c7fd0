// The forms of the module's identity texts, shared by the tests that read
// them from a loaded module. Plain character checks: <regex> draws false
// -Wmaybe-uninitialized warnings from GCC 12 under the sanitizers.
#pragma once

#include <cstddef>
#include <string>

namespace identity_forms {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Counts the digits of text starting at position; moves position past them.
inline std::size_t digitRun(const std::string& text, std::size_t& position) {
  const std::size_t start = position;
  while (position < text.size() && isDigit(text[position])) ++position;
  return position - start;
}

// Four decimal numbers separated by dots: "0.1.0.0".
inline bool isFourDottedNumbers(const std::string& text) {
  std::size_t position = 0;
  for (int number = 0; number < 4; ++number) {
    if (number > 0 && (position >= text.size() || text[position++] != '.')) return false;
    if (digitRun(text, position) == 0) return false;
  }
  return position == text.size();
}

// "Mmm d yyyy": an English month abbreviation, a day of one or two digits
// without a leading zero or blank, and a four-digit year, single blanks.
inline bool isBuildDate(const std::string& text) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  bool knownMonth = false;
  for (const char* month : kMonths) knownMonth = knownMonth || text.compare(0, 3, month) == 0;
  if (!knownMonth || text.size() < 4 || text[3] != ' ') return false;
  std::size_t position = 4;
  if (position >= text.size() || text[position] == '0') return false;
  const std::size_t dayDigits = digitRun(text, position);
  if (dayDigits < 1 || dayDigits > 2) return false;
  if (position >= text.size() || text[position++] != ' ') return false;
  return digitRun(text, position) == 4 && position == text.size();
}

}  // namespace identity_forms
