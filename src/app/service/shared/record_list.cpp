/*
 * Builds the paged answers. RecordListOf counts the matches, requests the page with that total,
 * and turns each document into a row through ReverseRows. It then optionally prints the rows and
 * wraps them with ListPage. DetailRow serves single-record views with the same cursor and row
 * functions, while OpResult and ListPage only shape the JSON.
 */
#include "app/service/shared/record_list.h"

#include <algorithm>
#include <utility>

#include "library/mongo/mongo.h"

namespace opsdesk::app::service::shared {

Value ListPage(Value rows, int64_t total, int64_t current, KeyOrder order) {
  Value out = Value::object();
  // The two key orders differ only in whether current is added first or last.
  if (order == KeyOrder::Sorted) out["current"] = current;
  out["rows"] = rows.is_null() ? Value::array() : std::move(rows);
  out["total"] = total;
  if (order == KeyOrder::Declared) out["current"] = current;
  return out;
}

Value OpResult(int code, Value result) {
  Value out = Value::object();
  out["code"] = code;
  out["result"] = std::move(result);
  return out;
}

void ReportDecodeError(const std::string& error) { platform::log::Stderr(error); }

Result<Value> ReverseRows(library::mongo::Cursor& cursor, const RowOf& row) {
  Value rows = Value::array();
  // A cursor that failed at query time returns its error before any row is read.
  OPSDESK_RETURN_IF_ERROR(cursor);
  Document doc;
  while (cursor.Next(doc)) {
    auto one = row(doc);
    // A document the row function rejects is skipped and does not fail the list.
    if (one) rows.push_back(std::move(*one));
  }
  // Reading can stop early on an error, so the end is checked after the loop; without this a page
  // cut short would pass as complete.
  OPSDESK_RETURN_IF_ERROR(library::mongo::PrintedEnd(cursor));
  // Reversed once at the end: putting each row in front would move the whole list per row, which
  // a page without a row limit over a large collection cannot afford.
  std::reverse(rows.begin(), rows.end());
  return rows;
}

Result<Value> DetailRow(library::mongo::Cursor& cursor, const RowOf& row) {
  OPSDESK_RETURN_IF_ERROR(cursor);
  Value out = Value::object();
  Document doc;
  if (cursor.Next(doc)) {
    if (auto one = row(doc)) out = std::move(*one);
  } else {
    OPSDESK_RETURN_IF_ERROR(library::mongo::PrintedEnd(cursor));
  }
  platform::log::PrintLine("dayMap=" + platform::json::Write(out));
  return out;
}

Result<Value> RecordListOf(const Mgo& m, const Document& filter, int64_t page, int64_t rows,
                           const RowOf& row, PrintRows print) {
  OPSDESK_ASSIGN_OR_RETURN(const int64_t total, m.GetListCount(filter));
  library::mongo::util::Page paging{rows, page, total};
  library::mongo::Cursor cursor = m.GetPageList(filter, paging);
  // The total counted above stays in the answer even when some documents are skipped during
  // decoding.
  auto list = ReverseRows(cursor, row);
  if (!list) return list;
  if (print == PrintRows::Yes) platform::log::PrintLine(platform::json::Write(*list));
  return ListPage(std::move(*list), total, page);
}

}  // namespace opsdesk::app::service::shared
