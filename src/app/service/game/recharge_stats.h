#pragma once
// The daily recharge table: the stored daily recharge figures (all servers or one), each joined at
// request time with the day's registrations, logins and old-player logins and the recharges of the
// day's new players, with the rates and averages derived.
#include <cstdint>
#include <string>

#include "app/context/context.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::app::service::game {

struct RechargeQuery {
  int64_t page = 0, rows = 0;
  std::string from, to;  // "creatday" bounds, both included, compared as text
  bool has_range = false;
  std::string server;  // "" for all servers
};

// A rate or average as the table writes it: the shortest plain decimal that reads back to the
// same double, without exponent; "+Inf", "-Inf" or "NaN" for a division by zero.
std::string RateText(double value);

// One page as a ListPage (days ascending within the page, newest page first); fails when the page
// or any lookup of a row cannot be read.
Result<platform::json::Value> RechargeStatistics(const Context& ctx, const RechargeQuery& query);

}  // namespace opsdesk::app::service::game
