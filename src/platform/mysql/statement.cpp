#include "platform/mysql/statement.h"

#include <errmsg.h>
#include <mysql.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/log/log.h"

namespace opsdesk::platform::mysql {

namespace {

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

// The rows of a statement without values over the text protocol: the server sends each row as
// texts that are read in place, where the prepared way converts every cell into a bound buffer
// first (for a long list that conversion was the driver's largest cost). Same rows as the prepared
// way. For views the texts are not copied at all.
class TextReader final : public Reader {
 public:
  TextReader(RawConn& conn, MYSQL_RES* res, bool views) : conn_(conn), res_(res) {
    const unsigned nf = mysql_num_fields(res);
    MYSQL_FIELD* fields = mysql_fetch_fields(res);
    auto names = std::make_shared<std::vector<std::string>>();
    for (unsigned i = 0; i < nf; ++i) names->emplace_back(fields[i].name, fields[i].name_length);
    names_ = names;
    row_ = Row(names_, Values(nf));
    kinds_.resize(nf);
    if (views) in_place_.resize(nf);  // the cells a view reads from the driver's buffer: the texts
    for (unsigned i = 0; i < nf; ++i) {
      kinds_[i] = KindOf(fields[i]);
      if (views) in_place_[i] = kinds_[i] == CellKind::Text ? 1 : 0;
    }
  }

  std::optional<StmtError> Next(bool* got) override {
    *got = false;
    MYSQL_ROW cells = mysql_fetch_row(res_.get());
    if (cells == nullptr) {
      if (mysql_errno(conn_.m) != 0) return Failure(conn_, nullptr, false);
      drained_ = true;
      return std::nullopt;
    }
    const unsigned long* lens = mysql_fetch_lengths(res_.get());
    const size_t nf = kinds_.size();
    if (row_.size() != nf) row_ = Row(names_, Values(nf));
    const bool views = !in_place_.empty();
    for (size_t i = 0; i < nf; ++i) {
      if (views && in_place_[i]) {
        if (cells[i] == nullptr) row_[i] = Value();
        continue;
      }
      if (!TextCell(kinds_[i], cells[i], lens[i], row_[i])) {
        // Unread rows are dropped with the result; the connection stays usable.
        return StmtError{
            "mysql: column " + (*names_)[i] + " holds no number: " + std::string(cells[i], lens[i]),
            0, false};
      }
    }
    view_ = views ? RowView(row_, cells, lens, in_place_) : RowView(row_);
    *got = true;
    return std::nullopt;
  }

  void Abandon() override {
    if (drained_) return;
    // Freeing an unread result reads the rest of it; a cut connection fails that read at once.
    mariadb_cancel(conn_.m);
    conn_.broken = true;
    res_.reset();
  }

 private:
  RawConn& conn_;
  std::unique_ptr<MYSQL_RES, ResCloser> res_;
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<CellKind> kinds_;
  std::vector<char> in_place_;
  bool drained_ = false;
};

// The rows of a prepared statement, fetched one by one into bound buffers.
class PreparedReader final : public Reader {
 public:
  PreparedReader(RawConn& conn, MYSQL_STMT* st) : conn_(conn), st_(st) {}

  ~PreparedReader() override {
    // Whatever happened, the statement leaves with no pending result; a failed one is dropped.
    if (failed_) {
      conn_.Forget(st_);
      return;
    }
    if (!drained_ && mysql_stmt_reset(st_) != 0) {  // discards the unread rows
      conn_.Forget(st_);
      conn_.broken = true;
      return;
    }
    mysql_stmt_free_result(st_);
  }

  MYSQL_STMT* get() const { return st_; }
  void MarkFailed() { failed_ = true; }
  StmtError Fail(bool before) {
    failed_ = true;
    return Failure(conn_, st_, before);
  }

  // Binds the result's columns; false when the driver refuses the binding.
  bool Bind(MYSQL_RES* meta) {
    const unsigned nf = mysql_num_fields(meta);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    auto names = std::make_shared<std::vector<std::string>>();
    kinds_.resize(nf);
    rtime_.resize(nf);
    rb_.resize(nf);
    rint_.resize(nf);
    rdbl_.resize(nf);
    rtxt_.resize(nf);
    rlen_.resize(nf);
    rnull_.resize(nf);
    rerr_.resize(nf);
    for (unsigned i = 0; i < nf; ++i) {
      names->emplace_back(fields[i].name, fields[i].name_length);
      std::memset(&rb_[i], 0, sizeof(MYSQL_BIND));
      rb_[i].is_null = &rnull_[i];
      rb_[i].length = &rlen_[i];
      rb_[i].error = &rerr_[i];
      if (IntegerColumn(fields[i])) {
        kinds_[i] = Kind::Int;
        rb_[i].buffer_type = MYSQL_TYPE_LONGLONG;
        rb_[i].buffer = &rint_[i];
        rb_[i].is_unsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
        continue;
      }
      switch (fields[i].type) {
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
          kinds_[i] = Kind::Double;
          rb_[i].buffer_type = MYSQL_TYPE_DOUBLE;
          rb_[i].buffer = &rdbl_[i];
          break;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
          if (fields[i].decimals == 0) {
            kinds_[i] = fields[i].type == MYSQL_TYPE_DATE ? Kind::Date : Kind::DateTime;
            rb_[i].buffer_type = fields[i].type;
            rb_[i].buffer = &rtime_[i];
            rb_[i].buffer_length = sizeof(MYSQL_TIME);
            break;
          }
          [[fallthrough]];
        default:
          kinds_[i] = Kind::Text;
          rtxt_[i].resize(256);
          rb_[i].buffer_type = MYSQL_TYPE_STRING;
          rb_[i].buffer = rtxt_[i].data();
          rb_[i].buffer_length = rtxt_[i].size();
          break;
      }
    }
    names_ = names;
    // One row is filled in place, row after row, so that its texts keep their room; a sink that
    // takes the row (or its texts) leaves a fresh one to be made.
    row_ = Row(names_, Values(nf));
    if (mysql_stmt_bind_result(st_, rb_.data()) != 0) return false;
    drained_ = false;
    return true;
  }

  std::optional<StmtError> Next(bool* got) override {
    *got = false;
    int rc = mysql_stmt_fetch(st_);
    if (rc == MYSQL_NO_DATA) {
      drained_ = true;
      return std::nullopt;
    }
    if (rc == 1) return Fail(false);
    const size_t nf = kinds_.size();
    if (row_.size() != nf) row_ = Row(names_, Values(nf));
    for (unsigned i = 0; i < nf; ++i) {
      Value& cell = row_[i];
      if (rnull_[i]) {
        cell = Value();
        continue;
      }
      switch (kinds_[i]) {
        case Kind::Int:
          cell = Value(rint_[i]);
          break;
        case Kind::Double:
          cell = Value(rdbl_[i]);
          break;
        case Kind::Date:
        case Kind::DateTime: {
          char text[32];
          const size_t n = FormatTime(rtime_[i], kinds_[i] == Kind::DateTime, text);
          cell.AssignText(std::string_view(text, n));
          break;
        }
        case Kind::Text:
          if (rlen_[i] > rtxt_[i].size()) {  // truncated: read the whole cell
            std::string big(rlen_[i], '\0');
            MYSQL_BIND one;
            std::memset(&one, 0, sizeof one);
            unsigned long fetched = 0;
            one.buffer_type = MYSQL_TYPE_STRING;
            one.buffer = big.data();
            one.buffer_length = big.size();
            one.length = &fetched;
            if (mysql_stmt_fetch_column(st_, &one, i, 0) != 0) return Fail(false);
            big.resize(fetched);
            cell = Value(std::move(big));
          } else {
            cell.AssignText(std::string_view(rtxt_[i].data(), rlen_[i]));
          }
          break;
      }
    }
    view_ = RowView(row_);  // the view is over the held row
    *got = true;
    return std::nullopt;
  }

  void Abandon() override {
    if (drained_) return;
    // Resetting the statement reads the rest of the result; a cut connection fails that at once.
    mariadb_cancel(conn_.m);
    conn_.broken = true;
    failed_ = true;
  }

 private:
  // Dates and times without fractions are read as their parts and written here as the driver
  // would write them as text ("2024-03-05", "2024-03-05 01:07:08"): its own conversion formats
  // each cell with sprintf, which costs more than the rest of a long list's row.
  enum class Kind { Int, Double, Text, Date, DateTime };
  RawConn& conn_;
  MYSQL_STMT* st_;
  bool failed_ = false;
  bool drained_ = true;  // false while rows of its result are still unread
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<Kind> kinds_;
  std::vector<MYSQL_TIME> rtime_;
  std::vector<MYSQL_BIND> rb_;
  std::vector<long long> rint_;
  std::vector<double> rdbl_;
  std::vector<std::string> rtxt_;
  std::vector<unsigned long> rlen_;
  std::vector<my_bool> rnull_, rerr_;
};

// A statement without values over the text protocol; nullopt with *reader unset and *exec filled
// for one without rows. A result with a FLOAT column is dropped unread and *prepared set: the
// caller runs it again prepared.
std::optional<StmtError> StartText(RawConn& conn, const Expanded& ex, bool views, ExecResult* exec,
                                   bool* prepared, std::unique_ptr<Reader>* reader) {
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
  *reader = std::make_unique<TextReader>(conn, res.release(), views);
  return std::nullopt;
}

std::optional<StmtError> StartPrepared(RawConn& conn, const Expanded& ex, ExecResult* exec,
                                       std::unique_ptr<Reader>* reader) {
  MYSQL_STMT* cached = conn.Find(ex.sql);
  if (!cached) {
    StmtPtr fresh(mysql_stmt_init(conn.m));
    if (!fresh) return Failure(conn, nullptr, true);
    if (mysql_stmt_prepare(fresh.get(), ex.sql.data(), ex.sql.size()) != 0) {
      return Failure(conn, fresh.get(), true);
    }
    cached = fresh.release();
    conn.Keep(ex.sql, cached);
  }
  auto st = std::make_unique<PreparedReader>(conn, cached);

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
  if (mysql_stmt_param_count(st->get()) != n) {
    st->MarkFailed();
    return StmtError{"sql: the server counts " + std::to_string(mysql_stmt_param_count(st->get())) +
                         " placeholders, " + std::to_string(n) + " values given",
                     0, true};
  }
  if (n && mysql_stmt_bind_param(st->get(), pb.data()) != 0) return st->Fail(true);
  if (mysql_stmt_execute(st->get()) != 0) return st->Fail(false);

  std::unique_ptr<MYSQL_RES, ResCloser> meta(mysql_stmt_result_metadata(st->get()));
  if (!meta) {
    if (mysql_stmt_errno(st->get()) != 0) return st->Fail(false);
    if (exec) {
      exec->rows_affected = static_cast<int64_t>(mysql_stmt_affected_rows(st->get()));
      exec->last_insert_id = static_cast<int64_t>(mysql_stmt_insert_id(st->get()));
    }
    return std::nullopt;
  }
  if (!st->Bind(meta.get())) return st->Fail(false);
  *reader = std::move(st);
  return std::nullopt;
}

// Runs one expanded statement. Rows go to on_row or on_view (which may stop the walk); otherwise
// the write result is stored in *exec.
std::optional<StmtError> RunStmt(RawConn& conn, const Expanded& ex, const RowSink* on_row,
                                 ExecResult* exec, const ViewSink* on_view) {
  std::unique_ptr<Reader> reader;
  auto err = Start(conn, ex, on_view != nullptr, exec, &reader);
  if (err || !reader) return err;
  while (true) {
    bool got = false;
    if (auto e = reader->Next(&got)) return e;
    if (!got) return std::nullopt;
    if (on_view) {
      if (!(*on_view)(reader->view())) return std::nullopt;
    } else if (on_row && !(*on_row)(reader->row())) {
      return std::nullopt;
    }
  }
}

std::string FormatWithValues(std::string_view sql, const Params& params, size_t part_limit) {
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
      out += log::Clip(v.Text(), part_limit);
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

std::string LogText(const Expanded& ex) {
  Params p;
  p.reserve(ex.values.size());
  for (size_t i = 0; i < ex.values.size(); ++i) {
    p.push_back(ex.masked[i] ? Param::Masked(ex.values[i]) : Param(ex.values[i]));
  }
  // The values came with a request more often than not: they are cut at its bound.
  return FormatWithValues(ex.sql, p, log::ThisRequest().PartLimit());
}

}  // namespace

std::optional<StmtError> Start(RawConn& conn, const Expanded& ex, bool views, ExecResult* exec,
                               std::unique_ptr<Reader>* reader) {
  if (ex.values.empty()) {
    bool prepared = false;
    auto err = StartText(conn, ex, views, exec, &prepared, reader);
    if (!prepared) return err;
  }
  return StartPrepared(conn, ex, exec, reader);
}

namespace {

// Runs `run` with the statement log when it is on: the statement, its time and its failure.
template <typename Run>
std::optional<StmtError> Logged(const Expanded& ex, bool debug, Run&& run) {
  auto t0 = std::chrono::steady_clock::now();
  auto err = run();
  if (debug) {
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Lines of a request without an accepted token (a sign-in's) share its lines' rate.
    const log::RequestLines lines = log::ThisRequest();
    const log::Level level = err ? log::Level::Error : log::Level::Info;
    if (!err && level < log::CurrentLevel()) return err;
    const auto line = lines.AdmitOne();
    if (!line) return err;
    const std::string text = LogText(ex);
    if (err) {
      line->Error("[SQL] {} ({:.3f} ms) error {}: {}", log::Clipped{text}, ms, err->code,
                  err->message);
    } else {
      line->Info("[SQL] {} ({:.3f} ms)", log::Clipped{text}, ms);
    }
  }
  return err;
}

}  // namespace

std::optional<StmtError> RunLogged(RawConn& conn, const Expanded& ex, bool debug,
                                   const RowSink* on_row, ExecResult* exec,
                                   const ViewSink* on_view) {
  return Logged(ex, debug, [&] { return RunStmt(conn, ex, on_row, exec, on_view); });
}

std::optional<StmtError> StartLogged(RawConn& conn, const Expanded& ex, bool debug,
                                     std::unique_ptr<Reader>* reader) {
  return Logged(ex, debug, [&] { return Start(conn, ex, true, nullptr, reader); });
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

std::string FormatForLog(std::string_view sql, const Params& params) {
  return FormatWithValues(sql, params, log::kPartLimit);
}

}  // namespace opsdesk::platform::mysql
