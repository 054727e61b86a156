#pragma once
// MySQL connection groups over MariaDB Connector/C (which stays inside this folder's sources).
//
// A `Db` is one connection group: a bounded pool that connects on demand, one connection per
// borrower, returned by RAII. Every statement is a server-side prepared statement with "?"
// placeholders; a parameter that is a list expands its "?" to "?,?,..." (an empty list to NULL, so
// "IN (?)" matches nothing). Calls block: they run on the worker pool, never on an I/O thread.
//
// Rows affected of an UPDATE count the rows the condition matched (CLIENT_FOUND_ROWS), so "no such
// row" and "row already held these values" are told apart.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/result.h"
#include "platform/mysql/value.h"

namespace opsdesk::platform {
class PeerGate;
}

namespace opsdesk::platform::mysql {

// "mysql:user:pass@tcp(host:port)/schema?opt=v&..." (the "mysql:" prefix is optional; the password
// may contain ':' and '@', the last '@' before "tcp(" ends it). Options after '?' are not part of
// the schema name. Understood options: charset (default utf8mb4), timeout (connect, "10s"/"500ms").
struct Link {
  std::string user;
  std::string password;
  std::string host = "127.0.0.1";
  int port = 3306;
  std::string schema;
  std::map<std::string, std::string> options;
};
Result<Link> ParseLink(std::string_view text);

struct PoolOptions {
  size_t max_open = 16;                          // connections at most, idle or borrowed
  std::chrono::milliseconds borrow_wait{10000};  // how long a caller waits for a free one
  // A stopped or unreachable server fails a statement within these instead of holding its caller
  // (whole seconds; below one second counts as one).
  std::chrono::milliseconds connect_timeout{10000};  // overridden by the link's "timeout"
  std::chrono::milliseconds read_timeout{10000};     // each wait for the server's answer
  std::chrono::milliseconds write_timeout{10000};    // each wait to send to the server
  // A connection idle in the pool for longer than this answers a ping before it is lent again.
  std::chrono::milliseconds idle_check{30000};
};

// What a streamed statement's rows go to, one by one; the row may be taken (its cells moved from).
// Answers false to stop early.
using RowSink = std::function<bool(Row&)>;
// The same rows as views (RowView): a long result is read without copying its texts.
using ViewSink = std::function<bool(const RowView&)>;

// The rows of one statement read one by one as they are wanted. From a group (Db::OpenCursor) they
// come from the server as it sends them, over a connection the cursor holds until it is dropped: a
// result of any length passes with one row in memory. The statement has run when the cursor is
// given (its failure is the opening's). A cursor dropped before its last row cuts its connection
// rather than give it back with rows unread.
class Cursor {
 public:
  virtual ~Cursor() = default;
  // The next row (valid until the next call), nullptr after the last. A failure midway is the
  // error; no rows come after it.
  virtual Result<const RowView*> Next() = 0;
};

// A cursor over rows already held (a cached or a transaction's result).
std::unique_ptr<Cursor> HeldCursor(Rows rows);

// What runs statements: a group (each call borrows a connection) or an open transaction.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual Result<Rows> Query(std::string_view sql, const Params& params = {}) = 0;
  virtual Result<ExecResult> Exec(std::string_view sql, const Params& params = {}) = 0;
  // Streams the rows one by one; the callback answers false to stop early.
  virtual Status Each(std::string_view sql, const Params& params, const RowSink& on_row) = 0;
  // As Each, each row as a view; a group reads the rows of a statement without values in place.
  virtual Status EachView(std::string_view sql, const Params& params, const ViewSink& on_row) {
    return Each(sql, params, [&](Row& r) { return on_row(RowView(r)); });
  }
};

class Db;

// An open transaction on one borrowed connection. Rolled back when dropped without Commit.
class Tx final : public Executor {
 public:
  ~Tx() override;
  Tx(Tx&&) noexcept;
  Tx& operator=(Tx&&) = delete;
  Tx(const Tx&) = delete;

  Result<Rows> Query(std::string_view sql, const Params& params = {}) override;
  Result<ExecResult> Exec(std::string_view sql, const Params& params = {}) override;
  Status Each(std::string_view sql, const Params& params, const RowSink& on_row) override;
  Status Commit();
  Status Rollback();

 private:
  friend class Db;
  struct Impl;
  explicit Tx(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class Db final : public Executor, public std::enable_shared_from_this<Db> {
 public:
  static std::shared_ptr<Db> Open(Link link, PoolOptions options = {});
  ~Db() override;

  Result<Rows> Query(std::string_view sql, const Params& params = {}) override;
  Result<ExecResult> Exec(std::string_view sql, const Params& params = {}) override;
  Status Each(std::string_view sql, const Params& params, const RowSink& on_row) override;
  Status EachView(std::string_view sql, const Params& params, const ViewSink& on_row) override;
  // Runs a read and answers its rows as a cursor, texts read in place (see Cursor).
  Result<std::unique_ptr<Cursor>> OpenCursor(std::string_view sql, const Params& params = {});
  Result<Tx> Begin();
  // Runs fn inside a transaction: committed when fn succeeds, rolled back when it fails.
  Status Transaction(const std::function<Status(Tx&)>& fn);

  // The column names of a table of this group's schema, in column order (cached after the first
  // successful read).
  Result<std::vector<std::string>> TableColumns(const std::string& table);

  // The comments of this group's schema's tables by table name, as start-up loaded them; null
  // before the load or after it failed.
  using TableComments = std::map<std::string, std::string>;
  void SetTableComments(std::shared_ptr<const TableComments> comments) {
    table_comments_.store(std::move(comments));
  }
  std::shared_ptr<const TableComments> GetTableComments() const { return table_comments_.load(); }

  // Statement log: each statement with its values (password and salt columns masked) and duration.
  void SetDebug(bool on) { debug_.store(on, std::memory_order_relaxed); }
  bool Debug() const { return debug_.load(std::memory_order_relaxed); }

  const Link& link() const;
  size_t OpenConnections() const;
  // Bounds the handlers that wait on this group at once; start-up sets its limits.
  PeerGate& Gate() const;

  struct Pool;  // opaque: the connections live in connection.h

 private:
  Db(Link link, PoolOptions options);
  std::unique_ptr<Pool> pool_;
  std::atomic<bool> debug_{false};
  std::atomic<std::shared_ptr<const TableComments>> table_comments_;
};

// The text of a statement with its values for the log: masked values as "***", texts quoted.
std::string FormatForLog(std::string_view sql, const Params& params);

}  // namespace opsdesk::platform::mysql
