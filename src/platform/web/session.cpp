#include "platform/web/session.h"

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/log/log.h"
#include "platform/web/freed_memory.h"
#include "platform/web/internal.h"
#include "platform/web/static_root.h"

namespace opsdesk::platform::web {

namespace beast = boost::beast;
namespace http = beast::http;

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

bool NoBodyStatus(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

}  // namespace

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
    LeaveFresh();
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
    {
      std::lock_guard lock(server_.fresh_mu);
      fresh_it_ = server_.fresh.insert(server_.fresh.end(), {this, weak_from_this()});
    }
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      self->Guard("start", [&] { self->WaitForRequest(); });
    });
  }

  // Called at shutdown; runs on the session's own loop: an idle connection is closed at once, a
  // busy one finishes its answer and then closes (keep-alive is off once the server is stopping).
  void PostCloseIfIdle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      self->Guard("close", [&] {
        std::lock_guard lock(self->arm_mu_);
        if (self->idle_) self->Close();
      });
    });
  }

  // Near the connection bound: ends this connection if it has still sent nothing, or else the
  // next oldest that has not (it sent its first bytes since it was chosen).
  void PostEndIfFresh() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      self->Guard("close", [&] {
        if (!self->got_bytes_) return self->Close();
        EndOldestFresh(self->server_);
      });
    });
  }

  // Near the bound with no silent connection left: ends this connection if it still waits for a
  // next request, or else the one that has waited longest now (it took a request meanwhile).
  void PostEndIfKeptIdle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      self->Guard("close", [&] {
        std::lock_guard lock(self->arm_mu_);
        if (self->idle_ && self->got_bytes_) return self->Close();
        EndLongestIdle(self->server_);
      });
    });
  }

  // The kept-alive connection that has waited longest for its next request (null when none
  // waits); taken out of the choice, so that it is not chosen twice.
  static std::shared_ptr<Session> TakeLongestIdle(ServerCore& server) {
    std::lock_guard lock(server.sessions_mu);
    // A scan, only at the bound: a list kept in order would cost a lock on every request.
    Session* pick = nullptr;
    int64_t oldest = INT64_MAX;
    for (const auto& entry : server.sessions) {
      const int64_t since = entry.first->kept_idle_since_.load(std::memory_order_relaxed);
      if (since != 0 && since < oldest) {
        oldest = since;
        pick = entry.first;
      }
    }
    if (pick == nullptr) return nullptr;
    auto session = server.sessions[pick].lock();
    if (session) session->kept_idle_since_.store(0, std::memory_order_relaxed);
    return session;
  }

  // A connection beyond the bound, with no other one to end in its place: closed before it
  // starts.
  void Refuse() {
    LeaveFresh();
    beast::error_code ec;
    stream_.socket().close(ec);
  }

  // Out of the list of connections that have sent nothing; any thread.
  void LeaveFresh() {
    std::lock_guard lock(server_.fresh_mu);
    if (fresh_it_) server_.fresh.erase(*fresh_it_);
    fresh_it_.reset();
  }

  // Takes the oldest connection that has sent nothing out of the list (null when none is left).
  static std::shared_ptr<Session> TakeOldestFresh(ServerCore& server) {
    std::lock_guard lock(server.fresh_mu);
    while (!server.fresh.empty()) {
      ServerCore::Fresh oldest = server.fresh.front();
      server.fresh.pop_front();
      oldest.raw->fresh_it_.reset();  // its destructor may be waiting for the lock
      if (auto session = oldest.session.lock()) return session;
    }
    return nullptr;
  }

  // Called once the shutdown grace has ended and the loops have stopped (no thread runs this
  // connection's handlers any more): a spooled answer still being sent is cut off with a reset,
  // since a body that ends with its connection would otherwise look whole.
  void CutOffSpool() {
    if (!sending_spool_) return;
    log::Warn("a spooled answer was cut off at the end of the shutdown grace");
    Abort();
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
    if (got_bytes_) {
      kept_idle_since_.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                             std::memory_order_relaxed);
    }
    idle_timer_.expires_after(
        got_bytes_ ? server_.options.idle_timeout
                   : std::min(server_.options.first_byte_timeout, server_.options.idle_timeout));
    idle_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec && self->idle_) self->Close();
    });
    stream_.socket().async_wait(tcp::socket::wait_read,
                                [self = shared_from_this()](beast::error_code ec) {
                                  self->Guard("read", [&] { self->OnReadable(ec); });
                                });
  }

  void OnReadable(beast::error_code ec) {
    kept_idle_since_.store(0, std::memory_order_relaxed);
    idle_timer_.cancel();
    if (ec || !idle_) return Close();
    beast::error_code read_ec;
    const size_t n = stream_.socket().read_some(buffer_.prepare(kFirstRead), read_ec);
    if (read_ec == asio::error::would_block || read_ec == asio::error::try_again) {
      return WaitForRequest();
    }
    if (read_ec) return Close();
    buffer_.commit(n);
    if (!got_bytes_) {
      got_bytes_ = true;
      LeaveFresh();
    }
    ReadHeader();
  }

  void ReadHeader() {
    idle_ = false;
    parser_ = std::make_unique<http::request_parser<http::string_body>>();
    parser_->header_limit(
        static_cast<uint32_t>(std::min<size_t>(server_.options.header_limit, UINT32_MAX)));
    parser_->body_limit(server_.options.body_limit);
    parser_->on_chunk_header(trailer_check_);
    // Most requests arrive whole in the first read: parse what is buffered before reading more.
    // The head only: what its body may hold is decided from it (OnHeader).
    beast::error_code ec;
    PutBuffered(ec, /*body=*/false);
    if (ec) {
      ReadFailed(ec);
      return;
    }
    if (parser_->is_header_done()) return OnHeader({});
    stream_.expires_after(server_.options.read_timeout);
    ReadSome(/*body=*/false, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (!ec && !self->parser_->is_header_done()) return self->ReadHeaderMore();
      self->OnHeader(ec);
    });
  }
  void ReadHeaderMore() {
    ReadSome(/*body=*/false, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (!ec && !self->parser_->is_header_done()) return self->ReadHeaderMore();
      self->OnHeader(ec);
    });
  }

  // One read from the socket, then the parse of what the buffer holds (up to the end of the head,
  // or of the message), as the library's read would, but with the parse in PutBuffered: whatever
  // the parser throws stays with this connection. `done` gets (error, 0).
  template <typename Done>
  void ReadSome(bool body, Done done) {
    const size_t room = std::min(kReadRoom, buffer_.max_size() - buffer_.size());
    if (room == 0) return done(http::error::buffer_overflow, 0);
    stream_.async_read_some(buffer_.prepare(room),
                            [self = shared_from_this(), body, done = std::move(done)](
                                beast::error_code ec, size_t n) mutable {
                              self->Guard("read", [&] {
                                self->buffer_.commit(n);
                                if (ec == asio::error::eof) {
                                  ec = {};
                                  if (self->parser_->got_some()) {
                                    self->parser_->put_eof(ec);
                                  } else {
                                    ec = http::error::end_of_stream;
                                  }
                                } else if (!ec) {
                                  self->PutBuffered(ec, body);
                                }
                                done(ec, 0);
                              });
                            });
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

  // Parses what the buffer holds: up to the end of the head, or (body) up to the end of the
  // message. The library throws for a field longer than its fields can hold (64 KiB): that is a
  // head too large, answered as one.
  void PutBuffered(beast::error_code& ec, bool body) {
    try {
      while (buffer_.size() > 0 && !(body ? parser_->is_done() : parser_->is_header_done())) {
        size_t n = parser_->put(buffer_.data(), ec);
        buffer_.consume(n);
        if (ec == http::error::need_more) {
          ec = {};
          break;
        }
        if (ec || n == 0) break;
      }
    } catch (const std::length_error&) {
      ec = http::error::header_limit;
    }
  }

  // The last chunk's trailer is a head of its own: it counts against the header limit. The
  // parser calls this (size 0) once the trailer lies whole in the buffer, before it reads its
  // fields; the buffer then begins with the last chunk's line (after the previous chunk's CRLF).
  void CheckTrailer(uint64_t size, beast::string_view, beast::error_code& ec) {
    if (size != 0) return;
    const std::string_view held(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    const size_t end = held.find("\r\n\r\n");
    const size_t trailer = end == std::string_view::npos ? held.size() : end + 4;
    if (trailer > server_.options.header_limit) ec = http::error::header_limit;
  }

  void OnHeader(beast::error_code ec) {
    if (ReadFailed(ec)) return;
    auto& msg = parser_->get();
    // A Transfer-Encoding that does not end in chunked leaves the body's length unknown (RFC 9112
    // 6.3): its bytes must never be read as a next request, whatever another reader of the same
    // bytes would make of them.
    if (msg.count(http::field::transfer_encoding) > 0 && !parser_->chunked()) {
      return SendError(400, "bad request: Transfer-Encoding must end in chunked\n", true);
    }
    // An HTTP/1.1 request names its host, once.
    if (msg.version() >= 11 && msg.count(http::field::host) != 1) {
      return SendError(400, "bad request: one Host header is required\n");
    }
    // A request without a body holds nothing of the budget; for one with a body, who sends it
    // decides its limit and the part of the budget it draws on. A test that cannot tell without
    // waiting (the token cache is in Redis) is asked again on a worker before the body is read.
    if (parser_->is_done()) {
      sender_ = BodySender::Kind::Operator;
      lease_ = BodyLease(&server_.bodies);
      return ReadBody();
    }
    BodySender sender = SenderOf(msg, /*may_wait=*/false);
    if (sender.kind != BodySender::Kind::Unknown) return Admit(std::move(sender));
    auto head = std::make_shared<OwnedHead>(msg);
    auto self = shared_from_this();
    const bool queued = server_.pool->TryPost([self, head] {
      BodySender decided;  // a failed look-up leaves the sender no better than an outsider
      try {
        decided = self->SenderOf(head->View(), /*may_wait=*/true);
      } catch (...) {
        decided = BodySender{};
      }
      asio::post(self->stream_.get_executor(), [self, decided = std::move(decided)]() mutable {
        self->Guard("read", [&] { self->Admit(std::move(decided)); });
      });
    });
    // No worker to ask: no better than an outsider.
    if (!queued) Admit(BodySender{});
  }

  // The head of a request, kept while a worker decides who sends it.
  struct OwnedHead {
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    explicit OwnedHead(const http::request<http::string_body>& msg) : target(msg.target()) {
      for (const auto& f : msg) headers.emplace_back(f.name_string(), f.value());
    }
    RequestHead View() const {
      RequestHead head;
      head.target = target;
      for (const auto& [name, value] : headers) head.headers.emplace_back(name, value);
      return head;
    }
  };

  // The body's limit, deadline and part of the budget, as its sender's kind gives them; then the
  // body is read.
  void Admit(BodySender sender) {
    if (!parser_) return;  // the connection ended while a worker decided
    sender_ = sender.kind;
    const bool operator_body = sender.kind == BodySender::Kind::Operator;
    auto cl = parser_->content_length();
    // A sign-in-sized body to the sign-in route draws on the reserve kept for it alone.
    const bool sign_in = !operator_body && sender.sign_in &&
                         server_.options.signin_body_budget > 0 && cl &&
                         *cl <= server_.options.signin_body_limit && !parser_->is_done();
    const size_t limit =
        operator_body ? server_.options.body_limit
                      : std::min(server_.options.body_limit, server_.options.untrusted_body_limit);
    parser_->body_limit(limit);
    if (cl && *cl > limit) {
      return SendError(413, "request body too large\n");
    }
    // The budget counts body bytes as they arrive, not as declared: a client that declares a
    // large body and sends nothing holds none of it.
    if (operator_body) {
      lease_ =
          BodyLease(&server_.bodies, nullptr,
                    sender.holder.empty() ? nullptr : server_.operator_bodies.Of(sender.holder));
    } else if (sign_in) {
      lease_ = BodyLease(&server_.signin_bodies);
    } else {
      lease_ = BodyLease(&server_.bodies, &server_.untrusted_bodies);
    }
    // One deadline for the whole body, as for the header; a body without an accepted token must
    // come at the least rate, so that a trickle holds its share for seconds only.
    body_deadline_ = server_.options.read_timeout;
    if (!operator_body) {
      const size_t bytes = cl ? static_cast<size_t>(*cl) : limit;
      const auto at_rate = std::chrono::milliseconds(
          bytes * 1000 / std::max<size_t>(1, server_.options.untrusted_body_rate));
      body_deadline_ = std::min(body_deadline_, server_.options.untrusted_body_time + at_rate);
    }
    auto& msg = parser_->get();
    if (beast::iequals(msg[http::field::expect], "100-continue") && !parser_->is_done()) {
      stream_.expires_after(server_.options.write_timeout);
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(kContinue, sizeof kContinue - 1),
                        [self = shared_from_this()](beast::error_code ec, size_t) {
                          self->Guard("read", [&] {
                            if (ec) return self->Close();
                            self->ReadBody();
                          });
                        });
      return;
    }
    ReadBody();
  }

  // Runs on the loop, before the body is read: a test of the head that never blocks (or, with
  // may_wait, on a worker).
  BodySender SenderOf(const RequestHead& head, bool may_wait) const {
    if (server_.options.body_sender) return server_.options.body_sender(head, may_wait);
    if (!server_.router.TestsBodies()) return BodySender::Is(BodySender::Kind::Operator);
    return BodySender::Is(server_.router.TrustsBodyOf(head) ? BodySender::Kind::Operator
                                                            : BodySender::Kind::Outsider);
  }
  BodySender SenderOf(const http::request<http::string_body>& msg, bool may_wait) const {
    RequestHead head;
    head.target = std::string_view(msg.target().data(), msg.target().size());
    head.headers.reserve(static_cast<size_t>(std::distance(msg.begin(), msg.end())));
    for (const auto& f : msg) {
      head.headers.emplace_back(std::string_view(f.name_string().data(), f.name_string().size()),
                                std::string_view(f.value().data(), f.value().size()));
    }
    return SenderOf(head, may_wait);
  }

  // The body bytes read so far count against the budget; false when they do not fit.
  bool HoldBodyRead() { return lease_.GrowTo(parser_->get().body().size()); }

  void ReadBody() {
    // The body bytes that came with the head, under the limit the head decided.
    beast::error_code ec;
    PutBuffered(ec, /*body=*/true);
    if (ReadFailed(ec)) return;
    if (!HoldBodyRead()) return SendError(503, "server busy\n");
    // A request without a body (most GETs) is complete with its header: no second read.
    if (parser_->is_done()) return OnBody({});
    stream_.expires_after(body_deadline_);
    ReadBodySome();
  }

  void ReadBodySome() {
    ReadSome(/*body=*/true, [self = shared_from_this()](beast::error_code ec, size_t) {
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
    http10_ = msg.version() < 11;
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
    raw.spool = &server_.spool_place;

    auto self = shared_from_this();
    // The body's share of the budget goes with the request and ends once its answer is built.
    auto lease = std::make_shared<BodyLease>(std::move(lease_));
    // The way is found from the head: a static file, or a path whose route and middleware never
    // block, is answered at once on this thread; a static file or a path without a route never
    // parses its body (nothing reads it), nor does a sender whose token the token check will
    // refuse before anything reads it. Everything else goes to a worker.
    auto head = Request::ParseHead(std::move(raw));
    if (!head) return Answer(head.error(), nullptr, false, lease.get());
    std::shared_ptr<Request> request = std::move(*head);
    const bool answered_here = server_.router.Resolve(*request);
    const bool wants_body =
        request->Route() != nullptr &&
        !(sender_ == BodySender::Kind::Refused && server_.options.token_check_tests &&
          server_.options.token_check_tests(*request));
    bool queued;
    if (!wants_body || request->Body().size() <= kParseHere) {
      if (wants_body) {
        if (auto st = ParseBody(*request, *lease); !st)
          return Answer(st.error(), nullptr, false, lease.get());
      }
      if (answered_here) return Answer({}, request, false, lease.get());
      queued = server_.pool->TryPost(
          [self, request, lease] { self->Answer({}, request, true, lease.get()); });
    } else {
      // A large body is parsed on the worker, so that this loop's other connections never wait for
      // it.
      const bool large = request->Body().size() >= kTrimAfter;
      queued = server_.pool->TryPost([self, request, lease, large]() mutable {
        if (auto st = ParseBody(*request, *lease); !st) {
          self->Answer(st.error(), nullptr, true, lease.get());
        } else {
          self->Answer({}, request, true, lease.get());
        }
        request.reset();
        if (large) ReturnFreed();
      });
    }
    if (!queued) SendError(503, "server busy\n");
  }

  // After a large body: the allocator keeps what its fields and values held resident, so that a
  // few such bodies in turn held many times the budget. It goes back to the system here.
  static void ReturnFreed() { ReturnFreedMemory(); }

  // What parsing holds (the fields and values beside the body's bytes) counts against the budget
  // before the parse: a body whose parse the budget cannot take is answered 503 unparsed.
  static Status ParseBody(Request& request, BodyLease& lease) {
    if (!lease.GrowTo(lease.Held() + request.BodyParseCost())) {
      return Status::Fail(std::string(kServerBusy));
    }
    // It runs on a worker as well as on the loop: nothing thrown may leave either thread.
    try {
      return request.ParseBody();
    } catch (const std::bad_alloc&) {
      return Status::Fail(std::string(kServerBusy));
    } catch (const std::exception& e) {
      return Status::Fail(std::string("bad request: ") + e.what());
    }
  }

  using TextAnswer = std::shared_ptr<http::response<http::string_body>>;
  using FileAnswer = std::shared_ptr<http::response<FileRangeBody>>;
  // A text answer whose head was written in one pass (PlainHead); most answers take this way.
  struct Plain {
    std::string head;
    std::string body;
    std::shared_ptr<const std::string> kept;  // the body instead, when its maker keeps it
    size_t sent = 0;                          // bytes of head and body already written
    std::string_view Body() const { return kept ? std::string_view(*kept) : body; }
  };
  using PlainAnswer = std::shared_ptr<Plain>;
  // A file answer sent with sendfile: the head, then `lead`, the file's bytes and `tail` (a
  // spooled answer's framing and its first bytes).
  struct FileSend {
    std::string head;  // without the connection's end until the write begins; `lead` then joins it
    std::string lead;
    std::shared_ptr<const FileBody> file;
    std::string tail;
    bool spooled = false;  // cut off with a reset (Abort), not an orderly close, and logged
    std::string what;      // of a spooled answer: the request's method and path, for the log
    size_t head_sent = 0;
    uint64_t sent = 0;  // of the file's bytes
    size_t tail_sent = 0;
    std::chrono::steady_clock::time_point deadline;
  };
  using FileSendAnswer = std::shared_ptr<FileSend>;
  struct Built {
    TextAnswer text;
    FileAnswer file;
    PlainAnswer plain;
    FileSendAnswer sendfile;
    bool empty() const { return !text && !file && !plain && !sendfile; }
  };

  // Routes a parsed request (or answers 400 when parse_error is set), turns the answer into a wire
  // message and writes it: on a worker (posted back to the connection's loop) or on the network
  // thread itself. Nothing thrown here may leave (it would end the process): a failure answers 500
  // and closes the connection. The body's share of the budget (lease) ends once the answer is
  // built, before the client can read it.
  void Answer(const std::string& parse_error, const std::shared_ptr<Request>& request,
              bool on_worker, BodyLease* lease) {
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
      built.text = InternalError();
      keep_alive_ = false;
    }
    if (lease) lease->Release();
    Guard("write", [&] {
      if (on_worker) {
        WriteOnWorker(std::move(built));
      } else {
        Write(std::move(built));
      }
    });
  }

  static TextAnswer InternalError() {
    auto res = std::make_shared<http::response<http::string_body>>(
        http::status::internal_server_error, 11);
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    res->body() = "internal server error\n";
    res->prepare_payload();
    return res;
  }

  TextAnswer BadRequest(const std::string& error) {
    // Too many fields is a body too large for what it holds, not a malformed one.
    const bool too_many = error == kTooManyFields;
    const bool busy = error == kServerBusy;
    auto res = std::make_shared<http::response<http::string_body>>(
        busy       ? http::status::service_unavailable
        : too_many ? http::status::payload_too_large
                   : http::status::bad_request,
        11);
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    res->body() = busy ? "server busy\n"
                       : (too_many ? "request too large: " : "bad request: ") + error + "\n";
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
    if (answer.IsStreamed() && !answer.File()) return BuildSpooled(request, answer, status, built);
    if (answer.File()) {
      if (BuildSmallFile(answer, status, built) || BuildSendFile(answer, status, built)) return;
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
    if (auto head =
            PlainHead(status, answer.Headers(), default_type,
                      no_body ? std::nullopt : std::optional<uint64_t>(answer.Body().size()))) {
      auto plain = std::make_shared<Plain>();
      plain->head = std::move(*head);
      if (!no_body && !head_) {
        plain->kept = TakeSharedBody(answer);
        if (!plain->kept) plain->body = TakeBody(answer);
      }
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

  // A small file (a page's style sheet, script or icon) goes as a plain answer, its bytes from the
  // static file's cache or read now, written in one piece with its head. Answers whether it did.
  bool BuildSmallFile(Response& answer, int status, Built& built) {
    const FileBody& file = *answer.File();
    const bool no_body = NoBodyStatus(status);
    if (!no_body && !head_ && file.length > StaticRoot::kKeptBytes) return false;
    auto head = PlainHead(status, answer.Headers(), false,
                          no_body ? std::nullopt : std::optional<uint64_t>(file.length));
    if (!head) return false;
    auto plain = std::make_shared<Plain>();
    if (!no_body && !head_ && file.length > 0) {
      if (file.shared && file.shared->has_bytes && file.offset + file.length <= file.shared->size) {
        plain->body.assign(file.shared->bytes, static_cast<size_t>(file.offset),
                           static_cast<size_t>(file.length));
      } else {
        plain->body.resize(static_cast<size_t>(file.length));
        size_t done = 0;
        while (done < plain->body.size()) {
          const ssize_t n = ::pread(file.fd, plain->body.data() + done, plain->body.size() - done,
                                    static_cast<off_t>(file.offset + done));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return false;  // shrunk or failed: the general way ends it as it must
          done += static_cast<size_t>(n);
        }
      }
    }
    plain->head = std::move(*head);
    built.plain = std::move(plain);
    return true;
  }

  // A larger file goes from the page cache into the socket (sendfile), after its head.
  bool BuildSendFile(Response& answer, int status, Built& built) {
    auto head = PlainHead(status, answer.Headers(), false, answer.File()->length);
    if (!head) return false;
    auto send = std::make_shared<FileSend>();
    send->head = std::move(*head);
    send->file = answer.File();
    built.sendfile = std::move(send);
    return true;
  }

  // A spooled answer: its first bytes (the body) and then its file. The framing is the server's
  // (chunked for HTTP/1.1, the whole body one chunk; the connection's end for HTTP/1.0), so the
  // fields that would say otherwise are left out. HEAD and statuses without a body get the head
  // alone.
  void BuildSpooled(const Request& request, Response& answer, int status, Built& built) {
    std::shared_ptr<const SpooledBody> spool = TakeSpool(answer);
    const bool no_body = NoBodyStatus(status);
    Fields fields;
    fields.reserve(answer.Headers().size());
    for (const auto& field : answer.Headers()) {
      if (!EqualsIgnoreCase(field.first, "Content-Length") &&
          !EqualsIgnoreCase(field.first, "Transfer-Encoding") &&
          !EqualsIgnoreCase(field.first, "Connection")) {
        fields.push_back(field);
      }
    }
    const bool default_type = !no_body && answer.Header("Content-Type").empty();
    auto head = PlainHead(status, fields, default_type, std::nullopt);
    if (!head) throw std::runtime_error("the head of a streamed answer cannot be written");
    if (http10_) keep_alive_ = false;
    if (!no_body && !http10_) head->append("Transfer-Encoding: chunked\r\n");
    if (no_body || head_ || !spool) {
      auto plain = std::make_shared<Plain>();
      plain->head = std::move(*head);
      built.plain = std::move(plain);
      return;
    }
    auto send = std::make_shared<FileSend>();
    send->head = std::move(*head);
    const uint64_t total = answer.Body().size() + spool->file.length;
    if (!http10_ && total > 0) {
      char size_line[24];
      const int len = std::snprintf(size_line, sizeof size_line, "%llx\r\n",
                                    static_cast<unsigned long long>(total));
      send->lead.assign(size_line, static_cast<size_t>(len));
    }
    send->lead.append(TakeBody(answer));
    if (!http10_) send->tail = total > 0 ? "\r\n0\r\n\r\n" : "0\r\n\r\n";
    // The file's part of the spool, which keeps the rest of it (its share of the bound) alive.
    send->file = std::shared_ptr<const FileBody>(spool, &spool->file);
    send->spooled = true;
    send->what = request.Method() + " " + log::Escape(request.Path());
    built.sendfile = std::move(send);
  }

  void PostWrite(Built built) {
    asio::post(stream_.get_executor(),
               [self = shared_from_this(), built = std::move(built)]() mutable {
                 self->Guard("write", [&] { self->Write(std::move(built)); });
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
    const bool keep = EndHead(answer->head);
    if (keep && SendPlainNow(*answer)) {
      // A shutdown's close of idle connections (PostCloseIfIdle) waits until the wait is armed.
      std::lock_guard lock(arm_mu_);
      WaitForRequest();
      return;
    }
    // What was not taken (or the failure) is for the loop, with the write timeout.
    asio::post(stream_.get_executor(), [self = shared_from_this(), answer, keep]() mutable {
      self->Guard("write", [&] { self->SendPlain(std::move(answer), keep); });
    });
  }

  // The head ends here, once it is known whether the connection stays open (as the library's
  // keep-alive setting would end it: "Connection: close" last). Answers whether it stays open.
  bool EndHead(std::string& head) {
    const bool keep = keep_alive_ && !server_.stopping;
    if (!keep) head.append("Connection: close\r\n");
    head.append("\r\n");
    return keep;
  }

  // On the loop: an answer the socket takes at once needs no write operation, no timer and no
  // second turn of the loop; the rest goes the asynchronous way. Not with pipelined bytes waiting:
  // their answers would be written from inside this one, deeper on the stack each time.
  void WritePlain(PlainAnswer answer) {
    const bool keep = EndHead(answer->head);
    if (!draining_ && buffer_.size() == 0 && SendPlainNow(*answer)) return OnWrite({}, keep);
    SendPlain(std::move(answer), keep);
  }

  // Writes what the socket takes at once of a plain answer (noted in `sent`); true when it took
  // the whole answer.
  bool SendPlainNow(Plain& answer) {
    const std::string_view body = answer.Body();
    iovec iov[2] = {{answer.head.data(), answer.head.size()},
                    {const_cast<char*>(body.data()), body.size()}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = body.empty() ? 1 : 2;
    ssize_t n;
    do {
      n = ::sendmsg(stream_.socket().native_handle(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0) answer.sent = static_cast<size_t>(n);
    return n > 0 && static_cast<size_t>(n) == answer.head.size() + body.size();
  }

  // Writes the answer's bytes from `sent` on.
  void SendPlain(PlainAnswer answer, bool keep) {
    stream_.expires_after(server_.options.write_timeout);
    const size_t in_head = std::min(answer->sent, answer->head.size());
    const std::array<asio::const_buffer, 2> buffers{
        asio::buffer(answer->head) + in_head,
        asio::buffer(answer->Body().data(), answer->Body().size()) + (answer->sent - in_head)};
    asio::async_write(stream_, buffers,
                      [self = shared_from_this(), answer, keep](beast::error_code ec, size_t) {
                        self->Guard("write", [&] { self->OnWrite(ec, keep); });
                      });
  }

  template <typename Message>
  void WriteMessage(std::shared_ptr<Message> res) {
    const bool keep = keep_alive_ && !server_.stopping;
    res->keep_alive(keep);
    stream_.expires_after(server_.options.write_timeout);
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res, keep](beast::error_code ec, size_t) {
                        self->Guard("write", [&] { self->OnWrite(ec, keep); });
                      });
  }

  void Write(Built built) {
    if (built.plain) {
      WritePlain(std::move(built.plain));
    } else if (built.text) {
      WriteMessage(std::move(built.text));
    } else if (built.sendfile) {
      WriteFile(std::move(built.sendfile));
    } else {
      WriteMessage(std::move(built.file));
    }
  }

  // The whole answer within the write time-out, as for any other answer.
  void WriteFile(FileSendAnswer send) {
    const bool keep = EndHead(send->head);
    if (!send->lead.empty()) {
      send->head.append(send->lead);
      std::string().swap(send->lead);
    }
    sending_spool_ = send->spooled;
    send->deadline = std::chrono::steady_clock::now() + server_.options.write_timeout;
    SendFileSome(std::move(send), keep);
  }

  // A file answer that could not be sent whole ends its connection; a spooled one with a reset.
  void CutOff(const FileSend& send, const char* why) {
    if (!send.spooled) return Close();
    log::Warn("answer to {} not sent whole: {}", send.what, why);
    Abort();
  }

  // Sends what the socket takes at once; then waits until it takes more. The head goes with
  // MSG_MORE so that it leaves in the same segment as the file's first bytes.
  void SendFileSome(FileSendAnswer send, bool keep) {
    const int sock = stream_.socket().native_handle();
    const FileBody& file = *send->file;
    while (true) {
      ssize_t n;
      if (send->head_sent < send->head.size()) {
        n = ::send(sock, send->head.data() + send->head_sent, send->head.size() - send->head_sent,
                   MSG_NOSIGNAL | MSG_DONTWAIT | MSG_MORE);
        if (n > 0) {
          send->head_sent += static_cast<size_t>(n);
          continue;
        }
      } else if (send->sent < file.length) {
        off_t offset = static_cast<off_t>(file.offset + send->sent);
        n = ::sendfile(
            sock, file.fd, &offset,
            static_cast<size_t>(std::min<uint64_t>(file.length - send->sent, kSendStep)));
        if (n > 0) {
          send->sent += static_cast<uint64_t>(n);
          if (send->sent == file.length) continue;
          // One step per turn of the loop, so that a long file leaves the loop's other
          // connections their turns.
          return asio::post(stream_.get_executor(), [self = shared_from_this(), send, keep] {
            self->Guard("write", [&] { self->SendFileSome(send, keep); });
          });
        }
        if (n == 0) return CutOff(*send, "its file shrank");  // it cannot be completed
      } else if (send->tail_sent < send->tail.size()) {
        n = ::send(sock, send->tail.data() + send->tail_sent, send->tail.size() - send->tail_sent,
                   MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          send->tail_sent += static_cast<size_t>(n);
          continue;
        }
      } else {
        sending_spool_ = false;
        return OnWrite({}, keep);
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return CutOff(*send, "client gone");
    }
    if (std::chrono::steady_clock::now() >= send->deadline) return CutOff(*send, "write time-out");
    sending_file_ = true;
    idle_timer_.expires_at(send->deadline);
    idle_timer_.async_wait([self = shared_from_this(), send](beast::error_code ec) {
      if (!ec && self->sending_file_) self->CutOff(*send, "write time-out");
    });
    stream_.socket().async_wait(tcp::socket::wait_write, [self = shared_from_this(), send,
                                                          keep](beast::error_code ec) mutable {
      self->Guard("write", [&] {
        self->sending_file_ = false;
        self->idle_timer_.cancel();
        if (ec == asio::error::operation_aborted) return;  // closed here already (the time-out)
        if (ec) return self->CutOff(*send, "client gone");
        self->SendFileSome(std::move(send), keep);
      });
    });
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
                              self->Guard("drain", [&] {
                                if (ec) return self->Close();
                                self->DrainSome();
                              });
                            });
  }

  // Answers a request that never reached the router (limits, malformed, overload) and closes;
  // after reading what the client may still be sending (when its body was not read whole, or
  // `drain`: its framing was refused).
  void SendError(int status, std::string body, bool drain = false) {
    draining_ = drain || (parser_ && !parser_->is_done());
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

  // Runs one step of this connection on its loop (or a worker). Whatever it throws ends this
  // connection alone, with one line under the bound of the lines outsiders may write: never the
  // loop's thread, which serves every other connection of the loop.
  template <typename Step>
  void Guard(const char* step, Step&& run) noexcept {
    try {
      run();
      return;
    } catch (const std::exception& e) {
      if (AdmitLine()) {
        log::Error("connection {} ended: its {} failed: {}", remote_, step, log::Escape(e.what()));
      }
    } catch (...) {
      if (AdmitLine()) log::Error("connection {} ended: its {} failed", remote_, step);
    }
    try {
      Abort();
    } catch (...) {
      // The socket is beyond repair; its descriptor goes with the session.
    }
  }
  bool AdmitLine() const {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return server_.router.UnsignedLines().Admit(now.count());
  }

  // Ends the connection with a reset instead of an orderly close: an answer cut short must not
  // look whole to a client that reads to the end of the connection.
  void Abort() {
    beast::error_code ec;
    stream_.socket().set_option(asio::socket_base::linger(true, 0), ec);
    Close();
  }

  void Close() {
    kept_idle_since_.store(0, std::memory_order_relaxed);
    idle_ = false;
    sending_spool_ = false;
    idle_timer_.cancel();
    parser_.reset();
    lease_.Release();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  // The error of a parse that the body budget could not take (answered 503).
  static constexpr std::string_view kServerBusy = "server busy";
  static constexpr size_t kReadRoom = 64 * 1024;
  static constexpr size_t kSendStep =
      1024 * 1024;                            // per sendfile call, so other sessions get turns
  static constexpr size_t kFirstRead = 2048;  // most requests arrive whole in one read of this
  // Bodies up to this size are parsed on the network thread (most requests have none).
  static constexpr size_t kParseHere = 16 * 1024;
  // Bodies from this size on give their memory back once answered (a trim walks every arena).
  static constexpr size_t kTrimAfter = 1024 * 1024;
  static constexpr std::chrono::seconds kDrainTime{2};

  beast::tcp_stream stream_;
  ServerCore& server_;
  beast::flat_buffer buffer_;
  asio::steady_timer idle_timer_;
  // Only while a request is read: an idle connection does not carry a parser.
  std::unique_ptr<http::request_parser<http::string_body>> parser_;
  BodyLease lease_;
  BodySender::Kind sender_ = BodySender::Kind::Outsider;  // of the request being read
  std::chrono::milliseconds body_deadline_{0};
  std::string remote_;
  bool keep_alive_ = false;
  bool head_ = false;
  bool http10_ = false;
  bool idle_ = false;
  bool got_bytes_ = false;  // the client has sent its first bytes (on the loop only)
  // While a kept-alive connection waits for its next request: since when (steady clock ticks);
  // 0 otherwise. Read by the accepting thread at the connection bound.
  std::atomic<int64_t> kept_idle_since_{0};
  // Its place among the connections that have sent nothing yet (under the server's fresh_mu).
  std::optional<std::list<ServerCore::Fresh>::iterator> fresh_it_;
  bool draining_ = false;
  bool sending_file_ = false;   // a file answer waits for room: the timer's expiry ends it
  bool sending_spool_ = false;  // a spooled answer is being sent: a cut-off resets the connection
  std::mutex arm_mu_;  // a worker arming the next wait, against a shutdown's close of idle ones
  struct TrailerCheck {
    Session* session;
    void operator()(uint64_t size, beast::string_view extensions, beast::error_code& ec) const {
      session->CheckTrailer(size, extensions, ec);
    }
  };
  TrailerCheck trailer_check_{this};  // the parser holds it by reference
};

void StartSession(tcp::socket socket, ServerCore& server) {
  auto session = std::make_shared<Session>(std::move(socket), server);
  // At the bound a connection that has sent nothing ends for the new one, or else the kept-alive
  // one that has waited longest for its next request: a sign-in always finds room, however many
  // connections someone opens and leaves silent or idle. Connections in a request are never
  // ended for this.
  if (server.connections.load() > server.max_connections && !EndOldestFresh(server) &&
      !EndLongestIdle(server)) {
    return session->Refuse();
  }
  session->Start();
}

bool EndOldestFresh(ServerCore& server) {
  auto oldest = Session::TakeOldestFresh(server);
  if (!oldest) return false;
  oldest->PostEndIfFresh();
  return true;
}

bool EndLongestIdle(ServerCore& server) {
  auto idle = Session::TakeLongestIdle(server);
  if (!idle) return false;
  idle->PostEndIfKeptIdle();
  return true;
}

void PostCloseIfIdle(const std::shared_ptr<Session>& session) { session->PostCloseIfIdle(); }

void CutOffSpool(const std::shared_ptr<Session>& session) { session->CutOffSpool(); }

}  // namespace opsdesk::platform::web
