#pragma once
// The process configuration: one TOML file ("config.toml"), read by dotted keys ("mongo.default",
// "server.address"). The file is re-read when it changes; readers always see one whole snapshot.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace opsdesk::platform::config {

// One parsed file, immutable.
class Snapshot {
 public:
  virtual ~Snapshot() = default;
  virtual bool Has(std::string_view dotted_key) const = 0;
  // Values of another kind convert where it is unambiguous (an integer read as text gives its
  // digits).
  virtual std::string String(std::string_view dotted_key, std::string_view fallback = "") const = 0;
  virtual int64_t Int(std::string_view dotted_key, int64_t fallback = 0) const = 0;
  virtual bool Bool(std::string_view dotted_key, bool fallback = false) const = 0;
  virtual const std::string& Path() const = 0;  // the file it came from ("" when built from text)
};

// Parses TOML text (tests) or a file.
Result<std::shared_ptr<const Snapshot>> Parse(std::string_view toml_text);
Result<std::shared_ptr<const Snapshot>> ParseFile(const std::string& path);

// The search path for "config.toml": the working directory, the program's directory and "config",
// each also with its "config" subdirectory. Returns the first file found.
std::optional<std::string> Find(const std::string& program_dir,
                                const std::vector<std::string>& extra_dirs = {});

// The configuration in force, for what follows a reload: Load reads the file once (explicit path,
// else the search path); Current() is safe from any thread and returns the latest good snapshot
// (an empty one before any). Watch() starts a background re-read when the file changes (a file
// that fails to parse leaves the old snapshot in place); the watch ends with StopWatching() or
// with the source.
class Source {
 public:
  explicit Source(std::shared_ptr<const Snapshot> first = nullptr);
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  Status Load(const std::optional<std::string>& explicit_path, const std::string& program_dir);
  void Set(std::shared_ptr<const Snapshot> snapshot);  // tests and embedding
  std::shared_ptr<const Snapshot> Current() const;

  // Watch() looks at the file every `interval` and takes a change once the file has stood still
  // for `quiet`, so that a file being rewritten in place is not parsed half-written (Watch(): 1 s
  // and 1 s). A writer that replaces the file by a rename is never seen half-written at all.
  void Watch();
  void Watch(std::chrono::milliseconds interval, std::chrono::milliseconds quiet);
  void StopWatching();

  // The file Load loaded ("" before a successful Load).
  std::string LoadedPath() const;

 private:
  class Watcher;
  struct Current_;
  std::shared_ptr<Current_> current_;
  std::unique_ptr<Watcher> watcher_;
};

}  // namespace opsdesk::platform::config
