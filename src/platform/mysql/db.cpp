#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <type_traits>

#include "platform/core/peer_gate.h"
#include "platform/log/log.h"
#include "platform/mysql/connection.h"
#include "platform/mysql/mysql.h"
#include "platform/mysql/sql_text.h"
#include "platform/mysql/statement.h"

namespace opsdesk::platform::mysql {

Db::Db(Link link, PoolOptions options) : pool_(std::make_unique<Pool>()) {
  pool_->link = std::move(link);
  pool_->opts = options;
}

Db::~Db() = default;

std::shared_ptr<Db> Db::Open(Link link, PoolOptions options) {
  if (options.max_open == 0) options.max_open = 1;
  return std::shared_ptr<Db>(new Db(std::move(link), options));
}

const Link& Db::link() const { return pool_->link; }

PeerGate& Db::Gate() const { return pool_->gate; }

size_t Db::OpenConnections() const {
  std::lock_guard lock(pool_->mu);
  return pool_->open;
}

namespace {

// Borrow, run, and once retry on a newly opened connection when a pooled one turned out to be dead
// (never on another pooled one: those idle as long may be dead as well): for any statement that
// never reached the server, and for reads (`reads`) whatever the moment, since running a read twice
// changes nothing.
// With `keep`, a good run's connection and gate pass are handed to the caller instead of going
// back.
struct Kept {
  PeerGate::Pass pass;
  Lease lease;
};
template <typename Run>
Status WithConnection(Db::Pool& pool, const bool& reads, Run&& run, Kept* keep = nullptr) {
  auto pass = pool.gate.Enter();
  if (!pass) return StoreError(kGateFull);
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool reused = false;
    auto c = pool.Acquire(attempt > 0, &reused);
    OPSDESK_RETURN_IF_ERROR(c);
    Lease lease;
    lease.pool = &pool;
    lease.conn = std::move(c.value());
    const auto started = std::chrono::steady_clock::now();
    std::optional<StmtError> err = run(*lease.conn);
    if (!err) {
      if (keep) {
        keep->pass = std::move(pass);
        keep->lease = std::move(lease);
      }
      return Ok();
    }
    if (reused && lease.conn->broken && (err->before_execute || reads) && attempt == 0 &&
        FailedAtOnce(pool.opts, started)) {
      log::Debug("mysql: a pooled connection was lost; the statement is tried on a fresh one");
      continue;
    }
    return StoreError(err->message);
  }
  return StoreError("mysql: connection lost");
}

}  // namespace

Result<Rows> Db::Query(std::string_view sql, const Params& params) {
  auto ex = Expand(sql, params);
  OPSDESK_RETURN_IF_ERROR(ex);
  Rows rows;
  RowSink collect = [&](Row& r) {
    rows.push_back(std::move(r));
    return true;
  };
  const bool reads = true;
  Status st = WithConnection(*pool_, reads, [&](RawConn& c) {
    rows.clear();
    return RunLogged(c, *ex, Debug(), &collect, nullptr);
  });
  OPSDESK_RETURN_IF_ERROR(st);
  return rows;
}

Result<ExecResult> Db::Exec(std::string_view sql, const Params& params) {
  auto ex = Expand(sql, params);
  OPSDESK_RETURN_IF_ERROR(ex);
  ExecResult out;
  Status st = WithConnection(*pool_, false,
                             [&](RawConn& c) { return RunLogged(c, *ex, Debug(), nullptr, &out); });
  OPSDESK_RETURN_IF_ERROR(st);
  return out;
}

namespace {

// Each and EachView: a failure after rows were handed out is never retried (they would be handed
// out twice).
template <typename Sink, typename Arg>
Status EachOnce(Db::Pool& pool, const Expanded& ex, bool debug, const Sink& on_row) {
  bool started = false;
  Sink guarded = [&](Arg r) {
    started = true;
    return on_row(r);
  };
  bool retry_safe = true;
  return WithConnection(pool, retry_safe, [&](RawConn& c) -> std::optional<StmtError> {
    std::optional<StmtError> err;
    if constexpr (std::is_same_v<Sink, ViewSink>) {
      err = RunLogged(c, ex, debug, nullptr, nullptr, &guarded);
    } else {
      err = RunLogged(c, ex, debug, &guarded, nullptr);
    }
    if (err && started) {
      err->before_execute = false;
      retry_safe = false;
    }
    return err;
  });
}

}  // namespace

Status Db::Each(std::string_view sql, const Params& params, const RowSink& on_row) {
  auto ex = Expand(sql, params);
  OPSDESK_RETURN_IF_ERROR(ex);
  return EachOnce<RowSink, Row&>(*pool_, *ex, Debug(), on_row);
}

Status Db::EachView(std::string_view sql, const Params& params, const ViewSink& on_row) {
  auto ex = Expand(sql, params);
  OPSDESK_RETURN_IF_ERROR(ex);
  return EachOnce<ViewSink, const RowView&>(*pool_, *ex, Debug(), on_row);
}

namespace {

class Held final : public Cursor {
 public:
  explicit Held(Rows rows) : rows_(std::move(rows)) {}
  Result<const RowView*> Next() override {
    if (next_ >= rows_.size()) return static_cast<const RowView*>(nullptr);
    view_ = RowView(rows_[next_++]);
    return &view_;
  }

 private:
  Rows rows_;
  size_t next_ = 0;
  Row none_;
  RowView view_{none_};
};

class DbCursor final : public Cursor {
 public:
  DbCursor(Kept kept, std::unique_ptr<Reader> reader)
      : kept_(std::move(kept)), reader_(std::move(reader)) {}
  ~DbCursor() override {
    if (reader_) reader_->Abandon();
    reader_.reset();  // before the connection goes back (or, cut, is closed)
  }

  Result<const RowView*> Next() override {
    if (!reader_) return static_cast<const RowView*>(nullptr);
    bool got = false;
    if (auto err = reader_->Next(&got)) {
      // Whatever the server sent up to the failure, the connection's state is not known: it is
      // closed, never given back with part of a result pending.
      kept_.lease.conn->broken = true;
      reader_->Abandon();
      reader_.reset();
      kept_.lease.GiveBack();
      return StoreError(err->message);
    }
    if (!got) {
      reader_.reset();
      kept_.lease.GiveBack();
      return static_cast<const RowView*>(nullptr);
    }
    return &reader_->view();
  }

 private:
  Kept kept_;
  std::unique_ptr<Reader> reader_;
};

}  // namespace

std::unique_ptr<Cursor> HeldCursor(Rows rows) { return std::make_unique<Held>(std::move(rows)); }

Result<std::unique_ptr<Cursor>> Db::OpenCursor(std::string_view sql, const Params& params) {
  auto ex = Expand(sql, params);
  OPSDESK_RETURN_IF_ERROR(ex);
  Kept kept;
  std::unique_ptr<Reader> reader;
  const bool reads = true;
  Status st = WithConnection(
      *pool_, reads,
      [&](RawConn& c) {
        reader.reset();
        return StartLogged(c, *ex, Debug(), &reader);
      },
      &kept);
  OPSDESK_RETURN_IF_ERROR(st);
  if (!reader) return HeldCursor({});  // a statement without a result
  return std::unique_ptr<Cursor>(std::make_unique<DbCursor>(std::move(kept), std::move(reader)));
}

Result<std::vector<std::string>> Db::TableColumns(const std::string& table) {
  {
    std::lock_guard lock(pool_->mu);
    if (auto it = pool_->columns.find(table); it != pool_->columns.end()) return it->second;
  }
  auto rows = Query(
      "SELECT column_name AS name FROM information_schema.columns WHERE table_schema = DATABASE() "
      "AND table_name = ? ORDER BY ordinal_position",
      {table});
  OPSDESK_RETURN_IF_ERROR(rows);
  std::vector<std::string> cols;
  for (const auto& r : *rows) cols.push_back(r.Text("name"));
  if (cols.empty()) return Error{"mysql: table " + table + " has no columns or does not exist"};
  std::lock_guard lock(pool_->mu);
  pool_->columns[table] = cols;
  return cols;
}
}  // namespace opsdesk::platform::mysql
