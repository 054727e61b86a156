/*
 * Answers Thrift binary-protocol GM calls over TCP for tests. Each accepted connection gets its
 * own thread, which reads idipGm calls one after another, records each call, runs an optional hook
 * and answers as the script for the call's word says. Start binds the listener and spawns the
 * accept thread. Stop shuts down every live connection, wakes the accept loop through a pipe and
 * joins all threads. mu_ guards the script, the hook, the recorded calls, the live descriptors and
 * the thread bookkeeping; each accept round joins the connection threads that reported themselves
 * finished. When a store is set, creatcdk and creatcdkcode calls answered with code 0 are also
 * written to MongoDB collections.
 */
#include "tools/gm_test_server.h"

#include <RPCRequestGMIFace.h>
#include <fcntl.h>
#include <gm_types.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TTransportException.h>
#include <thrift/transport/TVirtualTransport.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>

namespace opsdesk::testing {
namespace {

using apache::thrift::transport::TTransportException;

// 16 << 20 is 16777216, i.e. 16 MiB, used as both the string and the container limit of the
// protocol.
constexpr int32_t kCallLimit = 16 << 20;  // bytes of one text, elements of one container

// A blocking socket as a Thrift transport that keeps a copy of every byte it read.
class RecordingFd : public apache::thrift::transport::TVirtualTransport<RecordingFd> {
 public:
  explicit RecordingFd(int fd) : fd_(fd) {}
  // Returns 0 on close or error instead of throwing. Every byte received is appended to seen_, so
  // TakeSeen yields the raw bytes behind a call.
  uint32_t read(uint8_t* buf, uint32_t len) {
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, len, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;  // readAll turns this into end of data
      seen_.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
      return static_cast<uint32_t>(n);
    }
  }
  void write(const uint8_t* buf, uint32_t len) {
    while (len > 0) {
      const ssize_t n = ::send(fd_, buf, len, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      // A failed send throws; Serve's catch turns that into the end of this connection.
      if (n <= 0) throw TTransportException(TTransportException::NOT_OPEN, std::strerror(errno));
      buf += n;
      len -= static_cast<uint32_t>(n);
    }
  }
  // exchange leaves seen_ empty, so the next call's bytes start fresh.
  std::string TakeSeen() { return std::exchange(seen_, {}); }

 private:
  int fd_;
  std::string seen_;
};

}  // namespace

GmTestServer::GmTestServer() : GmTestServer(Options{}) {}
GmTestServer::GmTestServer(Options options) : options_(std::move(options)) {}
GmTestServer::~GmTestServer() { Stop(); }

Status GmTestServer::Start() {
  // A second Start on a running server fails instead of opening another listener.
  if (listenFd_ >= 0) return Status::Fail("already started");
  addrinfo hints{};
  // Only numeric hosts and ports are accepted, so no name lookup happens; the first result is
  // used.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string port = std::to_string(options_.port);
  if (::getaddrinfo(options_.host.c_str(), port.c_str(), &hints, &list) != 0 || !list) {
    return Status::Fail("not a numeric address: " + options_.host);
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(list, &::freeaddrinfo);
  // CLOEXEC keeps the listener out of processes that the tests spawn.
  const int fd = ::socket(list->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Status::Fail(std::string("socket: ") + std::strerror(errno));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, list->ai_addr, list->ai_addrlen) != 0 || ::listen(fd, 64) != 0) {
    const std::string error = std::strerror(errno);
    ::close(fd);
    return Status::Fail("listen on " + options_.host + ":" + port + ": " + error);
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  // The port is read back from the bound socket, so options_.port 0 yields the kernel's choice;
  // the family decides whether the IPv4 or the IPv6 layout is read.
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  // The pipe is the accept loop's stop signal: a byte written by Stop wakes its poll.
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    ::close(fd);
    return Status::Fail(std::string("pipe: ") + std::strerror(errno));
  }
  listenFd_ = fd;
  // Reset so that a server stopped and started again accepts anew.
  stopping_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return Ok();
}

void GmTestServer::Stop() {
  // Stop on a server that was never started or is already stopped returns at once; the destructor
  // relies on this.
  if (listenFd_ < 0) return;
  std::map<uint64_t, std::thread> threads;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    // shutdown rather than close wakes connection threads blocked in recv, which then see end of
    // data, while each thread still closes its own descriptor through Forget.
    for (const int fd : liveFds_) ::shutdown(fd, SHUT_RDWR);
  }
  const char byte = 1;
  // Wakes AcceptLoop's poll.
  [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &byte, 1);
  acceptThread_.join();
  {
    std::lock_guard lock(mu_);
    // The map is taken under the lock and joined outside it. Each ending thread locks mu_ to
    // report itself finished, so joining while holding the lock would deadlock.
    threads.swap(connThreads_);
    finished_.clear();
  }
  for (auto& [id, t] : threads) t.join();
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
  listenFd_ = -1;
  stopPipe_[0] = stopPipe_[1] = -1;
}

void GmTestServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // Waits without a timeout: only the pipe or a new client wakes it.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the pipe, data or hangup, ends the loop.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    // The listener does not block: a connection that went away after the poll leaves nothing to
    // accept, and Stop must still find this loop at the poll.
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::vector<std::thread> ended;
    {
      std::lock_guard lock(mu_);
      // A client that raced Stop is closed without a thread, so no thread starts after Stop has
      // taken connThreads_.
      if (stopping_) {
        ::close(fd);
        return;
      }
      // Takes out the threads that reported themselves done, so the map does not grow with every
      // connection; they are joined after the lock is released.
      for (const uint64_t id : finished_) {
        auto it = connThreads_.find(id);
        if (it == connThreads_.end()) continue;  // already joined by a Stop
        ended.push_back(std::move(it->second));
        connThreads_.erase(it);
      }
      finished_.clear();
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      liveFds_.push_back(fd);
      const uint64_t id = nextConn_++;
      // The thread adds its id to finished_ only after Serve returned, so a later accept round
      // joins a thread that is already ending.
      connThreads_.emplace(id, std::thread([this, fd, id] {
                             Serve(fd);
                             std::lock_guard done(mu_);
                             finished_.push_back(id);
                           }));
    }
    for (auto& t : ended) t.join();
  }
}

void GmTestServer::Forget(int fd) {
  std::lock_guard lock(mu_);
  // The descriptor is removed from liveFds_ and closed under the same lock, so Stop never shuts
  // down a number that was closed and perhaps reused.
  liveFds_.erase(std::remove(liveFds_.begin(), liveFds_.end(), fd), liveFds_.end());
  ::close(fd);
}

// Calls on one connection, one after another, until the client closes it.
void GmTestServer::Serve(int fd) {
  // Held in a shared_ptr because the protocol object takes its transport that way.
  auto transport = std::make_shared<RecordingFd>(fd);
  // A call that claims a huge text is refused, not allocated.
  apache::thrift::protocol::TBinaryProtocol protocol(transport, kCallLimit, kCallLimit,
                                                     /*strict_read=*/false, /*strict_write=*/true);
  try {
    for (;;) {
      std::string name;
      apache::thrift::protocol::TMessageType type;
      int32_t seq = 0;
      protocol.readMessageBegin(name, type, seq);
      ::opsdesk::idl::gm::RPCRequestGMIFace_idipGm_args args;
      args.read(&protocol);
      protocol.readMessageEnd();
      // args.reserved is the word the script is keyed on; TakeSeen hands over the bytes read since
      // the previous call.
      GmCall call{args.reserved, args.cmd, seq, transport->TakeSeen()};
      std::function<void(const GmCall&)> hook;
      {
        std::lock_guard lock(mu_);
        // The hook is copied under the lock and run outside it, so it may call back into the
        // server, e.g. Calls or Script, without deadlock.
        hook = before_answer_;
      }
      // Recorded before the hook and the answer, so a test waiting in WaitForCalls sees the call
      // while its reply is still pending.
      Record(call);
      if (hook) hook(call);

      const GmReply reply = ReplyFor(args.reserved);
      // Gift codes are filed only when the answer is code 0, whether scripted or the fallback.
      if (reply.kind == GmReply::Kind::Code && reply.code == 0) {
        FileGiftCodes(args.reserved, args.cmd);
      }
      switch (reply.kind) {
        case GmReply::Kind::Code: {
          ::opsdesk::idl::gm::RPCRequestGMIFace_idipGm_result result;
          result.success.__set_resultCode(reply.code);
          // Marks success as present so that the written result carries it.
          result.__isset.success = true;
          protocol.writeMessageBegin("idipGm", apache::thrift::protocol::T_REPLY, seq);
          result.write(&protocol);
          protocol.writeMessageEnd();
          break;
        }
        case GmReply::Kind::Raw:
          // The bytes are written as given, so a test can send a malformed or partial answer.
          transport->write(reinterpret_cast<const uint8_t*>(reply.raw.data()),
                           static_cast<uint32_t>(reply.raw.size()));
          if (reply.closeAfter) {
            Forget(fd);
            return;
          }
          break;
        case GmReply::Kind::Stall: {
          // Until the client goes away or the server stops.
          char sink[256];
          // Reads and discards until the client closes or Stop's shutdown ends the recv.
          while (::recv(fd, sink, sizeof sink, 0) > 0) {
          }
          Forget(fd);
          return;
        }
        case GmReply::Kind::Close:
          Forget(fd);
          return;
      }
    }
  } catch (const std::exception&) {
    // The client closed the connection or sent something that is not a call (library errors),
    // or the record file could not be written: this connection ends, the server goes on.
  }
  // Reached after an exception.
  Forget(fd);
}

namespace {

// Splits on single blanks, and runs of blanks give no empty words: "a  b" gives {"a", "b"}.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The leading decimal digits of a word (the game reads its numbers so); 0 without any.
int64_t Number(const std::string& word) {
  int64_t n = 0;
  for (const char c : word) {
    // Stops before an overflow: once n exceeds (INT64_MAX - 9) / 10, no further digit is added.
    // "12ab" gives 12.
    if (c < '0' || c > '9' || n > (INT64_MAX - 9) / 10) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Values above INT32_MAX are clamped, e.g. 3000000000 gives 2147483647. Number never returns a
// negative value.
int32_t Int32(int64_t n) { return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)); }

}  // namespace

// "creatcdk ctype reward title content channel": the batch gets the next free id. Its title and
// content may hold blanks (the line does not escape them): the channel is the last word.
// "creatcdkcode cdkid count tick": the codes of one order, each filed under the tick as text.
void GmTestServer::FileGiftCodes(const std::string& word, const std::string& cmd) const {
  namespace mongo = platform::mongo;
  // Nothing is filed unless FileGiftCodesIn has set a store.
  if (!store_) return;
  const std::vector<std::string> words = Words(cmd);
  Status filed = Ok();
  // words[0] is the command word itself. ctype is words[1], reward words[2], title words[3] and
  // content words[4], and the channel is taken from the last word.
  if (word == "creatcdk" && words.size() >= 6) {
    mongo::FindOptions newest;
    // The newest batch is found by sorting _id descending. The new id is one past it, or 1 when
    // the collection is empty or its _id is not a number.
    newest.sort = mongo::Document{{"_id", -1}};
    auto last = store_->FindOne(storeDb_, "cdk_add_info", {}, newest);
    if (!last.ok()) {
      filed = Status::Fail(last.error());
    } else {
      int64_t id = 1;
      if (*last) {
        const mongo::Value* stored = (*last)->Find("_id");
        const auto number = stored ? stored->ToInt64() : std::nullopt;
        if (number) id = *number + 1;
      }
      // start_time is now in Unix seconds, and end_time lies 30 days later (30 * 86400 = 2592000
      // s).
      const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
      mongo::Document batch{{"_id", Int32(id)},
                            {"_class", "cdk"},
                            {"usetype", Int32(Number(words[1]))},
                            {"pid", 0},
                            {"role_use_num", 1},
                            {"start_time", now},
                            {"end_time", now + 30 * 86400},
                            {"reward", words[2]},
                            {"goods_name", words[3]},
                            {"goods_info", words[4]},
                            {"goods_sum", 0},
                            {"isAdd", 0},
                            {"serverId", 1},
                            {"goods_channel", words.back()}};
      auto inserted = store_->InsertOne(storeDb_, "cdk_add_info", batch);
      if (!inserted.ok()) filed = Status::Fail(inserted.error());
    }
  } else if (word == "creatcdkcode" && words.size() >= 4) {
    // At most kMaxFiledCodes codes are filed, whatever count asks for; a count that is not a
    // number gives no codes.
    const int64_t count = std::min(Number(words[2]), kMaxFiledCodes);
    // Filing stops at the first failed insert.
    for (int64_t i = 1; i <= count && filed.ok(); ++i) {
      // The _id joins cdkid, tick and index: cdkid 7, tick 99 and count 2 give 7-99-1 and 7-99-2.
      mongo::Document code{{"_id", words[1] + "-" + words[3] + "-" + std::to_string(i)},
                           {"_class", "cdk"},
                           {"goodsId", Int32(Number(words[1]))},
                           {"status", 0},
                           {"ticke", words[3]}};
      auto inserted = store_->InsertOne(storeDb_, "cdk_info", code);
      if (!inserted.ok()) filed = Status::Fail(inserted.error());
    }
  }
  if (!filed.ok()) {
    // Filing errors are only printed; the call's answer stays as scripted.
    std::cerr << "gm_test_server: " << word << " not filed: " << filed.error() << "\n";
  }
}

void GmTestServer::BeforeAnswer(std::function<void(const GmCall&)> hook) {
  std::lock_guard lock(mu_);
  before_answer_ = std::move(hook);
}

GmReply GmTestServer::ReplyFor(const std::string& word) const {
  std::lock_guard lock(mu_);
  auto it = script_.find(word);
  // An unscripted word falls back to the "default" entry, and without one to success code 0.
  if (it == script_.end()) it = script_.find("default");
  return it == script_.end() ? GmReply::Code(0) : it->second;
}

// Escapes backslash, newline and carriage return so each call stays on one line of the record: a
// command holding a newline is written with backslash and n in its place.
std::string GmTestServer::RecordLine(const std::string& cmd) {
  std::string out;
  for (const char c : cmd) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

void GmTestServer::Record(GmCall call) {
  std::lock_guard lock(mu_);
  if (!options_.recordFile.empty()) {
    // The file is opened per call in append mode while mu_ is held, so lines from concurrent
    // connections do not interleave.
    std::ofstream file(options_.recordFile, std::ios::app | std::ios::binary);
    file << RecordLine(call.cmd) << '\n';
  }
  if (options_.print) std::cout << (RecordLine(call.cmd) + "\n") << std::flush;
  calls_.push_back(std::move(call));
  // Wakes any WaitForCalls.
  changed_.notify_all();
}

void GmTestServer::FileGiftCodesIn(std::shared_ptr<platform::mongo::Pool> store, std::string db) {
  // Sets the store and database that Serve's threads file gift codes into.
  store_ = std::move(store);
  storeDb_ = std::move(db);
}

void GmTestServer::Script(const std::string& word, GmReply reply) {
  std::lock_guard lock(mu_);
  script_[word] = std::move(reply);
}

std::vector<std::string> GmTestServer::Lines() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> lines;
  for (const auto& c : calls_) lines.push_back(c.cmd);
  return lines;
}

std::vector<GmCall> GmTestServer::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

bool GmTestServer::WaitForCalls(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  // Returns false if fewer than count calls arrived within timeout. Clear empties the list that
  // the count is compared against.
  return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

void GmTestServer::Clear() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

Result<std::shared_ptr<platform::mongo::Pool>> StoreFromEnvironment() {
  const char* uri = std::getenv("OPSDESK_MONGO_URI");
  // An empty variable counts as unset.
  if (!uri || !*uri) {
    return Result<std::shared_ptr<platform::mongo::Pool>>::Fail("OPSDESK_MONGO_URI is not set");
  }
  return platform::mongo::Pool::Create(uri);
}

// Characters that are not hex digits, such as blanks, are skipped, and a trailing odd digit is
// dropped: "0a 1" gives the single byte 0x0a.
std::string HexBytes(const std::string& hex) {
  std::string out;
  int high = -1;
  for (const char c : hex) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  return out;
}

}  // namespace opsdesk::testing
