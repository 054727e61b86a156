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

struct Db::Pool {
  Link link;
  PoolOptions opts;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::unique_ptr<RawConn>> idle;
  size_t open = 0;
  std::map<std::string, std::vector<std::string>> columns;

  // Borrows a connection: an idle one, a new one while below max_open, else waits.
  Result<std::unique_ptr<RawConn>> Acquire(bool* reused) {
    std::unique_lock lock(mu);
    auto deadline = std::chrono::steady_clock::now() + opts.borrow_wait;
    while (true) {
      if (!idle.empty()) {
        auto c = std::move(idle.back());
        idle.pop_back();
        *reused = true;
        return c;
      }
      if (open < opts.max_open) {
        ++open;
        lock.unlock();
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
