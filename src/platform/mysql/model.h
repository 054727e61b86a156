#pragma once
// The query builder: one table of one connection group, chained by value. Every chaining call
// returns a new Model and leaves the receiver as it was, so a Model bound once at start is shared
// by all requests safely.
//
//   auto rows = model.As("t").LeftJoin("sys_user su1", "t.update_id = su1.id")
//                   .Fields("t.*,su1.real_name as updateName")
//                   .Where("t.name like ?", {LikeContains(name)}).Order("t.id DESC").Page(2,
//                   10).All();
//
// Condition, field, join, group and order texts are SQL written by the program: values only go
// through "?" placeholders (a list parameter expands "IN (?)"), and names from data maps are quoted
// with backticks. Order texts built from request values are checked with CheckOrder first.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/result.h"
#include "platform/mysql/mysql.h"
#include "platform/mysql/value.h"

namespace opsdesk::platform::mysql {

// Column name → value, in order: the data of a write or an equality condition.
using Data = std::vector<std::pair<std::string, Param>>;

inline constexpr unsigned kOptionOmitEmpty = 1;  // zero numbers and empty texts leave data and maps

class Model {
 public:
  Model() = default;
  Model(std::shared_ptr<Db> db, std::string table);

  // --- chaining: each returns a new Model ---
  Model As(std::string alias) const;
  Model TX(Tx& tx) const;  // statements run in that transaction (which must outlive the use)
  Model Master() const;    // one node per group: the same connection pool
  Model Slave() const;
  Model LeftJoin(std::string table, std::string on) const;
  Model RightJoin(std::string table, std::string on) const;
  Model InnerJoin(std::string table, std::string on) const;
  // An inner join of the rows that `rows` selects (a derived table, its values bound in place),
  // under the alias.
  Model InnerJoin(const Model& rows, std::string alias, std::string on) const;
  Model Fields(std::string fields) const;
  Model FieldsEx(std::string fields) const;  // every column of the table but these
  Model Option(unsigned bits) const;
  Model OmitEmpty() const;
  Model Filter() const;  // data fields that are no columns of the table are dropped
  Model Where(std::string condition, Params args = {}) const;
  Model Where(const mysql::Data& equals) const;  // `k`=? AND ... (a list value: `k` IN (?))
  Model And(std::string condition, Params args = {}) const;
  Model And(const mysql::Data& equals) const;
  Model Or(std::string condition, Params args = {}) const;
  Model Or(const mysql::Data& equals) const;
  Model Group(std::string group) const;
  Model Order(std::string order) const;
  Model Limit(int64_t count) const;
  Model Limit(int64_t offset, int64_t count) const;
  Model Offset(int64_t offset) const;
  Model Page(int64_t page, int64_t size) const;  // offset (page - 1) * size; page < 1 reads as 1
  Model Batch(size_t rows) const;                // rows per INSERT of a list of data
  Model Data(mysql::Data data) const;
  Model Data(std::vector<mysql::Data> list) const;

  // --- terminals ---
  Result<ExecResult> Insert() const;
  Result<ExecResult> Replace() const;  // REPLACE: drops a row with the same primary/unique key
  Result<ExecResult> Save() const;     // INSERT ... ON DUPLICATE KEY UPDATE every given column
  Result<ExecResult> Update() const;   // needs a condition: an update of every row is refused
  Result<ExecResult> Delete() const;   // needs a condition
  Result<int64_t> Count() const;
  Result<Rows> All() const;
  // The rows of All one by one, none held after the callback. The callback may take the row's
  // cells.
  Status Each(const RowSink& on_row) const;
  // The same rows as views, their texts read in place where the executor can.
  Status EachView(const ViewSink& on_row) const;
  // The same rows through a cursor: from the server as it sends them, or held in a transaction.
  Result<std::unique_ptr<Cursor>> OpenCursor() const;
  Result<std::optional<Row>> One() const;               // nullopt: no row (not an error)
  Result<mysql::Value> Value(std::string field) const;  // NULL value when there is no row
  // Reads the selection in chunks of `size` rows (LIMIT/OFFSET); the callback answers false to
  // stop.
  Status Chunk(int64_t size, const std::function<bool(Rows&)>& callback) const;

  // The statement a terminal would send (for tests and diagnostics).
  std::string SelectSql(Params* params = nullptr) const;
  std::string CountSql(Params* params = nullptr) const;

  const std::string& table() const { return table_; }
  const std::shared_ptr<Db>& db() const { return db_; }

 private:
  struct Cond {
    std::string op;  // "" first, "AND", "OR"
    std::string text;
    Params args;
  };
  struct Join {
    std::string kind, table, on;
    Params args = {};  // of a derived table
  };
  Executor* Exec() const;
  Model AddCond(std::string op, std::string text, Params args) const;
  Model AddCond(std::string op, const mysql::Data& equals) const;
  std::string WhereSql(Params& params) const;
  std::string FromSql(Params& params) const;
  Result<std::vector<mysql::Data>> WriteData() const;
  Result<ExecResult> InsertLike(const char* verb, bool upsert) const;
  Result<Rows> Select(const std::string& sql, const Params& params) const;

  std::shared_ptr<Db> db_;
  std::string table_;
  std::string alias_;
  Tx* tx_ = nullptr;
  std::vector<Join> joins_;
  std::string fields_ = "*";
  std::string fields_ex_;
  unsigned options_ = 0;
  bool filter_ = false;
  std::vector<Cond> conds_;
  std::string group_, order_;
  std::optional<int64_t> limit_, offset_;
  size_t batch_ = 10;
  std::vector<mysql::Data> data_;
};

}  // namespace opsdesk::platform::mysql
