// libFuzzer target over the whole read path: the input is what a client sends on one connection
// (heads, chunk sizes, trailers, bodies, pipelined requests), written into a real session of a
// server core with a small router, as fast as the session takes it; then the client's side ends.
// The session must answer or close, and nothing it meets may end the process.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/log/log.h"
#include "platform/web/server_core.h"
#include "platform/web/session.h"

using namespace opsdesk::platform::web;
using namespace std::chrono_literals;

namespace {

struct Fixture {
  Fixture() {
    root = std::filesystem::temp_directory_path() /
           ("opsdesk-read-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "public");
    std::ofstream(root / "public" / "small.txt") << "small";
    std::ofstream(root / "public" / "big.bin") << std::string(200000, 'b');
    router.Any("/size",
               [](Request& r) { r.Response().WriteText(std::to_string(r.Body().size())); });
    router.Any("/echo", [](Request& r) {
      const auto& v = r.Get("v");
      r.Response().WriteText(v.is_string() ? v.get<std::string>() : std::string());
    });
    router.SetServerRoot((root / "public").string());
    ServerOptions o;
    // Above the 64 KiB that the library's fields can hold, so that both a trailer past the limit
    // and a field past what the library holds are met.
    o.header_limit = 96 * 1024;
    o.body_limit = 1024 * 1024;
    o.untrusted_body_limit = 1024 * 1024;
    o.read_timeout = 2000ms;
    o.write_timeout = 2000ms;
    o.idle_timeout = 2000ms;
    o.spool_dir = (root / "spool").string();
    core = std::make_unique<ServerCore>(o, router);
    core->pool = std::make_unique<WorkerPool>(2, 64);
    guard.emplace(core->ioc.get_executor());
  }
  std::filesystem::path root;
  Router router;
  std::unique_ptr<ServerCore> core;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
};

Fixture& TheFixture() {
  static Fixture* fixture = [] {
    opsdesk::platform::log::SetLevel(opsdesk::platform::log::Level::Error);
    return new Fixture();  // lives as long as the process: the workers never stop
  }();
  return *fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = TheFixture();
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
  tcp::socket socket(f.core->ioc);
  boost::system::error_code ec;
  socket.assign(tcp::v4(), ends[0], ec);
  if (ec) std::abort();
  StartSession(std::move(socket), *f.core);
  const int client = ends[1];
  ::fcntl(client, F_SETFL, O_NONBLOCK);
  size_t sent = 0;
  bool shut = false, closed = false;
  char sink[65536];
  // The session's own deadlines end any wait; this bound only keeps a fault from hanging the run
  // (libFuzzer's -timeout then reports it).
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!(closed && f.core->connections.load() == 0)) {
    if (std::chrono::steady_clock::now() > deadline) std::abort();
    bool moved = false;
    if (sent < size) {
      const ssize_t n = ::send(client, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        moved = true;
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        sent = size;  // the session closed its end
      }
    }
    if (sent == size && !shut) {
      ::shutdown(client, SHUT_WR);
      shut = true;
    }
    while (!closed) {
      const ssize_t n = ::recv(client, sink, sizeof sink, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) closed = true;
      if (n <= 0) break;
      moved = true;
    }
    if (f.core->ioc.poll() > 0) moved = true;
    if (!moved) f.core->ioc.run_for(1ms);
  }
  ::close(client);
  return 0;
}
