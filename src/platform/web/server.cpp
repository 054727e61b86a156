#include "platform/web/server.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <csignal>
#include <utility>

#include "platform/core/thread_name.h"
#include "platform/file/private_file.h"
#include "platform/log/log.h"
#include "platform/web/internal.h"
#include "platform/web/reexec.h"
#include "platform/web/server_core.h"
#include "platform/web/session.h"

namespace opsdesk::platform::web {

namespace beast = boost::beast;

int UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

size_t ConnectionBound(const ServerOptions& options, size_t descriptor_limit) {
  // A limit that leaves no reserve still keeps half of it for the process.
  size_t bound = descriptor_limit > options.descriptor_reserve
                     ? descriptor_limit - options.descriptor_reserve
                     : descriptor_limit / 2;
  if (options.max_connections > 0) bound = std::min(bound, options.max_connections);
  return std::max<size_t>(bound, 1);
}

void ServerCore::Accept() {
  asio::io_context& loop = *loops[next_loop++ % loops.size()];
  acceptor.async_accept(loop, [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || stopping) return;
    if (ec) {
      // Out of descriptors and the like: wait a little instead of spinning.
      log::Warn("accept failed: {}", ec.message());
      accept_retry.expires_after(std::chrono::milliseconds(50));
      accept_retry.async_wait([this](beast::error_code e) {
        if (!e && !stopping) Accept();
      });
      return;
    }
    StartSession(std::move(socket), *this);
    Accept();
  });
}

void ServerCore::Shutdown() {
  if (shut_down || !started) return;
  shut_down = true;
  auto deadline = std::chrono::steady_clock::now() + options.shutdown_grace;
  stop_deadline = deadline;
  stopping = true;
  asio::post(ioc, [this] {
    beast::error_code ec;
    acceptor.close(ec);
    signals.cancel(ec);
    accept_retry.cancel();
  });
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard lock(sessions_mu);
    for (auto& [raw, weak] : sessions) {
      if (auto s = weak.lock()) live.push_back(std::move(s));
    }
  }
  for (auto& s : live) {
    PostCloseIfIdle(s);
  }
  live.clear();
  while (connections.load() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  guards.clear();
  for (auto* l : loops) l->stop();
  for (auto& t : io_threads) {
    if (t.joinable()) t.join();
  }
  io_threads.clear();
  if (connections.load() > 0) {
    // No thread runs the connections now: the answers they were still sending are cut off here.
    {
      std::lock_guard lock(sessions_mu);
      for (auto& [raw, weak] : sessions) {
        if (auto s = weak.lock()) live.push_back(std::move(s));
      }
    }
    for (auto& s : live) CutOffSpool(s);
    live.clear();  // outside the lock: the last reference's destructor takes it
  }
  {
    // The close posted above may not have run before the loops stopped; no thread runs them now,
    // so the port is released here at the latest.
    beast::error_code ec;
    acceptor.close(ec);
    signals.cancel(ec);
    accept_retry.cancel();
  }
  // Requests still running when the grace is over (a handler waiting on a stalled peer) are not
  // waited for: the server stops without them, and the program ends the process.
  if (pool) left_running = pool->Stop(deadline);
  if (left_running > 0) {
    log::Warn("http server stopped with {} request(s) still running after the shutdown grace",
              left_running);
  }
  log::Info("http server stopped");
  log::StopBackgroundWriter();
}

struct Server::Impl : ServerCore {
  using ServerCore::ServerCore;
};

Server::Server(ServerOptions options, Router& router)
    : impl_(std::make_unique<Impl>(std::move(options), router)) {
  router.SetLifecycle(this);
  if (!impl_->options.server_root.empty() && router.ServerRoot().empty()) {
    router.SetServerRoot(impl_->options.server_root);
  }
}

Server::~Server() {
  impl_->Shutdown();
  // What requests left running still use lives here: it goes only after them.
  if (impl_->left_running > 0 && impl_->pool) impl_->pool->WaitRunning();
  if (impl_->router.GetLifecycle() == this) impl_->router.SetLifecycle(nullptr);
}

Status Server::Start() {
  if (impl_->started) return Ok();
  auto& im = *impl_;
  beast::error_code ec;
  auto address = asio::ip::make_address(im.options.address, ec);
  if (ec) return Status::Fail("bad listen address " + im.options.address + ": " + ec.message());
  tcp::endpoint endpoint(address, im.options.port);
  im.acceptor.open(endpoint.protocol(), ec);
  if (!ec) im.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) im.acceptor.bind(endpoint, ec);
  if (!ec) im.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    im.acceptor.close(ignored);
    return Status::Fail("cannot listen on " + im.options.address + ":" +
                        std::to_string(im.options.port) + ": " + ec.message());
  }
  ::fcntl(im.acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
  // sendfile (file and spooled answers) has no MSG_NOSIGNAL: a client gone mid-answer must give
  // EPIPE, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  im.pool = std::make_unique<WorkerPool>(im.options.workers, im.options.max_queued,
                                         im.options.holder_share, im.options.holder_reserve);
  rlimit files{};
  const size_t descriptors =
      ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
          ? static_cast<size_t>(files.rlim_cur)
          : SIZE_MAX;
  im.max_connections = ConnectionBound(im.options, descriptors);
  if (descriptors <= im.options.descriptor_reserve) {
    log::Warn("the descriptor limit {} leaves no reserve of {}: at most {} connections",
              descriptors, im.options.descriptor_reserve, im.max_connections);
  }
  // Spools are nameless while they are used; a process that ended while writing one left its file.
  if (auto left = file::RemoveLeftovers(im.options.spool_dir, kSpoolPrefix); !left) {
    log::Warn("spool: {}", left.error());
  }
  if (im.options.handle_signals) {
    im.signals.add(SIGINT);
    im.signals.add(SIGTERM);
    im.signals.async_wait([this](beast::error_code e, int sig) {
      if (e) return;
      log::Info("signal {} received: stopping", sig);
      impl_->RequestStop(false);
    });
  }
  for (auto* l : im.loops) im.guards.emplace_back(l->get_executor());
  im.Accept();
  for (auto* l : im.loops) {
    im.io_threads.emplace_back([l] {
      NameThisThread("io");
      NetworkThreadFlag() = true;
      l->run();
    });
  }
  im.started = true;
  // While the server runs, one thread writes the log, so no request waits for the stream.
  log::StartBackgroundWriter();
  log::Info("http server listening on {}:{}", im.options.address, Port());
  return Ok();
}

uint16_t Server::Port() const {
  beast::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

Status Server::Run() {
  if (auto st = Start(); !st) return st;
  bool restart;
  std::string exe;
  {
    std::unique_lock lock(impl_->stop_mu);
    impl_->stop_cv.wait(lock, [&] { return impl_->stop_requested; });
    restart = impl_->restart_requested;
    exe = impl_->restart_exe;
  }
  impl_->Shutdown();
  if (impl_->options.on_stopped) impl_->options.on_stopped(impl_->stop_deadline);
  if (restart) {
    if (impl_->options.restart) {
      impl_->options.restart(exe);
    } else {
      ReExec(exe);
      return Status::Fail("restart failed");
    }
  }
  return Ok();
}

void Server::Stop() { impl_->RequestStop(false); }
void Server::RequestRestart(const std::string& new_exe) { impl_->RequestStop(true, new_exe); }
size_t Server::LeftRunning() const { return impl_->left_running; }

}  // namespace opsdesk::platform::web
