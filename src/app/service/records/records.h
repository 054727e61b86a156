#pragma once
// The common services of the administration areas (departments, settings, the operation log, and
// users, roles and menus), driven by one description per area:
//
//   const records::Area<department::Entity>& Area() {
//     static const records::Area<department::Entity> area{
//         .model = [](mysql::Db* db) { return model::department::Model(db); },
//         .list_filters = {{"name", " and name like ? ", records::FilterKind::Like}},
//         ...
//     };
//     return area;
//   }
//   auto rows = records::Page(ctx.mysql.get(), Area(), form);
//
// The record type E is a table-model Entity (library/orm) with the audit fields; its package's
// Model(db) is the table model. Every service runs its statements on the Db it is given (the
// application context's); every statement stands alone (no transaction), as the areas expect.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/service/oplog/oplog.h"
#include "library/base/base.h"
#include "library/orm/record.h"
#include "platform/core/result.h"
#include "platform/log/log.h"
#include "platform/mysql/sql_text.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::records {

namespace mysql = platform::mysql;
namespace orm = library::orm;
using library::base::BaseForm;

inline constexpr const char* kBadParam = "参数不合法";
inline constexpr const char* kNoRecord = "记录不存在";

enum class FilterKind {
  Like,               // value not empty: "%" + value + "%", with '%' and '_' matched literally
  IntNonEmpty,        // value not empty: its lenient integer (0 when it is none)
  IntPositive,        // its lenient integer > 0: that integer
  IntPositiveAsText,  // its lenient integer > 0: that integer's decimal text (a text column)
  TextList,           // value not empty: the texts between its commas, for " in (?) "
};

struct Filter {
  std::string key;       // request value in the form's Params
  std::string fragment;  // " and t.name like ? "
  FilterKind kind;
};

// The fields that a save request carried, matched as the binding matches them (letter case and
// '_' ignored). A value the request did not carry keeps its stored value on an update, also where a
// hook would otherwise derive it (menus: the level from the parent). Built without values, it
// counts every field as carried (a caller that fills the whole record).
class Given {
 public:
  Given() = default;
  explicit Given(const platform::json::Value& values);
  bool Has(std::string_view json_name) const;

 private:
  bool all_ = true;
  std::set<std::string> keys_;  // normalised
};

struct Join {
  std::string table;  // "sys_department sdp"
  std::string on;     // " sdp.id = t.parent_id "
};

template <typename E>
struct Area {
  std::function<orm::ArModel<E>(mysql::Db*)> model = {};  // the table model (the package's Model)
  std::vector<Filter> list_filters = {};
  std::vector<Filter> page_filters = {};
  std::string page_extra_fields = {};       // after the column list, e.g. ",sdp.name parentName"
  std::vector<Join> page_extra_joins = {};  // after the two sys_user joins
  std::vector<std::string> page_extra_names = {};  // names of the extra fields (for order texts)
  std::string default_list_order = {};             // List's order when the order text is blank
  bool write_log = true;                           // operation-log rows for Save and Delete
  bool load_before_delete = true;   // false: delete at once, nothing loaded or logged
  bool log_page_list_error = true;  // the "page list error" line
  // Runs on the record between the audit values and the write (menus: the level); an error stops
  // the save and nothing is written.
  std::function<Status(mysql::Db*, E&, const Given&)> before_write = {};
  // Runs after a good update, before its log row (menus: a move to the top, which the update's
  // leaving out of zero values cannot store); an error is the save's result.
  std::function<Status(mysql::Db*, const E&, const Given&)> after_update = {};
  // The copy of a record that the operation log receives (users: password and salt blanked).
  std::function<E(const E&)> for_log = {};
};

// ---- non-template helpers (records.cpp) ----

// The local date-time text of now (year-month-day hour:minute:second), by the clock.
std::string Now(const platform::time::Clock& clock);
// Appends the fragments and values of the filters that apply to the request values.
void AppendFilters(const std::vector<Filter>& filters,
                   const std::map<std::string, std::string>& params, std::string& condition,
                   mysql::Params& args);
// Pages needed for `count` records at `rows` a page, rounded up (25 at 10 give 3).
int64_t TotalPages(int64_t count, int64_t rows);
// The order of a query, or "" when the text does not pass the check. The names it may use
// (names(): name → SQL) are only built when there is a text to check; most requests carry none.
template <typename Names>
std::string CheckedOrder(const std::string& order, const Names& names) {
  if (order.empty()) return "";
  return mysql::CheckOrder(order, names()).value_or("");
}

// Names an order text may use: List (every column: the table's own names) and Page (the select
// list: JSON names, columns qualified by t, the two operator names and the area's extra names).
// Secret columns (password, salt) are left out: an order by them tells their values bit by bit.
template <typename E>
std::map<std::string, std::string> ListOrderNames() {
  std::map<std::string, std::string> out;
  for (const auto& f : E::Fields())
    if (f.IsColumn() && !mysql::IsSecretColumn(f.column))
      out[std::string(f.column)] = mysql::QuoteIdent(f.column);
  return out;
}
template <typename E>
std::map<std::string, std::string> PageOrderNames(const Area<E>& area) {
  std::map<std::string, std::string> out;
  for (const auto& f : E::Fields()) {
    if (!f.IsColumn() || mysql::IsSecretColumn(f.column)) continue;
    out[std::string(f.column)] = "`t`." + mysql::QuoteIdent(f.column);
    if (f.json != f.column) out[std::string(f.json)] = mysql::QuoteIdent(f.json);
  }
  out["updateName"] = "`updateName`";
  out["createName"] = "`createName`";
  for (const auto& n : area.page_extra_names) out[n] = mysql::QuoteIdent(n);
  return out;
}

// The order by which a page's ids can be read alone, before the joins, giving the rows of the
// joined select in its order: nullopt when there is none. A page without an order (or with one
// that the check refuses) reads the table's rows as they are stored, by primary key (its one
// filter on an index is an equality: by that key's value, then by primary key), so its ids are
// read by primary key; unless a filter matches a list, whose index ranges would come in value
// order. An order of the page's own is kept when it names columns of the table only and one of
// them is unique: the order is then total, so the ids and the joined rows agree on every tie. An
// order by a joined name, or one that leaves ties, keeps the joined select.
template <typename E>
std::optional<std::string> KeyOrder(const Area<E>& area, const std::string& order_text,
                                    const std::string& checked) {
  if (checked.empty()) {
    for (const auto& f : area.page_filters)
      if (f.kind == FilterKind::TextList) return std::nullopt;
    return "`t`.`id`";
  }
  std::map<std::string, std::string> names;
  std::set<std::string> keys;
  for (const auto& f : E::Fields()) {
    if (!f.IsColumn() || mysql::IsSecretColumn(f.column)) continue;
    const std::string column = "`t`." + mysql::QuoteIdent(f.column);
    names.emplace(std::string(f.json), column);
    names[std::string(f.column)] = column;
    if (f.IsKey()) keys.insert(column);
  }
  std::vector<std::string> used;
  auto order = mysql::CheckOrder(order_text, names, &used);
  if (!order ||
      std::none_of(used.begin(), used.end(), [&](const auto& u) { return keys.contains(u); }))
    return std::nullopt;
  return order;
}

// Pages from this offset on read their ids first (KeyOrder): skipped rows then cost the filter
// alone instead of every join.
inline constexpr int64_t kKeyFirstFrom = 100;

// ---- the services ----

// id ≤ 0: the error "参数不合法". No row: nullopt and no error.
template <typename E>
Result<std::optional<E>> GetById(mysql::Db* db, const Area<E>& area, int64_t id) {
  if (id <= 0) {
    platform::log::Error(" get id error");
    return InvalidError(kBadParam);
  }
  return area.model(db).Where(" id = ?", {id}).One();
}

// Deletes one record and logs it with the loaded row stamped by the acting operator. An id that no
// record has is an error ("记录不存在"): nothing is deleted or logged.
template <typename E>
Result<int64_t> Delete(mysql::Db* db, const platform::time::Clock& clock, const Area<E>& area,
                       int64_t id, int64_t user_id) {
  if (id < 1) {
    platform::log::Error("delete id error");
    return InvalidError(kBadParam);
  }
  if (!area.load_before_delete) {
    OPSDESK_ASSIGN_OR_RETURN(auto res, area.model(db).Where(" id = ?", {id}).Delete());
    return res.rows_affected;
  }
  OPSDESK_ASSIGN_OR_RETURN(auto loaded, GetById(db, area, id));
  if (!loaded) return NotFoundError(kNoRecord);
  E record = std::move(*loaded);
  record.UpdateId = user_id;
  record.UpdateTime = Now(clock);
  OPSDESK_ASSIGN_OR_RETURN(auto res, area.model(db).Where(" id = ?", {id}).Delete());
  if (area.write_log && res.rows_affected > 0) {
    (void)oplog::SaveLog(db, area.for_log ? area.for_log(record) : record, oplog::kDelete);
  }
  return res.rows_affected;
}

// Inserts (Id 0) or updates (Id > 0, only the non-empty fields) one record stamped by the acting
// operator. An update whose id no record has is an error ("记录不存在") and logs nothing.
// new_id, when given, receives the record's id (the new one after an insert). `given` tells the
// fields that the request carried (see Given).
template <typename E>
Result<int64_t> Save(mysql::Db* db, const platform::time::Clock& clock, const Area<E>& area,
                     const E& request, int64_t user_id, int64_t* new_id = nullptr,
                     const Given& given = Given()) {
  E record = request;
  record.UpdateId = user_id;
  record.UpdateTime = Now(clock);
  if (area.before_write) OPSDESK_RETURN_IF_ERROR(area.before_write(db, record, given));
  if (record.Id > 0) {
    mysql::Data data = orm::ToData(record);
    std::erase_if(data, [](const auto& kv) { return kv.first == "id"; });
    OPSDESK_ASSIGN_OR_RETURN(
        auto res,
        area.model(db).Data(std::move(data)).OmitEmpty().Where(" id = ?", {record.Id}).Update());
    if (res.rows_affected == 0) return NotFoundError(kNoRecord);
    if (area.after_update) OPSDESK_RETURN_IF_ERROR(area.after_update(db, record, given));
    if (area.write_log)
      (void)oplog::SaveLog(db, area.for_log ? area.for_log(record) : record, oplog::kUpdate);
    if (new_id) *new_id = record.Id;
    return res.rows_affected;
  }
  record.Id = 0;
  record.CreateId = user_id;
  record.CreateTime = record.UpdateTime;
  OPSDESK_ASSIGN_OR_RETURN(auto res, area.model(db).Data(record).Insert());
  record.Id = res.last_insert_id;
  if (record.Id <= 0) return Error{"数据错误"};
  if (area.write_log)
    (void)oplog::SaveLog(db, area.for_log ? area.for_log(record) : record, oplog::kInsert);
  if (new_id) *new_id = record.Id;
  return res.rows_affected;
}

// The selection of the unpaged list: the form's filters, in its checked order.
template <typename E>
orm::ArModel<E> ListModel(mysql::Db* db, const Area<E>& area, const BaseForm& form) {
  std::string cond = " 1 = 1 ";
  mysql::Params args;
  AppendFilters(area.list_filters, form.Params, cond, args);
  std::string order;
  if (form.OrderBy.find_first_not_of(" \t") == std::string::npos) {
    order = area.default_list_order;
  } else {
    order = CheckedOrder(form.OrderBy, ListOrderNames<E>);
  }
  return area.model(db).Where(cond, args).Order(order);
}

// Every matching record, in the checked order of the form, without paging.
template <typename E>
Result<std::vector<E>> List(mysql::Db* db, const Area<E>& area, const BaseForm& form) {
  return ListModel(db, area, form).All();
}

// The records of List as views with the cell of each field (orm::ArModel::EachView), for writing
// them out without making them.
template <typename E>
Status EachListedView(
    mysql::Db* db, const Area<E>& area, const BaseForm& form,
    const std::function<bool(const mysql::RowView&, const std::vector<int>&)>& each) {
  return ListModel(db, area, form).EachView(each);
}

// The records of List through a cursor (orm::ArModel::OpenCursor): the statement has run, the rows
// come as they are read.
template <typename E>
Result<std::unique_ptr<mysql::Cursor>> OpenListed(mysql::Db* db, const Area<E>& area,
                                                  const BaseForm& form) {
  return ListModel(db, area, form).OpenCursor();
}

// One page: nullopt rows mean the select ran and found nothing (a page past the last one); an
// empty list means no select ran (bad page or rows, or nothing matches). Sets TotalSize and
// TotalPage of the form.
template <typename E>
Result<std::optional<std::vector<E>>> Page(mysql::Db* db, const Area<E>& area, BaseForm& form) {
  using Rows = std::optional<std::vector<E>>;
  if (form.Page < 1 || form.Rows < 1) {
    platform::log::Error("page param error {} {}", form.Page, form.Rows);
    return Rows(std::vector<E>{});
  }
  std::string cond = " 1 = 1 ";
  mysql::Params args;
  AppendFilters(area.page_filters, form.Params, cond, args);
  OPSDESK_ASSIGN_OR_RETURN(
      const int64_t count,
      Logged(area.model(db).As("t").Where(cond, args).Count(),
             [](const std::string& e) { platform::log::Error("page count error {}", e); }));
  form.TotalSize = count;
  form.TotalPage = TotalPages(count, form.Rows);
  if (count == 0) {
    form.TotalPage = 0;
    form.TotalSize = 0;
    return Rows(std::vector<E>{});
  }
  const std::string order = CheckedOrder(form.OrderBy, [&area] { return PageOrderNames(area); });
  auto m =
      area.model(db).As("t").Fields(orm::Columns<E>("t") + area.page_extra_fields +
                                    ",su1.real_name as updateName,su2.real_name as createName");
  // A deep page: its ids by the filter and a total order first, then the joins for those rows.
  std::optional<std::string> key_order;
  if (form.Page - 1 >= (kKeyFirstFrom - 1) / form.Rows + 1)
    key_order = KeyOrder(area, form.OrderBy, order);
  if (key_order) {
    m = m.InnerJoin(area.model(db)
                        .As("t")
                        .Fields("t.id")
                        .Where(cond, args)
                        .Order(*key_order)
                        .Page(form.Page, form.Rows),
                    "page", " page.id = t.id ");
  }
  m = m.LeftJoin("sys_user su1", " t.update_id = su1.id ")
          .LeftJoin("sys_user su2", " t.create_id = su2.id ");
  for (const auto& j : area.page_extra_joins) m = m.LeftJoin(j.table, j.on);
  auto rows = key_order ? m.Order(*key_order).All()
                        : m.Where(cond, args).Order(order).Page(form.Page, form.Rows).All();
  if (!rows) {
    if (area.log_page_list_error) platform::log::Error("page list error {}", rows.error());
    return rows.failure();
  }
  if (rows->empty()) return Rows();
  return Rows(std::move(*rows));
}

// The first record matching the form's "id" and "parentId" (each when not empty), no order.
template <typename E>
Result<std::optional<E>> GetOne(mysql::Db* db, const Area<E>& area, const BaseForm& form) {
  std::string cond = " 1 = 1 ";
  mysql::Params args;
  AppendFilters({{"id", " and id = ? ", FilterKind::IntNonEmpty},
                 {"parentId", " and parent_id = ? ", FilterKind::IntNonEmpty}},
                form.Params, cond, args);
  return area.model(db).Where(cond, args).One();
}

}  // namespace opsdesk::app::service::records
