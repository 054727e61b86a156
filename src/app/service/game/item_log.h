#pragma once
// The item log of one game server ("itemLog" in the database db.prefix + server id): filtered
// pages counted from the newest record, each page listed oldest first, item and reason names from
// the game tables, and the flow audit of one player's changes of one item.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context/context.h"
#include "library/codeutil/codeutil.h"
#include "library/mongo/gameinfo/records.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"
#include "platform/mongo/document.h"

namespace opsdesk::app::service::game {

// The list's request values (texts as received; "" when absent).
struct ItemLogQuery {
  std::string uid, typenum, reasonid, item_id;
  std::string search_data;  // a JSON object text {"0": start, "1": end}
};

// The answer to a "searchData" that holds no time span.
inline constexpr std::string_view kBadTimeSpan = "时间格式错误";

// The filter: "uid", "type", "reason", "itemId" (32-bit integers of the texts) and "time" between
// the span's ends, each only when its value is given, in that order. The span's ends are read by
// the lenient date-time reading and compared as Unix milliseconds in decimal text, as the game
// stores them; an end that is missing or empty leaves that side open. Fails with kBadTimeSpan when
// "searchData" is not a JSON object or an end is not a date-time.
Result<platform::mongo::Document> ItemLogFilter(const ItemLogQuery& query);

// One row of the list.
struct ItemLogRow {
  int32_t uid = 0, typenum = 0, level = 0;
  std::string time;  // local date-time text
  int32_t reasonid = 0;
  std::optional<std::string> reason;  // the reason table's "Notes"; none when not in the table
  int32_t itemid = 0;
  std::optional<std::string> itemname;  // the item table's "Note"
  int32_t itemnum = 0, itemtotalnum = 0;
  std::string exit_info;
  int64_t totalnum = 0;  // set by the audit
  int state = 0;         // set by the audit
  bool audited = false;  // audited rows are written with every value as text
};

ItemLogRow ItemLogRowOf(const library::mongo::gameinfo::ItemLog& log,
                        const library::codeutil::Table<std::string>& items,
                        const library::codeutil::Table<library::codeutil::ReasonConfig>& reasons);

// The flow audit over rows of one player and one item, oldest first: every row but the last gets
// the total from which the next change started ("totalnum": the next row's total after its change,
// less a gain or plus a loss of its pieces) and "state" 0 when its own total after the change is
// that total, else 1 (also when the next change is neither a gain 0 nor a loss 1). The last row
// has no next row on the page and stays as it is.
void ItemFlowAudit(std::vector<ItemLogRow>& rows);

// The row's JSON object, keys in ascending order; an audited row with every value as text.
platform::json::Value ItemLogRowJson(const ItemLogRow& row);

// One page as a ListPage with sorted keys: "current" page, rows, "total" the store's count of the
// matches. With an empty filter nothing is read. rows 0: no limit; a page below 1 with rows above
// 0 holds no rows. audit: run ItemFlowAudit over the page. Fails when the count or the page could
// not be read.
Result<platform::json::Value> ItemLogList(const Context& ctx, std::string_view server_id,
                                          const platform::mongo::Document& filter, int64_t page,
                                          int64_t rows, bool audit);

}  // namespace opsdesk::app::service::game
