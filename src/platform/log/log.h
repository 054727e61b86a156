#pragma once
// The one process logger: standard output, one line per message:
//   2026-12-16 10:04:05.123 [INFO] message
// Control characters (CR, LF, ...) in a message are escaped, so one message is always one line.
#include <fmt/format.h>

#include <string>
#include <string_view>

namespace opsdesk::platform::log {

enum class Level { Debug, Info, Warn, Error };

void SetLevel(Level level);
// "debug", "info", "warn"/"warning", "error" (any letter case); false if unknown.
bool SetLevel(std::string_view name);
Level CurrentLevel();
void Write(Level level, std::string_view message);

// Records that fail to decode are reported on standard error as "<date> <time> <message>".
void Stderr(std::string_view message);

// A line on standard output with the date and time but no level (the status pages' line).
void Print(std::string_view message);

// "DEBUG", "INFO", "WARN", "ERROR": the word written in brackets.
std::string_view LevelName(Level level);

// The text with CR, LF, tab and other control characters written as escapes (\r, \n, \t, \x1b).
std::string Escape(std::string_view text);

template <typename... Args>
void Debug(fmt::format_string<Args...> f, Args&&... args) {
  if (CurrentLevel() <= Level::Debug)
    Write(Level::Debug, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void Info(fmt::format_string<Args...> f, Args&&... args) {
  if (CurrentLevel() <= Level::Info)
    Write(Level::Info, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void Warn(fmt::format_string<Args...> f, Args&&... args) {
  if (CurrentLevel() <= Level::Warn)
    Write(Level::Warn, fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void Error(fmt::format_string<Args...> f, Args&&... args) {
  Write(Level::Error, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace opsdesk::platform::log
