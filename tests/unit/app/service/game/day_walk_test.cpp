// The days of the registration-day views: the default week, ranges clipped at "startday", and the
// answers to ranges that cannot be walked.
#include "app/service/game/day_walk.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace opsdesk::app::service::game {
namespace {

namespace ptime = platform::time;

std::vector<std::string> Texts(const std::vector<ptime::Date>& days) {
  std::vector<std::string> out;
  for (const auto& d : days) out.push_back(ptime::FormatDate(d));
  return out;
}

std::string Range(const char* first, const char* last) {
  return std::string("{\"0\":\"") + first + "\",\"1\":\"" + last + "\"}";
}

TEST(DayWalk, DaysOfTheWalk) {
  struct Case {
    std::string search;
    std::optional<std::string> startday;
    const char* today;
    std::vector<std::string> days;
  } cases[] = {
      // No range: the seven days before today, across a year end; startday plays no part.
      {"",
       "2020-01-15",
       "2021-01-03",
       {"2020-12-27", "2020-12-28", "2020-12-29", "2020-12-30", "2020-12-31", "2021-01-01",
        "2021-01-02"}},
      {"",
       std::nullopt,
       "2024-03-11",  // the week of a clock change is still seven days
       {"2024-03-04", "2024-03-05", "2024-03-06", "2024-03-07", "2024-03-08", "2024-03-09",
        "2024-03-10"}},
      {Range("2020-03-01", "2020-03-03"),
       "2020-01-15",
       "2024-01-01",
       {"2020-03-01", "2020-03-02", "2020-03-03"}},
      // The walk starts at startday when the range begins before it.
      {Range("2020-04-01", "2020-05-03"),
       "2020-05-01",
       "2024-01-01",
       {"2020-05-01", "2020-05-02", "2020-05-03"}},
      {Range("2020-12-30", "2021-01-02"),
       "2020-01-01",
       "2024-01-01",
       {"2020-12-30", "2020-12-31", "2021-01-01", "2021-01-02"}},
      // A start after the last day: the start day alone.
      {Range("2020-03-05", "2020-03-01"), "2020-01-01", "2024-01-01", {"2020-03-05"}},
      {Range("2020-04-01", "2020-04-10"), "2020-05-01", "2024-01-01", {"2020-05-01"}},
      // Days after today are walked as asked (they have no records yet).
      {Range("2024-01-01", "2024-01-02"), "2020-01-01", "2024-01-01", {"2024-01-01", "2024-01-02"}},
      {"{\"1\":\"2020-03-02\",\"0\":\"2020-03-01\",\"x\":1}",
       "2020-01-01",
       "2024-01-01",
       {"2020-03-01", "2020-03-02"}},
  };
  for (const auto& c : cases) {
    auto days = DayWalk(c.search, c.startday, *ptime::ParseDate(c.today));
    ASSERT_TRUE(days.ok()) << c.search << ": " << days.error();
    EXPECT_EQ(Texts(*days), c.days) << c.search;
  }
}

TEST(DayWalk, RefusesWhatCannotBeWalkedNamingTheValue) {
  const ptime::Date today = *ptime::ParseDate("2024-01-01");
  struct Case {
    std::string search;
    std::optional<std::string> startday;
    const char* message;
  } cases[] = {
      {"[\"2020-03-01\",\"2020-03-02\"]", "2020-01-01", "searchData 不是对象"},
      {"2020-03-01", "2020-01-01", "searchData 不是对象"},
      {"{\"0\":\"2020-03-01\"", "2020-01-01", "searchData 不是对象"},
      {"{\"1\":\"2020-03-02\"}", "2020-01-01", "searchData 缺少 0"},
      {"{\"0\":\"2020-03-01\"}", "2020-01-01", "searchData 缺少 1"},
      {Range("2020-3-1", "2020-03-02"), "2020-01-01",
       "searchData 的 0 不是日期（年-月-日）：2020-3-1"},
      {Range("2020-03-01", "2020-02-30"), "2020-01-01",
       "searchData 的 1 不是日期（年-月-日）：2020-02-30"},
      {"{\"0\":20200301,\"1\":\"2020-03-02\"}", "2020-01-01",
       "searchData 的 0 不是日期（年-月-日）：20200301"},
      {Range("2020-03-01", "2020-03-02"), std::nullopt, "startday 未配置"},
      {Range("2020-03-01", "2020-03-02"), "2020/01/01",
       "startday 不是日期（年-月-日）：2020/01/01"},
      {Range("2020-03-01", "2020-03-02"), "", "startday 不是日期（年-月-日）："},
      // 2000-01-01 to 2010-01-08 is 3661 days.
      {Range("2000-01-01", "2010-01-08"), "1999-01-01", "日期范围超过 3660 天"},
  };
  for (const auto& c : cases) {
    auto days = DayWalk(c.search, c.startday, today);
    ASSERT_FALSE(days.ok()) << c.search;
    EXPECT_EQ(days.error(), c.message) << c.search;
  }
  auto longest = DayWalk(Range("2000-01-01", "2010-01-07"), "1999-01-01", today);
  ASSERT_TRUE(longest.ok());
  EXPECT_EQ(longest->size(), 3660u);
}

}  // namespace
}  // namespace opsdesk::app::service::game
