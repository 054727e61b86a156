#include "app/api/shared/list_page.h"

#include <algorithm>
#include <utility>

#include "library/mongo/mongo.h"

namespace opsdesk::app::api::shared {

Value ListPage(Value rows, int64_t total, int64_t current) {
  Value out = Value::object();
  out["rows"] = rows.is_null() ? Value::array() : std::move(rows);
  out["total"] = total;
  out["current"] = current;
  return out;
}

Value OpResult(int code, Value result) {
  Value out = Value::object();
  out["code"] = code;
  out["result"] = std::move(result);
  return out;
}

void ReportDecodeError(const std::string& error) { platform::log::Stderr(error); }

Value ReverseRows(library::mongo::Cursor& cursor, const RowOf& row) {
  Value rows = Value::array();
  if (!cursor.ok()) return rows;
  Document doc;
  while (cursor.Next(doc)) {
    auto one = row(doc);
    if (one) rows.push_back(std::move(*one));
  }
  if (!cursor.error().empty()) library::mongo::PrintLine(cursor.error());
  // Reversed once at the end: putting each row in front would move the whole list per row, which
  // a page without a row limit over a large collection cannot afford.
  std::reverse(rows.begin(), rows.end());
  return rows;
}

Value RecordListOf(const Mgo& m, const Document& filter, int64_t page, int64_t rows,
                   const RowOf& row) {
  const int64_t total = m.GetListCount(filter).count;
  library::mongo::util::Page paging{rows, page, total};
  library::mongo::Cursor cursor = m.GetPageList(filter, paging);
  Value list = ReverseRows(cursor, row);
  library::mongo::PrintLine(platform::json::Write(list));
  return ListPage(std::move(list), total, page);
}

}  // namespace opsdesk::app::api::shared
