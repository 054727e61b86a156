/*
 * A Redis client over hiredis: ParseSetting turns a setting text into Options, and Client sends
 * argv commands over connections taken from a bounded pool. Each Command first enters the
 * PeerGate, then borrows an idle connection or opens a new one (connect with a timeout, then
 * optional AUTH and SELECT). It sends every argument with its length and flattens the reply into a
 * Reply. A connection that gave no reply is closed and uncounted; one that answered, even with an
 * error reply, goes back to the idle list, and one mutex guards that list and the open count.
 */
#include "platform/redis/redis.h"

#include <hiredis/hiredis.h>
#include <sys/time.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>

#include "platform/core/peer_gate.h"
#include "platform/core/text.h"

namespace opsdesk::platform::redis {

namespace {

// Deleters, so that every early return closes the connection or frees the reply.
struct ContextFree {
  void operator()(redisContext* c) const { redisFree(c); }
};
using Context = std::unique_ptr<redisContext, ContextFree>;

struct ReplyFree {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};
using RawReply = std::unique_ptr<redisReply, ReplyFree>;

// Splits milliseconds into seconds and microseconds: 2500 ms gives tv_sec 2 and tv_usec 500000.
timeval ToTimeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

using text::TrimBlanks;

// The whole text must be the number: "6379x" stops before the end and fails, an empty text or an
// overflow fails through ec.
bool ParseInt(std::string_view s, int& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Recursive; a status reply reads as text, and any other type (nil, or an error nested inside an
// array) becomes Nil.
Reply Flatten(const redisReply* r) {
  Reply out;
  switch (r->type) {
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
      out.kind = Reply::Kind::Text;
      out.text.assign(r->str, r->len);
      break;
    case REDIS_REPLY_INTEGER:
      out.kind = Reply::Kind::Integer;
      out.integer = r->integer;
      break;
    case REDIS_REPLY_ARRAY:
      out.kind = Reply::Kind::Array;
      out.elements.reserve(r->elements);
      for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(Flatten(r->element[i]));
      break;
    default:
      out.kind = Reply::Kind::Nil;
  }
  return out;
}

}  // namespace

// Example: "::1:6379,2,pa,ss" splits into "::1:6379", "2" and "pa,ss"; the last colon gives host
// "::1" and port 6379, db 2, password "pa,ss".
Result<Options> ParseSetting(std::string_view setting) {
  Options o;
  std::vector<std::string_view> fields;
  std::string_view rest = setting;
  // The password may contain commas: only the first two commas separate fields.
  for (int i = 0; i < 2; ++i) {
    auto comma = rest.find(',');
    if (comma == std::string_view::npos) break;
    fields.push_back(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
  }
  fields.push_back(rest);
  std::string_view addr = TrimBlanks(fields[0]);
  if (addr.empty()) return Result<Options>::Fail("redis setting: empty address");
  auto colon = addr.rfind(':');
  if (colon == std::string_view::npos)
    return Result<Options>::Fail("redis setting: address needs host:port");
  std::string_view host = addr.substr(0, colon);
  // "[::1]:6379" gives the host "::1" without its brackets.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host.empty()) return Result<Options>::Fail("redis setting: empty host");
  if (!ParseInt(addr.substr(colon + 1), o.port) || o.port <= 0 || o.port > 65535)
    return Result<Options>::Fail("redis setting: bad port");
  o.host = std::string(host);
  // An empty or missing db field keeps the default 0.
  if (fields.size() > 1 && !TrimBlanks(fields[1]).empty()) {
    if (!ParseInt(TrimBlanks(fields[1]), o.db) || o.db < 0)
      return Result<Options>::Fail("redis setting: bad db number");
  }
  // The password is kept untrimmed, so blanks around it count.
  if (fields.size() > 2) o.password = std::string(fields[2]);
  return o;
}

// open counts idle plus borrowed connections, and Borrow raises it only while it is below
// pool_size.
struct Client::Pool {
  Options options;
  PeerGate gate;  // handlers that wait on this server at once
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Context> idle;
  std::size_t open = 0;  // idle + borrowed

  // The command timeout is set before AUTH and SELECT, so those are bounded too; on any failure
  // the Context deleter closes the connection.
  Result<Context> Connect() {
    redisContext* raw = redisConnectWithTimeout(options.host.c_str(), options.port,
                                                ToTimeval(options.connect_timeout));
    if (raw == nullptr) return Result<Context>::Fail("redis: cannot allocate a connection");
    Context c(raw);
    if (c->err) return Result<Context>::Fail(std::string("redis connect: ") + c->errstr);
    timeval tv = ToTimeval(options.command_timeout);
    if (redisSetTimeout(c.get(), tv) != REDIS_OK)
      return Result<Context>::Fail("redis: cannot set the command timeout");
    if (!options.password.empty()) {
      const char* argv[] = {"AUTH", options.password.c_str()};
      size_t lens[] = {4, options.password.size()};
      RawReply r(static_cast<redisReply*>(redisCommandArgv(c.get(), 2, argv, lens)));
      if (!r) return Result<Context>::Fail(std::string("redis auth: ") + c->errstr);
      if (r->type == REDIS_REPLY_ERROR) return Result<Context>::Fail("redis auth refused");
    }
    if (options.db != 0) {
      std::string db = std::to_string(options.db);
      const char* argv[] = {"SELECT", db.c_str()};
      size_t lens[] = {6, db.size()};
      RawReply r(static_cast<redisReply*>(redisCommandArgv(c.get(), 2, argv, lens)));
      if (!r) return Result<Context>::Fail(std::string("redis select: ") + c->errstr);
      if (r->type == REDIS_REPLY_ERROR)
        return Result<Context>::Fail(std::string("redis select: ") + std::string(r->str, r->len));
    }
    return c;
  }

  // Waits up to borrow_wait for an idle connection or a free slot. A slot is reserved under the
  // lock, then the connection is made outside it so other borrowers are not held up; a failed
  // connect gives the slot back through Forget. Example: pool_size 2 with both borrowed, a third
  // caller waits until a Return or Forget notifies.
  Result<Context> Borrow() {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, options.borrow_wait,
                     [&] { return !idle.empty() || open < options.pool_size; }))
      return Result<Context>::Fail("redis: no free connection");
    if (!idle.empty()) {
      Context c = std::move(idle.back());
      idle.pop_back();
      return c;
    }
    ++open;
    lock.unlock();
    auto c = Connect();
    if (!c) Forget();
    return c;
  }

  // Notifies after the lock is released, so the woken borrower does not block on it at once.
  void Return(Context c) {
    {
      std::lock_guard lock(mu);
      idle.push_back(std::move(c));
    }
    cv.notify_one();
  }

  // A broken connection is closed, not returned, so that the next borrower reconnects.
  void Forget() {
    {
      std::lock_guard lock(mu);
      --open;
    }
    cv.notify_one();
  }
};

Client::Client(Options options) : pool_(std::make_unique<Pool>()) {
  // With 0, Borrow's wait could never succeed (idle empty and open < 0 false), so every command
  // would fail.
  if (options.pool_size == 0) options.pool_size = 1;
  pool_->options = std::move(options);
}

Client::~Client() = default;

const Options& Client::options() const { return pool_->options; }

PeerGate& Client::Gate() const { return pool_->gate; }

// Arguments go with their lengths, so values holding NUL bytes or blanks are sent whole; args
// point into argv, which outlives the call.
Result<Reply> Client::Command(const std::vector<std::string>& argv) {
  if (argv.empty()) return Result<Reply>::Fail("redis: empty command");
  // Handlers beyond the bound of those that wait on Redis at once fail at once.
  auto pass = pool_->gate.Enter();
  if (!pass) return Result<Reply>::Fail("redis: too many requests are waiting for Redis");
  auto borrowed = pool_->Borrow();
  OPSDESK_RETURN_IF_ERROR(borrowed);
  Context c = std::move(borrowed.value());
  std::vector<const char*> args;
  std::vector<size_t> lens;
  args.reserve(argv.size());
  lens.reserve(argv.size());
  for (const auto& a : argv) {
    args.push_back(a.data());
    lens.push_back(a.size());
  }
  RawReply r(static_cast<redisReply*>(
      redisCommandArgv(c.get(), static_cast<int>(args.size()), args.data(), lens.data())));
  // No reply means the connection failed (I/O error or timeout); errstr may be empty, hence "no
  // reply". The socket is closed before its slot is freed.
  if (!r) {
    std::string err =
        std::string("redis ") + argv[0] + ": " + (c->errstr[0] ? c->errstr : "no reply");
    c.reset();
    pool_->Forget();
    return Result<Reply>::Fail(err);
  }
  // An error reply leaves the connection usable, so it goes back to the pool.
  if (r->type == REDIS_REPLY_ERROR) {
    std::string err = std::string("redis ") + argv[0] + ": " + std::string(r->str, r->len);
    pool_->Return(std::move(c));
    return Result<Reply>::Fail(err);
  }
  Reply out = Flatten(r.get());
  pool_->Return(std::move(c));
  return out;
}

// Nil is a missing key; an integer or array reply is a failure.
Result<std::optional<std::string>> Client::Get(std::string_view key) {
  using R = Result<std::optional<std::string>>;
  auto r = Command({"GET", std::string(key)});
  OPSDESK_RETURN_IF_ERROR(r);
  if (r->kind == Reply::Kind::Nil) return R(std::optional<std::string>());
  if (r->kind != Reply::Kind::Text) return R::Fail("redis GET: unexpected reply");
  return R(std::optional<std::string>(std::move(r->text)));
}

Status Client::SetEx(std::string_view key, int64_t seconds, std::string_view value) {
  auto r = Command({"SETEX", std::string(key), std::to_string(seconds), std::string(value)});
  OPSDESK_RETURN_IF_ERROR(r);
  return Ok();
}

Result<int64_t> Client::Del(std::string_view key) {
  auto r = Command({"DEL", std::string(key)});
  OPSDESK_RETURN_IF_ERROR(r);
  // Reads the integer field, which stays 0 for a reply of another kind.
  return r->integer;
}

// A reply that is no array gives an empty list; a non-text element gives an empty string.
Result<std::vector<std::string>> Client::LRange(std::string_view key, int64_t start, int64_t stop) {
  auto r = Command({"LRANGE", std::string(key), std::to_string(start), std::to_string(stop)});
  OPSDESK_RETURN_IF_ERROR(r);
  std::vector<std::string> out;
  out.reserve(r->elements.size());
  for (auto& e : r->elements) out.push_back(std::move(e.text));
  return out;
}

Result<std::vector<std::optional<std::string>>> Client::MGet(const std::vector<std::string>& keys) {
  using R = Result<std::vector<std::optional<std::string>>>;
  std::vector<std::optional<std::string>> out;
  if (keys.empty()) return out;
  std::vector<std::string> argv;
  argv.reserve(keys.size() + 1);
  argv.emplace_back("MGET");
  argv.insert(argv.end(), keys.begin(), keys.end());
  auto r = Command(argv);
  OPSDESK_RETURN_IF_ERROR(r);
  // The length check keeps each value paired with its key by position.
  if (r->kind != Reply::Kind::Array || r->elements.size() != keys.size()) {
    return R::Fail("redis MGET: unexpected reply");
  }
  out.reserve(keys.size());
  for (auto& e : r->elements) {
    if (e.kind == Reply::Kind::Text) {
      out.emplace_back(std::move(e.text));
    } else {
      out.emplace_back();
    }
  }
  return out;
}

}  // namespace opsdesk::platform::redis
