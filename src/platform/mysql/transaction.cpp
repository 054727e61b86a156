/*
 * Runs statements inside one database transaction on a single leased connection. Db::Begin takes a
 * gate pass and a pooled connection, sends START TRANSACTION and wraps both in a Tx. Query, Exec
 * and Each then expand their parameters and run through RunLogged on that same connection. Commit
 * or Rollback marks the Tx done and gives the connection back, and a Tx destroyed while still open
 * rolls back. Db::Transaction commits only when its callback succeeds.
 */
#include <chrono>
#include <functional>
#include <memory>

#include "platform/core/peer_gate.h"
#include "platform/mysql/connection.h"
#include "platform/mysql/mysql.h"
#include "platform/mysql/sql_text.h"
#include "platform/mysql/statement.h"

namespace opsdesk::platform::mysql {

struct Tx::Impl {
  PeerGate::Pass pass;  // left after the connection went back
  std::shared_ptr<Db> db;
  Lease lease;
  bool done = false;
};

Tx::Tx(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tx::Tx(Tx&&) noexcept = default;

Tx::~Tx() {
  if (impl_ && !impl_->done) (void)Rollback();
}

Result<Tx> Db::Begin() {
  bool reused = false;
  auto impl = std::make_unique<Tx::Impl>();
  impl->db = shared_from_this();
  impl->pass = pool_->gate.Enter();
  if (!impl->pass) return StoreError(kGateFull);
  // There are at most two tries, and the second is reached only through the condition below.
  for (int attempt = 0; attempt < 2; ++attempt) {
    impl->lease = Lease{};  // a dead one goes back (and is closed) before its replacement is opened
    auto c = pool_->Acquire(attempt > 0, &reused);
    OPSDESK_RETURN_IF_ERROR(c);
    impl->lease.pool = pool_.get();
    impl->lease.conn = std::move(c.value());
    const auto started = std::chrono::steady_clock::now();
    Status st = RunText(*impl->lease.conn, "START TRANSACTION", Debug());
    if (st) return Tx(std::move(impl));
    // A retry happens only when the first try used a reused connection that is now marked broken
    // and FailedAtOnce holds for the time the statement started; any other failure is returned as
    // it is.
    if (!(reused && impl->lease.conn->broken && attempt == 0 && FailedAtOnce(pool_->opts, started)))
      return st.failure();
  }
  return StoreError("mysql: connection lost");
}

Status Db::Transaction(const std::function<Status(Tx&)>& fn) {
  auto tx = Begin();
  OPSDESK_RETURN_IF_ERROR(tx);
  Status st = fn(*tx);
  // The rollback's own status is dropped, so the caller sees the callback's failure.
  if (!st) {
    (void)tx->Rollback();
    return st;
  }
  return tx->Commit();
}

namespace {
Status TxClosed() { return Error{"mysql: transaction already finished"}; }
}  // namespace

Result<Rows> Tx::Query(std::string_view sql, const Params& params) {
  // Each call on a finished Tx stops here, because its connection has already gone back to the
  // pool.
  if (impl_->done) return TxClosed();
  auto ex = Expand(sql, params);
  OPSDESK_RETURN_IF_ERROR(ex);
  Rows rows;
  // Each row is moved out, so the reader makes a fresh row for the next one.
  RowSink collect = [&](Row& r) {
    rows.push_back(std::move(r));
    return true;
  };
  if (auto err = RunLogged(*impl_->lease.conn, *ex, impl_->db->Debug(), &collect, nullptr)) {
    return StoreError(err->message);
  }
  return rows;
}

Result<ExecResult> Tx::Exec(std::string_view sql, const Params& params) {
  if (impl_->done) return TxClosed();
  auto ex = Expand(sql, params);
  OPSDESK_RETURN_IF_ERROR(ex);
  ExecResult out;
  if (auto err = RunLogged(*impl_->lease.conn, *ex, impl_->db->Debug(), nullptr, &out)) {
    return StoreError(err->message);
  }
  return out;
}

Status Tx::Each(std::string_view sql, const Params& params, const RowSink& on_row) {
  if (impl_->done) return TxClosed();
  auto ex = Expand(sql, params);
  OPSDESK_RETURN_IF_ERROR(ex);
  if (auto err = RunLogged(*impl_->lease.conn, *ex, impl_->db->Debug(), &on_row, nullptr)) {
    return StoreError(err->message);
  }
  return Ok();
}

Status Tx::Commit() {
  if (impl_->done) return TxClosed();
  // The Tx is marked done before the statement runs. A failed COMMIT is then never sent again, and
  // the destructor does not roll back afterwards.
  impl_->done = true;
  Status st = RunText(*impl_->lease.conn, "COMMIT", impl_->db->Debug());
  if (!st) impl_->lease.conn->broken = true;  // state unknown: never reuse this connection
  impl_->lease.GiveBack();
  return st;
}

Status Tx::Rollback() {
  if (impl_->done) return TxClosed();
  impl_->done = true;
  Status st = RunText(*impl_->lease.conn, "ROLLBACK", impl_->db->Debug());
  if (!st) impl_->lease.conn->broken = true;
  impl_->lease.GiveBack();
  return st;
}
}  // namespace opsdesk::platform::mysql
