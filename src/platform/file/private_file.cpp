/*
 * Creates one-use files in a directory made with mode 0700, writes them through a BufferedFd and
 * unlinks them when the owning object goes away. Create checks the name parts and the directory,
 * lets mkostemps pick and open a unique name, and only then wraps the descriptor, so a failed
 * chmod still removes the new file through the destructor. Close, Remove and the move operations
 * hand the descriptor over with Release, so it is closed once. RemoveLeftovers sweeps a directory
 * for regular files with a given prefix.
 */
#include "platform/file/private_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace opsdesk::platform::file {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::string_view kRandomPart = "XXXXXX";

std::string Reason(int err) { return std::strerror(err); }

// A part of a file name must stay inside the directory: no separator and no NUL.
bool NamePart(std::string_view part) {
  // The view is built with an explicit length of 3 so that it includes the NUL, which a bare
  // string literal would cut off.
  return part.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

Status EnsurePrivateDirectory(const std::string& dir) {
  if (dir.empty()) return Status::Fail("mkdir: empty directory name");
  // The umask may narrow 0700 further; an existing directory is accepted whatever its mode.
  if (::mkdir(dir.c_str(), 0700) == 0) return Ok();
  const int err = errno;
  struct stat st {};
  // lstat rather than stat, so a symbolic link, even one to a directory, is refused.
  if (err == EEXIST && ::lstat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return Status::Fail("mkdir " + dir + ": exists and is not a directory");
  }
  return Status::Fail("mkdir " + dir + ": " + Reason(err));
}

Result<PrivateFile> PrivateFile::Create(const std::string& dir, std::string_view prefix,
                                        std::string_view suffix) {
  if (!NamePart(prefix) || !NamePart(suffix))
    return Result<PrivateFile>::Fail("open: a file name part holds a separator or NUL");
  OPSDESK_RETURN_IF_ERROR(EnsurePrivateDirectory(dir));
  std::string path = dir + "/";
  path.append(prefix).append(kRandomPart).append(suffix);
  // mkostemps rewrites the six X's in place, so it needs a writable, NUL-terminated copy of the
  // path.
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  // mkostemps opens with O_CREAT | O_EXCL and mode 0600, trying other random parts while the
  // name is taken.
  const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return Result<PrivateFile>::Fail("open " + path + ": " + Reason(err));
  }
  path.assign(name.data());
  // Wrapped before fchmod, so a failure there still closes and unlinks the file through the
  // destructor.
  PrivateFile file(path, fd);
  // Exactly 0600, whatever the process's umask took away from it.
  if (::fchmod(fd, 0600) != 0) {
    const int err = errno;
    return Result<PrivateFile>::Fail("chmod " + path + ": " + Reason(err));
  }
  return file;
}

PrivateFile::PrivateFile(std::string path, int fd)
    : path_(std::move(path)), out_(fd, path_, kBufferSize) {}

// path_ is emptied in the source, so its destructor removes nothing.
PrivateFile::PrivateFile(PrivateFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), out_(std::move(other.out_)) {}

PrivateFile& PrivateFile::operator=(PrivateFile&& other) noexcept {
  if (this != &other) {
    // The file held before is closed and deleted first.
    Remove();
    path_ = std::exchange(other.path_, {});
    out_ = std::move(other.out_);
  }
  return *this;
}

PrivateFile::~PrivateFile() { Remove(); }

Status PrivateFile::Close() {
  // Already closed: returns the stored failure if there is one and success otherwise, so calling
  // Close twice is harmless.
  if (out_.fd() < 0) return out_.error().empty() ? Ok() : Status::Fail(out_.error());
  Status flushed = out_.Flush();
  // The descriptor is closed even when the flush failed, and errno is read right after close.
  const int rc = ::close(out_.Release());
  const int err = errno;
  // A flush failure is reported ahead of a close failure.
  if (!flushed) return flushed;
  if (rc != 0) return out_.Fail("close " + path_ + ": " + Reason(err));
  return Ok();
}

void PrivateFile::Remove() {
  if (out_.fd() >= 0) ::close(out_.Release());
  // path_ is emptied before unlink, so a second call does nothing.
  if (!path_.empty()) ::unlink(std::exchange(path_, {}).c_str());
}

Result<std::size_t> RemoveLeftovers(const std::string& dir, std::string_view prefix) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
  if (!d) {
    const int err = errno;
    // A missing directory means nothing to remove.
    if (err == ENOENT) return std::size_t{0};
    return Result<std::size_t>::Fail("opendir " + dir + ": " + Reason(err));
  }
  std::size_t removed = 0;
  while (const dirent* e = ::readdir(d.get())) {
    std::string_view name(e->d_name);
    // An empty prefix matches every entry, "." and ".." included, but those are not regular files
    // and are skipped.
    if (name.substr(0, prefix.size()) != prefix) continue;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW judges a link as itself and not its target; an entry that cannot be
    // stat'ed, for example one that vanished, is skipped.
    if (::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(d.get()), e->d_name, 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace opsdesk::platform::file
