/*
 * Loads TOML configuration into immutable snapshots and keeps the one in force inside a Source,
 * optionally reloading the file when it changes on disk. Load resolves the path (given explicitly,
 * or searched by Find), parses it, installs the snapshot in the shared Current_ holder and hands
 * the Watcher the path and the file's stamp. The watcher thread polls the stamp, waits until a
 * changed file has stood still for the quiet period, then parses it again and swaps the new
 * snapshot in; a parse failure keeps the old one. Readers call Current, which copies the pointer
 * under a short lock.
 */
#include "platform/config/config.h"

#include <sys/stat.h>
#include <toml++/toml.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/conv/conv.h"
#include "platform/core/thread_name.h"
#include "platform/json/writer.h"
#include "platform/log/log.h"

namespace opsdesk::platform::config {

namespace {

constexpr std::string_view kFileName = "config.toml";

// Typed reads that convert between TOML kinds. A missing key, or a kind with no conversion,
// returns the fallback.
class TomlSnapshot final : public Snapshot {
 public:
  TomlSnapshot(toml::table table, std::string path)
      : table_(std::move(table)), path_(std::move(path)) {}

  bool Has(std::string_view key) const override { return Node(key) != nullptr; }

  // An integer 8080 reads as "8080", and a boolean as "true" or "false".
  std::string String(std::string_view key, std::string_view fallback) const override {
    const toml::node* n = Node(key);
    if (n == nullptr) return std::string(fallback);
    if (auto v = n->as_string()) return v->get();
    if (auto v = n->as_integer()) return std::to_string(v->get());
    if (auto v = n->as_floating_point()) return json::FormatDouble(v->get());
    if (auto v = n->as_boolean()) return v->get() ? "true" : "false";
    std::ostringstream out;
    if (auto v = n->as_date()) return (out << v->get(), out.str());
    if (auto v = n->as_time()) return (out << v->get(), out.str());
    if (auto v = n->as_date_time()) return (out << v->get(), out.str());
    return std::string(fallback);  // tables and arrays have no text form
  }

  // Integers, floating-point values, text and booleans (true is 1, false is 0) all convert; tables
  // and arrays give the fallback.
  int64_t Int(std::string_view key, int64_t fallback) const override {
    const toml::node* n = Node(key);
    if (n == nullptr) return fallback;
    if (auto v = n->as_integer()) return v->get();
    if (auto v = n->as_floating_point()) return conv::ToInt(json::Value(v->get()));
    if (auto v = n->as_string()) return conv::ToInt(v->get());
    if (auto v = n->as_boolean()) return v->get() ? 1 : 0;
    return fallback;
  }

  bool Bool(std::string_view key, bool fallback) const override {
    const toml::node* n = Node(key);
    if (n == nullptr) return fallback;
    if (auto v = n->as_boolean()) return v->get();
    if (auto v = n->as_integer()) return v->get() != 0;
    // Text "true" or "1" is true, and "false", "0" or empty is false. Any other text, such as
    // "yes", falls through to the fallback.
    if (auto v = n->as_string()) {
      const std::string& s = v->get();
      if (s == "true" || s == "1") return true;
      if (s == "false" || s == "0" || s.empty()) return false;
    }
    return fallback;
  }

  const std::string& Path() const override { return path_; }

 private:
  const toml::node* Node(std::string_view key) const {
    // at_path reads "a.b" as key b inside table a.
    if (const toml::node* n = table_.at_path(key).node()) return n;
    return table_.get(key);  // a quoted top-level key that itself holds a dot
  }

  toml::table table_;
  std::string path_;
};

Result<std::shared_ptr<const Snapshot>> FromTable(toml::table table, std::string path) {
  return std::shared_ptr<const Snapshot>(
      std::make_shared<TomlSnapshot>(std::move(table), std::move(path)));
}

std::string Describe(const toml::parse_error& e) {
  std::ostringstream out;
  out << e.description() << " (line " << e.source().begin.line << ", column "
      << e.source().begin.column << ")";
  return out.str();
}

// What identifies one version of the file on disk.
struct Stamp {
  int64_t mtime_ns = 0;
  int64_t size = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
  bool operator==(const Stamp&) const = default;
};

// Returns nullopt when stat fails, for example when the file is missing. The inode and device
// catch a file replaced by another even when its time and size match.
std::optional<Stamp> StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Seconds and nanoseconds join into one count: 1 s and 5 ns give 1000000005.
  return Stamp{static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
               static_cast<int64_t>(st.st_size), static_cast<uint64_t>(st.st_ino),
               static_cast<uint64_t>(st.st_dev)};
}

// A shared snapshot with no keys and an empty path, so Current never returns null.
std::shared_ptr<const Snapshot> Empty() {
  static const std::shared_ptr<const Snapshot> empty =
      std::make_shared<TomlSnapshot>(toml::table{}, std::string());
  return empty;
}

}  // namespace

Result<std::shared_ptr<const Snapshot>> Parse(std::string_view toml_text) {
  try {
    // A snapshot parsed from text has an empty Path.
    return FromTable(toml::parse(toml_text), "");
  } catch (const toml::parse_error& e) {
    return Error{"config: " + Describe(e)};
  }
}

Result<std::shared_ptr<const Snapshot>> ParseFile(const std::string& path) {
  std::error_code ec;
  // Checked before parsing, so that a missing path or a directory gets this message instead of a
  // parser error.
  if (!std::filesystem::is_regular_file(path, ec)) {
    return Error{"config: no such file: " + path};
  }
  try {
    return FromTable(toml::parse_file(path), path);
  } catch (const toml::parse_error& e) {
    return Error{"config: " + path + ": " + Describe(e)};
  }
}

std::optional<std::string> Find(const std::string& program_dir,
                                const std::vector<std::string>& extra_dirs) {
  // Searched in order: ".", the program's directory, "config", then the extra directories. Each
  // directory is tried before its config/ subdirectory, and the first regular file wins, so
  // ./config.toml comes before ./config/config.toml.
  std::vector<std::filesystem::path> dirs{std::filesystem::path(".")};
  if (!program_dir.empty()) dirs.emplace_back(program_dir);
  dirs.emplace_back("config");
  for (const auto& d : extra_dirs) dirs.emplace_back(d);
  for (const auto& dir : dirs) {
    for (const auto& candidate : {dir / kFileName, dir / "config" / kFileName}) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec))
        return candidate.lexically_normal().string();
    }
  }
  return std::nullopt;
}

// The snapshot in force. Swapped under a mutex held only for the pointer copy: as cheap as the
// atomic shared_ptr of libstdc++ 12, and understood by the thread sanitizer.
struct Source::Current_ {
  void Set(std::shared_ptr<const Snapshot> snapshot) {
    std::lock_guard lock(mu);
    value.swap(snapshot);  // the old snapshot is released after the lock, in `snapshot`
  }
  std::shared_ptr<const Snapshot> Get() {
    std::lock_guard lock(mu);
    return value;
  }
  std::mutex mu;
  std::shared_ptr<const Snapshot> value;
};

class Source::Watcher {
 public:
  explicit Watcher(std::shared_ptr<Current_> current) : current_(std::move(current)) {}

  // A version of the file seen on disk but not loaded yet, and since when it has stood still.
  struct Pending {
    std::optional<Stamp> stamp;
    std::chrono::steady_clock::time_point since;
  };

  ~Watcher() { Stop(); }

  // The stamp is the one read before parsing, so a change made between that stat and the parse
  // differs from loaded_ and is picked up by a later poll.
  void SetPath(std::string path, std::optional<Stamp> stamp) {
    std::lock_guard lock(mu_);
    path_ = std::move(path);
    loaded_ = stamp;
  }

  std::string Path() {
    std::lock_guard lock(mu_);
    return path_;
  }

  void Start(std::chrono::milliseconds interval, std::chrono::milliseconds quiet) {
    std::lock_guard lock(mu_);
    // Does nothing while a thread runs, or when no file was loaded (a snapshot given only through
    // Set or the constructor).
    if (thread_.joinable() || path_.empty()) return;
    stop_ = false;
    thread_ = std::thread([this, interval, quiet] {
      NameThisThread("config-watch");
      Run(interval, quiet);
    });
  }

  void Stop() {
    // The thread is moved out under the lock and joined after the lock is released, because Run
    // needs mu_ to see stop_ and return.
    std::thread t;
    {
      std::lock_guard lock(mu_);
      stop_ = true;
      t = std::move(thread_);
    }
    cv_.notify_all();
    if (t.joinable()) t.join();
  }

 private:
  void Run(std::chrono::milliseconds interval, std::chrono::milliseconds quiet) {
    Pending pending;
    std::unique_lock lock(mu_);
    // The predicate ends the loop as soon as stop_ is set; otherwise each interval brings one
    // poll.
    while (!cv_.wait_for(lock, interval, [this] { return stop_; })) {
      const std::string path = path_;
      std::optional<Stamp> loaded = loaded_;
      // Polling runs unlocked, so reading and parsing the file do not block SetPath, Path or Stop.
      lock.unlock();
      const bool changed = Poll(path, loaded, pending, quiet);
      lock.lock();
      if (changed && path == path_) loaded_ = loaded;  // unless Load chose another file meanwhile
    }
  }

  // Runs without the lock. Returns true when `loaded` was moved on to a new version of the file.
  bool Poll(const std::string& path, std::optional<Stamp>& loaded, Pending& pending,
            std::chrono::milliseconds quiet) {
    const auto now = StampOf(path);
    if (!now) return false;  // a file that is gone for a moment keeps the settings we have
    const auto clock_now = std::chrono::steady_clock::now();
    // The file is back at the loaded version, so any pending version is dropped.
    if (now == loaded) {
      pending.stamp.reset();
      return false;
    }
    if (pending.stamp != now) {  // changed since the last look: let the writer finish first
      pending = Pending{now, clock_now};
      return false;
    }
    // With a 1 s interval and 1 s quiet period, a write first seen at one poll is still unchanged
    // a second later and is parsed at that poll.
    if (clock_now - pending.since < quiet) return false;
    auto parsed = ParseFile(path);
    // Stat again after parsing, so that a rewrite during the read is not taken as the loaded
    // version.
    const auto after = StampOf(path);
    if (after != now) {  // rewritten while we read it
      pending = Pending{after, clock_now};
      return false;
    }
    // Moved on even when parsing failed, so a broken file is not parsed again at every poll; only
    // a further change retries it.
    loaded = now;
    pending.stamp.reset();
    if (parsed.ok()) {
      current_->Set(std::move(parsed).value());
      log::Info("config reloaded: {}", path);
    } else {
      log::Warn("config reload failed, previous settings kept: {}", parsed.error());
    }
    return true;
  }

  const std::shared_ptr<Current_> current_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread thread_;
  bool stop_ = false;
  std::string path_;
  std::optional<Stamp> loaded_;
};

// The watcher shares current_, and its reloads swap the snapshot that Current returns.
Source::Source(std::shared_ptr<const Snapshot> first)
    : current_(std::make_shared<Current_>()), watcher_(std::make_unique<Watcher>(current_)) {
  current_->Set(std::move(first));
}

// Stops the thread first, since it uses the watcher and the holder.
Source::~Source() { watcher_->Stop(); }

Status Source::Load(const std::optional<std::string>& explicit_path,
                    const std::string& program_dir) {
  std::string path;
  // An empty explicit path counts as none, and the file is searched for.
  if (explicit_path && !explicit_path->empty()) {
    path = *explicit_path;
  } else if (auto found = Find(program_dir)) {
    path = *found;
  } else {
    return Status::Fail(
        "config: config.toml not found in the working directory, the program's "
        "directory or config/ (nor in their config/ subdirectories)");
  }
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  // The absolute, normalized path keeps watching independent of the working directory. If it
  // cannot be made absolute, the path stays as found.
  if (!ec) path = absolute.lexically_normal().string();
  const auto stamp = StampOf(path);
  auto parsed = ParseFile(path);
  // A parse failure leaves the previous snapshot and the watched path as they were.
  OPSDESK_RETURN_IF_ERROR(parsed);
  current_->Set(std::move(parsed).value());
  watcher_->SetPath(path, stamp);
  return Ok();
}

void Source::Set(std::shared_ptr<const Snapshot> snapshot) { current_->Set(std::move(snapshot)); }

std::shared_ptr<const Snapshot> Source::Current() const {
  auto s = current_->Get();
  // With no snapshot set, for example when the constructor got null, the empty snapshot stands in.
  return s ? s : Empty();
}

// Polls once a second and reloads after one second of stillness.
void Source::Watch() { Watch(std::chrono::seconds(1), std::chrono::seconds(1)); }

void Source::Watch(std::chrono::milliseconds interval, std::chrono::milliseconds quiet) {
  watcher_->Start(interval, quiet);
}

// Joins the thread; Watch can start it again later, since Stop leaves the thread not joinable and
// Start resets stop_.
void Source::StopWatching() { watcher_->Stop(); }

std::string Source::LoadedPath() const { return watcher_->Path(); }

}  // namespace opsdesk::platform::config
