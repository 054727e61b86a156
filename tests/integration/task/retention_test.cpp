// Retention alone, over seeded registration, login and payment logs on the test server, on fixed
// days: the registration scan's stop, a pair stored in one of its two collections only, and a run
// ended midway by a broken record that the next run completes. What it does alike with lifetime
// value is in pair_jobs_test.cpp.
#include "library/task/retention.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "integration/task/pair_jobs.h"
#include "library/mongo/mgo.h"
#include "library/task/pair_walk.h"

namespace opsdesk::library::task {
namespace {

using pair_test::Document;
using pair_test::Figures;
using pair_test::Mgo;
using namespace seed;  // NOLINT

class Retention : public pair_test::PairStoreTest {
 protected:
  static Figures Read(const Mgo& m) { return pair_test::Read(m, "daycount"); }
  Status Run(RetentionScope scope, const char* first, const char* today) {
    return PairStoreTest::Run(pair_test::kRetentionJob, scope, first, today);
  }
  void SeedThreeDays() { pair_test::SeedRetentionDays(*this); }
};

// The registration scan ends once the job is asked to stop, so a shutdown does not wait for it;
// without a request it reads every registrant of the days.
TEST_F(Retention, TheRegistrationScanEndsOnAStopRequest) {
  SeedThreeDays();
  std::stop_source source;
  auto read = ReadRegistrants(H("logRegister"), PairScope::AllServers, Day("2024-03-01"), 3,
                              "Liucun", source.get_token());
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ((*read)[0].at("").records, 6);
  source.request_stop();
  read = ReadRegistrants(H("logRegister"), PairScope::AllServers, Day("2024-03-01"), 3, "Liucun",
                         source.get_token());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "Liucun: stopped");
}

// A pair whose paying-retention record was lost gets it, and only it; a paying-retention record
// left without its retention record is not written a second time.
TEST_F(Retention, CompletesAPairStoredInOneCollectionOnly) {
  SeedThreeDays();
  Insert(H("luncun"), {Document{{"creatday", "2024-03-03"},
                                {"newuser", 1},
                                {"day", 0},
                                {"daycount", 1},
                                {"logTime", ""}}});
  Insert(H("payluncun"), {Document{{"creatday", "2024-03-02"},
                                   {"newuser", 0},
                                   {"day", 1},
                                   {"daycount", 0},
                                   {"logTime", ""}}});
  ASSERT_TRUE(Run(RetentionScope::AllServers, "2024-03-01", "2024-03-04").ok());
  EXPECT_EQ(Read(H("luncun")).size(), 6u);
  EXPECT_EQ(Read(H("payluncun")).size(), 6u);
}

// A login record without its embedded document ends the run at that day: the days before it
// stay written, and once the record is mended the next run writes exactly the rest.
TEST_F(Retention, ARunEndedMidwayIsCompletedByTheNext) {
  SeedThreeDays();
  Insert(H("logLogin"),
         {Document{{"loginTime",
                    mongo::Array{Document{{"uid", 1}, {"loginTime", Ms("2024-03-03 08:00:00")}}}},
                   {"bad", true}}});
  Status st = Run(RetentionScope::AllServers, "2024-03-01", "2024-03-04");
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().find("loginTime"), std::string::npos) << st.error();
  EXPECT_EQ(Read(H("luncun")).size(), 3u);  // login days 03-01 and 03-02
  EXPECT_EQ(Read(H("payluncun")).size(), 3u);
  ASSERT_TRUE(H("logLogin").DeleteAll(Document{{"bad", true}}).ok());
  ASSERT_TRUE(Run(RetentionScope::AllServers, "2024-03-01", "2024-03-04").ok());
  EXPECT_EQ(Read(H("luncun")).size(), 6u);
  EXPECT_EQ(Read(H("payluncun")).size(), 6u);
  EXPECT_EQ(Read(H("luncun")).at({"2024-03-03", 0}), std::make_pair(1L, 1L));
}

}  // namespace
}  // namespace opsdesk::library::task
