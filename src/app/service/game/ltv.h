#pragma once
// The lifetime-value view: one row per registration day of the walk, from the records the nightly
// jobs store ("ltv", per server "ltv_<server id>"), in currency units with the running sum over
// the day's records.
#include <cstdint>
#include <string_view>
#include <vector>

#include "library/mongo/mgo.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::game {

// The registration days shown without a range: the thirty days before today.
inline constexpr int64_t kLtvDefaultDays = 30;

// Cents in currency units, rounded to two decimals (150 -> 1.5, 5 -> 0.05).
double Yuan(int64_t cents);

// Newest day first: {"creatday": day, "new": the day's "newuser", "day<k>": the amount of offset
// k, "daysum<k>": the sum of the amounts of the day's records up to this one in store order, ...};
// a day without records holds "creatday" alone. A record that does not decode still gives what
// can be read of it (the failure goes to standard error). Any failed query or read fails the whole
// list. The rows are also printed as one line.
Result<platform::json::Value> LtvRows(const library::mongo::Mgo& handle,
                                      const std::vector<platform::time::Date>& days,
                                      std::string_view server_id);

}  // namespace opsdesk::app::service::game
