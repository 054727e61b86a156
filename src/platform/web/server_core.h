#pragma once
// What the listener, the connections and the graceful stop of the server share: the options, the
// event loops, the worker pool, the body budget and the stop request.
#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/web/body_budget.h"
#include "platform/web/server.h"
#include "platform/web/worker_pool.h"

namespace opsdesk::platform::web {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class Session;

struct ServerCore {
  ServerCore(ServerOptions o, Router& r)
      : options(std::move(o)), router(r), ioc(1), acceptor(ioc), signals(ioc), accept_retry(ioc) {
    loops.push_back(&ioc);
    for (int i = 1; i < std::max(1, options.io_threads); ++i) {
      extra.push_back(std::make_unique<asio::io_context>(1));
      loops.push_back(extra.back().get());
    }
  }

  ServerOptions options;
  Router& router;
  // Declared before the loops: a connection still open when the loops are destroyed (one that
  // outlived the shutdown grace) unregisters itself here from its destructor.
  std::mutex sessions_mu;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  std::atomic<size_t> connections{0};
  // The bound of `connections` (Start sets it from the options and the descriptor limit), and the
  // connections that have sent nothing yet, oldest first: the first to end near it. `raw` lets
  // the shedder tell a session whose destructor waits for the lock that it is out of the list.
  size_t max_connections = SIZE_MAX;
  struct Fresh {
    Session* raw;
    std::weak_ptr<Session> session;
  };
  std::mutex fresh_mu;
  std::list<Fresh> fresh;
  // The budget less the sign-ins' reserve, which sign-in-sized bodies take apart (signin_bodies).
  BodyBudget bodies{options.body_budget -
                    std::min(options.signin_body_budget, options.body_budget)};
  BodyBudget signin_bodies{std::min(options.signin_body_budget, options.body_budget)};
  HolderBudgets operator_bodies{options.operator_body_budget};
  // The bytes of spooled answers held at once, and where requests spool (Response::SpoolBody).
  BodyBudget spools{options.spool_budget};
  LockedShares spool_holders{
      SharesOf(options.spool_budget, options.holder_share, options.holder_reserve)};
  SpoolPlace spool_place{options.spool_dir, &spools, &spool_holders};
  BodyBudget untrusted_bodies{options.untrusted_body_budget};  // a part of `bodies`
  // One event loop per I/O thread: a connection is given to one loop at accept and stays on it, so
  // its handlers never run concurrently and the loops share no lock (one loop run by several
  // threads hands every event across threads and measured 1.6 times slower). The first loop also
  // runs the acceptor and the signal wait. `extra` is declared first so that it is destroyed last:
  // a pending accept on `ioc` holds a socket of the loop it was meant for.
  std::vector<std::unique_ptr<asio::io_context>> extra;
  asio::io_context ioc;
  std::vector<asio::io_context*> loops;
  size_t next_loop = 0;  // used by the acceptor's handler only
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  tcp::acceptor acceptor;
  asio::signal_set signals;
  asio::steady_timer accept_retry;
  std::vector<std::thread> io_threads;
  std::unique_ptr<WorkerPool> pool;

  std::atomic<bool> started{false};
  std::atomic<bool> stopping{false};
  bool shut_down = false;
  size_t left_running = 0;  // requests the graceful stop did not wait for
  // The end of the shutdown grace, set when the graceful stop begins.
  std::chrono::steady_clock::time_point stop_deadline =
      std::chrono::steady_clock::time_point::max();
  std::mutex stop_mu;
  std::condition_variable stop_cv;
  bool stop_requested = false;
  bool restart_requested = false;
  std::string restart_exe;  // "" for this program

  void Accept();
  void RequestStop(bool restart, const std::string& exe = {}) {
    {
      std::lock_guard lock(stop_mu);
      stop_requested = true;
      if (restart && !restart_requested) restart_exe = exe;
      restart_requested = restart_requested || restart;
    }
    stop_cv.notify_all();
  }
  void Shutdown();
};

}  // namespace opsdesk::platform::web
