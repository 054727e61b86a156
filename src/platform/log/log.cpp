#include "platform/log/log.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace opsdesk::platform::log {

namespace {

std::atomic<Level> g_level{Level::Info};

// Guards the installed capture and the writes to the streams: one line is written whole.
std::mutex g_sink_mu;
Capture* g_capture = nullptr;

// spdlog only stamps the line (under the base sink's lock: the formatter keeps state); the
// finished line goes to the one sink.
class StampSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit StampSink(Stream stream) : stream_(stream) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string line(formatted.data(), formatted.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    Emit(stream_, std::move(line));
  }
  void flush_() override {}

 private:
  Stream stream_;
};

// Two plain (uncoloured) loggers that stamp local date and time with milliseconds; the level word
// is part of the message so that the line reads exactly "<date> <time> [LEVEL] <message>".
struct Loggers {
  std::shared_ptr<spdlog::logger> out;
  std::shared_ptr<spdlog::logger> err;

  Loggers()
      : out(std::make_shared<spdlog::logger>("opsdesk", std::make_shared<StampSink>(Stream::Out))),
        err(std::make_shared<spdlog::logger>("opsdesk-stderr",
                                             std::make_shared<StampSink>(Stream::Err))) {
    for (auto* l : {&out, &err}) {
      (*l)->set_pattern("%Y-%m-%d %H:%M:%S.%e %v", spdlog::pattern_time_type::local);
      (*l)->set_level(spdlog::level::trace);
    }
  }
};

Loggers& Get() {
  static Loggers loggers;
  return loggers;
}

}  // namespace

// ---------------------------------------------------------------- the sink

void Emit(Stream stream, std::string line) {
  std::lock_guard<std::mutex> lock(g_sink_mu);
  if (g_capture != nullptr) {
    (stream == Stream::Out ? g_capture->out_ : g_capture->err_).push_back(std::move(line));
    return;
  }
  std::FILE* f = stream == Stream::Out ? stdout : stderr;
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), f);
  std::fflush(f);
}

Capture::Capture() {
  std::lock_guard<std::mutex> lock(g_sink_mu);
  previous_ = g_capture;
  g_capture = this;
}

Capture::~Capture() {
  std::lock_guard<std::mutex> lock(g_sink_mu);
  if (g_capture == this) {
    g_capture = previous_;
    return;
  }
  // Destroyed out of order: unlink it wherever it stands.
  for (Capture* c = g_capture; c != nullptr; c = c->previous_) {
    if (c->previous_ == this) {
      c->previous_ = previous_;
      return;
    }
  }
}

std::vector<std::string> Capture::Lines(Stream stream) const {
  std::lock_guard<std::mutex> lock(g_sink_mu);
  return stream == Stream::Out ? out_ : err_;
}

std::string Capture::Text(Stream stream) const {
  std::string text;
  for (const auto& line : Lines(stream)) {
    text += line;
    text.push_back('\n');
  }
  return text;
}

void Capture::Clear() {
  std::lock_guard<std::mutex> lock(g_sink_mu);
  out_.clear();
  err_.clear();
}

void PrintLine(std::string_view text) { Emit(Stream::Out, Escape(text)); }

void Line(Stream stream, std::string_view text) { Emit(stream, std::string(text)); }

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

void ClippedText::Append(std::string_view piece) {
  total_ += piece.size();
  // One byte beyond the limit is kept so that Take can tell a cut inside a UTF-8 sequence.
  if (kept_.size() <= limit_) kept_.append(piece.substr(0, limit_ + 1 - kept_.size()));
}

std::string ClippedText::Take() {
  if (total_ <= limit_) return std::move(kept_);
  size_t cut = limit_;
  while (cut > 0 && (static_cast<unsigned char>(kept_[cut]) & 0xC0) == 0x80) --cut;
  kept_.resize(cut);
  kept_ += "...(" + std::to_string(total_ - cut) + " bytes left out)";
  return std::move(kept_);
}

std::string Clip(std::string_view text, size_t limit) {
  ClippedText out(limit);
  out.Append(text);
  return out.Take();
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
