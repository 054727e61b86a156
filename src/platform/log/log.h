#pragma once
// The process's one output sink. Every line the process writes goes through it:
//   - the logger:          "2026-12-16 10:04:05.123 [INFO] message" on standard output
//   - stamped lines:       "2026-12-16 10:04:05.123 message" on standard output (Print) or on
//                          standard error (Stderr: a stored record that cannot be decoded)
//   - plain lines:         "message" on standard output (PrintLine: what handlers, jobs and the
//                          store print), or a line kept exactly as given (Line)
// Control characters (CR, LF, ...) are escaped everywhere but in Line, so one message is one line.
// Lines are written whole (never interleaved). By default each is written and flushed at once;
// while the background writer runs (the server starts it), lines are handed to one writer thread
// that writes them in batches, so no request waits for the stream. ERROR lines are written before
// their caller goes on, and stopping the writer (or the process's exit) writes every line left.
//
// Tests install a Capture: while it lives, the lines go to it instead of the process's streams.
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

// The standard streams a line can go to.
enum class Stream { Out, Err };

// One plain line on standard output, control characters escaped: the lines that handlers, jobs and
// the store operations print (results, progress, a failed query's error text).
void PrintLine(std::string_view text);

// One line exactly as given (no stamp, no escaping), for texts that must reach the stream as they
// were received (the GM command lines).
void Line(Stream stream, std::string_view text);

// "DEBUG", "INFO", "WARN", "ERROR": the word written in brackets.
std::string_view LevelName(Level level);

// The text with CR, LF, tab and other control characters written as escapes (\r, \n, \t, \x1b).
std::string Escape(std::string_view text);

// A part of a log line kept to at most `limit` bytes: a longer text is cut (never inside a UTF-8
// sequence) and followed by "...(N bytes left out)".
inline constexpr size_t kPartLimit = 4096;
std::string Clip(std::string_view text, size_t limit = kPartLimit);

// Builds a clipped part piece by piece without holding more than the limit: what goes beyond it
// is only counted.
class ClippedText {
 public:
  explicit ClippedText(size_t limit = kPartLimit) : limit_(limit) {}
  void Append(std::string_view piece);
  // The text, with the marker when anything was left out.
  std::string Take();

 private:
  size_t limit_;
  size_t total_ = 0;
  std::string kept_;
};

// What a request without a valid token may add to the log: each of its values or data parts is
// cut at kUnsignedPartLimit, and its lines pass a LineRate, so that a flood of such requests
// cannot fill the disk.
inline constexpr size_t kUnsignedPartLimit = 256;

// At most `per_second` lines in each second of the clock passed in; the rest are only counted,
// and the first line let through after them is preceded by one WARN line saying how many were
// left out. Thread-safe.
class LineRate {
 public:
  explicit LineRate(size_t per_second) : per_second_(per_second) {}
  // True when the line may be written at now_ms (Unix milliseconds).
  bool Admit(int64_t now_ms);
  void SetRate(size_t per_second);

 private:
  std::mutex mu_;
  size_t per_second_;
  int64_t second_ = INT64_MIN;
  size_t used_ = 0;
  size_t left_out_ = 0;
};
// The one bound of the lines of requests without a valid token (100 a second unless set).
LineRate& UnsignedLines();

// The background writer: from Start on, lines are written by one thread in batches; Stop writes
// what is left and returns to writing each line at once. Flush returns when every line emitted so
// far has been written.
void StartBackgroundWriter();
void StopBackgroundWriter();
void Flush();

// The sink itself: one finished line (without its line end) to the capture or the stream; urgent
// lines are written before it returns.
void Emit(Stream stream, std::string line, bool urgent = false);

// Takes every line of the process (all threads) while it lives, in place of the streams; the
// previous capture, if any, is back once it is destroyed. For tests.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // The lines written to the stream, without their line ends.
  std::vector<std::string> Lines(Stream stream = Stream::Out) const;
  // What the stream would have received: every line followed by "\n".
  std::string Text(Stream stream = Stream::Out) const;
  void Clear();

 private:
  friend void Emit(Stream stream, std::string line, bool urgent);
  Capture* previous_;
  std::vector<std::string> out_;
  std::vector<std::string> err_;
};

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
