/*
 * Builds SQL text for one table from a chain of Model copies and runs it through the model's
 * transaction or, when there is none, its Db. Each builder method returns a changed copy, so a
 * Model can be shared and refined without affecting the others. SelectSql and CountSql collect
 * join arguments before condition arguments, in the order their placeholders appear in the text.
 * The read methods pass that text to Query, Each, EachView or a cursor. The writes first pass the
 * data through WriteData, then build INSERT, REPLACE, upsert, UPDATE or DELETE statements with a
 * placeholder for every value.
 */
#include "platform/mysql/model.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>

#include "platform/mysql/sql_text.h"

namespace opsdesk::platform::mysql {

namespace {

// "sys_user su1" → "`sys_user` su1": the table name quoted, the alias kept.
std::string JoinTable(const std::string& text) {
  // Leading spaces are dropped and the name runs to the next space; a first word that IsPlainIdent
  // rejects leaves the whole text as written.
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return text;
  size_t end = text.find(' ', start);
  std::string name = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (!IsPlainIdent(name)) return text;
  return QuoteIdent(name) + (end == std::string::npos ? "" : text.substr(end));
}

// Splits a field list at commas and trims spaces, tabs and backticks from both ends of each item,
// dropping empty items: "a, `b`,,c" gives a, b, c.
std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    item.erase(0, item.find_first_not_of(" \t`"));
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t' || item.back() == '`')) {
      item.pop_back();
    }
    if (!item.empty()) out.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// A list counts as empty when it has no items; a single value is judged by its own IsEmpty.
bool ParamEmpty(const Param& p) { return p.is_list ? p.list.empty() : p.value.IsEmpty(); }

}  // namespace

Model::Model(std::shared_ptr<Db> db, std::string table)
    : db_(std::move(db)), table_(std::move(table)) {}

Model Model::As(std::string alias) const {
  Model m = *this;
  m.alias_ = std::move(alias);
  return m;
}
Model Model::TX(Tx& tx) const {
  Model m = *this;
  m.tx_ = &tx;
  return m;
}
// Master and Slave leave the model unchanged: both go on running on the same Db.
Model Model::Master() const { return *this; }
Model Model::Slave() const { return *this; }
Model Model::LeftJoin(std::string table, std::string on) const {
  Model m = *this;
  m.joins_.push_back({"LEFT JOIN", std::move(table), std::move(on)});
  return m;
}
Model Model::RightJoin(std::string table, std::string on) const {
  Model m = *this;
  m.joins_.push_back({"RIGHT JOIN", std::move(table), std::move(on)});
  return m;
}
Model Model::InnerJoin(std::string table, std::string on) const {
  Model m = *this;
  m.joins_.push_back({"INNER JOIN", std::move(table), std::move(on)});
  return m;
}
// The subquery's SQL is built now and its arguments are stored with the join, so they go ahead of
// this model's condition arguments; later changes to rows have no effect here.
Model Model::InnerJoin(const Model& rows, std::string alias, std::string on) const {
  Params args;
  std::string select = rows.SelectSql(&args);
  Model m = *this;
  m.joins_.push_back(
      {"INNER JOIN", "(" + select + ") " + QuoteIdent(alias), std::move(on), std::move(args)});
  return m;
}
Model Model::Fields(std::string fields) const {
  Model m = *this;
  // An empty list means every column. Setting fields drops any FieldsEx exclusion, while a
  // FieldsEx set afterwards replaces this list entirely.
  m.fields_ = fields.empty() ? "*" : std::move(fields);
  m.fields_ex_.clear();
  return m;
}
Model Model::FieldsEx(std::string fields) const {
  Model m = *this;
  m.fields_ex_ = std::move(fields);
  return m;
}
// Replaces every option bit, whereas OmitEmpty adds one.
Model Model::Option(unsigned bits) const {
  Model m = *this;
  m.options_ = bits;
  return m;
}
Model Model::OmitEmpty() const {
  Model m = *this;
  m.options_ |= kOptionOmitEmpty;
  return m;
}
Model Model::Filter() const {
  Model m = *this;
  m.filter_ = true;
  return m;
}
Model Model::AddCond(std::string op, std::string text, Params args) const {
  Model m = *this;
  // The first condition never carries a joining operator, so Or on a model without conditions acts
  // as a plain Where.
  m.conds_.push_back({m.conds_.empty() ? "" : std::move(op), std::move(text), std::move(args)});
  return m;
}
// Each pair becomes `col`=? or, for a list, `col` IN (?), and the pairs are joined by AND into one
// condition: {status:1, id:[3,4]} gives "`status`=? AND `id` IN (?)". Secret columns get masked
// arguments, OmitEmpty leaves empty values out, and when nothing is left the model comes back
// unchanged.
Model Model::AddCond(std::string op, const mysql::Data& equals) const {
  std::string text;
  Params args;
  for (const auto& [k, v] : equals) {
    if ((options_ & kOptionOmitEmpty) && ParamEmpty(v)) continue;
    if (!text.empty()) text += " AND ";
    text += QuoteIdent(k) + (v.is_list ? " IN (?)" : "=?");
    Param p = v;
    if (IsSecretColumn(k)) p.masked = true;
    args.push_back(std::move(p));
  }
  if (text.empty()) return *this;
  return AddCond(std::move(op), std::move(text), std::move(args));
}
Model Model::Where(std::string condition, Params args) const {
  return AddCond("AND", std::move(condition), std::move(args));
}
Model Model::Where(const mysql::Data& equals) const { return AddCond("AND", equals); }
Model Model::And(std::string condition, Params args) const {
  return AddCond("AND", std::move(condition), std::move(args));
}
Model Model::And(const mysql::Data& equals) const { return AddCond("AND", equals); }
Model Model::Or(std::string condition, Params args) const {
  return AddCond("OR", std::move(condition), std::move(args));
}
Model Model::Or(const mysql::Data& equals) const { return AddCond("OR", equals); }
Model Model::Group(std::string group) const {
  Model m = *this;
  m.group_ = std::move(group);
  return m;
}
Model Model::Order(std::string order) const {
  Model m = *this;
  m.order_ = std::move(order);
  return m;
}
Model Model::Limit(int64_t count) const {
  Model m = *this;
  // A negative count becomes 0, which still emits LIMIT 0 and so selects no rows.
  m.limit_ = std::max<int64_t>(0, count);
  return m;
}
Model Model::Limit(int64_t offset, int64_t count) const {
  Model m = *this;
  m.offset_ = std::max<int64_t>(0, offset);
  m.limit_ = std::max<int64_t>(0, count);
  return m;
}
Model Model::Offset(int64_t offset) const {
  Model m = *this;
  m.offset_ = std::max<int64_t>(0, offset);
  return m;
}
// A page below 1 reads as 1 and a negative size as 0; page 3 with size 20 gives offset 40 and
// count 20. Page replaces any earlier Limit or Offset.
Model Model::Page(int64_t page, int64_t size) const {
  if (page < 1) page = 1;
  if (size < 0) size = 0;
  int64_t offset = 0;
  if (size > 0 && page - 1 > std::numeric_limits<int64_t>::max() / size) {
    offset = std::numeric_limits<int64_t>::max();  // far past the last row: an empty page
  } else {
    offset = (page - 1) * size;
  }
  return Limit(offset, size);
}
Model Model::Batch(size_t rows) const {
  Model m = *this;
  // A batch of 0 is raised to 1 so the insert loop always moves forward.
  m.batch_ = rows == 0 ? 1 : rows;
  return m;
}
// Replaces any earlier data with this one row.
Model Model::Data(mysql::Data data) const {
  Model m = *this;
  m.data_.clear();
  m.data_.push_back(std::move(data));
  return m;
}
Model Model::Data(std::vector<mysql::Data> list) const {
  Model m = *this;
  m.data_ = std::move(list);
  return m;
}

// ---------------------------------------------------------------------------------------------

Executor* Model::Exec() const {
  // A transaction set by TX takes precedence over the Db; with neither, the result is nullptr, and
  // every caller turns that into an error.
  if (tx_) return tx_;
  return db_.get();
}

std::string Model::FromSql(Params& params) const {
  std::string out = QuoteIdent(table_);
  if (!alias_.empty()) out += " " + QuoteIdent(alias_);
  for (const auto& j : joins_) {
    // Each join's stored arguments are appended in join order, ahead of whatever WhereSql adds
    // later.
    out += " " + j.kind + " " + JoinTable(j.table) + " ON (" + j.on + ")";
    params.insert(params.end(), j.args.begin(), j.args.end());
  }
  return out;
}

std::string Model::WhereSql(Params& params) const {
  if (conds_.empty()) return "";
  std::string out = " WHERE ";
  for (size_t i = 0; i < conds_.size(); ++i) {
    const auto& c = conds_[i];
    if (i) out += " " + c.op + " ";
    // With several conditions each one is bracketed, so an OR inside one cannot bind to its
    // neighbours: Where("a=? OR b=?").And("c=?") gives (a=? OR b=?) AND (c=?).
    if (conds_.size() > 1) {
      out += "(" + c.text + ")";
    } else {
      out += c.text;
    }
    params.insert(params.end(), c.args.begin(), c.args.end());
  }
  return out;
}

std::string Model::SelectSql(Params* params) const {
  Params local;
  Params& p = params ? *params : local;
  std::string fields = fields_;
  // FieldsEx asks the Db for the table's columns (cached after the first lookup) and lists every
  // column not excluded, qualified by the alias when there is one. If the lookup fails, the plain
  // field list is used; if nothing remains, *.
  if (!fields_ex_.empty() && db_) {
    if (auto cols = db_->TableColumns(table_)) {
      auto ex = SplitFields(fields_ex_);
      std::set<std::string> drop(ex.begin(), ex.end());
      fields.clear();
      for (const auto& c : *cols) {
        if (drop.count(c)) continue;
        if (!fields.empty()) fields += ",";
        fields += alias_.empty() ? QuoteIdent(c) : QuoteIdent(alias_) + "." + QuoteIdent(c);
      }
      if (fields.empty()) fields = "*";
    }
  }
  // The join's values come before the condition's: the two parts are built in that order.
  const std::string from = FromSql(p);
  std::string sql = "SELECT " + fields + " FROM " + from + WhereSql(p);
  if (!group_.empty()) sql += " GROUP BY " + group_;
  if (!order_.empty()) sql += " ORDER BY " + order_;
  // Writes LIMIT offset,count; an offset with no limit uses 2^64-1 as the count, which MySQL reads
  // as every remaining row.
  if (limit_ || offset_) {
    sql += " LIMIT ";
    if (offset_) sql += std::to_string(*offset_) + ",";
    sql += limit_ ? std::to_string(*limit_) : std::string("18446744073709551615");
  }
  return sql;
}

std::string Model::CountSql(Params* params) const {
  Params local;
  Params& p = params ? *params : local;
  // With GROUP BY the rows to count are the groups, so the grouped select is wrapped and its rows
  // counted. ORDER BY and LIMIT are left out, so the count covers every page.
  if (!group_.empty()) {
    const std::string from = FromSql(p);
    std::string inner = "SELECT " + fields_ + " FROM " + from + WhereSql(p) + " GROUP BY " + group_;
    return "SELECT COUNT(1) FROM (" + inner + ") AS `_grouped`";
  }
  const std::string from = FromSql(p);
  return "SELECT COUNT(1) FROM " + from + WhereSql(p);
}

Result<Rows> Model::Select(const std::string& sql, const Params& params) const {
  Executor* ex = Exec();
  if (!ex) return Error{"mysql: the model of " + table_ + " has no connection group"};
  return ex->Query(sql, params);
}

Result<int64_t> Model::Count() const {
  Params p;
  std::string sql = CountSql(&p);
  auto rows = Select(sql, p);
  OPSDESK_RETURN_IF_ERROR(rows);
  if (rows->empty() || rows->front().size() == 0) return int64_t{0};
  return rows->front()[0].AsInt();
}

Result<Rows> Model::All() const {
  Params p;
  std::string sql = SelectSql(&p);
  return Select(sql, p);
}

Status Model::Each(const RowSink& on_row) const {
  Executor* ex = Exec();
  if (!ex) return Error{"mysql: the model of " + table_ + " has no connection group"};
  Params p;
  std::string sql = SelectSql(&p);
  return ex->Each(sql, p, on_row);
}

Status Model::EachView(const ViewSink& on_row) const {
  Executor* ex = Exec();
  if (!ex) return Error{"mysql: the model of " + table_ + " has no connection group"};
  Params p;
  std::string sql = SelectSql(&p);
  return ex->EachView(sql, p, on_row);
}

Result<std::unique_ptr<Cursor>> Model::OpenCursor() const {
  // Inside a transaction the rows are read at once and held, since a Db cursor would read through
  // the pool rather than through tx_.
  if (tx_) {
    auto rows = All();
    OPSDESK_RETURN_IF_ERROR(rows);
    return HeldCursor(std::move(*rows));
  }
  if (!db_) return Error{"mysql: the model of " + table_ + " has no connection group"};
  Params p;
  std::string sql = SelectSql(&p);
  return db_->OpenCursor(sql, p);
}

Result<std::optional<Row>> Model::One() const {
  // Keeps any offset and replaces the limit with 1.
  auto rows = Limit(offset_.value_or(0), 1).All();
  OPSDESK_RETURN_IF_ERROR(rows);
  if (rows->empty()) return std::optional<Row>();
  return std::optional<Row>(std::move(rows->front()));
}

Result<mysql::Value> Model::Value(std::string field) const {
  auto row = Fields(std::move(field)).One();
  OPSDESK_RETURN_IF_ERROR(row);
  // No row, or a row with no columns, gives an empty Value.
  if (!*row || (*row)->size() == 0) return mysql::Value();
  return (**row)[0];
}

// Reads page after page until a page is empty or shorter than size, or until callback returns
// false. With 45 rows and size 20, the pages hold 20, 20 and 5 rows, and since 5 < 20 no fourth
// page is read. Rows written between pages can shift what later pages see.
Status Model::Chunk(int64_t size, const std::function<bool(Rows&)>& callback) const {
  if (size < 1) return Error{"mysql: chunk size must be at least 1"};
  for (int64_t page = 1;; ++page) {
    auto rows = Page(page, size).All();
    OPSDESK_RETURN_IF_ERROR(rows);
    if (rows->empty()) return Ok();
    bool last = static_cast<int64_t>(rows->size()) < size;
    if (!callback(*rows)) return Ok();
    if (last) return Ok();
  }
}

// ---------------------------------------------------------------------------------------------
// Writes

Result<std::vector<mysql::Data>> Model::WriteData() const {
  // Every row must keep at least one column after filtering, or the whole write fails.
  if (data_.empty()) return Error{"mysql: no data to write into " + table_};
  std::set<std::string> columns;
  // Filter drops keys that are not columns of the table, using the Db's column list even inside a
  // transaction.
  if (filter_) {
    Executor* ex = Exec();
    if (!ex || !db_) return Error{"mysql: the model of " + table_ + " has no connection group"};
    auto cols = db_->TableColumns(table_);
    OPSDESK_RETURN_IF_ERROR(cols);
    columns.insert(cols->begin(), cols->end());
  }
  std::vector<mysql::Data> out;
  out.reserve(data_.size());
  for (const auto& row : data_) {
    mysql::Data kept;
    for (const auto& [k, v] : row) {
      if (filter_ && !columns.count(k)) continue;
      if ((options_ & kOptionOmitEmpty) && ParamEmpty(v)) continue;
      Param p = v;
      if (IsSecretColumn(k)) p.masked = true;
      kept.emplace_back(k, std::move(p));
    }
    if (kept.empty()) return Error{"mysql: no data to write into " + table_};
    out.push_back(std::move(kept));
  }
  return out;
}

Result<ExecResult> Model::InsertLike(const char* verb, bool upsert) const {
  Executor* ex = Exec();
  if (!ex) return Error{"mysql: the model of " + table_ + " has no connection group"};
  auto data = WriteData();
  OPSDESK_RETURN_IF_ERROR(data);
  // Column names come from the first row only: a later row gives NULL for a column it lacks, and
  // keys the first row lacks are not written.
  const mysql::Data& first = data->front();
  std::string head = std::string(verb) + " INTO " + QuoteIdent(table_) + " (";
  for (size_t i = 0; i < first.size(); ++i) head += (i ? "," : "") + QuoteIdent(first[i].first);
  head += ") VALUES ";
  std::string tail;
  // Save's upsert sets each listed column, key columns included, to the value offered for it.
  if (upsert) {
    tail = " ON DUPLICATE KEY UPDATE ";
    for (size_t i = 0; i < first.size(); ++i) {
      const std::string q = QuoteIdent(first[i].first);
      tail += (i ? "," : "") + q + "=VALUES(" + q + ")";
    }
  }
  ExecResult total;
  bool first_batch = true;
  // Rows go out batch_ at a time, one multi-row statement per batch: 250 rows with a batch of 100
  // make statements of 100, 100 and 50 rows. A failing batch returns its error, and earlier
  // batches are not undone here.
  for (size_t start = 0; start < data->size(); start += batch_) {
    size_t end = std::min(data->size(), start + batch_);
    std::string sql = head;
    Params params;
    for (size_t r = start; r < end; ++r) {
      sql += r == start ? "(" : ",(";
      for (size_t c = 0; c < first.size(); ++c) {
        sql += c ? ",?" : "?";
        const auto& row = (*data)[r];
        auto it = std::find_if(row.begin(), row.end(),
                               [&](const auto& kv) { return kv.first == first[c].first; });
        Param p = it == row.end() ? Param(mysql::Value()) : it->second;
        if (IsSecretColumn(first[c].first)) p.masked = true;
        params.push_back(std::move(p));
      }
      sql += ")";
    }
    sql += tail;
    auto res = ex->Exec(sql, params);
    OPSDESK_RETURN_IF_ERROR(res);
    total.rows_affected += res->rows_affected;
    // last_insert_id comes from the first batch, while rows_affected is summed over all batches.
    if (first_batch) total.last_insert_id = res->last_insert_id;
    first_batch = false;
  }
  return total;
}

Result<ExecResult> Model::Insert() const { return InsertLike("INSERT", false); }
Result<ExecResult> Model::Replace() const { return InsertLike("REPLACE", false); }
Result<ExecResult> Model::Save() const { return InsertLike("INSERT", true); }

Result<ExecResult> Model::Update() const {
  Executor* ex = Exec();
  if (!ex) return Error{"mysql: the model of " + table_ + " has no connection group"};
  // UPDATE and DELETE refuse to run without any condition.
  if (conds_.empty()) return Error{"mysql: an UPDATE needs a condition"};
  auto data = WriteData();
  OPSDESK_RETURN_IF_ERROR(data);
  std::string sql = "UPDATE " + QuoteIdent(table_);
  if (!alias_.empty()) sql += " " + QuoteIdent(alias_);
  sql += " SET ";
  Params params;
  // Only the first data row feeds SET, and its arguments come before the condition's, matching the
  // placeholder order.
  const mysql::Data& row = data->front();
  for (size_t i = 0; i < row.size(); ++i) {
    sql += (i ? "," : "") + QuoteIdent(row[i].first) + "=?";
    params.push_back(row[i].second);
  }
  sql += WhereSql(params);
  return ex->Exec(sql, params);
}

Result<ExecResult> Model::Delete() const {
  Executor* ex = Exec();
  if (!ex) return Error{"mysql: the model of " + table_ + " has no connection group"};
  if (conds_.empty()) return Error{"mysql: a DELETE needs a condition"};
  Params params;
  std::string sql = "DELETE ";
  // With an alias the multi-table form "DELETE `a` FROM `t` `a`" is used, so the condition can
  // refer to the alias.
  if (!alias_.empty()) sql += QuoteIdent(alias_) + " ";
  sql += "FROM " + QuoteIdent(table_);
  if (!alias_.empty()) sql += " " + QuoteIdent(alias_);
  sql += WhereSql(params);
  return ex->Exec(sql, params);
}

}  // namespace opsdesk::platform::mysql
