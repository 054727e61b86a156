#include "platform/mysql/mysql.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/core/peer_gate.h"
#include "platform/log/log.h"
#include "platform/mysql/sql_text.h"

namespace opsdesk::platform::mysql {

// ---------------------------------------------------------------------------------------------
// Link

namespace {

Result<std::chrono::milliseconds> ParseDuration(std::string_view text) {
  size_t i = 0;
  int64_t n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (n > 100000000) return Error{"duration too large"};
    n = n * 10 + (text[i++] - '0');
  }
  if (i == 0) return Error{"bad duration"};
  std::string_view unit = text.substr(i);
  if (unit == "ms") return std::chrono::milliseconds(n);
  if (unit == "s" || unit.empty()) return std::chrono::milliseconds(n * 1000);
  if (unit == "m") return std::chrono::milliseconds(n * 60000);
  return Error{"bad duration unit"};
}

}  // namespace

Result<Link> ParseLink(std::string_view text) {
  auto fail = [](std::string why) { return Error{"database.link: " + why}; };
  Link link;
  if (text.starts_with("mysql:")) text.remove_prefix(6);
  size_t tcp = text.find("@tcp(");
  if (tcp == std::string_view::npos) return fail("expected user:pass@tcp(host:port)/schema");
  std::string_view cred = text.substr(0, tcp);
  size_t colon = cred.find(':');
  link.user = std::string(cred.substr(0, colon));
  if (colon != std::string_view::npos) link.password = std::string(cred.substr(colon + 1));
  std::string_view rest = text.substr(tcp + 5);
  size_t close = rest.find(')');
  if (close == std::string_view::npos) return fail("missing ')' after the address");
  std::string_view addr = rest.substr(0, close);
  size_t pc = addr.rfind(':');
  if (pc != std::string_view::npos) {
    link.host = std::string(addr.substr(0, pc));
    std::string_view port = addr.substr(pc + 1);
    int p = 0;
    for (char c : port) {
      if (c < '0' || c > '9' || p > 65535) return fail("bad port");
      p = p * 10 + (c - '0');
    }
    if (p <= 0 || p > 65535) return fail("bad port");
    link.port = p;
  } else if (!addr.empty()) {
    link.host = std::string(addr);
  }
  if (link.host.empty()) link.host = "127.0.0.1";
  rest = rest.substr(close + 1);
  if (!rest.starts_with("/")) return fail("missing '/schema'");
  rest.remove_prefix(1);
  size_t q = rest.find('?');
  link.schema = std::string(rest.substr(0, q));
  if (q != std::string_view::npos) {
    std::string_view opts = rest.substr(q + 1);
    while (!opts.empty()) {
      size_t amp = opts.find('&');
      std::string_view kv = opts.substr(0, amp);
      size_t eq = kv.find('=');
      if (!kv.empty()) {
        link.options[std::string(kv.substr(0, eq))] =
            eq == std::string_view::npos ? "" : std::string(kv.substr(eq + 1));
      }
      if (amp == std::string_view::npos) break;
      opts.remove_prefix(amp + 1);
    }
  }
  if (auto it = link.options.find("timeout"); it != link.options.end()) {
    if (!ParseDuration(it->second)) return fail("bad timeout option");
  }
  return link;
}

// ---------------------------------------------------------------------------------------------
// Connections and the pool

namespace {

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

bool IsConnectionLost(unsigned err) {
  return err == CR_SERVER_GONE_ERROR || err == CR_SERVER_LOST || err == CR_CONNECTION_ERROR ||
         err == CR_CONN_HOST_ERROR;
}

Result<std::unique_ptr<RawConn>> Connect(const Link& link, const PoolOptions& opts) {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
  auto c = std::make_unique<RawConn>();
  c->m = mysql_init(nullptr);
  if (!c->m) return Error{"mysql: out of memory"};
  auto connect_ms = opts.connect_timeout;
  if (auto it = link.options.find("timeout"); it != link.options.end()) {
    if (auto d = ParseDuration(it->second)) connect_ms = *d;
  }
  unsigned connect_s = static_cast<unsigned>(std::max<int64_t>(1, connect_ms.count() / 1000));
  unsigned read_s = static_cast<unsigned>(std::max<int64_t>(1, opts.read_timeout.count() / 1000));
  unsigned write_s = static_cast<unsigned>(std::max<int64_t>(1, opts.write_timeout.count() / 1000));
  mysql_optionsv(c->m, MYSQL_OPT_CONNECT_TIMEOUT, &connect_s);
  mysql_optionsv(c->m, MYSQL_OPT_READ_TIMEOUT, &read_s);
  mysql_optionsv(c->m, MYSQL_OPT_WRITE_TIMEOUT, &write_s);
  std::string charset = "utf8mb4";
  if (auto it = link.options.find("charset"); it != link.options.end() && !it->second.empty()) {
    charset = it->second;
  }
  mysql_optionsv(c->m, MYSQL_SET_CHARSET_NAME, charset.c_str());
  if (!mysql_real_connect(c->m, link.host.c_str(), link.user.c_str(), link.password.c_str(),
                          link.schema.empty() ? nullptr : link.schema.c_str(),
                          static_cast<unsigned>(link.port), nullptr, CLIENT_FOUND_ROWS)) {
    return StoreError(mysql_error(c->m));
  }
  return c;
}

struct Lease;

}  // namespace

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

namespace {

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

}  // namespace

// ---------------------------------------------------------------------------------------------
// One prepared statement

namespace {

struct StmtError {
  std::string message;
  unsigned code = 0;
  bool before_execute = false;  // nothing reached the server's tables: safe to retry elsewhere
};

struct StmtCloser {
  void operator()(MYSQL_STMT* s) const {
    if (s) mysql_stmt_close(s);
  }
};
using StmtPtr = std::unique_ptr<MYSQL_STMT, StmtCloser>;

struct ResCloser {
  void operator()(MYSQL_RES* r) const {
    if (r) mysql_free_result(r);
  }
};

// The failure of a statement (st) or of the connection's last command (st null); a lost
// connection is marked broken.
StmtError Failure(RawConn& conn, MYSQL_STMT* st, bool before) {
  StmtError e;
  e.code = st ? mysql_stmt_errno(st) : mysql_errno(conn.m);
  e.message = st ? mysql_stmt_error(st) : mysql_error(conn.m);
  // "Server gone" is found while sending: the statement never ran, so another try is safe.
  e.before_execute = before || e.code == CR_SERVER_GONE_ERROR;
  if (IsConnectionLost(e.code)) conn.broken = true;
  return e;
}

// "%04u-%02u-%02u" and, with the time, " %02u:%02u:%02u": the driver's text of a date or a
// date and time without fractions (wider numbers keep all their digits, as printf's would).
size_t FormatTime(const MYSQL_TIME& t, bool with_time, char* out) {
  char* p = out;
  auto put = [&p](unsigned v, int width) {
    char digits[10];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    for (int k = n; k < width; ++k) *p++ = '0';
    while (n > 0) *p++ = digits[--n];
  };
  put(t.year, 4);
  *p++ = '-';
  put(t.month, 2);
  *p++ = '-';
  put(t.day, 2);
  if (with_time) {
    *p++ = ' ';
    put(t.hour, 2);
    *p++ = ':';
    put(t.minute, 2);
    *p++ = ':';
    put(t.second, 2);
  }
  return static_cast<size_t>(p - out);
}

// What a column of the text protocol reads as: integers and doubles become numbers, every other
// column its text.
enum class CellKind { Text, Signed, Unsigned, Double };

// The integer columns, read into a 64-bit integer by either protocol.
bool IntegerColumn(const MYSQL_FIELD& field) {
  switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return true;
    default:
      return false;
  }
}

CellKind KindOf(const MYSQL_FIELD& field) {
  if (IntegerColumn(field)) {
    return (field.flags & UNSIGNED_FLAG) != 0 ? CellKind::Unsigned : CellKind::Signed;
  }
  return field.type == MYSQL_TYPE_DOUBLE ? CellKind::Double : CellKind::Text;
}

// One cell of the text protocol as the prepared way gives it: integers (unsigned ones by their bit
// pattern, as the driver stores them in a 64-bit signed buffer) and doubles (the server writes the
// shortest text that reads back the same double) as numbers; everything else as its text. False
// when a number's text does not read whole (then the statement fails rather than answer a wrong
// value). FLOAT never comes here: the server writes it with six digits, which do not name the
// float.
bool TextCell(CellKind kind, const char* data, unsigned long len, Value& cell) {
  if (data == nullptr) {
    cell = Value();
    return true;
  }
  const char* end = data + len;
  switch (kind) {
    case CellKind::Text:
      cell.AssignText(std::string_view(data, len));
      return true;
    case CellKind::Unsigned: {
      unsigned long long u = 0;
      auto [p, ec] = std::from_chars(data, end, u);
      if (ec != std::errc() || p != end) return false;
      cell = Value(static_cast<long long>(u));
      return true;
    }
    case CellKind::Signed: {
      long long v = 0;
      auto [p, ec] = std::from_chars(data, end, v);
      if (ec != std::errc() || p != end) return false;
      cell = Value(v);
      return true;
    }
    case CellKind::Double: {
      double d = 0;
      auto [p, ec] = std::from_chars(data, end, d);
      if (ec != std::errc() || p != end) return false;
      cell = Value(d);
      return true;
    }
  }
  return false;
}

// A statement without values over the text protocol: the server sends each row as texts that are
// read in place, where the prepared way converts every cell into a bound buffer first (for a long
// list that conversion was the driver's largest cost). Same rows, same write results. A result
// with a FLOAT column is dropped unread and *prepared set: the caller reads it again prepared.
// Rows go to on_view instead of on_row when it is given: then the texts are not copied at all.
std::optional<StmtError> RunText(RawConn& conn, const Expanded& ex, const RowSink* on_row,
                                 ExecResult* exec, bool* prepared, const ViewSink* on_view) {
  auto fail = [&](bool before) { return Failure(conn, nullptr, before); };
  if (mysql_real_query(conn.m, ex.sql.data(), ex.sql.size()) != 0) return fail(false);
  std::unique_ptr<MYSQL_RES, ResCloser> res(mysql_use_result(conn.m));
  if (!res) {
    if (mysql_field_count(conn.m) != 0) return fail(false);
    if (exec) {
      exec->rows_affected = static_cast<int64_t>(mysql_affected_rows(conn.m));
      exec->last_insert_id = static_cast<int64_t>(mysql_insert_id(conn.m));
    }
    return std::nullopt;
  }
  const unsigned nf = mysql_num_fields(res.get());
  MYSQL_FIELD* fields = mysql_fetch_fields(res.get());
  for (unsigned i = 0; i < nf; ++i) {
    if (fields[i].type == MYSQL_TYPE_FLOAT) {
      res.reset();
      if (mysql_errno(conn.m) != 0) return fail(false);
      *prepared = true;
      return std::nullopt;
    }
  }
  auto names = std::make_shared<std::vector<std::string>>();
  for (unsigned i = 0; i < nf; ++i) names->emplace_back(fields[i].name, fields[i].name_length);
  Row row(names, Values(nf));
  std::vector<CellKind> kinds(nf);
  std::vector<char> in_place;  // the cells a view reads from the driver's buffer: the texts
  if (on_view) in_place.resize(nf);
  for (unsigned i = 0; i < nf; ++i) {
    kinds[i] = KindOf(fields[i]);
    if (on_view) in_place[i] = kinds[i] == CellKind::Text ? 1 : 0;
  }
  while (MYSQL_ROW cells = mysql_fetch_row(res.get())) {
    const unsigned long* lens = mysql_fetch_lengths(res.get());
    if (row.size() != nf) row = Row(names, Values(nf));
    for (unsigned i = 0; i < nf; ++i) {
      if (on_view && in_place[i]) {
        if (cells[i] == nullptr) row[i] = Value();
        continue;
      }
      if (!TextCell(kinds[i], cells[i], lens[i], row[i])) {
        // Unread rows are dropped with the result; the connection stays usable.
        return StmtError{
            "mysql: column " + (*names)[i] + " holds no number: " + std::string(cells[i], lens[i]),
            0, false};
      }
    }
    if (on_view) {
      if (!(*on_view)(RowView(row, cells, lens, in_place))) return std::nullopt;
    } else if (on_row && !(*on_row)(row)) {
      return std::nullopt;
    }
  }
  if (mysql_errno(conn.m) != 0) return fail(false);
  return std::nullopt;
}

// Runs one expanded statement. Rows go to on_row or on_view (which may stop the walk); otherwise
// the write result is stored in *exec.
std::optional<StmtError> RunStmt(RawConn& conn, const Expanded& ex, const RowSink* on_row,
                                 ExecResult* exec, const ViewSink* on_view) {
  if (ex.values.empty()) {
    bool prepared = false;
    auto err = RunText(conn, ex, on_row, exec, &prepared, on_view);
    if (!prepared) return err;
  }
  RowSink viewed;  // a prepared statement's rows are held: the view is over the held row
  if (on_view) {
    viewed = [on_view](Row& r) { return (*on_view)(RowView(r)); };
    on_row = &viewed;
  }
  auto fail = [&](MYSQL_STMT* st, bool before) { return Failure(conn, st, before); };
  MYSQL_STMT* cached = conn.Find(ex.sql);
  if (!cached) {
    StmtPtr fresh(mysql_stmt_init(conn.m));
    if (!fresh) return fail(nullptr, true);
    if (mysql_stmt_prepare(fresh.get(), ex.sql.data(), ex.sql.size()) != 0) {
      return fail(fresh.get(), true);
    }
    cached = fresh.release();
    conn.Keep(ex.sql, cached);
  }
  // Whatever happens below, the statement leaves with no pending result; a failed one is dropped.
  struct InUse {
    RawConn& conn;
    MYSQL_STMT* st;
    bool failed = false;
    bool drained = true;  // false while rows of its result are still unread
    ~InUse() {
      if (failed) {
        conn.Forget(st);
        return;
      }
      if (!drained && mysql_stmt_reset(st) != 0) {  // discards the unread rows
        conn.Forget(st);
        conn.broken = true;
        return;
      }
      mysql_stmt_free_result(st);
    }
    MYSQL_STMT* get() const { return st; }
  } st{conn, cached};
  auto fail_here = [&](bool before) {
    auto e = fail(st.get(), before);
    st.failed = true;
    return e;
  };

  const size_t n = ex.values.size();
  std::vector<MYSQL_BIND> pb(n);
  std::vector<long long> ints(n);
  std::vector<double> dbls(n);
  std::vector<unsigned long> lens(n);
  for (size_t i = 0; i < n; ++i) {
    std::memset(&pb[i], 0, sizeof(MYSQL_BIND));
    const Value& v = ex.values[i];
    if (v.IsInt()) {
      ints[i] = v.AsInt();
      pb[i].buffer_type = MYSQL_TYPE_LONGLONG;
      pb[i].buffer = &ints[i];
    } else if (v.IsDouble()) {
      dbls[i] = v.AsDouble();
      pb[i].buffer_type = MYSQL_TYPE_DOUBLE;
      pb[i].buffer = &dbls[i];
    } else if (v.IsText()) {
      lens[i] = v.Text().size();
      pb[i].buffer_type = MYSQL_TYPE_STRING;
      pb[i].buffer = const_cast<char*>(v.Text().data());
      pb[i].buffer_length = lens[i];
      pb[i].length = &lens[i];
    } else {
      pb[i].buffer_type = MYSQL_TYPE_NULL;
    }
  }
  if (mysql_stmt_param_count(st.get()) != n) {
    st.failed = true;
    return StmtError{"sql: the server counts " + std::to_string(mysql_stmt_param_count(st.get())) +
                         " placeholders, " + std::to_string(n) + " values given",
                     0, true};
  }
  if (n && mysql_stmt_bind_param(st.get(), pb.data()) != 0) return fail_here(true);
  if (mysql_stmt_execute(st.get()) != 0) return fail_here(false);

  std::unique_ptr<MYSQL_RES, ResCloser> meta(mysql_stmt_result_metadata(st.get()));
  if (!meta) {
    if (mysql_stmt_errno(st.get()) != 0) return fail_here(false);
    if (exec) {
      exec->rows_affected = static_cast<int64_t>(mysql_stmt_affected_rows(st.get()));
      exec->last_insert_id = static_cast<int64_t>(mysql_stmt_insert_id(st.get()));
    }
    return std::nullopt;
  }

  const unsigned nf = mysql_num_fields(meta.get());
  MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
  auto names = std::make_shared<std::vector<std::string>>();
  // Dates and times without fractions are read as their parts and written here as the driver would
  // write them as text ("2024-03-05", "2024-03-05 01:07:08"): its own conversion formats each cell
  // with sprintf, which costs more than the rest of a long list's row.
  enum class Kind { Int, Double, Text, Date, DateTime };
  std::vector<Kind> kinds(nf);
  std::vector<MYSQL_TIME> rtime(nf);
  std::vector<MYSQL_BIND> rb(nf);
  std::vector<long long> rint(nf);
  std::vector<double> rdbl(nf);
  std::vector<std::string> rtxt(nf);
  std::vector<unsigned long> rlen(nf);
  std::vector<my_bool> rnull(nf), rerr(nf);
  for (unsigned i = 0; i < nf; ++i) {
    names->emplace_back(fields[i].name, fields[i].name_length);
    std::memset(&rb[i], 0, sizeof(MYSQL_BIND));
    rb[i].is_null = &rnull[i];
    rb[i].length = &rlen[i];
    rb[i].error = &rerr[i];
    if (IntegerColumn(fields[i])) {
      kinds[i] = Kind::Int;
      rb[i].buffer_type = MYSQL_TYPE_LONGLONG;
      rb[i].buffer = &rint[i];
      rb[i].is_unsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
      continue;
    }
    switch (fields[i].type) {
      case MYSQL_TYPE_FLOAT:
      case MYSQL_TYPE_DOUBLE:
        kinds[i] = Kind::Double;
        rb[i].buffer_type = MYSQL_TYPE_DOUBLE;
        rb[i].buffer = &rdbl[i];
        break;
      case MYSQL_TYPE_DATE:
      case MYSQL_TYPE_DATETIME:
      case MYSQL_TYPE_TIMESTAMP:
        if (fields[i].decimals == 0) {
          kinds[i] = fields[i].type == MYSQL_TYPE_DATE ? Kind::Date : Kind::DateTime;
          rb[i].buffer_type = fields[i].type;
          rb[i].buffer = &rtime[i];
          rb[i].buffer_length = sizeof(MYSQL_TIME);
          break;
        }
        [[fallthrough]];
      default:
        kinds[i] = Kind::Text;
        rtxt[i].resize(256);
        rb[i].buffer_type = MYSQL_TYPE_STRING;
        rb[i].buffer = rtxt[i].data();
        rb[i].buffer_length = rtxt[i].size();
        break;
    }
  }
  if (mysql_stmt_bind_result(st.get(), rb.data()) != 0) return fail_here(false);
  st.drained = false;
  // One row is filled in place, row after row, so that its texts keep their room; a sink that
  // takes the row (or its texts) leaves a fresh one to be made.
  Row row(names, Values(nf));
  while (true) {
    int rc = mysql_stmt_fetch(st.get());
    if (rc == MYSQL_NO_DATA) {
      st.drained = true;
      break;
    }
    if (rc == 1) return fail_here(false);
    if (row.size() != nf) row = Row(names, Values(nf));
    for (unsigned i = 0; i < nf; ++i) {
      Value& cell = row[i];
      if (rnull[i]) {
        cell = Value();
        continue;
      }
      switch (kinds[i]) {
        case Kind::Int:
          cell = Value(rint[i]);
          break;
        case Kind::Double:
          cell = Value(rdbl[i]);
          break;
        case Kind::Date:
        case Kind::DateTime: {
          char text[32];
          const size_t n = FormatTime(rtime[i], kinds[i] == Kind::DateTime, text);
          cell.AssignText(std::string_view(text, n));
          break;
        }
        case Kind::Text:
          if (rlen[i] > rtxt[i].size()) {  // truncated: read the whole cell
            std::string big(rlen[i], '\0');
            MYSQL_BIND one;
            std::memset(&one, 0, sizeof one);
            unsigned long got = 0;
            one.buffer_type = MYSQL_TYPE_STRING;
            one.buffer = big.data();
            one.buffer_length = big.size();
            one.length = &got;
            if (mysql_stmt_fetch_column(st.get(), &one, i, 0) != 0) return fail_here(false);
            big.resize(got);
            cell = Value(std::move(big));
          } else {
            cell.AssignText(std::string_view(rtxt[i].data(), rlen[i]));
          }
          break;
      }
    }
    if (on_row && !(*on_row)(row)) break;
  }
  return std::nullopt;
}

std::string LogText(const Expanded& ex) {
  Params p;
  p.reserve(ex.values.size());
  for (size_t i = 0; i < ex.values.size(); ++i) {
    p.push_back(ex.masked[i] ? Param::Masked(ex.values[i]) : Param(ex.values[i]));
  }
  return FormatForLog(ex.sql, p);
}

// Runs a statement on one connection, with the statement log when it is on.
std::optional<StmtError> RunLogged(RawConn& conn, const Expanded& ex, bool debug,
                                   const RowSink* on_row, ExecResult* exec,
                                   const ViewSink* on_view = nullptr) {
  auto t0 = std::chrono::steady_clock::now();
  auto err = RunStmt(conn, ex, on_row, exec, on_view);
  if (debug) {
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (err) {
      log::Error("[SQL] {} ({:.3f} ms) error {}: {}", LogText(ex), ms, err->code, err->message);
    } else {
      log::Info("[SQL] {} ({:.3f} ms)", LogText(ex), ms);
    }
  }
  return err;
}

Status RunText(RawConn& conn, const char* sql, bool debug) {
  if (mysql_query(conn.m, sql) != 0) {
    unsigned code = mysql_errno(conn.m);
    if (IsConnectionLost(code)) conn.broken = true;
    std::string msg = mysql_error(conn.m);
    if (debug) log::Error("[SQL] {} error {}: {}", sql, code, msg);
    return StoreError(msg);
  }
  if (debug) log::Info("[SQL] {}", sql);
  return Ok();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Db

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

size_t Db::OpenConnections() const {
  std::lock_guard lock(pool_->mu);
  return pool_->open;
}

namespace {

// Borrow, run, and once retry on a fresh connection when a pooled one turned out to be dead: for
// any statement that never reached the server, and for reads (`reads`) whatever the moment, since
// running a read twice changes nothing.
// A handler beyond the bound of those that wait on MySQL at once fails at once.
constexpr char kGateFull[] = "mysql: too many requests are waiting for the database";

// A connection that the server closed fails at once; one that failed by waiting out a time-out
// (a stopped or unreachable server) is not tried again, since the fresh connection would wait
// as long again: the caller's answer comes within the configured time-out, not twice that.
bool FailedAtOnce(const PoolOptions& opts, std::chrono::steady_clock::time_point started) {
  return std::chrono::steady_clock::now() - started <
         std::min(opts.read_timeout, opts.write_timeout) / 2;
}

template <typename Run>
Status WithConnection(Db::Pool& pool, const bool& reads, Run&& run) {
  auto pass = GateOf(Peer::Mysql).Enter();
  if (!pass) return StoreError(kGateFull);
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool reused = false;
    auto c = pool.Acquire(&reused);
    if (!c) return c.failure();
    Lease lease;
    lease.pool = &pool;
    lease.conn = std::move(c.value());
    const auto started = std::chrono::steady_clock::now();
    std::optional<StmtError> err = run(*lease.conn);
    if (!err) return Ok();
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
  if (!ex) return ex.failure();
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
  if (!st) return st.failure();
  return rows;
}

Result<ExecResult> Db::Exec(std::string_view sql, const Params& params) {
  auto ex = Expand(sql, params);
  if (!ex) return ex.failure();
  ExecResult out;
  Status st = WithConnection(*pool_, false,
                             [&](RawConn& c) { return RunLogged(c, *ex, Debug(), nullptr, &out); });
  if (!st) return st.failure();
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
  if (!ex) return ex.failure();
  return EachOnce<RowSink, Row&>(*pool_, *ex, Debug(), on_row);
}

Status Db::EachView(std::string_view sql, const Params& params, const ViewSink& on_row) {
  auto ex = Expand(sql, params);
  if (!ex) return ex.failure();
  return EachOnce<ViewSink, const RowView&>(*pool_, *ex, Debug(), on_row);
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
  if (!rows) return rows.failure();
  std::vector<std::string> cols;
  for (const auto& r : *rows) cols.push_back(r.Text("name"));
  if (cols.empty()) return Error{"mysql: table " + table + " has no columns or does not exist"};
  std::lock_guard lock(pool_->mu);
  pool_->columns[table] = cols;
  return cols;
}

// ---------------------------------------------------------------------------------------------
// Transactions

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
  impl->pass = GateOf(Peer::Mysql).Enter();
  if (!impl->pass) return StoreError(kGateFull);
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto c = pool_->Acquire(&reused);
    if (!c) return c.failure();
    impl->lease = Lease{};
    impl->lease.pool = pool_.get();
    impl->lease.conn = std::move(c.value());
    const auto started = std::chrono::steady_clock::now();
    Status st = RunText(*impl->lease.conn, "START TRANSACTION", Debug());
    if (st) return Tx(std::move(impl));
    if (!(reused && impl->lease.conn->broken && attempt == 0 &&
          FailedAtOnce(pool_->opts, started)))
      return st.failure();
  }
  return StoreError("mysql: connection lost");
}

Status Db::Transaction(const std::function<Status(Tx&)>& fn) {
  auto tx = Begin();
  if (!tx) return tx.failure();
  Status st = fn(*tx);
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
  if (impl_->done) return Error{TxClosed().error()};
  auto ex = Expand(sql, params);
  if (!ex) return ex.failure();
  Rows rows;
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
  if (impl_->done) return Error{TxClosed().error()};
  auto ex = Expand(sql, params);
  if (!ex) return ex.failure();
  ExecResult out;
  if (auto err = RunLogged(*impl_->lease.conn, *ex, impl_->db->Debug(), nullptr, &out)) {
    return StoreError(err->message);
  }
  return out;
}

Status Tx::Each(std::string_view sql, const Params& params, const RowSink& on_row) {
  if (impl_->done) return TxClosed();
  auto ex = Expand(sql, params);
  if (!ex) return ex.failure();
  if (auto err = RunLogged(*impl_->lease.conn, *ex, impl_->db->Debug(), &on_row, nullptr)) {
    return StoreError(err->message);
  }
  return Ok();
}

Status Tx::Commit() {
  if (impl_->done) return TxClosed();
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

// ---------------------------------------------------------------------------------------------
// Groups and the log form

namespace {
std::mutex& GroupsMu() {
  static std::mutex mu;
  return mu;
}
std::map<std::string, std::shared_ptr<Db>>& Groups() {
  static std::map<std::string, std::shared_ptr<Db>> g;
  return g;
}
}  // namespace

void SetGroup(const std::string& name, std::shared_ptr<Db> db) {
  std::lock_guard lock(GroupsMu());
  Groups()[name] = std::move(db);
}

std::shared_ptr<Db> Group(const std::string& name) {
  std::lock_guard lock(GroupsMu());
  auto it = Groups().find(name);
  return it == Groups().end() ? nullptr : it->second;
}

std::string FormatForLog(std::string_view sql, const Params& params) {
  std::string out(sql);
  out += " [";
  bool first = true;
  auto one = [&](const Value& v, bool masked) {
    if (!first) out += ", ";
    first = false;
    if (masked) {
      out += "***";
    } else if (v.IsNull()) {
      out += "NULL";
    } else if (v.IsText()) {
      out += '"';
      out += log::Escape(log::Clip(v.Text()));
      out += '"';
    } else {
      out += v.AsString();
    }
  };
  for (const auto& p : params) {
    if (p.is_list) {
      for (const auto& v : p.list) one(v, p.masked);
    } else {
      one(p.value, p.masked);
    }
  }
  out += ']';
  return out;
}

}  // namespace opsdesk::platform::mysql
