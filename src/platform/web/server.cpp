#include "platform/web/server.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/core/peer_gate.h"
#include "platform/log/log.h"
#include "platform/web/internal.h"

namespace opsdesk::platform::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Sends the byte range of an open file. Reads are page-sized preads of a local file.
struct FileRangeBody {
  using value_type = std::shared_ptr<const FileBody>;
  static std::uint64_t size(const value_type& v) { return v ? v->length : 0; }

  class writer {
   public:
    using const_buffers_type = asio::const_buffer;
    template <bool isRequest, class Fields>
    writer(const http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}
    void init(beast::error_code& ec) {
      ec = {};
      pos_ = body_ ? body_->offset : 0;
      remain_ = size(body_);
    }
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      if (remain_ == 0) return boost::none;
      // A buffer of the answer's size, up to a chunk: a small file costs no more than itself.
      size_t want = static_cast<size_t>(std::min<uint64_t>(remain_, kChunk));
      if (!buf_) buf_ = std::make_unique<char[]>(want);
      ssize_t n;
      do {
        n = ::pread(body_->fd, buf_.get(), want, static_cast<off_t>(pos_));
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        // The file shrank or failed under us: the answer cannot be completed.
        ec = n < 0 ? beast::error_code(errno, beast::system_category())
                   : beast::error_code(http::error::partial_message);
        return boost::none;
      }
      pos_ += static_cast<uint64_t>(n);
      remain_ -= static_cast<uint64_t>(n);
      return {{asio::const_buffer(buf_.get(), static_cast<size_t>(n)), remain_ > 0}};
    }

   private:
    static constexpr size_t kChunk = 64 * 1024;
    const value_type& body_;
    uint64_t pos_ = 0, remain_ = 0;
    std::unique_ptr<char[]> buf_;
  };
};

// A fixed number of workers, bounded queue: a full queue refuses instead of growing without bound.
// A handler that waits for its turn at a peer
// gives its place to another thread for the wait (HandlerWait), at most twice as many at once as
// there are workers (beyond, one waits on its worker), so the pool has at most three times as
// many threads; the spares sleep when not needed.
class WorkerPool final : public HandlerWait {
 public:
  WorkerPool(int threads, size_t max_queued)
      : workers_(static_cast<size_t>(std::max(1, threads))), max_queued_(max_queued) {
    std::lock_guard lock(mu_);
    for (size_t i = 0; i < workers_; ++i) SpawnLocked();
  }
  ~WorkerPool() { Stop(std::chrono::steady_clock::time_point::max()); }
  bool TryPost(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      if (stopped_ || queue_.size() >= max_queued_) return false;
      queue_.push_back(std::move(task));
      if (sleepers_ == 0 || active_ >= workers_) return true;
    }
    cv_.notify_one();
    return true;
  }
  // A running task starts to wait for a peer: another thread may take its place.
  bool Begin() override {
    std::lock_guard lock(mu_);
    if (stopped_ || parked_ >= 2 * workers_) return false;
    if (sleepers_ == 0 && threads_.size() < 3 * workers_) {
      // Without a new thread nobody takes the place: the handler then waits on its worker.
      try {
        SpawnLocked();
      } catch (const std::system_error&) {
        return false;
      }
    } else if (!queue_.empty()) {
      cv_.notify_one();  // the woken thread looks at the counts once this lock is released
    }
    ++parked_;
    --active_;
    return true;
  }
  void End() override {
    std::lock_guard lock(mu_);
    --parked_;
    ++active_;
  }
  // Drops the queued tasks and waits until the running ones have finished, but not past deadline:
  // a task still running then (a handler waiting on a stalled peer) is left to its thread, which
  // ends after it. Answers how many were left; the pool must then outlive them (WaitRunning).
  size_t Stop(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    if (stopped_ && threads_.empty()) return running_;
    stopped_ = true;
    queue_.clear();
    cv_.notify_all();
    if (!done_cv_.wait_until(lock, deadline, [&] { return running_ == 0; })) {
      for (auto& t : threads_) t.detach();
      detached_ = threads_.size();
      threads_.clear();
      return running_;
    }
    std::vector<std::thread> threads = std::move(threads_);
    threads_.clear();
    lock.unlock();
    for (auto& t : threads) {
      if (t.joinable()) t.join();
    }
    return 0;
  }
  // Waits for tasks left running by Stop.
  void WaitRunning() {
    std::unique_lock lock(mu_);
    done_cv_.wait(lock, [&] { return exited_ >= detached_; });
  }

 private:
  void SpawnLocked() {
    threads_.emplace_back([this] {
      MarkHandlerThread();
      HandlerWaitOf() = this;
      Loop();
      std::lock_guard lock(mu_);
      ++exited_;
      done_cv_.notify_all();
    });
  }
  void Loop() {
    while (true) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu_);
        const auto can_take = [&] { return !queue_.empty() && active_ < workers_; };
        if (!can_take() && !stopped_) {
          ++sleepers_;
          cv_.wait(lock, [&] { return stopped_ || can_take(); });
          --sleepers_;
        }
        if (stopped_) return;
        task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        ++active_;
      }
      task();
      task = nullptr;  // what the task holds goes before it counts as done
      bool more;
      {
        std::lock_guard lock(mu_);
        --active_;
        if (--running_ == 0) done_cv_.notify_all();
        more = !queue_.empty() && sleepers_ > 0;
      }
      if (more) cv_.notify_one();
    }
  }
  const size_t workers_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  size_t running_ = 0;  // tasks running, waiting ones included
  size_t active_ = 0;   // tasks running and not waiting for a peer
  size_t parked_ = 0;   // tasks waiting for a peer
  size_t detached_ = 0, exited_ = 0;
  std::deque<std::function<void()>> queue_;
  int sleepers_ = 0;
  std::vector<std::thread> threads_;
  size_t max_queued_;
  bool stopped_ = false;
};

bool NoBodyStatus(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

}  // namespace

int UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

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
  // Request bodies held now (bytes).
  std::atomic<size_t> body_bytes{0};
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

  bool ReserveBody(size_t n) {
    size_t held = body_bytes.load();
    do {
      if (held + n > options.body_budget) return false;
    } while (!body_bytes.compare_exchange_weak(held, held + n));
    return true;
  }
  void ReleaseBody(size_t n) { body_bytes.fetch_sub(n); }
};

// The share of the body budget that one request holds, from its header until its answer is
// built (or the connection fails).
class BodyLease {
 public:
  BodyLease() = default;
  explicit BodyLease(ServerCore* core) : core_(core) {}
  BodyLease(BodyLease&& o) noexcept : core_(std::exchange(o.core_, nullptr)), n_(o.n_) {}
  BodyLease& operator=(BodyLease&& o) noexcept {
    if (this != &o) {
      Release();
      core_ = std::exchange(o.core_, nullptr);
      n_ = o.n_;
    }
    return *this;
  }
  ~BodyLease() { Release(); }
  // Takes the budget's share up to `total` bytes; false (holding what it held) when the budget
  // has no room for the rest.
  bool GrowTo(size_t total) {
    if (!core_ || total <= n_) return true;
    if (!core_->ReserveBody(total - n_)) return false;
    n_ = total;
    return true;
  }
  void Release() {
    if (core_) core_->ReleaseBody(n_);
    core_ = nullptr;
    n_ = 0;
  }

 private:
  ServerCore* core_ = nullptr;
  size_t n_ = 0;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, ServerCore& server)
      : stream_(std::move(socket)),
        server_(server),
        // Room for a whole header and one read beyond it. The parser takes body bytes out as they
        // come, but a chunk-size line or a trailer is kept whole until its end: without a bound a
        // line that never ends would grow the buffer for as long as the client sends.
        buffer_(server.options.header_limit + kReadRoom),
        idle_timer_(stream_.get_executor()) {
    server_.connections.fetch_add(1);
    beast::error_code ec;
    // The reads after an idle wait must not block the loop when the readiness was spurious.
    stream_.socket().non_blocking(true, ec);
    auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) remote_ = ep.address().to_string() + ":" + std::to_string(ep.port());
  }
  ~Session() {
    {
      std::lock_guard lock(server_.sessions_mu);
      server_.sessions.erase(this);
    }
    server_.connections.fetch_sub(1);
  }

  void Start() {
    {
      std::lock_guard lock(server_.sessions_mu);
      server_.sessions[this] = weak_from_this();
    }
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->WaitForRequest(); });
  }

  // Called at shutdown; runs on the session's own loop: an idle connection is closed at once, a
  // busy one finishes its answer and then closes (keep-alive is off once the server is stopping).
  void PostCloseIfIdle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      std::lock_guard lock(self->arm_mu_);
      if (self->idle_) self->Close();
    });
  }

 private:
  void WaitForRequest() {
    if (server_.stopping) return Close();
    idle_ = true;
    if (buffer_.size() > 0) return ReadHeader();
    // An idle connection holds no read buffer: it waits until the socket is readable and then reads
    // into a fresh one, so ten thousand idle connections cost little. The wait for the next request
    // is the idle timeout; the request itself gets read_timeout.
    buffer_.shrink_to_fit();
    idle_timer_.expires_after(server_.options.idle_timeout);
    idle_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec && self->idle_) self->Close();
    });
    stream_.socket().async_wait(
        tcp::socket::wait_read,
        [self = shared_from_this()](beast::error_code ec) { self->OnReadable(ec); });
  }

  void OnReadable(beast::error_code ec) {
    idle_timer_.cancel();
    if (ec || !idle_) return Close();
    beast::error_code read_ec;
    const size_t n = stream_.socket().read_some(buffer_.prepare(kFirstRead), read_ec);
    if (read_ec == asio::error::would_block || read_ec == asio::error::try_again) {
      return WaitForRequest();
    }
    if (read_ec) return Close();
    buffer_.commit(n);
    ReadHeader();
  }

  void ReadHeader() {
    idle_ = false;
    parser_ = std::make_unique<http::request_parser<http::string_body>>();
    parser_->header_limit(
        static_cast<uint32_t>(std::min<size_t>(server_.options.header_limit, UINT32_MAX)));
    parser_->body_limit(server_.options.body_limit);
    // Most requests arrive whole in the first read: parse what is buffered before reading more.
    beast::error_code ec;
    while (buffer_.size() > 0 && !parser_->is_done()) {
      size_t n = parser_->put(buffer_.data(), ec);
      buffer_.consume(n);
      if (ec == http::error::need_more) {
        ec = {};
        break;
      }
      if (ec || n == 0) break;
    }
    if (ec) {
      ReadFailed(ec);
      return;
    }
    if (parser_->is_header_done()) return OnHeader({});
    stream_.expires_after(server_.options.read_timeout);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->OnHeader(ec); });
  }

  bool ReadFailed(beast::error_code ec) {
    if (!ec) return false;
    if (ec == http::error::body_limit) {
      SendError(413, "request body too large\n");
    } else if (ec == http::error::header_limit) {
      SendError(431, "request header too large\n");
    } else if (ec == beast::error::timeout || ec == http::error::end_of_stream ||
               ec == asio::error::eof || ec == asio::error::connection_reset ||
               ec == asio::error::operation_aborted || ec == http::error::partial_message) {
      Close();
    } else {
      SendError(400, "bad request\n");
    }
    return true;
  }

  void OnHeader(beast::error_code ec) {
    if (ReadFailed(ec)) return;
    auto& msg = parser_->get();
    auto cl = parser_->content_length();
    if (cl && *cl > server_.options.body_limit) {
      return SendError(413, "request body too large\n");
    }
    // The budget counts body bytes as they arrive, not as declared: a client that declares a
    // large body and sends nothing holds none of it.
    lease_ = BodyLease(&server_);
    if (!HoldBodyRead()) return SendError(503, "server busy\n");
    if (beast::iequals(msg[http::field::expect], "100-continue") && !parser_->is_done()) {
      stream_.expires_after(server_.options.write_timeout);
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(kContinue, sizeof kContinue - 1),
                        [self = shared_from_this()](beast::error_code ec, size_t) {
                          if (ec) return self->Close();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  // The body bytes read so far count against the budget; false when they do not fit.
  bool HoldBodyRead() { return lease_.GrowTo(parser_->get().body().size()); }

  void ReadBody() {
    // A request without a body (most GETs) is complete with its header: no second read.
    if (parser_->is_done()) return OnBody({});
    // One deadline for the whole body, as for the header.
    stream_.expires_after(server_.options.read_timeout);
    ReadBodySome();
  }

  void ReadBodySome() {
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, size_t) {
                            if (self->ReadFailed(ec)) return;
                            if (!self->HoldBodyRead()) return self->SendError(503, "server busy\n");
                            if (self->parser_->is_done()) return self->OnBody({});
                            self->ReadBodySome();
                          });
  }

  void OnBody(beast::error_code ec) {
    if (ReadFailed(ec)) return;
    stream_.expires_never();
    auto msg = parser_->release();
    parser_.reset();
    keep_alive_ = msg.keep_alive();
    head_ = msg.method() == http::verb::head;
    RawRequest raw;
    raw.method = std::string(msg.method_string());
    raw.target = std::string(msg.target());
    raw.headers.reserve(std::distance(msg.begin(), msg.end()));
    for (const auto& f : msg)
      raw.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    raw.body = std::move(msg.body());
    raw.remote_addr = remote_;
    raw.field_limit = server_.options.field_limit;

    auto self = shared_from_this();
    // The body's share of the budget goes with the request and ends once its answer is built.
    auto lease = std::make_shared<BodyLease>(std::move(lease_));
    // The way is found from the head: a static file, or a path whose route and middleware never
    // block, is answered at once on this thread; a static file or a path without a route never
    // parses its body (nothing reads it). Everything else goes to a worker.
    auto head = Request::ParseHead(std::move(raw));
    if (!head) return Answer(head.error(), nullptr, false, lease.get());
    std::shared_ptr<Request> request = std::move(*head);
    const bool answered_here = server_.router.Resolve(*request);
    const bool wants_body = request->Route() != nullptr;
    bool queued;
    if (!wants_body || request->Body().size() <= kParseHere) {
      if (wants_body) {
        if (auto st = request->ParseBody(); !st)
          return Answer(st.error(), nullptr, false, lease.get());
      }
      if (answered_here) return Answer({}, request.get(), false, lease.get());
      queued = server_.pool->TryPost(
          [self, request, lease] { self->Answer({}, request.get(), true, lease.get()); });
    } else {
      // A large body is parsed on the worker, so that this loop's other connections never wait for
      // it.
      queued = server_.pool->TryPost([self, request, lease] {
        if (auto st = request->ParseBody(); !st) {
          self->Answer(st.error(), nullptr, true, lease.get());
        } else {
          self->Answer({}, request.get(), true, lease.get());
        }
      });
    }
    if (!queued) SendError(503, "server busy\n");
  }

  using TextAnswer = std::shared_ptr<http::response<http::string_body>>;
  using FileAnswer = std::shared_ptr<http::response<FileRangeBody>>;
  // A text answer whose head was written in one pass (PlainHead); most answers take this way.
  struct Plain {
    std::string head;
    std::string body;
    size_t sent = 0;  // bytes of head and body already written
  };
  using PlainAnswer = std::shared_ptr<Plain>;
  struct Built {
    TextAnswer text;
    FileAnswer file;
    PlainAnswer plain;
    bool empty() const { return !text && !file && !plain; }
  };

  // Routes a parsed request (or answers 400 when parse_error is set), turns the answer into a wire
  // message and writes it: on a worker (posted back to the connection's loop) or on the network
  // thread itself. Nothing thrown here may leave (it would end the process): a failure answers 500
  // and closes the connection. The body's share of the budget (lease) ends once the answer is
  // built, before the client can read it.
  void Answer(const std::string& parse_error, Request* request, bool on_worker, BodyLease* lease) {
    Built built;
    try {
      if (request == nullptr) {
        built.text = BadRequest(parse_error);
      } else {
        BuildAnswer(*request, built);
      }
    } catch (const std::exception& e) {
      log::Error("answer could not be built: {}", log::Escape(e.what()));
      built = {};
    } catch (...) {
      log::Error("answer could not be built");
      built = {};
    }
    if (built.empty()) {
      built.text = std::make_shared<http::response<http::string_body>>(
          http::status::internal_server_error, 11);
      built.text->set(http::field::content_type, "text/plain; charset=utf-8");
      built.text->body() = "internal server error\n";
      built.text->prepare_payload();
      keep_alive_ = false;
    }
    if (lease) lease->Release();
    if (on_worker) {
      WriteOnWorker(std::move(built));
    } else {
      Write(std::move(built));
    }
  }

  TextAnswer BadRequest(const std::string& error) {
    // Too many fields is a body too large for what it holds, not a malformed one.
    const bool too_many = error == kTooManyFields;
    auto res = std::make_shared<http::response<http::string_body>>(
        too_many ? http::status::payload_too_large : http::status::bad_request, 11);
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    res->body() = (too_many ? "request too large: " : "bad request: ") + error + "\n";
    res->prepare_payload();
    keep_alive_ = false;
    return res;
  }

  void BuildAnswer(Request& request, Built& built) {
    try {
      server_.router.Dispatch(request);
    } catch (const std::exception& e) {
      log::Error("request failed outside the chain: {}", log::Escape(e.what()));
      request.Response().SetStatus(500);
    } catch (...) {
      request.Response().SetStatus(500);
    }
    Response& answer = request.Response();
    const int status = answer.Status();
    if (answer.File()) {
      auto res =
          std::make_shared<http::response<FileRangeBody>>(static_cast<http::status>(status), 11);
      for (const auto& [k, v] : answer.Headers()) res->insert(k, v);
      if (NoBodyStatus(status)) {
        res->body() = nullptr;
      } else if (head_) {
        res->content_length(answer.File()->length);
        res->body() = nullptr;
      } else {
        res->body() = answer.File();
        res->prepare_payload();
      }
      built.file = std::move(res);
      return;
    }
    const bool no_body = NoBodyStatus(status);
    const bool default_type =
        !no_body && !answer.Body().empty() && answer.Header("Content-Type").empty();
    if (auto head = PlainHead(status, answer.Headers(), default_type,
                              no_body ? std::nullopt
                                      : std::optional<uint64_t>(answer.Body().size()))) {
      auto plain = std::make_shared<Plain>();
      plain->head = std::move(*head);
      if (!no_body && !head_) plain->body = TakeBody(answer);
      built.plain = std::move(plain);
      return;
    }
    auto res =
        std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
    for (const auto& [k, v] : answer.Headers()) res->insert(k, v);
    if (NoBodyStatus(status)) {
      // no body, no length
    } else {
      if (!answer.Body().empty() && answer.Header("Content-Type").empty()) {
        res->set(http::field::content_type, "text/plain; charset=utf-8");
      }
      if (head_) {
        res->content_length(answer.Body().size());
      } else {
        res->body() = TakeBody(answer);
        res->prepare_payload();
      }
    }
    built.text = std::move(res);
  }

  void PostWrite(Built built) {
    asio::post(stream_.get_executor(),
               [self = shared_from_this(), built = std::move(built)]() mutable {
                 self->Write(std::move(built));
               });
  }

  // On the worker: a plain answer that the socket takes at once is written from here, and the
  // connection then waits for its next request, without a wake-up of its loop for the write (that
  // hand-back was a tenth of a short answer's cost). The rest (a long answer, a slow client, a
  // closing connection, pipelined bytes) goes on from the loop as before. The session's loop runs
  // none of its handlers meanwhile: the request was read whole and no wait is armed.
  void WriteOnWorker(Built built) {
    if (!built.plain || draining_ || buffer_.size() > 0) return PostWrite(std::move(built));
    PlainAnswer answer = std::move(built.plain);
    const bool keep = EndHead(*answer);
    if (keep) {
      iovec iov[2] = {{answer->head.data(), answer->head.size()},
                      {answer->body.data(), answer->body.size()}};
      msghdr msg{};
      msg.msg_iov = iov;
      msg.msg_iovlen = answer->body.empty() ? 1 : 2;
      ssize_t n;
      do {
        n = ::sendmsg(stream_.socket().native_handle(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
      } while (n < 0 && errno == EINTR);
      if (n > 0 && static_cast<size_t>(n) == answer->head.size() + answer->body.size()) {
        // A shutdown's close of idle connections (PostCloseIfIdle) waits until the wait is armed.
        std::lock_guard lock(arm_mu_);
        WaitForRequest();
        return;
      }
      // What was not taken (or the failure) is for the loop, with the write timeout.
      if (n > 0) answer->sent = static_cast<size_t>(n);
    }
    asio::post(stream_.get_executor(), [self = shared_from_this(), answer, keep]() mutable {
      self->SendPlain(std::move(answer), keep);
    });
  }

  // The head ends here, once it is known whether the connection stays open (as the library's
  // keep-alive setting would end it: "Connection: close" last). Answers whether it stays open.
  bool EndHead(Plain& answer) {
    const bool keep = keep_alive_ && !server_.stopping;
    if (!keep) answer.head.append("Connection: close\r\n");
    answer.head.append("\r\n");
    return keep;
  }

  void WritePlain(PlainAnswer answer) {
    const bool keep = EndHead(*answer);
    SendPlain(std::move(answer), keep);
  }

  // Writes the answer's bytes from `sent` on.
  void SendPlain(PlainAnswer answer, bool keep) {
    stream_.expires_after(server_.options.write_timeout);
    const size_t in_head = std::min(answer->sent, answer->head.size());
    const std::array<asio::const_buffer, 2> buffers{
        asio::buffer(answer->head) + in_head,
        asio::buffer(answer->body) + (answer->sent - in_head)};
    asio::async_write(stream_, buffers,
                      [self = shared_from_this(), answer, keep](beast::error_code ec, size_t) {
                        self->OnWrite(ec, keep);
                      });
  }

  template <typename Message>
  void WriteMessage(std::shared_ptr<Message> res) {
    const bool keep = keep_alive_ && !server_.stopping;
    res->keep_alive(keep);
    stream_.expires_after(server_.options.write_timeout);
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res, keep](beast::error_code ec, size_t) {
                        self->OnWrite(ec, keep);
                      });
  }

  void Write(Built built) {
    if (built.plain) {
      WritePlain(std::move(built.plain));
    } else if (built.text) {
      WriteMessage(std::move(built.text));
    } else {
      WriteMessage(std::move(built.file));
    }
  }

  void OnWrite(beast::error_code ec, bool keep) {
    if (!ec && draining_) return Drain();
    if (ec || !keep) return Close();
    WaitForRequest();
  }

  // After a refusal sent while the client may still be sending its body: stop writing, then read
  // and drop what still comes for a little while. Closing at once, with unread bytes, would reset
  // the connection and the client would never read the refusal.
  void Drain() {
    draining_ = false;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(kDrainTime);
    DrainSome();
  }
  void DrainSome() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(kReadRoom),
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                              if (ec) return self->Close();
                              self->DrainSome();
                            });
  }

  // Answers a request that never reached the router (limits, malformed, overload) and closes.
  void SendError(int status, std::string body) {
    draining_ = parser_ && !parser_->is_done();
    parser_.reset();
    lease_.Release();
    auto res =
        std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    res->body() = std::move(body);
    res->prepare_payload();
    keep_alive_ = false;
    WriteMessage(std::move(res));
  }

  void Close() {
    idle_ = false;
    idle_timer_.cancel();
    parser_.reset();
    lease_.Release();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  static constexpr size_t kReadRoom = 64 * 1024;
  static constexpr size_t kFirstRead = 2048;  // most requests arrive whole in one read of this
  // Bodies up to this size are parsed on the network thread (most requests have none).
  static constexpr size_t kParseHere = 16 * 1024;
  static constexpr std::chrono::seconds kDrainTime{2};

  beast::tcp_stream stream_;
  ServerCore& server_;
  beast::flat_buffer buffer_;
  asio::steady_timer idle_timer_;
  // Only while a request is read: an idle connection does not carry a parser.
  std::unique_ptr<http::request_parser<http::string_body>> parser_;
  BodyLease lease_;
  std::string remote_;
  bool keep_alive_ = false;
  bool head_ = false;
  bool idle_ = false;
  bool draining_ = false;
  std::mutex arm_mu_;  // a worker arming the next wait, against a shutdown's close of idle ones
};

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
    std::make_shared<Session>(std::move(socket), *this)->Start();
    Accept();
  });
}

void ServerCore::Shutdown() {
  if (shut_down || !started) return;
  shut_down = true;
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
    s->PostCloseIfIdle();
  }
  live.clear();
  auto deadline = std::chrono::steady_clock::now() + options.shutdown_grace;
  stop_deadline = deadline;
  while (connections.load() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  guards.clear();
  for (auto* l : loops) l->stop();
  for (auto& t : io_threads) {
    if (t.joinable()) t.join();
  }
  io_threads.clear();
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
  im.pool = std::make_unique<WorkerPool>(im.options.workers, im.options.max_queued);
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
    im.io_threads.emplace_back([l] { l->run(); });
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

namespace {

// Executes new_exe (or this program again) with this process's arguments; every descriptor but
// stdio is closed on exec.
void ReExec(const std::string& new_exe) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t pos = 0;
  while (pos < all.size()) {
    auto end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
      int fd = std::atoi(e->d_name);
      if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::closedir(dir);
  }
  const std::string program = new_exe.empty() ? std::string("/proc/self/exe") : new_exe;
  log::Info("restarting: exec {}",
            log::Escape(new_exe.empty() && !args.empty() ? args[0] : program));
  ::execv(program.c_str(), argv.data());
  log::Error("restart failed: exec: {}", std::strerror(errno));
}

}  // namespace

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
