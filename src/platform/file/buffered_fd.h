#pragma once
// The write side that the file kinds of this directory share: an open descriptor written through
// a buffer that goes out when full. After the first failure nothing more is written and every
// later call reports it. Internal to platform/file.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace opsdesk::platform::file::detail {

class BufferedFd {
 public:
  BufferedFd() = default;
  // name: the path that failures name.
  BufferedFd(int fd, std::string name, std::size_t capacity)
      : fd_(fd), name_(std::move(name)), capacity_(capacity) {}
  BufferedFd(BufferedFd&& other) noexcept;
  BufferedFd& operator=(BufferedFd&& other) noexcept;
  BufferedFd(const BufferedFd&) = delete;
  BufferedFd& operator=(const BufferedFd&) = delete;
  ~BufferedFd();  // closes the descriptor, dropping what was not written

  int fd() const { return fd_; }
  const std::string& error() const { return error_; }

  Status Append(std::string_view bytes);
  // Writes the buffer out.
  Status Flush();
  // Keeps a failure of the caller's own (a sync, a close) as the one every later call reports.
  Status Fail(std::string error);
  // Gives the descriptor up without closing it (-1 afterwards), dropping what was not written.
  int Release();

 private:
  Status WriteOut();

  int fd_ = -1;
  std::string name_;
  std::size_t capacity_ = 0;
  std::string buffer_;
  std::string error_;
};

}  // namespace opsdesk::platform::file::detail
