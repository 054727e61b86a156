#pragma once
// The paged record lists of the console and the GM operations, and the two answer shapes they
// share.
//
//   Result<Value> page = shared::RecordList<gm::SendMailLog>(ctx.gm.ModelSendMailLog,
//       Document{{"cmd", "sendmail"}}, form.Page, form.Rows, &MailRow);
//
// A record list counts the matching documents (GetListCount), reads one page of them newest _id
// first (GetPageList), decodes each document into its record and puts each row in front of the
// rows made before it, so a page lists its records oldest first while the pages count from the
// newest. A document that does not decode is reported on standard error and left out (it still
// counts in the total). A count or page query that fails, or a failure while reading the page,
// fails the list: an unreachable store is never shown as an empty page. The finished rows are
// printed to standard output as one line, unless the list says otherwise.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "library/mongo/mgo.h"
#include "library/mongo/util/record.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"
#include "platform/log/log.h"

namespace opsdesk::app::service::shared {

using Value = platform::json::Value;
using library::mongo::Document;
using library::mongo::Mgo;

// How the keys of a ListPage are written: "rows", "total", "current", or (for the views whose
// data objects are written with sorted keys) "current", "rows", "total".
enum class KeyOrder { Declared, Sorted };

// {"rows": rows (an empty list when null), "total": total, "current": current}.
Value ListPage(Value rows, int64_t total, int64_t current, KeyOrder order = KeyOrder::Declared);

// {"code": code, "result": result}: the data of the console's saves and deletes.
Value OpResult(int code, Value result);

// One row per document, or nothing to leave the document out.
using RowOf = std::function<std::optional<Value>(const Document&)>;

// The rows of the documents in reverse order of reading (not printed); fails when the query or
// reading failed (the reason printed).
Result<Value> ReverseRows(library::mongo::Cursor& cursor, const RowOf& row);

// Whether a list prints its finished rows.
enum class PrintRows { Yes, No };

// The answer of a detail: the row of the cursor's first document, or the empty object when there
// is none or it does not decode; printed after "dayMap=". Fails (nothing printed but the reason)
// when the query or reading failed.
Result<Value> DetailRow(library::mongo::Cursor& cursor, const RowOf& row);

// The whole record list as a ListPage (current = page, as requested).
Result<Value> RecordListOf(const Mgo& m, const Document& filter, int64_t page, int64_t rows,
                           const RowOf& row, PrintRows print = PrintRows::Yes);

// A decode error of a stored record, as one stamped line on standard error.
void ReportDecodeError(const std::string& error);

// The document decoded as R, or nothing after reporting the error.
template <class R>
std::optional<R> DecodeRecord(const Document& doc) {
  auto r = library::mongo::util::FromDocument<R>(doc);
  if (!r) {
    ReportDecodeError(r.error());
    return std::nullopt;
  }
  return std::move(r.value());
}

template <class R, class Fn>
RowOf RowsOf(Fn to_row) {
  return [to_row](const Document& doc) -> std::optional<Value> {
    auto record = DecodeRecord<R>(doc);
    if (!record) return std::nullopt;
    return to_row(*record);
  };
}

template <class R, class Fn>
Result<Value> RecordList(const Mgo& m, const Document& filter, int64_t page, int64_t rows,
                         Fn to_row, PrintRows print = PrintRows::Yes) {
  return RecordListOf(m, filter, page, rows, RowsOf<R>(std::move(to_row)), print);
}

}  // namespace opsdesk::app::service::shared
