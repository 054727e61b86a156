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
  return part.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace

Status EnsurePrivateDirectory(const std::string& dir) {
  if (dir.empty()) return Status::Fail("mkdir: empty directory name");
  if (::mkdir(dir.c_str(), 0700) == 0) return Ok();
  const int err = errno;
  struct stat st {};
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
  if (auto made = EnsurePrivateDirectory(dir); !made)
    return Result<PrivateFile>::Fail(made.error());
  std::string path = dir + "/";
  path.append(prefix).append(kRandomPart).append(suffix);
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
  PrivateFile file(path, fd);
  // Exactly 0600, whatever the process's umask took away from it.
  if (::fchmod(fd, 0600) != 0) {
    const int err = errno;
    return Result<PrivateFile>::Fail("chmod " + path + ": " + Reason(err));
  }
  return file;
}

PrivateFile::PrivateFile(PrivateFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)) {
  other.path_.clear();
}

PrivateFile& PrivateFile::operator=(PrivateFile&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    error_ = std::move(other.error_);
  }
  return *this;
}

PrivateFile::~PrivateFile() { Remove(); }

Status PrivateFile::Append(std::string_view bytes) {
  if (!error_.empty()) return Status::Fail(error_);
  if (fd_ < 0) return Status::Fail("write " + path_ + ": file is closed");
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (auto s = WriteOut(); !s) return s;
    if (bytes.size() >= kBufferSize) {
      buffer_.assign(bytes);
      return WriteOut();
    }
  }
  if (buffer_.capacity() < kBufferSize) buffer_.reserve(kBufferSize);
  buffer_.append(bytes);
  return Ok();
}

Status PrivateFile::Flush() {
  if (!error_.empty()) return Status::Fail(error_);
  if (fd_ < 0) return Status::Fail("write " + path_ + ": file is closed");
  return WriteOut();
}

Status PrivateFile::WriteOut() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      error_ = "write " + path_ + ": " + (n < 0 ? Reason(err) : std::string("no progress"));
      buffer_.clear();
      return Status::Fail(error_);
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return Ok();
}

Status PrivateFile::Close() {
  if (fd_ < 0) return error_.empty() ? Ok() : Status::Fail(error_);
  Status flushed = Flush();
  const int rc = ::close(std::exchange(fd_, -1));
  const int err = errno;
  if (!flushed) return flushed;
  if (rc != 0) {
    error_ = "close " + path_ + ": " + Reason(err);
    return Status::Fail(error_);
  }
  return Ok();
}

void PrivateFile::Remove() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  buffer_.clear();
  if (!path_.empty()) ::unlink(std::exchange(path_, {}).c_str());
}

Result<std::size_t> RemoveLeftovers(const std::string& dir, std::string_view prefix) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
  if (!d) {
    const int err = errno;
    if (err == ENOENT) return std::size_t{0};
    return Result<std::size_t>::Fail("opendir " + dir + ": " + Reason(err));
  }
  std::size_t removed = 0;
  while (const dirent* e = ::readdir(d.get())) {
    std::string_view name(e->d_name);
    if (name.substr(0, prefix.size()) != prefix) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(d.get()), e->d_name, 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace opsdesk::platform::file
