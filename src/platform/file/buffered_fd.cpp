/*
 * Implements the buffered descriptor writer. Append collects bytes and calls WriteOut when they
 * would overflow the capacity, Flush calls it on demand, and WriteOut loops over write until the
 * buffer is empty. A failed write is stored in error_, which Append and Flush check first, so the
 * first failure is the one every later call reports.
 */
#include "platform/file/buffered_fd.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace opsdesk::platform::file::detail {

BufferedFd::BufferedFd(BufferedFd&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      capacity_(other.capacity_),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)) {}

BufferedFd& BufferedFd::operator=(BufferedFd&& other) noexcept {
  if (this != &other) {
    // The descriptor being replaced is closed first, and its unwritten buffer is dropped.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    capacity_ = other.capacity_;
    buffer_ = std::move(other.buffer_);
    error_ = std::move(other.error_);
  }
  return *this;
}

BufferedFd::~BufferedFd() {
  if (fd_ >= 0) ::close(fd_);
}

Status BufferedFd::Append(std::string_view bytes) {
  if (!error_.empty()) return Status::Fail(error_);
  if (fd_ < 0) return Status::Fail("write " + name_ + ": file is closed");
  // On overflow the buffer goes out first; an input at least as large as the capacity is then
  // written out at once instead of being kept.
  if (buffer_.size() + bytes.size() > capacity_) {
    if (auto s = WriteOut(); !s) return s;
    if (bytes.size() >= capacity_) {
      buffer_.assign(bytes);
      return WriteOut();
    }
  }
  // Reserves the full capacity once, so appends below it never reallocate.
  if (buffer_.capacity() < capacity_) buffer_.reserve(capacity_);
  buffer_.append(bytes);
  return Ok();
}

Status BufferedFd::Flush() {
  if (!error_.empty()) return Status::Fail(error_);
  if (fd_ < 0) return Status::Fail("write " + name_ + ": file is closed");
  return WriteOut();
}

Status BufferedFd::Fail(std::string error) {
  // Only the first error is kept; a later one gets the stored first error back.
  if (error_.empty()) error_ = std::move(error);
  return Status::Fail(error_);
}

int BufferedFd::Release() {
  buffer_.clear();
  return std::exchange(fd_, -1);
}

Status BufferedFd::WriteOut() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    // Interrupted before anything was written: try again.
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 also counts as failure, so the loop cannot spin without progress.
    if (n <= 0) {
      const int err = errno;
      error_ = "write " + name_ + ": " + (n < 0 ? std::string(std::strerror(err)) : "no progress");
      buffer_.clear();
      return Status::Fail(error_);
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return Ok();
}

}  // namespace opsdesk::platform::file::detail
