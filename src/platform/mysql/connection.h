#pragma once
// The connections of a group and the pool that lends them. Holds Connector/C types: included only
// by the sources of this folder.
#include <mysql.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/peer_gate.h"
#include "platform/core/result.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::platform::mysql {

// "10s", "500ms", "2m" (a bare number counts seconds): the link's "timeout" option.
Result<std::chrono::milliseconds> ParseDuration(std::string_view text);

// One connection and its prepared statements, kept by statement text so that a statement the
// program sends again (every page, every count) skips the prepare round trip.
struct RawConn {
  static constexpr size_t kMaxStatements = 64;
  MYSQL* m = nullptr;
  bool broken = false;
  std::chrono::steady_clock::time_point idle_since;      // when it last went back to the pool
  std::list<std::pair<std::string, MYSQL_STMT*>> stmts;  // most recently used first

  ~RawConn() {
    for (auto& [sql, st] : stmts) mysql_stmt_close(st);
    if (m) mysql_close(m);
  }
  MYSQL_STMT* Find(const std::string& sql) {
    for (auto it = stmts.begin(); it != stmts.end(); ++it) {
      if (it->first == sql) {
        stmts.splice(stmts.begin(), stmts, it);
        return it->second;
      }
    }
    return nullptr;
  }
  void Keep(const std::string& sql, MYSQL_STMT* st) {
    stmts.emplace_front(sql, st);
    if (stmts.size() > kMaxStatements) {
      mysql_stmt_close(stmts.back().second);
      stmts.pop_back();
    }
  }
  void Forget(MYSQL_STMT* st) {
    for (auto it = stmts.begin(); it != stmts.end(); ++it) {
      if (it->second == st) {
        stmts.erase(it);
        break;
      }
    }
    mysql_stmt_close(st);
  }
};

bool IsConnectionLost(unsigned err);
Result<std::unique_ptr<RawConn>> Connect(const Link& link, const PoolOptions& opts);

// What a connection that waited in the pool turned out to be when it was taken.
enum class Health {
  Alive,
  Closed,      // ended by the server, or failed its ping at once: another may be tried
  Unanswered,  // its ping waited out the time-out: the server is not answering
};
// A connection at rest has nothing to read: one that reads as ready was ended by the server (its
// wait_timeout passed, a KILL, a restart), which sent its end and perhaps a last error. One idle
// for longer than opts.idle_check is also asked (a ping), since a connection lost without a word (a
// host that went away) shows nothing until it is used.
Health CheckIdle(RawConn& c, const PoolOptions& opts);

struct Db::Pool {
  Link link;
  PoolOptions opts;
  PeerGate gate;  // handlers that wait on this group at once
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::unique_ptr<RawConn>> idle;  // the most recently used last
  size_t open = 0;
  std::map<std::string, std::vector<std::string>> columns;

  // Borrows a connection: an idle one that passes CheckIdle (one that does not is closed and the
  // next looked at), a new one while below max_open, else waits. `fresh`: a newly opened one only,
  // for a second try after a pooled one was found dead (the others idle as long may well be dead
  // too); when the pool is full, its longest idle connection is closed to make room.
  Result<std::unique_ptr<RawConn>> Acquire(bool fresh, bool* reused) {
    std::unique_lock lock(mu);
    const auto deadline = std::chrono::steady_clock::now() + opts.borrow_wait;
    while (true) {
      if (!fresh && !idle.empty()) {
        auto c = std::move(idle.back());
        idle.pop_back();
        lock.unlock();
        const Health health = CheckIdle(*c, opts);
        if (health == Health::Alive) {
          *reused = true;
          return c;
        }
        c.reset();
        lock.lock();
        --open;
        cv.notify_one();
        if (health == Health::Unanswered) {
          return StoreError("mysql: the server did not answer a ping within " +
                            std::to_string(opts.read_timeout.count()) + " ms");
        }
        continue;
      }
      if (open < opts.max_open || (fresh && !idle.empty())) {
        std::unique_ptr<RawConn> room;  // the slot of the longest idle one, when the pool is full
        if (open < opts.max_open) {
          ++open;
        } else {
          room = std::move(idle.front());
          idle.pop_front();
        }
        lock.unlock();
        room.reset();
        auto c = Connect(link, opts);
        if (!c) {
          lock.lock();
          --open;
          cv.notify_one();
          return c.failure();
        }
        *reused = false;
        return std::move(c.value());
      }
      if (cv.wait_until(lock, deadline) == std::cv_status::timeout && idle.empty() &&
          open >= opts.max_open) {
        return StoreError("mysql: no free connection within " +
                          std::to_string(opts.borrow_wait.count()) + " ms");
      }
    }
  }

  void Release(std::unique_ptr<RawConn> c) {
    std::lock_guard lock(mu);
    if (c->broken) {
      --open;
      c.reset();
    } else {
      c->idle_since = std::chrono::steady_clock::now();
      idle.push_back(std::move(c));
    }
    cv.notify_one();
  }
};

// A borrowed connection, returned to its pool when it goes out of scope or is replaced. A
// defaulted move-assignment would close the connection it held without telling the pool, which then
// counts it as open for ever: a handful of such drops and no statement can borrow one again.
struct Lease {
  Db::Pool* pool = nullptr;
  std::unique_ptr<RawConn> conn;
  bool reused = false;
  Lease() = default;
  Lease(Lease&& o) noexcept : pool(o.pool), conn(std::move(o.conn)), reused(o.reused) {}
  Lease& operator=(Lease&& o) noexcept {
    if (this != &o) {
      GiveBack();
      pool = o.pool;
      conn = std::move(o.conn);
      reused = o.reused;
    }
    return *this;
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() { GiveBack(); }
  void GiveBack() {
    if (pool && conn) pool->Release(std::move(conn));
    conn.reset();
  }
};

// A handler beyond the bound of those that wait on MySQL at once fails at once.
inline constexpr char kGateFull[] = "mysql: too many requests are waiting for the database";

// A connection that the server closed fails at once; one that failed by waiting out a time-out
// (a stopped or unreachable server) is not tried again, since the fresh connection would wait
// as long again: the caller's answer comes within the configured time-out, not twice that.
bool FailedAtOnce(const PoolOptions& opts, std::chrono::steady_clock::time_point started);

}  // namespace opsdesk::platform::mysql
