#pragma once
// The sink of a streamed answer: writes the head and the body the producer gives straight into the
// connection's socket, from the worker that runs the producer, in chunks of bounded size.
#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/web/response.h"

namespace opsdesk::platform::web {

class SocketSink final : public BodySink {
 public:
  // When the server stops: writes end once `stopping` is set and `deadline` has passed.
  struct StopSignal {
    const std::atomic<bool>* stopping;
    const std::chrono::steady_clock::time_point* deadline;
  };
  // head: the answer's head, blank line included. chunked: HTTP/1.1 chunked framing; otherwise the
  // body goes as it is and the end of the connection ends it. wait_budget: the time the client may
  // keep the sink waiting for room, all writes together.
  SocketSink(int fd, std::string head, bool chunked, std::chrono::milliseconds wait_budget,
             StopSignal stop);

  bool Write(std::string_view bytes) override;
  // Sends what is buffered and, chunked, the last chunk. False when the answer could not be sent.
  bool Finish();

  bool Failed() const { return !failure_.empty(); }
  const std::string& Failure() const { return failure_; }  // why the sink stopped
  bool SentAny() const { return sent_any_; }               // a byte of the answer left

  // Bytes gathered before a chunk goes: large enough that the framing costs nothing measurable,
  // small enough to hold per answer.
  static constexpr size_t kChunk = 64 * 1024;

 private:
  bool Send(std::string_view extra, bool last);
  bool SendAll(iovec* iov, size_t count);
  bool WaitWritable();
  bool StopDue() const;
  bool Fail(std::string why);

  int fd_;
  std::string head_;
  bool head_sent_ = false;
  bool chunked_;
  std::chrono::steady_clock::duration wait_left_;
  StopSignal stop_;
  std::string buf_;
  bool sent_any_ = false;
  std::string failure_;
};

}  // namespace opsdesk::platform::web
