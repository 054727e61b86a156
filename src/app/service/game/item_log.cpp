#include "app/service/game/item_log.h"

#include <algorithm>
#include <future>
#include <utility>

#include "app/service/shared/record_list.h"
#include "library/mongo/gamedao/recharge.h"
#include "platform/conv/conv.h"
#include "platform/core/thread_name.h"
#include "platform/log/log.h"
#include "platform/time/instant.h"

namespace opsdesk::app::service::game {

namespace conv = platform::conv;
namespace time = platform::time;
using library::mongo::gameinfo::ItemLog;
using platform::json::Value;
using platform::mongo::Document;

namespace {

// One end of the span as the game's time text (Unix milliseconds); "" when the end is not given.
Result<std::string> SpanEnd(const Value& span, const char* key) {
  auto it = span.find(key);
  if (it == span.end() || it->is_null()) return std::string();
  const std::string text = conv::ToText(*it);
  if (text.empty()) return std::string();
  auto instant = time::ParseInstant(text);
  if (!instant) return InvalidError(std::string(kBadTimeSpan));
  return std::to_string(instant->UnixMs());
}

}  // namespace

Result<Document> ItemLogFilter(const ItemLogQuery& q) {
  Document f;
  if (!q.uid.empty()) f.Append("uid", conv::ToInt32(q.uid));
  if (!q.typenum.empty()) f.Append("type", conv::ToInt32(q.typenum));
  if (!q.reasonid.empty()) f.Append("reason", conv::ToInt32(q.reasonid));
  if (!q.item_id.empty()) f.Append("itemId", conv::ToInt32(q.item_id));
  if (!q.search_data.empty()) {
    auto parsed = platform::json::Parse(q.search_data);
    if (!parsed.ok || !parsed.value.is_object()) {
      return InvalidError(std::string(kBadTimeSpan));
    }
    auto start = SpanEnd(parsed.value, "0");
    auto end = SpanEnd(parsed.value, "1");
    if (!start || !end) return InvalidError(std::string(kBadTimeSpan));
    Document span;
    if (!start->empty()) span.Append("$gte", *start);
    if (!end->empty()) span.Append("$lte", *end);
    if (!span.empty()) f.Append("time", std::move(span));
  }
  return f;
}

ItemLogRow ItemLogRowOf(const ItemLog& log, const library::codeutil::Table<std::string>& items,
                        const library::codeutil::Table<library::codeutil::ReasonConfig>& reasons) {
  ItemLogRow row;
  row.uid = log.Uid;
  row.typenum = log.Type;
  row.level = log.Level;
  const time::Instant at = time::ParseInstant(log.Time).value_or(time::Instant{});
  if (time::Printable(at)) {
    row.time = time::FormatLocal(at);
  } else {
    // No date can show it: the stored text as it is, rather than a false date.
    row.time = log.Time;
    platform::log::Warn("item log of player {}: time {} lies outside the dates that can be shown",
                        log.Uid, platform::log::Escape(log.Time));
  }
  row.reasonid = log.Reason;
  if (const auto* r = reasons.Get(std::to_string(log.Reason))) row.reason = r->Notes;
  row.itemid = log.ItemId;
  if (const auto* name = items.Get(std::to_string(log.ItemId))) row.itemname = *name;
  row.itemnum = log.ItemNum;
  row.itemtotalnum = log.ItemTotalNum;
  row.exit_info = log.ExitInfo;
  return row;
}

void ItemFlowAudit(std::vector<ItemLogRow>& rows) {
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    ItemLogRow& row = rows[i];
    const ItemLogRow& next = rows[i + 1];
    row.audited = true;
    // The total the next change started from: its total after the change, less what a gain (0)
    // added or plus what a loss (1) took.
    if (next.typenum == 0 || next.typenum == 1) {
      const int64_t delta = next.typenum == 0 ? -int64_t{next.itemnum} : int64_t{next.itemnum};
      row.totalnum = int64_t{next.itemtotalnum} + delta;
      row.state = int64_t{row.itemtotalnum} == row.totalnum ? 0 : 1;
    } else {
      row.totalnum = 0;
      row.state = 1;
    }
  }
}

Value ItemLogRowJson(const ItemLogRow& r) {
  // Keys in ascending order: the wire order of the row.
  Value row = Value::object();
  if (r.audited) {
    auto text = [](int64_t v) { return std::to_string(v); };
    row["exitInfo"] = r.exit_info;
    row["itemid"] = text(r.itemid);
    row["itemname"] = r.itemname.value_or("");
    row["itemnum"] = text(r.itemnum);
    row["itemtotalnum"] = text(r.itemtotalnum);
    row["level"] = text(r.level);
    row["reason"] = r.reason.value_or("");
    row["reasonid"] = text(r.reasonid);
    row["state"] = text(r.state);
    row["time"] = r.time;
    row["totalnum"] = text(r.totalnum);
    row["typenum"] = text(r.typenum);
    row["uid"] = text(r.uid);
    return row;
  }
  auto name = [](const std::optional<std::string>& v) { return v ? Value(*v) : Value(); };
  row["exitInfo"] = r.exit_info;
  row["itemid"] = r.itemid;
  row["itemname"] = name(r.itemname);
  row["itemnum"] = r.itemnum;
  row["itemtotalnum"] = r.itemtotalnum;
  row["level"] = r.level;
  row["reason"] = name(r.reason);
  row["reasonid"] = r.reasonid;
  row["state"] = r.state;
  row["time"] = r.time;
  row["totalnum"] = r.totalnum;
  row["typenum"] = r.typenum;
  row["uid"] = r.uid;
  return row;
}

Result<Value> ItemLogList(const Context& ctx, std::string_view server_id, const Document& filter,
                          int64_t page, int64_t rows, bool audit) {
  if (filter.empty()) return shared::ListPage(Value::array(), 0, page, shared::KeyOrder::Sorted);
  const library::mongo::Mgo& logs = ctx.game.ModelItemlog;
  // The exact count and the page are two reads of the same matches, and the page does not need
  // the count: on a store that scans the log for each, reading them side by side halves the wait.
  auto counting = std::async(std::launch::async, [&] {
    platform::NameThisThread("item-log-count");
    return logs.GetListCountByServer2(filter, server_id);
  });

  const library::mongo::util::Page paging{rows, page, 0};
  library::mongo::Cursor cursor =
      library::mongo::gamedao::GetDataByServerTimeDesc2(logs, filter, paging, server_id);
  OPSDESK_ASSIGN_OR_RETURN(const int64_t total, counting.get());
  OPSDESK_RETURN_IF_ERROR(cursor);
  // The tables as they are now; both stay valid while this page is built.
  const auto items = ctx.tables->Items();
  const auto reasons = ctx.tables->Reasons();
  std::vector<ItemLogRow> list;
  Document doc;
  while (cursor.Next(doc)) {
    if (auto log = shared::DecodeRecord<ItemLog>(doc)) {
      list.push_back(ItemLogRowOf(*log, *items, *reasons));
    }
  }
  OPSDESK_RETURN_IF_ERROR(library::mongo::PrintedEnd(cursor));
  // Read newest first; listed oldest first.
  std::reverse(list.begin(), list.end());
  if (audit) ItemFlowAudit(list);
  Value out = Value::array();
  for (const auto& row : list) out.push_back(ItemLogRowJson(row));
  return shared::ListPage(std::move(out), total, page, shared::KeyOrder::Sorted);
}

}  // namespace opsdesk::app::service::game
