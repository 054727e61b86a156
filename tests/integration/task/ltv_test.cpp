// Lifetime value alone, over seeded registrations and payment orders on the test server, on fixed
// days: a registration record without its document, and the jobs through the application context
// with "startday" from the configuration. What it does alike with retention is in
// pair_jobs_test.cpp.
#include "library/task/ltv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/context/context.h"
#include "integration/task/pair_jobs.h"
#include "library/mongo/mgo.h"
#include "platform/config/config.h"
#include "platform/log/log.h"
#include "platform/time/time.h"
#include "support/mongo_fixture.h"

namespace opsdesk::library::task {
namespace {

using pair_test::Document;
using pair_test::Figures;
using pair_test::Mgo;
using pair_test::Paid;
namespace ptime = platform::time;

using namespace seed;  // NOLINT

Figures Read(const Mgo& m) { return pair_test::Read(m, "dayamount"); }

class Ltv : public pair_test::PairStoreTest {
 protected:
  Status Run(PairScope scope, const char* first, const char* today) {
    return PairStoreTest::Run(pair_test::kLtvJob, scope, first, today);
  }
  void SeedThreeDays() { pair_test::SeedLtvDays(*this); }
};

// A registration record without its embedded document ends the run before it writes.
TEST_F(Ltv, ARegistrationWithoutItsDocumentEndsTheRun) {
  SeedThreeDays();
  // An array of documents: the time filter matches it, the record has no "register" document.
  Insert(H("logRegister"),
         {Document{{"register", mongo::Array{Document{
                                    {"uid", 1}, {"registerTime", Ms("2024-03-02 08:00:00")}}}}}});
  for (auto scope : {PairScope::AllServers, PairScope::PerServer}) {
    Status st = Run(scope, "2024-03-01", "2024-03-04");
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find("register"), std::string::npos) << st.error();
  }
  for (const char* coll : {"ltv", "ltv_1", "ltv_2"}) EXPECT_TRUE(Read(H(coll)).empty()) << coll;
}

// The jobs read the game's logs in "db.core", write into "db.login", from "startday" as the
// configuration holds it at the run; without a usable "startday" a run ends before any read.
TEST(LtvJobs, StartdayFromTheConfigurationAndTheContextsDatabases) {
  testing::MongoDatabase core("core");
  testing::MongoDatabase stats("stats");
  Mgo reg(core.name(), "logRegister", core.pool());
  Mgo pay(core.name(), "pay", core.pool());
  ASSERT_TRUE(reg.InsertOne(Reg(1, "1", Ms("2024-03-03 10:00:00"))).ok());
  ASSERT_TRUE(pay.InsertOne(Paid(1, 1, 600, "2024-03-03 11:00:00")).ok());
  auto ctx = app::MakeContext(
      Config("[db]\ncore = \"" + core.name() + "\"\nlogin = \"" + stats.name() + "\"\n"),
      core.pool());
  const ptime::ManualClock clock(Ms("2024-03-04 01:00:00"));

  struct Case {
    const char* line;
    const char* says;
  } bad[] = {
      {"url-path = \"\"", "StatisticalLTV: startday is not configured"},
      {"startday = \"2024-3-1\"",
       "StatisticalLTV: startday \"2024-3-1\" is not a date (year-month-day)"},
  };
  for (const auto& c : bad) {
    ctx->settings->Set(Config(std::string(c.line) + "\n"));
    platform::log::Capture capture;
    Status st = StatisticalLTV(*ctx, clock);
    ASSERT_FALSE(st.ok()) << c.line;
    EXPECT_NE(st.error().find(c.says), std::string::npos) << st.error();
    Status by_server = StatisticalLTV_Server(*ctx, clock);
    ASSERT_FALSE(by_server.ok());
    EXPECT_EQ(by_server.error().rfind("StatisticalLTV_Server: startday", 0), 0u)
        << by_server.error();
    EXPECT_TRUE(capture.Lines().empty()) << c.line;
  }

  ctx->settings->Set(Config("startday = \"2024-03-02\"\n"));
  platform::log::Capture capture;
  ASSERT_TRUE(StatisticalLTV(*ctx, clock).ok());
  ASSERT_TRUE(StatisticalLTV_Server(*ctx, clock).ok());
  EXPECT_EQ(capture.Lines(),
            (std::vector<std::string>{"StatisticalLTV end", "StatisticalLTV_Server end"}));
  EXPECT_EQ(Read(Mgo(stats.name(), "ltv", stats.pool())), (Figures{{{"2024-03-02", 0}, {0, 0}},
                                                                   {{"2024-03-02", 1}, {0, 0}},
                                                                   {{"2024-03-03", 0}, {1, 600}}}));
  EXPECT_EQ(Read(Mgo(stats.name(), "ltv_1", stats.pool())),
            (Figures{{{"2024-03-03", 0}, {1, 600}}}));
}

}  // namespace
}  // namespace opsdesk::library::task
