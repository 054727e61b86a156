#include "platform/web/static_root.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/log/log.h"
#include "platform/web/response.h"

namespace opsdesk::platform::web {

namespace {

// Opens a regular file under the root by a path relative to it, refusing any symbolic link and any
// way out of the root; -1 with errno otherwise. Non-blocking, so that a FIFO under the root cannot
// hold the thread that opens it.
int OpenBeneath(int root_fd, const char* relative) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, root_fd, relative, &how, sizeof how));
}

int OpenRegular(const char* path) {
  return ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// Keeps fd when it is a regular file; closes it and gives -1 otherwise.
int KeepRegular(int fd) {
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

StaticRoot::~StaticRoot() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

void StaticRoot::Reset(const std::string& root) {
  real_root_.clear();
  if (root_fd_ >= 0) ::close(root_fd_);
  root_fd_ = -1;
  if (root.empty()) return;
  char resolved[PATH_MAX];
  if (::realpath(root.c_str(), resolved) == nullptr) {
    log::Warn("server root {} not found: no static files", log::Escape(root));
    return;
  }
  real_root_ = resolved;
  root_fd_ = ::open(resolved, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The static file for a normalised request path, opened, or -1; its content type by the name of the
// file itself. The common case costs one open beneath the root's descriptor; a path through a
// symbolic link (or a kernel without that open) takes the resolved path instead, which must lie
// under the root.
int StaticRoot::Open(const std::string& path, std::string& content_type) const {
  if (root_fd_ >= 0) {
    int fd = OpenBeneath(root_fd_, path.c_str() + 1);
    if (fd >= 0) {
      content_type = MimeType(path);
      return KeepRegular(fd);
    }
    if (errno != ELOOP && errno != EXDEV && errno != ENOSYS && errno != EPERM) return -1;
  }
  const std::string full = real_root_ + path;
  struct stat st {};
  if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  char resolved[PATH_MAX];
  // A symbolic link may point outside the root: only the resolved file counts.
  if (::realpath(full.c_str(), resolved) == nullptr ||
      !std::string_view(resolved).starts_with(real_root_ + "/")) {
    return -1;
  }
  content_type = MimeType(resolved);
  return KeepRegular(OpenRegular(resolved));
}

}  // namespace opsdesk::platform::web
