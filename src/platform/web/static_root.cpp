#include "platform/web/static_root.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/log/log.h"
#include "platform/web/internal.h"
#include "platform/web/response.h"

namespace opsdesk::platform::web {

namespace {

constexpr int kFileFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

}  // namespace

int OpenBeneathByParts(int root_fd, const char* relative) {
  std::string_view rest(relative);
  int dir = root_fd;
  auto close_dir = [&] {
    if (dir != root_fd) ::close(dir);
  };
  while (true) {
    const size_t slash = rest.find('/');
    const std::string part(rest.substr(0, slash));
    if (part.empty() || part == "." || part == "..") {
      close_dir();
      errno = EXDEV;
      return -1;
    }
    if (slash == std::string_view::npos) {
      const int fd = ::openat(dir, part.c_str(), kFileFlags | O_NOFOLLOW);
      const int saved = errno;
      close_dir();
      errno = saved;
      return fd;
    }
    // The part itself, not what a link names: a link is refused as openat2 refuses it.
    const int next = ::openat(dir, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    int saved = errno;
    struct stat st {};
    if (next >= 0 && (::fstat(next, &st) != 0 || !S_ISDIR(st.st_mode))) {
      saved = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
      ::close(next);
      close_dir();
      errno = saved;
      return -1;
    }
    close_dir();
    if (next < 0) {
      errno = saved;
      return -1;
    }
    dir = next;
    rest.remove_prefix(slash + 1);
  }
}

int OpenBeneath(int root_fd, const char* relative) {
  open_how how{};
  how.flags = kFileFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const int fd = static_cast<int>(::syscall(SYS_openat2, root_fd, relative, &how, sizeof how));
  if (fd >= 0 || errno != ENOSYS) return fd;
  return OpenBeneathByParts(root_fd, relative);
}

namespace {

using file::Settled;

bool SameFile(const StaticFile& file, const struct stat& st) { return file.stamp.Matches(st); }

// Reads the whole file; false when it could not be read whole.
bool ReadAll(int fd, uint64_t size, std::string& out) {
  out.resize(size);
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

// Takes fd when it is a regular file: its answer's fields prepared, and, when it is small and
// settled, its content. Null (fd closed) otherwise.
std::shared_ptr<const StaticFile> Describe(int fd, std::string_view name,
                                           std::chrono::seconds settle) {
  struct stat st {};
  if (fd < 0) return nullptr;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  auto file = std::make_shared<StaticFile>();
  file->fd = fd;
  file->size = static_cast<uint64_t>(st.st_size);
  file->mtime = st.st_mtime;
  file->content_type = MimeType(name);
  file->last_modified = FormatHttpDate(st.st_mtime);
  file->stamp = file::FileStamp::Of(st);
  if (file->size <= StaticRoot::kKeptBytes && Settled(st, settle) &&
      ReadAll(fd, file->size, file->bytes)) {
    // Kept only when the file did not change while it was read.
    struct stat after {};
    file->has_bytes = ::fstat(fd, &after) == 0 && SameFile(*file, after);
  }
  if (!file->has_bytes) std::string().swap(file->bytes);
  return file;
}

}  // namespace

StaticFile::~StaticFile() {
  if (fd >= 0) ::close(fd);
}

StaticRoot::~StaticRoot() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

void StaticRoot::Reset(const std::string& root) {
  for (auto& shard : shards_) {
    std::lock_guard lock(shard.mu);
    shard.files.clear();
  }
  real_root_.clear();
  if (root_fd_ >= 0) ::close(root_fd_);
  root_fd_ = -1;
  if (root.empty()) return;
  char resolved[PATH_MAX];
  if (::realpath(root.c_str(), resolved) == nullptr) {
    log::Warn("server root {} not found: no static files", log::Escape(root));
    return;
  }
  // Every file is opened beneath this descriptor: without it there are no static files.
  root_fd_ = ::open(resolved, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root_fd_ < 0) {
    log::Warn("server root {} cannot be opened: no static files", log::Escape(root));
    return;
  }
  real_root_ = resolved;
}

// A file seen before is served from the cache while a stat of its path still finds the same file
// (same inode, size and stamps: nothing edited or replaced it), so a change is seen by the next
// request, as when every request opened the file. A path that the stat finds nothing at is no file
// (a link on its way is followed by the stat, as the resolving of such a path would follow it). The
// path was normalised (no "." or ".." segments); a stat that passes through a symbolic link can
// only find the file that was opened beneath the root, or miss it.
std::shared_ptr<const StaticFile> StaticRoot::Open(const std::string& path) const {
  if (root_fd_ < 0) return nullptr;
  Shard& shard = shards_[std::hash<std::string>{}(path) % kShards];
  std::shared_ptr<const StaticFile> cached;
  {
    std::lock_guard lock(shard.mu);
    if (auto it = shard.files.find(path); it != shard.files.end()) cached = it->second;
  }
  if (cached) {
    struct stat st {};
    if (::fstatat(root_fd_, path.c_str() + 1, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(*cached, st) &&
        (cached->has_bytes || cached->size > kKeptBytes || !Settled(st, settle_))) {
      return cached;
    }
  }
  // A path that names nothing (a route's path, most often) costs a stat, not a failed open.
  struct stat st {};
  if (!cached && ::fstatat(root_fd_, path.c_str() + 1, &st, AT_SYMLINK_NOFOLLOW) != 0 &&
      (errno == ENOENT || errno == ENOTDIR)) {
    return nullptr;
  }
  bool cacheable = false;
  auto file = OpenFresh(path, cacheable);
  std::lock_guard lock(shard.mu);
  if (!file || !cacheable) {
    shard.files.erase(path);
  } else {
    if (shard.files.size() >= kFilesPerShard && !shard.files.contains(path)) {
      shard.files.erase(shard.files.begin());
    }
    shard.files[path] = file;
  }
  return file;
}

// The common case costs one open beneath the root's descriptor, and such a file may be kept; a
// path through a symbolic link takes the resolved path instead, which must lie under the root, and
// is opened anew each time. Both are opened beneath the root, without following a link: a
// directory swapped for a link out of the root between the resolving and the open makes the open
// fail, never find a file outside.
std::shared_ptr<const StaticFile> StaticRoot::OpenFresh(const std::string& path,
                                                        bool& cacheable) const {
  cacheable = false;
  int fd = OpenBeneath(root_fd_, path.c_str() + 1);
  if (fd >= 0) {
    cacheable = true;
    return Describe(fd, path, settle_);
  }
  if (errno != ELOOP && errno != EXDEV && errno != EPERM) return nullptr;
  const std::string full = real_root_ + path;
  char resolved[PATH_MAX];
  // A symbolic link may point outside the root: only the resolved file counts.
  if (::realpath(full.c_str(), resolved) == nullptr) return nullptr;
  const std::string_view within(resolved);
  if (!within.starts_with(real_root_ + "/")) return nullptr;
  const std::string relative(within.substr(real_root_.size() + 1));
  return Describe(OpenBeneath(root_fd_, relative.c_str()), resolved, settle_);
}

}  // namespace opsdesk::platform::web
