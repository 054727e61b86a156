#pragma once
// The registration days a statistics view shows: the request's range "searchData" {"0": first
// day, "1": last day} from "startday" on at the earliest, else a number of days before today.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/task/job_context.h"
#include "platform/core/result.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::game {

// A walk of more days than this is refused instead of querying every day.
inline constexpr int64_t kMaxWalkDays = 3660;

// A range of days as a view receives it.
struct DayRange {
  platform::time::Date first;
  platform::time::Date last;
};

// "searchData" {"0": first day, "1": last day}; nullopt when it is absent or empty. The error is
// the operator's message: not an object, or which member is missing or not a date.
Result<std::optional<DayRange>> SearchRange(std::string_view search_data);

// The days from first to last, oldest first; the first day alone when the last lies before it. A
// walk longer than kMaxWalkDays is refused (the operator's message).
Result<std::vector<platform::time::Date>> WalkDays(const platform::time::Date& first,
                                                   const platform::time::Date& last);

// Oldest day first. With a range: from the later of its first day and startday, to its last day
// (a start after the last day still gives the start day alone). Without a range (absent or empty
// "searchData"): the default_days calendar days before today. The error is the operator's message
// naming the value that is missing or wrong: "searchData" not an object, a member missing or not a
// date, startday missing or not a date (only a range needs it), or a walk longer than kMaxWalkDays.
Result<std::vector<platform::time::Date>> DayWalk(std::string_view search_data,
                                                  const std::optional<std::string>& startday,
                                                  const platform::time::Date& today,
                                                  int64_t default_days = 7);

// The same from the request's values, "startday" of the configuration in force and today's date
// by the context's clock.
Result<std::vector<platform::time::Date>> ViewDays(const library::task::JobContext& ctx,
                                                   const std::map<std::string, std::string>& params,
                                                   int64_t default_days = 7);

}  // namespace opsdesk::app::service::game
