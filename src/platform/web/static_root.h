#pragma once
// The server root of the static files: opens the file a request path names, never leaving the root,
// and keeps the files it opened (their descriptors and what their answers say of them) in a small
// cache, checked against the file system on every request.
#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/file/stamp.h"

namespace opsdesk::platform::web {

// One file under the root as it was opened; shared by the cache and the answers that send it.
struct StaticFile {
  StaticFile() = default;
  ~StaticFile();
  StaticFile(const StaticFile&) = delete;
  StaticFile& operator=(const StaticFile&) = delete;

  int fd = -1;
  uint64_t size = 0;
  std::time_t mtime = 0;
  std::string content_type;   // by the file's name
  std::string last_modified;  // mtime as an HTTP date
  // The content, for a small file whose time stamps had settled when it was read (a change within
  // the same tick of the file system's clock could not be told from them); otherwise it is read
  // for each answer.
  bool has_bytes = false;
  std::string bytes;
  // What tells an edited or replaced file at the same path.
  file::FileStamp stamp;
};

class StaticRoot {
 public:
  // settle: how long after a file's last change its content may be kept (the stamps' clock ticks
  // are far shorter; tests pass 0 to see the content kept at once).
  explicit StaticRoot(std::chrono::seconds settle = std::chrono::seconds(2)) : settle_(settle) {}
  ~StaticRoot();
  StaticRoot(const StaticRoot&) = delete;
  StaticRoot& operator=(const StaticRoot&) = delete;

  // Serves the files under root from now on ("" or a root that is not found: none). Not while
  // requests are served.
  void Reset(const std::string& root);
  bool Enabled() const { return !real_root_.empty(); }

  // The static file for a normalised request path, or null. Thread-safe.
  std::shared_ptr<const StaticFile> Open(const std::string& path) const;

  // Files whose content is kept, at most; larger ones are read for each answer.
  static constexpr uint64_t kKeptBytes = 64 * 1024;

 private:
  std::shared_ptr<const StaticFile> OpenFresh(const std::string& path, bool& cacheable) const;

  const std::chrono::seconds settle_;
  std::string real_root_;  // resolved server root, "" when none
  int root_fd_ = -1;       // the server root, opened once
  // The cache, in shards so that the network threads seldom meet on a lock; each shard holds a
  // bounded number of files.
  struct Shard {
    std::mutex mu;
    std::unordered_map<std::string, std::shared_ptr<const StaticFile>> files;
  };
  static constexpr size_t kShards = 8;
  static constexpr size_t kFilesPerShard = 8;  // 64 files, each one descriptor
  mutable std::array<Shard, kShards> shards_;
};

}  // namespace opsdesk::platform::web
