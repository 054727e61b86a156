#pragma once
// Small text helpers shared by every layer: trimming and prefix/suffix tests on views, no copies.
#include <string_view>

namespace opsdesk::platform::text {

// Without the blanks and tabs at either end (header values, list items, link fields).
inline std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Without blanks, tabs, carriage returns and line feeds at either end (a pasted line of text).
inline std::string_view TrimBlanksAndBreaks(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

inline bool StartsWith(std::string_view s, std::string_view head) { return s.starts_with(head); }
inline bool EndsWith(std::string_view s, std::string_view tail) { return s.ends_with(tail); }

}  // namespace opsdesk::platform::text
