// What retention and lifetime value do alike, on fixed days over seeded logs on the test server:
// the records of both scopes, their shape, runs that find everything stored, the first day
// yesterday or later, a server id that cannot name a collection, runs that end on a failed read,
// and an outage in the middle of a run with the run that completes it.
#include "integration/task/pair_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/http_text.h"
#include "support/private_ferret.h"

namespace opsdesk::library::task::pair_test {
namespace {

using mongo::Value;
namespace ptime = platform::time;

constexpr PairScope kScopes[] = {PairScope::AllServers, PairScope::PerServer};

class PairJobs : public PairStoreTest, public ::testing::WithParamInterface<const PairJob*> {
 protected:
  const PairJob& job() const { return *GetParam(); }
  Status Run(PairScope scope, const char* first, const char* today) {
    return PairStoreTest::Run(job(), scope, first, today);
  }
  Figures Read(const Mgo& m) const { return pair_test::Read(m, job().figure); }
  // The written collections with the given server suffixes ("" for the all-servers one).
  std::vector<std::string> Written(std::initializer_list<const char*> servers) const {
    std::vector<std::string> out;
    for (const char* server : servers) {
      for (const auto& c : job().written) out.push_back(*server ? c + "_" + server : c);
    }
    return out;
  }
};

INSTANTIATE_TEST_SUITE_P(Jobs, PairJobs, ::testing::Values(&kRetentionJob, &kLtvJob),
                         [](const auto& info) { return std::string(info.param->name); });

TEST_P(PairJobs, EveryPairWithItsFiguresInBothScopes) {
  job().seed(*this);
  for (auto scope : kScopes) {
    const auto& outcome = job().outcome[ScopeIndex(scope)];
    // Each scope on its own: what the other wrote is gone.
    for (const auto& c : Written({"", "1", "2"}))
      (void)H(c).DeleteAll(Document{}, mongo::Report::Silent);
    ASSERT_TRUE(Run(scope, "2024-03-01", "2024-03-04").ok());
    EXPECT_EQ(printed_, std::vector<std::string>{job().end[ScopeIndex(scope)]});
    for (const auto& [collection, figures] : outcome.figures)
      EXPECT_EQ(Read(H(collection)), figures) << collection;
    for (const auto& collection : outcome.empty)
      EXPECT_TRUE(Read(H(collection)).empty()) << collection;
  }
}

TEST_P(PairJobs, RecordsKeepTheirKeysInOrderAndTheirKinds) {
  job().seed(*this);
  ASSERT_TRUE(Run(PairScope::AllServers, "2024-03-03", "2024-03-04").ok());
  ASSERT_TRUE(Run(PairScope::PerServer, "2024-03-03", "2024-03-04").ok());
  for (const auto& collection : Written({"", "1"})) {
    auto docs = H(collection).FindAllDocs(Document{});
    ASSERT_TRUE(docs.ok());
    ASSERT_EQ(docs->size(), 1u) << collection;
    const Document& d = docs->front();
    EXPECT_EQ(d.Keys(), job().keys) << collection;
    EXPECT_EQ(d.Find("_id")->kind(), Value::Kind::ObjectId);
    EXPECT_EQ(*d.Find("creatday")->GetString(), "2024-03-03");
    for (const auto& k : job().int32_keys)
      EXPECT_EQ(d.Find(k)->kind(), Value::Kind::Int32) << collection << " " << k;
    for (const auto& k : job().int64_keys)
      EXPECT_EQ(d.Find(k)->kind(), Value::Kind::Int64) << collection << " " << k;
    if (job().stamped) {
      EXPECT_EQ(*d.Find("logTime")->ToInt64(), clock_->NowMs());
    } else {
      EXPECT_EQ(*d.Find("logTime")->GetString(), "");
    }
  }
}

TEST_P(PairJobs, ASecondRunWritesNothingAndTheNextDayOnePairPerDay) {
  job().seed(*this);
  for (auto scope : kScopes) ASSERT_TRUE(Run(scope, "2024-03-01", "2024-03-04").ok());
  const auto ids = [&](const std::string& c) {
    std::set<std::string> out;
    auto docs = H(c).FindAllDocs(Document{});
    EXPECT_TRUE(docs.ok());
    if (docs.ok()) {
      for (const auto& d : *docs) out.insert(d.Find("_id")->ToJson().dump());
    }
    return out;
  };
  std::vector<std::set<std::string>> before;
  for (const auto& c : Written({"", "1"})) before.push_back(ids(c));
  for (auto scope : kScopes) ASSERT_TRUE(Run(scope, "2024-03-01", "2024-03-04").ok());
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(ids(Written({"", "1"})[i]), before[i]) << Written({"", "1"})[i];

  // A day later: each registration day gains the offset of the new yesterday (a stamped record
  // with that later moment as its logTime), the new yesterday its offset 0.
  const int64_t first_run = clock_->NowMs();
  clock_->Advance(int64_t{86400} * 1000);
  for (auto scope : kScopes) ASSERT_TRUE(Run(scope, "2024-03-01", "2024-03-05").ok());
  for (const auto& [collection, size] : job().next_day_sizes)
    EXPECT_EQ(Read(H(collection)).size(), size) << collection;
  for (const auto& [collection, key, figures] : job().next_day_figures) {
    const auto all = Read(H(collection));
    const auto it = all.find(key);
    ASSERT_NE(it, all.end()) << collection << " " << key.first << " " << key.second;
    EXPECT_EQ(it->second, figures) << collection << " " << key.first << " " << key.second;
  }
  if (!job().stamped) return;
  for (const auto& collection : job().written) {
    auto docs = H(collection).FindAllDocs(Document{});
    ASSERT_TRUE(docs.ok());
    for (const auto& d : *docs) {
      const bool new_pair = ptime::DaysBetween(Day(d.Find("creatday")->GetString()->c_str()),
                                               Day("2024-03-04")) == *d.Find("day")->ToInt64();
      EXPECT_EQ(*d.Find("logTime")->ToInt64(), new_pair ? clock_->NowMs() : first_run)
          << *d.Find("creatday")->GetString() << " " << *d.Find("day")->ToInt64();
    }
  }
}

TEST_P(PairJobs, StartdayYesterdayTodayOrLater) {
  job().seed(*this);
  struct Case {
    const char* first;
    size_t pairs;
  } cases[] = {{"2024-03-03", 1}, {"2024-03-04", 0}, {"2024-03-09", 0}};
  for (const auto& c : cases) {
    for (const auto& coll : Written({"", "1"}))
      (void)H(coll).DeleteAll(Document{}, mongo::Report::Silent);
    // Every run ends with its end line, also one that finds nothing to compute.
    for (auto scope : kScopes) {
      ASSERT_TRUE(Run(scope, c.first, "2024-03-04").ok());
      EXPECT_EQ(printed_, std::vector<std::string>{job().end[ScopeIndex(scope)]}) << c.first;
    }
    for (const auto& coll : Written({"", "1"}))
      EXPECT_EQ(Read(H(coll)).size(), c.pairs) << c.first << " " << coll;
  }
}

TEST_P(PairJobs, BadServerIdIsSkippedTheOthersGoOn) {
  Insert(H("logRegister"),
         {Reg(1, "1", Ms("2024-03-03 10:00:00")), Reg(2, "a.b", Ms("2024-03-03 10:00:00")),
          Reg(3, "x y", Ms("2024-03-03 10:00:00")),
          Document{{"register", Document{{"uid", 4},
                                         {"serverId", 4},
                                         {"registerTime", Ms("2024-03-03 10:00:00")}}}}});
  ASSERT_TRUE(Run(PairScope::PerServer, "2024-03-03", "2024-03-04").ok());
  for (const auto& c : Written({"1"})) EXPECT_EQ(Read(H(c)).size(), 1u) << c;
  std::string all;
  for (const auto& l : printed_) all += l + "\n";
  std::string job_name = job().end[1];
  job_name.resize(job_name.size() - std::string_view(" end").size());
  for (const auto& says : {"server id \"a.b\" skipped", "server id \"x y\" skipped",
                           "1 registrations without a server id text left out"}) {
    EXPECT_NE(all.find("[WARN] " + job_name + ": " + says), std::string::npos) << all;
  }
  EXPECT_EQ(printed_.back(), job().end[1]);
}

// Whichever read fails, the run ends with its reason and nothing is written: no zero figure, and
// no pair whose existence could not be checked.
TEST_P(PairJobs, AFailedReadEndsTheRunBeforeItWrites) {
  job().seed(*this);
  auto dead = platform::mongo::Pool::Create("mongodb://127.0.0.1:" + testing::ClosedPort() +
                                            "/?serverSelectionTimeoutMS=200&connectTimeoutMS=200");
  ASSERT_TRUE(dead.ok());
  for (const auto& failing : job().stores) {  // registrations, logins, orders, stored pairs
    const StoreAt at = [&](const std::string& c) {
      return c == failing ? Mgo(db().name(), c, dead.value()) : H(c);
    };
    for (auto scope : kScopes) {
      platform::log::Capture capture;
      Status st = job().run(at, scope, Day("2024-03-01"), Day("2024-03-04"), *clock_);
      EXPECT_FALSE(st.ok()) << failing;
      const auto lines = capture.Lines();
      EXPECT_FALSE(lines.empty()) << failing << ": the failed read is printed";
      for (const auto& l : lines) EXPECT_EQ(l.find(" end"), std::string::npos) << failing << l;
    }
    for (const auto& coll : Written({"", "1", "2"}))
      EXPECT_TRUE(Read(H(coll)).empty()) << failing << " " << coll;
  }
}

// The store goes away in the middle of a long run and comes back: the run ends, what it wrote
// stays, and the next run writes every missing pair once, with the figures of an uninterrupted
// run.
TEST_P(PairJobs, StoreOutageMidRun) {
  constexpr int kDays = 25;
  const Date first = Day("2024-01-01");
  const Date today = ptime::AddDays(first, kDays);
  std::vector<Document> regs, logins, orders;
  for (int d = 0; d < kDays; ++d) {
    const auto w = ptime::LocalDayWindow(ptime::AddDays(first, d));
    for (int p = 0; p < 4; ++p) {
      const int32_t uid = d * 10 + p;
      regs.push_back(Reg(uid, p % 2 ? "1" : "2", w.start_ms + p * 1000));
      for (int later = d; later < kDays; later += 1 + p) {
        const auto lw = ptime::LocalDayWindow(ptime::AddDays(first, later));
        logins.push_back(Login(uid, p % 2 ? "1" : "2", lw.start_ms + 5000));
        const std::string day = ptime::FormatDate(ptime::AddDays(first, later));
        orders.push_back(Paid(uid, p % 2 ? 1 : 2, 100 * (p + 1) + later, day + " 12:00:00"));
      }
    }
  }
  const std::pair<const char*, const std::vector<Document>*> logs[] = {
      {"logRegister", &regs}, {"logLogin", &logins}, {"pay", &orders}};
  // The reference: the same logs on the shared server, one uninterrupted run.
  for (const auto& [c, docs] : logs) Insert(H(c), *docs);
  const StoreAt shared = [&](const std::string& c) { return H(c); };
  {
    platform::log::Capture capture;
    ASSERT_TRUE(job().run(shared, PairScope::AllServers, first, today, *clock_).ok());
  }
  std::vector<Figures> expected;
  for (const auto& c : job().written) {
    expected.push_back(Read(H(c)));
    ASSERT_EQ(expected.back().size(), static_cast<size_t>(kDays * (kDays + 1) / 2)) << c;
  }

  testing::PrivateFerret ferret;
  ferret.Start();
  auto pool = platform::mongo::Pool::Create(ferret.Uri());
  ASSERT_TRUE(pool.ok());
  const StoreAt at = [&](const std::string& c) { return Mgo("outage", c, pool.value()); };
  for (const auto& [c, docs] : logs) {
    for (const auto& d : *docs) ASSERT_TRUE(at(c).Insert(d, mongo::Report::Silent).ok());
  }
  Status first_run = Ok();
  {
    platform::log::Capture capture;  // the failed reads and inserts are printed
    std::atomic<bool> done{false};
    std::thread run([&] {
      first_run = job().run(at, PairScope::AllServers, first, today, *clock_);
      done = true;
    });
    // Let it write a few days' pairs (the last collection is written last), then take the server
    // away.
    while (!done) {
      auto n = at(job().written.back()).CountDocuments(Document{}, mongo::Report::Silent);
      if (n.ok() && n.value_or(0) >= 20) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ferret.Kill();
    run.join();
  }
  ASSERT_FALSE(first_run.ok()) << "the run ended before the server went away";
  ferret.Start();
  Status second = Status::Fail("not run");
  for (int i = 0; i < 40; ++i) {  // the driver finds the server again within a few seconds
    platform::log::Capture capture;
    second = job().run(at, PairScope::AllServers, first, today, *clock_);
    if (second.ok()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_TRUE(second.ok()) << second.error();
  for (size_t i = 0; i < job().written.size(); ++i)
    EXPECT_EQ(Read(at(job().written[i])), expected[i]) << job().written[i];
}

}  // namespace
}  // namespace opsdesk::library::task::pair_test
