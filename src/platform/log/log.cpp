#include "platform/log/log.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <memory>

namespace opsdesk::platform::log {

namespace {

std::atomic<Level> g_level{Level::Info};

// Two plain (uncoloured) loggers that stamp local date and time with milliseconds; the level word
// is part of the message so that the line reads exactly "<date> <time> [LEVEL] <message>".
struct Loggers {
  std::shared_ptr<spdlog::logger> out;
  std::shared_ptr<spdlog::logger> err;

  Loggers()
      : out(std::make_shared<spdlog::logger>("opsdesk",
                                             std::make_shared<spdlog::sinks::stdout_sink_mt>())),
        err(std::make_shared<spdlog::logger>("opsdesk-stderr",
                                             std::make_shared<spdlog::sinks::stderr_sink_mt>())) {
    for (auto* l : {&out, &err}) {
      (*l)->set_pattern("%Y-%m-%d %H:%M:%S.%e %v", spdlog::pattern_time_type::local);
      (*l)->set_level(spdlog::level::trace);
      (*l)->flush_on(spdlog::level::trace);
    }
  }
};

Loggers& Get() {
  static Loggers loggers;
  return loggers;
}

}  // namespace

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "INFO";
}

void SetLevel(Level level) { g_level.store(level, std::memory_order_relaxed); }

bool SetLevel(std::string_view name) {
  std::string lower(name);
  for (auto& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "debug") {
    SetLevel(Level::Debug);
  } else if (lower == "info") {
    SetLevel(Level::Info);
  } else if (lower == "warn" || lower == "warning") {
    SetLevel(Level::Warn);
  } else if (lower == "error") {
    SetLevel(Level::Error);
  } else {
    return false;
  }
  return true;
}

Level CurrentLevel() { return g_level.load(std::memory_order_relaxed); }

std::string Escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) {
      out.push_back(ch);
      continue;
    }
    switch (c) {
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\x");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

void Write(Level level, std::string_view message) {
  if (level != Level::Error && level < CurrentLevel()) return;
  std::string line;
  line.reserve(message.size() + 8);
  line.push_back('[');
  line.append(LevelName(level));
  line.append("] ");
  line.append(Escape(message));
  Get().out->info(line);
}

void Print(std::string_view message) { Get().out->info(Escape(message)); }

void Stderr(std::string_view message) { Get().err->info(Escape(message)); }

}  // namespace opsdesk::platform::log
