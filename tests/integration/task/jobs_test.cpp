// The job table as start-up registers it, a failing run as the scheduler reports it, and the
// retention jobs called directly on a fixed clock with the application context.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/context/context.h"
#include "integration/task/seed.h"
#include "library/mongo/mgo.h"
#include "library/task/liucun.h"
#include "library/task/table.h"
#include "platform/config/config.h"
#include "platform/cron/cron.h"
#include "platform/log/log.h"
#include "platform/time/time.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"

namespace opsdesk::library::task {
namespace {

using mongo::Document;
using mongo::Mgo;
namespace ptime = platform::time;

using seed::Config;

std::shared_ptr<ptime::ManualClock> ClockAt(const char* local) {
  return std::make_shared<ptime::ManualClock>(*ptime::ParseDateTime(local) * 1000);
}

TEST(JobTable, TheEntriesInRegistrationOrder) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"0 30 1 * * *", "Liucun"},
      {"0 30 1 * * *", "LiucunByServer"},
      {"0 0 1 * * ?", "StatisticalLTV"},
      {"0 0 1 * * ?", "StatisticalLTV_Server"},
      {"5 0 * * *  ?", "Hour"},
      {"5 0 * * *  ?", "HourLogin"},
      {"0 0,30 * * * ?", "StatisticalRecharge"},
      {"0 0,30 * * * ?", "StatisticalRecharge_Server"},
      {"0 10 0 * * *", "logCharge"},
      {"0 10 0 * * *", "logThrow"},
      {"0 10 0 * * *", "logGoods"},
      {"0 0 0 1 * *", "goodsInfo"},
      {"0 0 0 1 * *", "logRole"},
  };
  std::vector<std::pair<std::string, std::string>> table;
  for (const auto& e : JobTable()) {
    table.emplace_back(e.expression, e.name);
    EXPECT_EQ(e.exports, table.size() > 8) << e.name;
    // A run calls the entry's job as it stands: every entry has one.
    EXPECT_NE(e.job, nullptr) << e.name << " is built";
  }
  EXPECT_EQ(table, expected);
}

// "game.export" read once at registration: only the exact text "1" adds the export entries.
TEST(JobTable, RegistersEightEntriesOrThirteenWithExports) {
  struct Case {
    const char* game_section;
    size_t entries;
  } cases[] = {
      {"export = \"1\"", 13}, {"export = \"0\"", 8},    {"export = \"01\"", 8},
      {"export = \" 1\"", 8}, {"export = \"true\"", 8}, {"name = \"game\"", 8},
  };
  for (const auto& c : cases) {
    auto ctx = app::MakeContext(Config(std::string("[game]\n") + c.game_section + "\n"), nullptr);
    platform::cron::Scheduler scheduler(ClockAt("2024-03-04 00:00:00"));
    platform::log::Capture capture;
    EXPECT_EQ(Register(scheduler, ctx, ClockAt("2024-03-04 00:00:00")), c.entries)
        << c.game_section;
    EXPECT_EQ(scheduler.Size(), c.entries);
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u) << c.game_section;
    EXPECT_NE(lines[0].find("[INFO] timer start"), std::string::npos) << lines[0];
  }
}

// A run that cannot go on (no "startday") is one ERROR line per job naming the entry, and both
// jobs run again at their next due time.
TEST(JobTable, AFailedRunIsReportedAndRunsAgainNextDay) {
  auto clock = ClockAt("2024-03-04 01:30:00");
  auto ctx = app::MakeContext(Config("[game]\nexport = \"0\"\n"), nullptr);
  ctx->settings->Set(Config("url-path = \"\"\n"));
  platform::cron::Scheduler scheduler(clock);
  platform::log::Capture capture;
  Register(scheduler, ctx, clock);
  for (int day = 0; day < 2; ++day) {
    capture.Clear();
    scheduler.Tick();
    scheduler.WaitForRuns();
    std::string text = capture.Text();
    EXPECT_NE(text.find("[ERROR] cron: entry #1 \"0 30 1 * * *\" (Liucun) failed: Liucun: startday "
                        "is not configured\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[ERROR] cron: entry #2 \"0 30 1 * * *\" (LiucunByServer) failed: "
                        "LiucunByServer: startday is not configured\n"),
              std::string::npos)
        << text;
    clock->Advance(int64_t{86400} * 1000);
  }
}

// The jobs read the logs of "db.core" and write into "db.login", from "startday" as the
// configuration holds it at the run, up to the day before the clock's.
class RetentionJobs : public ::testing::Test {
 protected:
  testing::MongoDatabase core_{"core"};
  testing::MongoDatabase stats_{"stats"};

  std::shared_ptr<app::Context> Context(const std::shared_ptr<platform::mongo::Pool>& pool) {
    return app::MakeContext(
        Config("[db]\ncore = \"" + core_.name() + "\"\nlogin = \"" + stats_.name() + "\"\n"), pool);
  }
  // The configuration in force of ctx, as a reload leaves it.
  static void SetStartday(app::Context& ctx, const char* line) {
    ctx.settings->Set(Config(std::string(line) + "\n"));
  }
  size_t Stored(const char* collection) {
    auto docs = Mgo(stats_.name(), collection, stats_.pool()).FindAllDocs(Document{});
    EXPECT_TRUE(docs.ok());
    return docs.ok() ? docs->size() : 0;
  }
};

TEST_F(RetentionJobs, StartdayMissingOrNotADateEndsTheRunBeforeAnyRead) {
  // On a store that does not answer: the error is about "startday", so nothing was read.
  auto dead = platform::mongo::Pool::Create("mongodb://127.0.0.1:" + testing::ClosedPort() +
                                            "/?serverSelectionTimeoutMS=200&connectTimeoutMS=200");
  ASSERT_TRUE(dead.ok());
  auto ctx = Context(dead.value());
  const auto clock = ClockAt("2024-03-04 01:30:00");
  struct Case {
    const char* line;
    const char* says;
  } cases[] = {
      {"url-path = \"\"", "Liucun: startday is not configured"},
      {"startday = \"\"", "Liucun: startday \"\" is not a date (year-month-day)"},
      {"startday = \"2024-3-1\"", "Liucun: startday \"2024-3-1\" is not a date (year-month-day)"},
      {"startday = \"2024-02-30\"", "is not a date"},
      {"startday = \"2024-03-01 00:00:00\"", "is not a date"},
  };
  for (const auto& c : cases) {
    SetStartday(*ctx, c.line);
    platform::log::Capture capture;
    Status st = Liucun(*ctx, *clock);
    ASSERT_FALSE(st.ok()) << c.line;
    EXPECT_NE(st.error().find(c.says), std::string::npos) << st.error();
    EXPECT_TRUE(capture.Lines().empty()) << c.line;  // no store operation was tried
    Status by_server = LiucunByServer(*ctx, *clock);
    ASSERT_FALSE(by_server.ok());
    EXPECT_EQ(by_server.error().rfind("LiucunByServer: startday", 0), 0u) << by_server.error();
  }
  // With a good "startday" the same context does reach the store (and fails there).
  SetStartday(*ctx, "startday = \"2024-03-01\"");
  platform::log::Capture capture;
  Status st = Liucun(*ctx, *clock);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().find("startday"), std::string::npos) << st.error();
}

TEST_F(RetentionJobs, ReadTheCoreLogsAndWriteTheStatisticsDatabase) {
  const auto at = [](const char* local) { return *ptime::ParseDateTime(local) * 1000; };
  Mgo reg(core_.name(), "logRegister", core_.pool());
  Mgo login(core_.name(), "logLogin", core_.pool());
  for (auto [uid, server] : {std::pair{1, "1"}, std::pair{2, "2"}}) {
    ASSERT_TRUE(
        reg.InsertOne(Document{{"register", Document{{"uid", uid},
                                                     {"serverId", server},
                                                     {"registerTime", at("2024-03-03 10:00:00")}}}})
            .ok());
    ASSERT_TRUE(
        login
            .InsertOne(Document{{"loginTime", Document{{"uid", uid},
                                                       {"serverId", server},
                                                       {"loginTime", at("2024-03-03 11:00:00")}}}})
            .ok());
  }
  auto ctx = Context(core_.pool());
  SetStartday(*ctx, "startday = \"2024-03-02\"");
  const auto clock = ClockAt("2024-03-04 01:30:00");
  platform::log::Capture capture;
  ASSERT_TRUE(Liucun(*ctx, *clock).ok());
  ASSERT_TRUE(LiucunByServer(*ctx, *clock).ok());
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"Liucun end", "LiucunByServer end"}));
  // 03-02 (no registrations: 2 offsets) and 03-03; each server one pair.
  EXPECT_EQ(Stored("luncun"), 3u);
  EXPECT_EQ(Stored("payluncun"), 3u);
  EXPECT_EQ(Stored("luncun_1"), 1u);
  EXPECT_EQ(Stored("payluncun_2"), 1u);
  EXPECT_TRUE(Mgo(core_.name(), "luncun", core_.pool()).FindAllDocs(Document{})->empty());
}

}  // namespace
}  // namespace opsdesk::library::task
