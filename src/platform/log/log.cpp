#include "platform/log/log.h"

#include <sys/time.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/core/escape_scan.h"
#include "platform/core/thread_name.h"
#include "platform/time/time.h"

namespace opsdesk::platform::log {

namespace {

std::atomic<Level> g_level{Level::Info};

// Guards the installed capture and the synchronous writes to the streams: one line is written
// whole.
std::mutex g_sink_mu;
Capture* g_capture = nullptr;
// Whether a capture is installed: read without the lock, so that lines of a server (which has none)
// do not all meet on one mutex.
std::atomic<bool> g_capturing{false};

std::FILE* FileOf(Stream stream) { return stream == Stream::Out ? stdout : stderr; }

void WriteNow(std::FILE* f, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

// The background writer: emitting threads append finished lines to one buffer per stream under a
// short lock; one thread writes what has gathered with one write per stream. It is woken when a
// buffer stops being empty, so a quiet server's lines reach the stream at once, and a busy one's in
// batches. An ERROR line is written before its caller goes on (a crash may follow it). Beyond a
// bound the emitters wait for the writer rather than hold unbounded memory.
class Writer {
 public:
  static constexpr size_t kMaxPending = 64 << 20;
  static constexpr std::chrono::milliseconds kGather{1};

  // Lines to the writer; false when it does not run (the caller then writes synchronously).
  bool Append(Stream stream, std::string_view line, bool urgent) {
    std::unique_lock lock(mu_);
    if (!running_) return false;
    space_.wait(lock, [&] { return !running_ || pending_bytes_ < kMaxPending; });
    if (!running_) return false;
    std::string& buf = buffers_[static_cast<int>(stream)];
    const bool wake = pending_bytes_ == 0 && idle_;
    buf.append(line);
    buf.push_back('\n');
    pending_bytes_ += line.size() + 1;
    lock.unlock();
    if (wake) work_.notify_one();
    if (urgent) Flush();
    return true;
  }

  // Everything appended so far is written when this returns.
  void Flush() {
    std::lock_guard write(write_mu_);
    WriteGathered();
  }

  void Start() {
    std::lock_guard lock(mu_);
    if (running_) return;
    running_ = true;
    thread_ = std::thread([this] {
      NameThisThread("log-writer");
      Loop();
    });
  }

  // Writes what is left and writes synchronously from then on.
  void Stop() {
    std::thread t;
    {
      std::lock_guard lock(mu_);
      if (!running_) return;
      running_ = false;
      t = std::move(thread_);
    }
    work_.notify_all();
    space_.notify_all();
    if (t.joinable()) t.join();
    Flush();
  }

 private:
  void Loop() {
    while (true) {
      {
        std::unique_lock lock(mu_);
        idle_ = true;
        work_.wait(lock, [&] { return !running_ || pending_bytes_ > 0; });
        idle_ = false;
        if (!running_ && pending_bytes_ == 0) return;
        // Lets a busy server's lines gather for a moment: one wake-up and one write per batch
        // instead of one per line (emitters wake the writer only while it is idle).
        work_.wait_for(lock, kGather, [&] { return !running_; });
      }
      Flush();
    }
  }

  // Called under write_mu_, so batches reach the streams in the order they were taken.
  void WriteGathered() {
    {
      std::lock_guard lock(mu_);
      for (int i = 0; i < 2; ++i) writing_[i].swap(buffers_[i]);
      pending_bytes_ = 0;
    }
    space_.notify_all();
    for (int i = 0; i < 2; ++i) {
      if (writing_[i].empty()) continue;
      WriteNow(FileOf(static_cast<Stream>(i)), writing_[i]);
      // Keep a modest buffer for the next batch; a burst's megabytes go back.
      if (writing_[i].capacity() > (1 << 20)) {
        std::string().swap(writing_[i]);
      } else {
        writing_[i].clear();
      }
    }
  }

  std::mutex mu_;  // the buffers and the state
  std::condition_variable work_, space_;
  std::string buffers_[2];
  size_t pending_bytes_ = 0;
  bool running_ = false;
  bool idle_ = false;
  std::thread thread_;
  std::mutex write_mu_;  // one batch at a time reaches the streams
  std::string writing_[2];
};

Writer& TheWriter() {
  // Never destroyed: lines may be written from other objects' destructors at exit.
  static Writer* writer = new Writer();
  return *writer;
}

// "2026-12-16 10:04:05.123 " in local time. The date and time of the current second are kept per
// thread: converting to local time takes the time zone's lock and costs more than the rest of a
// line.
void AppendStamp(std::string& out) {
  struct Cache {
    std::time_t second = -1;
    char text[24] = {};
    size_t size = 0;
  };
  thread_local Cache cache;
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  if (tv.tv_sec != cache.second) {
    std::tm tm{};
    localtime_r(&tv.tv_sec, &tm);
    cache.size = std::strftime(cache.text, sizeof cache.text, "%Y-%m-%d %H:%M:%S", &tm);
    cache.second = tv.tv_sec;
  }
  out.append(cache.text, cache.size);
  const int ms = static_cast<int>(tv.tv_usec / 1000);
  const char frac[6] = {'.',
                        static_cast<char>('0' + ms / 100),
                        static_cast<char>('0' + ms / 10 % 10),
                        static_cast<char>('0' + ms % 10),
                        ' ',
                        '\0'};
  out.append(frac, 5);
}

// Bytes a line keeps as they are: all but the control bytes (below 0x20, and 0x7f); UTF-8 stays,
// well-formed or not.
constexpr text::PlainBytes kPlain = [] {
  text::PlainBytes t{};
  for (int c = 0x20; c < 0x100; ++c) t[static_cast<size_t>(c)] = c != 0x7f;
  return t;
}();

void AppendEscaped(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size());
  size_t run = 0;  // start of the current run of plain bytes
  // The answers the request log copies are mostly plain: the scan passes over them in blocks.
  for (size_t i = text::NextToEscape<false>(text, 0, kPlain); i < text.size();
       i = text::NextToEscape<false>(text, i + 1, kPlain)) {
    const auto c = static_cast<unsigned char>(text[i]);
    out.append(text.substr(run, i - run));
    run = i + 1;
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
  out.append(text.substr(run));
}

// A stamped line: the stamp, an optional "[LEVEL] ", the escaped message.
void EmitStamped(Stream stream, std::string_view level, std::string_view message, bool urgent) {
  std::string line;
  line.reserve(message.size() + 40);
  AppendStamp(line);
  if (!level.empty()) {
    line.push_back('[');
    line.append(level);
    line.append("] ");
  }
  AppendEscaped(message, line);
  Emit(stream, std::move(line), urgent);
}

}  // namespace

// ---------------------------------------------------------------- the sink

void Emit(Stream stream, std::string line, bool urgent) {
  if (g_capturing.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(g_sink_mu);
    if (g_capture != nullptr) {
      (stream == Stream::Out ? g_capture->out_ : g_capture->err_).push_back(std::move(line));
      return;
    }
  }
  if (TheWriter().Append(stream, line, urgent)) return;
  line.push_back('\n');
  std::lock_guard<std::mutex> lock(g_sink_mu);
  WriteNow(FileOf(stream), line);
}

void StartBackgroundWriter() {
  static std::once_flag at_exit;
  std::call_once(at_exit, [] { std::atexit([] { TheWriter().Stop(); }); });
  TheWriter().Start();
}

void StopBackgroundWriter() { TheWriter().Stop(); }

void Flush() { TheWriter().Flush(); }

Capture::Capture() {
  std::lock_guard<std::mutex> lock(g_sink_mu);
  previous_ = g_capture;
  g_capture = this;
  g_capturing.store(true, std::memory_order_release);
}

Capture::~Capture() {
  std::lock_guard<std::mutex> lock(g_sink_mu);
  if (g_capture == this) {
    g_capture = previous_;
    g_capturing.store(g_capture != nullptr, std::memory_order_release);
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
  std::string out;
  AppendEscaped(text, out);
  return out;
}

void ClippedText::Append(std::string_view piece) {
  static constexpr char kHex[] = "0123456789abcdef";
  total_ += piece.size();
  if (full_) return;
  size_t i = 0;
  while (i < piece.size()) {
    // A run of plain bytes goes in as it is, as far as there is room.
    const size_t next = text::NextToEscape<false>(piece, i, kPlain);
    const size_t room = limit_ - kept_.size();
    if (next - i > room) {
      kept_.append(piece.substr(i, room));
      kept_bytes_ += room;
      full_ = true;
      // Cut before the character that the next byte continues, if it continues one: its escaped
      // form ends in an ASCII byte, so an escape is never cut here.
      if ((static_cast<unsigned char>(piece[i + room]) & 0xC0) == 0x80) {
        while (!kept_.empty() && (static_cast<unsigned char>(kept_.back()) & 0xC0) == 0x80) {
          kept_.pop_back();
          --kept_bytes_;
        }
        if (!kept_.empty() && static_cast<unsigned char>(kept_.back()) >= 0xC0) {
          kept_.pop_back();
          --kept_bytes_;
        }
      }
      return;
    }
    kept_.append(piece.substr(i, next - i));
    kept_bytes_ += next - i;
    i = next;
    if (i == piece.size()) return;
    // A control byte: its escape goes in whole or not at all.
    const auto c = static_cast<unsigned char>(piece[i]);
    char escaped[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
    size_t size = 4;
    if (c == '\n' || c == '\r' || c == '\t') {
      escaped[1] = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
      size = 2;
    }
    if (kept_.size() + size > limit_) {
      full_ = true;
      return;
    }
    kept_.append(escaped, size);
    ++kept_bytes_;
    ++i;
  }
}

std::string ClippedText::Take() {
  if (kept_bytes_ == total_) return std::move(kept_);
  kept_ += "...(" + std::to_string(total_ - kept_bytes_) + " bytes left out)";
  return std::move(kept_);
}

std::string Clip(std::string_view text, size_t limit) {
  ClippedText out(limit);
  out.Append(text);
  return out.Take();
}

LineRate::LineRate(size_t per_second, std::shared_ptr<const platform::time::Clock> clock)
    : clock_(std::move(clock)), per_second_(per_second) {}

bool LineRate::Admit() {
  std::shared_ptr<const platform::time::Clock> clock;
  {
    std::lock_guard lock(mu_);
    clock = clock_;
  }
  return Admit(clock ? clock->NowMs() : platform::time::NowMs());
}

void LineRate::SetClock(std::shared_ptr<const platform::time::Clock> clock) {
  std::lock_guard lock(mu_);
  clock_ = std::move(clock);
}

bool LineRate::Admit(int64_t now_ms) {
  const int64_t second = now_ms >= 0 ? now_ms / 1000 : (now_ms - 999) / 1000;
  size_t left_out = 0;
  {
    std::lock_guard lock(mu_);
    if (second != second_) {
      second_ = second;
      used_ = 0;
    }
    if (used_ >= per_second_) {
      ++left_out_;
      return false;
    }
    ++used_;
    left_out = std::exchange(left_out_, 0);
  }
  if (left_out > 0) {
    Write(Level::Warn,
          fmt::format("{} log line(s) of requests without a valid token left out", left_out));
  }
  return true;
}

void LineRate::SetRate(size_t per_second) {
  std::lock_guard lock(mu_);
  per_second_ = per_second;
}

bool RequestLines::Admit() const {
  return admitted_ || kind_ != Kind::Unsigned || unsigned_lines_ == nullptr ||
         unsigned_lines_->Admit();
}

std::optional<RequestLines> RequestLines::AdmitOne() const {
  if (!Admit()) return std::nullopt;
  RequestLines one(kind_, unsigned_lines_);
  one.admitted_ = true;
  return one;
}

namespace {
thread_local const Kind* t_request_kind = nullptr;
thread_local LineRate* t_request_rate = nullptr;
}  // namespace

RequestLines ThisRequest() {
  return RequestLines(t_request_kind != nullptr ? *t_request_kind : Kind::SignedIn, t_request_rate);
}

ThisThreadsRequest::ThisThreadsRequest(const Kind* kind, LineRate* unsigned_lines)
    : previous_(t_request_kind), previous_rate_(t_request_rate) {
  t_request_kind = kind;
  t_request_rate = unsigned_lines;
}

ThisThreadsRequest::~ThisThreadsRequest() {
  t_request_kind = previous_;
  t_request_rate = previous_rate_;
}

void Write(Level level, std::string_view message) {
  if (level != Level::Error && level < CurrentLevel()) return;
  EmitStamped(Stream::Out, LevelName(level), message, level == Level::Error);
}

void Print(std::string_view message) { EmitStamped(Stream::Out, {}, message, false); }

void Stderr(std::string_view message) { EmitStamped(Stream::Err, {}, message, false); }

}  // namespace opsdesk::platform::log
