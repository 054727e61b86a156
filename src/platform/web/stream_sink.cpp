/*
 * Streams an answer into its socket: small writes gather in a buffer until a chunk's worth is
 * reached, then the head (the first time only), the chunk's size line, the buffer, the new piece
 * and the framing go out together in one gathered sendmsg. Sending never blocks: when the socket
 * is full, SendAll polls within what is left of the wait budget and before the stop deadline. A
 * failure records its reason, and every later Write or Finish then answers false. Finish is the
 * last call: it flushes the buffer and, when chunked, adds the terminating zero chunk.
 */
#include "platform/web/stream_sink.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

namespace opsdesk::platform::web {

SocketSink::SocketSink(int fd, std::string head, bool chunked,
                       std::chrono::milliseconds wait_budget, StopSignal stop)
    : fd_(fd), head_(std::move(head)), chunked_(chunked), wait_left_(wait_budget), stop_(stop) {}

bool SocketSink::Write(std::string_view bytes) {
  if (Failed()) return false;
  // Example: with 60 KiB buffered, a 3 KiB piece is only appended; a 5 KiB piece reaches kChunk,
  // so both leave at once as one 65 KiB chunk.
  if (buf_.size() + bytes.size() < kChunk) {
    if (buf_.capacity() < kChunk) buf_.reserve(kChunk);
    buf_.append(bytes);
    return true;
  }
  // A large piece goes in the same chunk as what is buffered, without a copy.
  return Send(bytes, false);
}

bool SocketSink::Finish() {
  if (Failed()) return false;
  return Send({}, true);
}

bool SocketSink::Send(std::string_view extra, bool last) {
  // Six places at most: head, size line, buffer, extra piece, chunk end and last chunk.
  iovec iov[6];
  size_t n = 0;
  const auto add = [&](const char* data, size_t size) {
    // Empty pieces are left out; an unchunked Finish with the head already sent and nothing
    // buffered gives n = 0, and SendAll returns true at once.
    if (size > 0) iov[n++] = {const_cast<char*>(data), size};
  };
  if (!head_sent_) add(head_.data(), head_.size());
  const size_t total = buf_.size() + extra.size();
  char size_line[24];
  // An empty chunk would read as the last one, so no size line is written for total 0; total 65536
  // gives "10000\r\n".
  if (chunked_ && total > 0) {
    const int len = std::snprintf(size_line, sizeof size_line, "%zx\r\n", total);
    add(size_line, static_cast<size_t>(len));
  }
  add(buf_.data(), buf_.size());
  add(extra.data(), extra.size());
  if (chunked_ && total > 0) add("\r\n", 2);
  if (chunked_ && last) add("0\r\n\r\n", 5);
  if (!SendAll(iov, n)) return false;
  if (!head_sent_) {
    head_sent_ = true;
    // The head is never sent again, so its memory is released.
    std::string().swap(head_);
  }
  buf_.clear();
  return true;
}

bool SocketSink::SendAll(iovec* iov, size_t count) {
  size_t first = 0;
  while (first < count) {
    if (StopDue()) return Fail("server stopped");
    msghdr msg{};
    msg.msg_iov = iov + first;
    msg.msg_iovlen = count - first;
    const ssize_t sent = ::sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      sent_any_ = true;
      size_t left = static_cast<size_t>(sent);
      while (first < count && left >= iov[first].iov_len) left -= iov[first++].iov_len;
      if (left > 0) {
        iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
        iov[first].iov_len -= left;
      }
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitWritable()) return false;
      continue;
    }
    // A send that moved nothing, with bytes still left, counts as the client gone.
    return Fail(std::string("client gone: ") + (sent < 0 ? std::strerror(errno) : "no progress"));
  }
  return true;
}

// Waits until the socket takes more, within what is left of the wait budget and before the
// server's stop deadline.
bool SocketSink::WaitWritable() {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  if (wait_left_ <= Clock::duration::zero()) return Fail("write time-out");
  auto until = now + wait_left_;
  if (stop_.stopping->load(std::memory_order_acquire)) {
    if (now >= *stop_.deadline) return Fail("server stopped");
    until = std::min(until, *stop_.deadline);
  }
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  pollfd p{fd_, POLLOUT, 0};
  const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(ms, INT_MAX)));
  // The budget shrinks by the real time the poll took, so it bounds all waits of the answer
  // together.
  wait_left_ -= Clock::now() - now;
  if (r < 0 && errno != EINTR) return Fail(std::string("poll: ") + std::strerror(errno));
  // Events without POLLOUT mean an error or a hang-up on the socket.
  if (r > 0 && (p.revents & POLLOUT) == 0) return Fail("client gone");
  return true;  // room, or the time is looked at again
}

bool SocketSink::StopDue() const {
  return stop_.stopping->load(std::memory_order_acquire) &&
         std::chrono::steady_clock::now() >= *stop_.deadline;
}

bool SocketSink::Fail(std::string why) {
  failure_ = std::move(why);
  return false;
}

}  // namespace opsdesk::platform::web
