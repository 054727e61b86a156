#include "common/gm_iface.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thrift/TOutput.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace opsdesk::common {
namespace {

using apache::thrift::TException;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::protocol::TProtocol;
using apache::thrift::protocol::TProtocolException;
using apache::thrift::protocol::TType;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;
using Clock = std::chrono::steady_clock;

constexpr const char* kNil = "<nil>";
constexpr uint32_t kVersionMask = 0xffff0000;
constexpr uint32_t kVersion1 = 0x80010000;
constexpr int8_t kMessageException = 3;
constexpr int32_t kAppBadSequenceId = 4;

// The library prints its own diagnostics to standard error; the sender's output is defined by the
// sender alone, and every failure reaches it as a value.
void SilenceThriftOutput() {
  static std::once_flag once;
  std::call_once(once, [] { apache::thrift::GlobalOutput.setOutputFunction([](const char*) {}); });
}

std::string Address(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

// A failure while talking: carried up to IdipGm, where it becomes the call's error value.
struct Failure {
  GmError error;
};

Failure MakeFailure(GmError::Kind kind, std::string text) {
  GmError error;
  error.kind = kind;
  error.text = std::move(text);
  return Failure{std::move(error)};
}

GmError::Kind KindOf(const TException& e) {
  return dynamic_cast<const TProtocolException*>(&e) ? GmError::Kind::Protocol
                                                     : GmError::Kind::Transport;
}

// Runs one protocol step; a library exception becomes a Failure whose text starts with `prefix`.
template <typename F>
void Step(const std::string& prefix, F&& f) {
  try {
    f();
  } catch (const TException& e) {
    throw MakeFailure(KindOf(e), prefix + e.what());
  }
}

// Prepends to the text of a failure raised by a nested step.
template <typename F>
void Wrapped(const std::string& prefix, F&& f) {
  try {
    Step("", std::forward<F>(f));
  } catch (Failure& failure) {
    failure.error.text = prefix + failure.error.text;
    throw;
  }
}

// A record: begin, fields until stop, end. `field(id, type)` reads a known field and returns true,
// or returns false to have it skipped by its type byte.
template <typename F>
void ReadStruct(TProtocol& in, const std::string& type_name, F&& field) {
  std::string name;
  Step(type_name + " read error: ", [&] { in.readStructBegin(name); });
  for (;;) {
    TType type = apache::thrift::protocol::T_STOP;
    int16_t id = 0;
    try {
      in.readFieldBegin(name, type, id);
    } catch (const TException& e) {
      // The id in the text is whatever was read before the failure.
      throw MakeFailure(KindOf(e),
                        type_name + " field " + std::to_string(id) + " read error: " + e.what());
    }
    if (type == apache::thrift::protocol::T_STOP) break;
    if (!field(id, type)) Step("", [&] { in.skip(type); });
    Step("", [&] { in.readFieldEnd(); });
  }
  Step(type_name + " read struct end error: ", [&] { in.readStructEnd(); });
}

// The port as the resolver should see it: a number (digits, an optional "+", leading zeros
// allowed, at most 65535) in plain decimal, the empty text as 0, anything else as a service name.
// The resolver itself reads any decimal and keeps its low 16 bits, and skips leading blanks and
// signs, so such texts must not reach it as names.
::opsdesk::Result<std::string> ServiceText(const std::string& port) {
  using R = ::opsdesk::Result<std::string>;
  if (port.empty()) return std::string("0");
  std::string_view digits = port;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    unsigned value = 0;
    for (const char c : digits) {
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 65535) return R::Fail("invalid port");
    }
    return std::to_string(value);
  }
  char* end = nullptr;
  std::strtoul(port.c_str(), &end, 10);
  if (end != port.c_str() && *end == '\0') return R::Fail("invalid port");
  if (port.find('\0') != std::string::npos) return R::Fail("unknown port");
  return port;
}

}  // namespace

// ---- text forms

std::string Result::String() const {
  return "Result_({ResultCode:" + (resultCode ? Address(&*resultCode) : kNil) +
         " ResultMsg:" + (resultMsg ? Address(&*resultMsg) : kNil) + "})";
}

std::string InvalidOperException::String() const {
  return "InvalidOperException({ErrorCode:" + std::to_string(errorCode) +
         " ErrorMessage:" + errorMessage + "})";
}

std::string IdipGmArgs::String() const {
  return "IdipGmArgs({Reserved:" + reserved + " Cmd:" + cmd + "})";
}

std::string IdipGmResult::String() const {
  return "IdipGmResult({Success:" + (success ? success->String() : kNil) +
         " Ouch:" + (ouch ? ouch->String() : kNil) + "})";
}

std::string String(const Result* result) { return result ? result->String() : kNil; }

// ---- address and connection

namespace {

// Name lookups on threads of their own that have not finished yet: at most this many, since a
// resolver that never answers would otherwise gather one thread per send.
constexpr int kMaxPendingLookups = 16;

// One lookup's outcome, shared by its thread and the caller that may stop waiting for it.
struct PendingLookup {
  std::mutex mu;
  std::condition_variable done_cv;
  bool done = false;
  int rc = 0;
  int error = 0;  // errno, for EAI_SYSTEM
  addrinfo* list = nullptr;
  ~PendingLookup() {
    if (list) ::freeaddrinfo(list);
  }
};

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

std::string LookupError(int rc, int error) {
  return rc == EAI_SYSTEM ? std::strerror(error) : ::gai_strerror(rc);
}

// The addresses of host (empty: this machine) and service. A numeric host is read at once; a name
// is looked up on a thread of its own and waited for at most `timeout` (0: as long as it takes),
// because getaddrinfo itself has no time-out.
// `pending_count` counts the resolver's lookups still under way.
::opsdesk::Result<AddressList> LookUp(GmAddressLookup lookup,
                                      const std::shared_ptr<std::atomic<int>>& pending_count,
                                      const std::string& host, const std::string& service,
                                      std::chrono::milliseconds timeout) {
  using R = ::opsdesk::Result<AddressList>;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICHOST;
  const char* node = host.empty() ? nullptr : host.c_str();
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(node, service.c_str(), &hints, &list);
  if (rc == 0) return AddressList(list, &::freeaddrinfo);
  if (rc != EAI_NONAME || node == nullptr) return R::Fail(LookupError(rc, errno));

  hints.ai_flags = 0;
  if (lookup == nullptr) lookup = &::getaddrinfo;
  if (timeout.count() <= 0) {
    rc = lookup(node, service.c_str(), &hints, &list);
    if (rc != 0) return R::Fail(LookupError(rc, errno));
    return AddressList(list, &::freeaddrinfo);
  }
  if (pending_count->fetch_add(1) >= kMaxPendingLookups) {
    pending_count->fetch_sub(1);
    return R::Fail("too many lookups waiting");
  }
  auto pending = std::make_shared<PendingLookup>();
  try {
    std::thread([pending, pending_count, lookup, host, service, hints] {
      addrinfo* found = nullptr;
      const int got = lookup(host.c_str(), service.c_str(), &hints, &found);
      const int error = errno;
      {
        std::lock_guard lock(pending->mu);
        pending->rc = got;
        pending->error = error;
        pending->list = found;
        pending->done = true;
      }
      pending->done_cv.notify_all();
      pending_count->fetch_sub(1);
    }).detach();
  } catch (const std::system_error& e) {
    pending_count->fetch_sub(1);
    return R::Fail(e.what());
  }
  std::unique_lock lock(pending->mu);
  // A lookup that does not answer in time goes on alone and frees what it finds.
  if (!pending->done_cv.wait_for(lock, timeout, [&] { return pending->done; })) {
    return R::Fail("i/o timeout");
  }
  if (pending->rc != 0) return R::Fail(LookupError(pending->rc, pending->error));
  return AddressList(std::exchange(pending->list, nullptr), &::freeaddrinfo);
}

}  // namespace

GmResolver::GmResolver(GmAddressLookup lookup)
    : lookup_(lookup), pending_(std::make_shared<std::atomic<int>>(0)) {}

::opsdesk::Result<GmAddress> GmResolver::Resolve(const std::string& host, const std::string& port,
                                                 std::chrono::milliseconds timeout) const {
  const std::string text =
      (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
  const auto service = ServiceText(port);
  if (!service)
    return ::opsdesk::Result<GmAddress>::Fail("lookup " + text + ": " + service.error());
  // The resolver would stop at a NUL and look up only what stands before it.
  if (host.find('\0') != std::string::npos) {
    return ::opsdesk::Result<GmAddress>::Fail("lookup " + text + ": no such host");
  }
  auto owner = LookUp(lookup_, pending_, host, *service, timeout);
  if (!owner) return ::opsdesk::Result<GmAddress>::Fail("lookup " + text + ": " + owner.error());
  const addrinfo* list = owner->get();
  const addrinfo* pick = list;
  for (const addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      pick = a;
      break;
    }
  }
  char numeric[NI_MAXHOST];
  char port_text[NI_MAXSERV];
  if (::getnameinfo(pick->ai_addr, pick->ai_addrlen, numeric, sizeof numeric, port_text,
                    sizeof port_text, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return ::opsdesk::Result<GmAddress>::Fail("lookup " + text + ": no usable address");
  }
  GmAddress out;
  out.numericHost = numeric;
  out.port = static_cast<uint16_t>(std::stoi(port_text));
  out.text = (out.numericHost.find(':') != std::string::npos ? "[" + out.numericHost + "]"
                                                             : out.numericHost) +
             ":" + port_text;
  return out;
}

namespace {

// TSocket with a deadline over each whole send and each whole reply, not only each read: before
// every piece the socket's time-out is set to what remains.
class DeadlineSocket : public apache::thrift::transport::TVirtualTransport<DeadlineSocket> {
 public:
  explicit DeadlineSocket(std::shared_ptr<TSocket> socket) : socket_(std::move(socket)) {}

  void Arm(std::chrono::milliseconds timeout) {
    deadline_ = timeout.count() > 0 ? std::optional<Clock::time_point>(Clock::now() + timeout)
                                    : std::nullopt;
  }
  bool isOpen() const override { return socket_->isOpen(); }
  void close() override { socket_->close(); }
  uint32_t read(uint8_t* buf, uint32_t len) {
    if (deadline_) socket_->setRecvTimeout(Remaining());
    return socket_->read(buf, len);
  }
  // A send blocks for at most the socket's time-out but may then return having taken part of
  // the data; the library's own write would start the full time-out again for the rest. So the
  // pieces are sent here, each with what remains of the deadline.
  void write(const uint8_t* buf, uint32_t len) {
    if (!deadline_) {
      socket_->write(buf, len);
      return;
    }
    while (len > 0) {
      socket_->setSendTimeout(Remaining());
      const uint32_t sent = socket_->write_partial(buf, len);  // 0: the time-out passed
      buf += sent;
      len -= sent;
    }
  }
  void flush() override {}

 private:
  int Remaining() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
    if (left <= 0) throw TTransportException(TTransportException::TIMED_OUT, "i/o timeout");
    return static_cast<int>(std::min<long long>(left, 1LL << 30));
  }

  std::shared_ptr<TSocket> socket_;
  std::optional<Clock::time_point> deadline_;
};

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Connects a blocking TCP socket, waiting at most `timeout` (0: as long as the system tries).
::opsdesk::Result<int> Connect(const GmAddress& address, std::chrono::milliseconds timeout) {
  using R = ::opsdesk::Result<int>;
  const std::string prefix = "dial tcp " + address.text + ": ";
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.numericHost.find(':') != std::string::npos) {
    // Reuse the resolver for the scope of a link-local address.
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string port = std::to_string(address.port);
    if (::getaddrinfo(address.numericHost.c_str(), port.c_str(), &hints, &list) != 0 || !list) {
      return R::Fail(prefix + "invalid address");
    }
    std::memcpy(&storage, list->ai_addr, list->ai_addrlen);
    length = list->ai_addrlen;
    ::freeaddrinfo(list);
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(address.port);
    if (::inet_pton(AF_INET, address.numericHost.c_str(), &in->sin_addr) != 1) {
      return R::Fail(prefix + "invalid address");
    }
    length = sizeof(sockaddr_in);
  }
  UniqueFd fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return R::Fail(prefix + "socket: " + std::strerror(errno));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    if (errno != EINPROGRESS) return R::Fail(prefix + "connect: " + std::strerror(errno));
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      int wait_ms = -1;
      if (timeout.count() > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return R::Fail(prefix + "connect: timed out");
        wait_ms = static_cast<int>(std::min<long long>(left, 1LL << 30));
      }
      pollfd p{fd.get(), POLLOUT, 0};
      const int n = ::poll(&p, 1, wait_ms);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return R::Fail(prefix + "poll: " + std::strerror(errno));
      if (n == 0) return R::Fail(prefix + "connect: timed out");
      break;
    }
    int err = 0;
    socklen_t err_len = sizeof err;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &err_len);
    if (err != 0) return R::Fail(prefix + "connect: " + std::strerror(err));
  }
  ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  const int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd.release();
}

}  // namespace

struct GmConnection::Impl {
  std::shared_ptr<TSocket> socket;
  std::shared_ptr<DeadlineSocket> transport;
  std::chrono::milliseconds callTimeout{0};
};

GmConnection::GmConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
GmConnection::~GmConnection() { Close(); }

::opsdesk::Result<std::unique_ptr<GmConnection>> GmConnection::Open(
    const GmAddress& address, std::chrono::milliseconds connect_timeout) {
  SilenceThriftOutput();
  auto fd = Connect(address, connect_timeout);
  OPSDESK_RETURN_IF_ERROR(fd);
  auto impl = std::make_unique<Impl>();
  impl->socket = std::make_shared<TSocket>(*fd);  // owns the descriptor from here on
  impl->transport = std::make_shared<DeadlineSocket>(impl->socket);
  return std::unique_ptr<GmConnection>(new GmConnection(std::move(impl)));
}

void GmConnection::SetCallTimeout(std::chrono::milliseconds timeout) {
  impl_->callTimeout = timeout;
}

void GmConnection::Close() {
  if (!impl_) return;
  try {
    impl_->socket->close();
  } catch (const TException&) {
  }
}

// ---- the client

struct RPCRequestGMIFaceClient::Protocols {
  std::shared_ptr<TBinaryProtocol> in;
  std::shared_ptr<TBinaryProtocol> out;
};

namespace {

std::shared_ptr<TBinaryProtocol> MakeProtocol(std::shared_ptr<DeadlineSocket> transport) {
  return std::make_shared<TBinaryProtocol>(std::move(transport), kGmReplyLimit, kGmReplyLimit,
                                           /*strict_read=*/false, /*strict_write=*/true);
}

const std::string kArgsType = "common.IdipGmArgs";
const std::string kResultType = "common.Result_";
const std::string kReplyType = "common.IdipGmResult";
const std::string kOuchType = "common.InvalidOperException";

void WriteStringField(TProtocol& out, const std::string& type_name, const char* name, int16_t id,
                      std::string_view value) {
  const std::string label = std::to_string(id) + ":" + name;
  Step(type_name + " write field begin error " + label + ": ",
       [&] { out.writeFieldBegin(name, apache::thrift::protocol::T_STRING, id); });
  Step(type_name + "." + name + " (" + std::to_string(id) + ") field write error: ",
       [&] { out.writeString(std::string(value)); });
  Step(type_name + " write field end error " + label + ": ", [&] { out.writeFieldEnd(); });
}

void WriteArgs(TProtocol& out, std::string_view reserved, std::string_view cmd) {
  Step(kArgsType + " write struct begin error: ", [&] { out.writeStructBegin("idipGm_args"); });
  WriteStringField(out, kArgsType, "reserved", 1, reserved);
  WriteStringField(out, kArgsType, "cmd", 2, cmd);
  Step("write field stop error: ", [&] { out.writeFieldStop(); });
  Step("write struct stop error: ", [&] { out.writeStructEnd(); });
}

// A known field is read by its reader whatever its type byte says.
void ReadResult(TProtocol& in, Result& r) {
  ReadStruct(in, kResultType, [&](int16_t id, TType) {
    if (id == 1) {
      int32_t v = 0;
      Step("error reading field 1: ", [&] { in.readI32(v); });
      r.resultCode = v;
      return true;
    }
    if (id == 2) {
      std::string v;
      Step("error reading field 2: ", [&] { in.readString(v); });
      r.resultMsg = std::move(v);
      return true;
    }
    return false;
  });
}

void ReadOuch(TProtocol& in, InvalidOperException& e) {
  ReadStruct(in, kOuchType, [&](int16_t id, TType) {
    if (id == 1) {
      Step("error reading field 1: ", [&] { in.readI32(e.errorCode); });
      return true;
    }
    if (id == 2) {
      Step("error reading field 2: ", [&] { in.readString(e.errorMessage); });
      return true;
    }
    return false;
  });
}

void ReadReply(TProtocol& in, IdipGmResult& reply) {
  ReadStruct(in, kReplyType, [&](int16_t id, TType) {
    if (id == 0) {
      reply.success.emplace();
      Wrapped(kResultType + " error reading struct: ", [&] { ReadResult(in, *reply.success); });
      return true;
    }
    if (id == 1) {
      reply.ouch.emplace();
      Wrapped(kOuchType + " error reading struct: ", [&] { ReadOuch(in, *reply.ouch); });
      return true;
    }
    return false;
  });
}

// An exception message: field 1 its text, field 2 its type; anything else is skipped.
GmError ReadApplicationException(TProtocol& in) {
  GmError error{GmError::Kind::Application, "", 0, std::nullopt};
  std::string name;
  Step("", [&] { in.readStructBegin(name); });
  for (;;) {
    TType type = apache::thrift::protocol::T_STOP;
    int16_t id = 0;
    Step("", [&] { in.readFieldBegin(name, type, id); });
    if (type == apache::thrift::protocol::T_STOP) break;
    if (id == 1 && type == apache::thrift::protocol::T_STRING) {
      Step("", [&] { in.readString(error.text); });
    } else if (id == 2 && type == apache::thrift::protocol::T_I32) {
      Step("", [&] { in.readI32(error.appType); });
    } else {
      Step("", [&] { in.skip(type); });
    }
    Step("", [&] { in.readFieldEnd(); });
  }
  Step("", [&] { in.readStructEnd(); });
  return error;
}

}  // namespace

RPCRequestGMIFaceClient::RPCRequestGMIFaceClient(GmConnection& connection)
    : connection_(connection), protocols_(std::make_unique<Protocols>()) {
  protocols_->in = MakeProtocol(connection.impl_->transport);
  protocols_->out = MakeProtocol(connection.impl_->transport);
}

RPCRequestGMIFaceClient::~RPCRequestGMIFaceClient() = default;

CallOutcome RPCRequestGMIFaceClient::IdipGm(std::string_view reserved, std::string_view cmd) {
  CallOutcome outcome;
  DeadlineSocket& transport = *connection_.impl_->transport;
  const auto timeout = connection_.impl_->callTimeout;
  try {
    // Send: header, arguments, end. What was written before a failure stays written.
    seqId_ = static_cast<int32_t>(static_cast<uint32_t>(seqId_) + 1u);
    transport.Arm(timeout);
    TProtocol& out = *protocols_->out;
    Step("", [&] { out.writeMessageBegin("idipGm", apache::thrift::protocol::T_CALL, seqId_); });
    WriteArgs(out, reserved, cmd);
    Step("", [&] {
      out.writeMessageEnd();
      out.getTransport()->flush();
    });

    // Receive: the header is read leniently (the old form without a version is accepted); the
    // method name and the message type of a reply are not compared.
    transport.Arm(timeout);
    TProtocol& in = *protocols_->in;
    int32_t first = 0;
    int8_t type = 0;
    int32_t seq = 0;
    std::string name;
    Step("", [&] { in.readI32(first); });
    if (first < 0) {
      if ((static_cast<uint32_t>(first) & kVersionMask) != kVersion1) {
        throw MakeFailure(GmError::Kind::Protocol, "Bad version in ReadMessageBegin");
      }
      type = static_cast<int8_t>(static_cast<uint32_t>(first) & 0xff);
      Step("", [&] { in.readString(name); });
    } else {
      if (first > kGmReplyLimit) {
        throw MakeFailure(GmError::Kind::Protocol, "TProtocolException: Exceeded size limit");
      }
      name.resize(static_cast<size_t>(first));
      Step("", [&] {
        if (first > 0) transport.readAll(reinterpret_cast<uint8_t*>(name.data()), first);
        in.readByte(type);
      });
    }
    Step("", [&] { in.readI32(seq); });

    if (type == kMessageException) {
      GmError error = ReadApplicationException(in);
      Step("", [&] { in.readMessageEnd(); });
      outcome.error = std::move(error);
      return outcome;
    }
    if (seq != seqId_) {
      outcome.error = GmError{GmError::Kind::Application, "idipGm failed: out of sequence response",
                              kAppBadSequenceId, std::nullopt};
      return outcome;
    }
    IdipGmResult reply;
    ReadReply(in, reply);
    Step("", [&] { in.readMessageEnd(); });
    if (reply.ouch) {
      outcome.error = GmError{GmError::Kind::Oper, reply.ouch->Error(), 0, reply.ouch};
      return outcome;
    }
    outcome.result = std::move(reply.success);
  } catch (Failure& failure) {
    outcome.result.reset();
    outcome.error = std::move(failure.error);
  }
  return outcome;
}

}  // namespace opsdesk::common
