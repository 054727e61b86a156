#pragma once
// The HTTP/1.1 server: a few I/O threads run one event loop (accept, read, write, timers); every
// parsed request runs through the router on a bounded worker pool, never on an I/O thread.
// The boot code fills ServerOptions from the configuration; this layer reads no configuration.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/result.h"
#include "platform/web/body_sender.h"
#include "platform/web/router.h"

namespace opsdesk::platform::web {

// The CPUs this process may run on (its affinity), at least 1.
int UsableCpus();

struct ServerOptions;
// The connections the server keeps open at once under a descriptor limit (see max_connections).
size_t ConnectionBound(const ServerOptions& options, size_t descriptor_limit);

struct ServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 8080;           // 0: any free port (see Server::Port)
  std::string server_root;        // static files; empty: none
  int io_threads = UsableCpus();  // network threads: answers that never block scale with them
  // Handler threads. Half of them (the default peer limit) may wait on one kind of peer at once:
  // as many as the database pool's 16 connections, which fewer workers would leave half unused.
  int workers = 32;
  size_t max_queued = 4096;              // requests waiting for a worker; beyond that: 503
  size_t header_limit = 16 * 1024;       // request line + headers, bytes → 431
  size_t body_limit = 16 * 1024 * 1024;  // bytes → 413
  // Bytes of request bodies held at once, all connections together, counted as they arrive (a
  // declared length that is never sent holds nothing), and with them what parsing a body holds
  // (Request::BodyParseCost) before it is parsed; a body that would pass it is answered 503 then.
  // A body's share is kept until its answer is built.
  size_t body_budget = 64 * 1024 * 1024;
  // Answers too long to hold (Response::SpoolBody) are written into files of their own here, at
  // the pace of what produces them, and sent from there at the client's; the bytes that all of
  // them hold at once are bounded (beyond: kSpoolFull, which the handler answers).
  std::string spool_dir = "spool";
  size_t spool_budget = 256 * 1024 * 1024;
  // What one holder (the operator a handler runs for, platform/core/holder.h) may take of the
  // spool budget and of the workers' waiting places, in percent of them; and what ordinary
  // operators together leave of them for the administrator and for the work of nobody in
  // particular (a sign-in). A quarter: a flood of one operator leaves three quarters to the rest.
  unsigned holder_share = 25;
  unsigned holder_reserve = 25;
  // A request whose sender the router does not trust with large bodies (Router::TrustBodiesOf)
  // sends at most this → 413, and all such bodies together hold at most the second of the budget
  // (→ 503 beyond): whoever can reach the port cannot take what the trusted senders need.
  size_t untrusted_body_limit = 64 * 1024;
  size_t untrusted_body_budget = 8 * 1024 * 1024;
  // Such a sender's body must arrive whole within untrusted_body_time plus its length at
  // untrusted_body_rate (a 64 KiB body: 2 s + 4 s), then the connection ends: a trickle holds
  // its bytes seconds, not the read time-out.
  std::chrono::milliseconds untrusted_body_time{2'000};
  size_t untrusted_body_rate = 16 * 1024;  // bytes a second
  // A part of the budget kept for sign-ins: only a body of at most signin_body_limit bytes (by
  // its Content-Length) sent to the sign-in route draws on it, and nothing else may, so that
  // outsiders filling their share never starve a sign-in. Not part of the outsiders' share.
  size_t signin_body_limit = 4 * 1024;
  size_t signin_body_budget = 0;  // 0: no reserve (the program's default: 4 MiB at most)
  // What one operator (one holder of an accepted token) holds at once on all its connections,
  // so that one operator never holds the whole budget. Three quarters: its largest form with what
  // parsing it holds (a 14 MB form of many fields reserves about 45 MB) must fit in it.
  size_t operator_body_budget = 48 * 1024 * 1024;
  // Who sends a body, decided from the head before the body is read; empty: the router's
  // TrustsBodyOf, an operator or an outsider. And whether a token check answers a request before
  // anything reads its body values: the body of a sender whose token it will refuse is then never
  // parsed (empty: never).
  BodySenderTest body_sender;
  std::function<bool(Request&)> token_check_tests;
  // Query and form fields, multipart parts and JSON values of one request → 413.
  size_t field_limit = RawRequest::kDefaultFieldLimit;
  std::chrono::milliseconds read_timeout{30'000};   // headers, then body, each within this
  std::chrono::milliseconds write_timeout{30'000};  // the whole answer
  std::chrono::milliseconds idle_timeout{60'000};   // keep-alive wait for the next request
  // A new connection's wait for its first byte (at most idle_timeout): a client that connects
  // means to send at once, and one that does not holds a descriptor for nothing.
  std::chrono::milliseconds first_byte_timeout{5'000};
  // Connections open at once. Each holds a descriptor, and so does what the process opens itself
  // (database and store pools, GM links, spool and static files being sent, logs): the bound is
  // the descriptor limit (RLIMIT_NOFILE) less descriptor_reserve, or max_connections when that is
  // lower (0: no lower bound). Beyond it the connections that have sent nothing yet end, oldest
  // first, to make room; a new one is refused only when every other one is in a request.
  size_t max_connections = 0;
  size_t descriptor_reserve = 1024;
  std::chrono::milliseconds shutdown_grace{10'000};  // graceful stop: wait for running requests
  bool handle_signals = true;                        // stop on SIGINT and SIGTERM (off in tests)
  // The admin restart page: called after the graceful stop with the program the page named ("":
  // this one). Empty: execute that program (or /proc/self/exe) with this process's arguments.
  std::function<void(const std::string& new_exe)> restart;
  // Called once the graceful stop is done, before Run returns or restarts: what must end before
  // the process goes or is replaced (the scheduler's runs, which use the stores), by the end of
  // the same shutdown grace (the deadline).
  std::function<void(std::chrono::steady_clock::time_point deadline)> on_stopped;
};

class Server : public Lifecycle {
 public:
  Server(ServerOptions options, Router& router);
  ~Server() override;  // stops and joins
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens, starts the I/O threads and workers; returns at once. Fails when the
  // address cannot be bound (in use, bad address).
  Status Start();
  uint16_t Port() const;  // the bound port (after Start)

  // Start (if not started), then block until SIGINT/SIGTERM, Stop() or the shutdown page; then stop
  // gracefully: no new connection, idle connections closed, running requests answered (up to
  // shutdown_grace; Run returns then even when some still run, see LeftRunning). After a restart
  // request, runs the restart action.
  Status Run();

  // Thread-safe; may be called from a handler. Run() returns after the graceful stop.
  void Stop();

  void RequestShutdown() override { Stop(); }
  void RequestRestart(const std::string& new_exe) override;

  // After Run: the requests still running when the shutdown grace ended. They hold what the
  // program gave its handlers, so a program that sees any ends its process instead of returning
  // from main (the destructor waits for them).
  size_t LeftRunning() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace opsdesk::platform::web
