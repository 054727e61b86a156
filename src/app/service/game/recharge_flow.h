#pragma once
// The payment flow: the game's payment orders, newest first, filtered by player, server, order
// number, product, paid state and creation time.
#include <cstdint>
#include <string>

#include "app/context/context.h"
#include "library/mongo/gameinfo/records.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"
#include "platform/mongo/document.h"

namespace opsdesk::app::service::game {

// The request's filters, as texts; an empty text sets no condition.
struct PayFilter {
  std::string uid, serverid, orderId, payItem, payStatus;
  std::string from, to;  // "creattime" bounds, both included, compared as text
  bool has_range = false;
};

// The filter sent to the store: typed as the orders store their fields.
platform::mongo::Document PayFlowFilter(const PayFilter& f);

// The row of one order.
platform::json::Value PayRow(const library::mongo::gameinfo::Pay& pay);

// One page of the flow as a ListPage (rows oldest first within the page, newest page first).
Result<platform::json::Value> RechargeFlow(const Context& ctx, const PayFilter& filter,
                                           int64_t page, int64_t rows);

}  // namespace opsdesk::app::service::game
