/*
 * Turns a request's searchData and the configured startday into the list of days a game view
 * walks. With no range, the list is the default_days days before today. With a range, it runs from
 * the later of the range's first day and startday to the range's last day, capped at kMaxWalkDays.
 * Failures carry a message naming the bad input.
 */
#include "app/service/game/day_walk.h"

#include "platform/config/config.h"
#include "platform/conv/conv.h"
#include "platform/json/writer.h"

namespace opsdesk::app::service::game {

namespace ptime = platform::time;
using Days = std::vector<ptime::Date>;

namespace {

Result<ptime::Date> DateOf(const std::string& name, const std::string& text) {
  auto date = ptime::ParseDate(text);
  if (!date) return Result<ptime::Date>::Fail(name + " 不是日期（年-月-日）：" + text);
  return *date;
}

}  // namespace

Result<std::optional<DayRange>> SearchRange(std::string_view search_data) {
  using Out = Result<std::optional<DayRange>>;
  // An empty searchData means no range, not an error.
  if (search_data.empty()) return std::optional<DayRange>();
  auto parsed = platform::json::Parse(search_data);
  if (!parsed.ok || !parsed.value.is_object()) return Out::Fail("searchData 不是对象");
  const auto member = [&](const char* key) -> Result<ptime::Date> {
    const std::string name = std::string("searchData 的 ") + key;
    if (!parsed.value.contains(key))
      return Result<ptime::Date>::Fail("searchData 缺少 " + std::string(key));
    // Keys "0" and "1" hold the first and last day; each value is turned to text and then parsed
    // as a date.
    return DateOf(name, platform::conv::ToText(parsed.value.at(key)));
  };
  OPSDESK_ASSIGN_OR_RETURN(const ptime::Date first, member("0"));
  OPSDESK_ASSIGN_OR_RETURN(const ptime::Date last, member("1"));
  return std::optional<DayRange>(DayRange{first, last});
}

Result<Days> WalkDays(const ptime::Date& first, const ptime::Date& last) {
  // A span of zero, or a negative one, still yields one day. For example, DaysBetween 2 gives 3
  // days: first, first+1 and first+2.
  const int64_t count = std::max<int64_t>(1, ptime::DaysBetween(first, last) + 1);
  if (count > kMaxWalkDays) {
    return Result<Days>::Fail("日期范围超过 " + std::to_string(kMaxWalkDays) + " 天");
  }
  Days days;
  for (int64_t i = 0; i < count; ++i) days.push_back(ptime::AddDays(first, i));
  return days;
}

Result<Days> DayWalk(std::string_view search_data, const std::optional<std::string>& startday,
                     const ptime::Date& today, int64_t default_days) {
  OPSDESK_ASSIGN_OR_RETURN(const std::optional<DayRange> range, SearchRange(search_data));
  if (!range) {
    Days days;
    // Days run oldest first and today is excluded. For example, default_days 3 gives today-3,
    // today-2 and today-1, while 0 or less gives no days.
    for (int64_t back = default_days; back >= 1; --back)
      days.push_back(ptime::AddDays(today, -back));
    return days;
  }
  if (!startday) return Result<Days>::Fail("startday 未配置");
  OPSDESK_ASSIGN_OR_RETURN(const ptime::Date start, DateOf("startday", *startday));
  // A range that starts before startday is cut to start at startday.
  return WalkDays(std::max(range->first, start), range->last);
}

Result<Days> ViewDays(const library::task::JobContext& ctx,
                      const std::map<std::string, std::string>& params, int64_t default_days) {
  auto it = params.find("searchData");
  const std::string search = it == params.end() ? std::string() : it->second;
  std::optional<std::string> startday;
  auto config = ctx.settings->Current();
  if (config->Has("startday")) startday = config->String("startday");
  return DayWalk(search, startday, ptime::LocalDate(ctx.clock->NowMs()), default_days);
}

}  // namespace opsdesk::app::service::game
