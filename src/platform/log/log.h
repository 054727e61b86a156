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
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace opsdesk::platform::time {
class Clock;
}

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

// A part of a log line, escaped as the line will be (see Escape) and kept to at most `limit`
// bytes of that escaped form: a longer one is cut (never inside an escape or a UTF-8 sequence)
// and followed by "...(N bytes left out)", N counting the bytes of the text as given. A part that
// fits is its escaped text, so the line that carries it reads as before.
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
  size_t total_ = 0;       // bytes given
  size_t kept_bytes_ = 0;  // of them, the ones whose escaped form is kept
  bool full_ = false;
  std::string kept_;
};

// What a request without an accepted token may add to the log: each of its values or data parts
// is cut at kUnsignedPartLimit, and its lines pass a LineRate, so that a flood of such requests
// cannot fill the disk.
inline constexpr size_t kUnsignedPartLimit = 256;

// At most `per_second` lines in each second of the clock passed in; the rest are only counted,
// and the first line let through after them is preceded by one WARN line saying how many were
// left out. Thread-safe.
class LineRate {
 public:
  // Its seconds are those of `clock` (the system clock when none is given).
  explicit LineRate(size_t per_second,
                    std::shared_ptr<const platform::time::Clock> clock = nullptr);
  // True when the line may be written at now_ms (Unix milliseconds), or now by its clock.
  bool Admit(int64_t now_ms);
  bool Admit();
  void SetRate(size_t per_second);
  void SetClock(std::shared_ptr<const platform::time::Clock> clock);

 private:
  std::mutex mu_;
  std::shared_ptr<const platform::time::Clock> clock_;
  size_t per_second_;
  int64_t second_ = INT64_MIN;
  size_t used_ = 0;
  size_t left_out_ = 0;
};
// The bound of the lines of requests without an accepted token is the router's (100 a second
// unless set): every request it dispatches carries it.

// ------------------------------------------------ lines that carry what a request sent

// Whose input a line carries: a request without a token the token check accepted (none, one that
// does not decrypt, one the check refused), or a signed-in one. Lines outside any request
// (start-up, jobs) are bounded as a signed-in request's.
enum class Kind { Unsigned, SignedIn };

// A part that is clipped already (Clip, ClippedText) at the limit of the line it is passed to:
// written as it is.
struct Clipped {
  std::string_view text;
};

namespace detail {
// A text argument of a bounded line: escaped and clipped; a clipped one as it is; the rest as
// given.
template <typename T>
auto BoundPart(T&& value, size_t limit) {
  using Plain = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<Plain, Clipped>) {
    return value.text;
  } else if constexpr (std::is_convertible_v<const Plain&, std::string_view>) {
    return Clip(std::string_view(value), limit);
  } else {
    return Plain(std::forward<T>(value));
  }
}
// What an argument of type T becomes in a bounded line.
template <typename T>
using PartOf = decltype(BoundPart(std::declval<T>(), size_t{}));
}  // namespace detail

// The one way to write a line that carries a request's input (its path, values, names, headers,
// address...). Every text argument is a part of the line: escaped and clipped at the kind's part
// limit (4 KiB signed in, 256 bytes unsigned); other arguments (numbers) are written as they are.
// An unsigned request's lines also pass the rate of the lines of such requests (none: no rate,
// for a request that no router dispatched). A line within its bound reads exactly as the plain
// logger would write it.
class RequestLines {
 public:
  constexpr RequestLines(Kind kind, LineRate* unsigned_lines)
      : kind_(kind), unsigned_lines_(unsigned_lines) {}
  Kind kind() const { return kind_; }
  LineRate* UnsignedLines() const { return unsigned_lines_; }
  size_t PartLimit() const { return kind_ == Kind::Unsigned ? kUnsignedPartLimit : kPartLimit; }
  // Whether one more line may be written now: always for a signed-in request; for an unsigned
  // one, within the unsigned rate (the line then counts against it).
  bool Admit() const;
  // For a line whose parts cost to build: one line admitted now (nullopt when the rate is spent),
  // to be written through the result, which does not count it again.
  std::optional<RequestLines> AdmitOne() const;

  template <typename... Args>
  void Debug(fmt::format_string<detail::PartOf<Args>...> f, Args&&... args) const {
    Leveled(Level::Debug, f, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void Info(fmt::format_string<detail::PartOf<Args>...> f, Args&&... args) const {
    Leveled(Level::Info, f, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void Warn(fmt::format_string<detail::PartOf<Args>...> f, Args&&... args) const {
    Leveled(Level::Warn, f, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void Error(fmt::format_string<detail::PartOf<Args>...> f, Args&&... args) const {
    Leveled(Level::Error, f, std::forward<Args>(args)...);
  }
  // A stamped line without a level, as Print writes it (the status pages' line).
  template <typename... Args>
  void Print(fmt::format_string<detail::PartOf<Args>...> f, Args&&... args) const {
    if (!Admit()) return;
    log::Print(fmt::format(f, detail::BoundPart(std::forward<Args>(args), PartLimit())...));
  }

 private:
  template <typename... Args>
  void Leveled(Level level, fmt::format_string<detail::PartOf<Args>...> f, Args&&... args) const {
    if (level != Level::Error && level < CurrentLevel()) return;
    if (!Admit()) return;
    Write(level, fmt::format(f, detail::BoundPart(std::forward<Args>(args), PartLimit())...));
  }

  Kind kind_;
  LineRate* unsigned_lines_;
  bool admitted_ = false;
};

// The lines of the request whose chain runs on this thread, for the layers below that never see
// the request (the SQL statement lines); signed-in ones outside any request. The router sets it
// for the time of a request's chain with ThisThreadsRequest, pointing at the request's kind, which
// the token check's verdict may change on the way.
RequestLines ThisRequest();
class ThisThreadsRequest {
 public:
  ThisThreadsRequest(const Kind* kind, LineRate* unsigned_lines);
  ~ThisThreadsRequest();
  ThisThreadsRequest(const ThisThreadsRequest&) = delete;
  ThisThreadsRequest& operator=(const ThisThreadsRequest&) = delete;

 private:
  const Kind* previous_;
  LineRate* previous_rate_;
};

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
