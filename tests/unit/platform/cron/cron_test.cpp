#include "platform/cron/cron.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/log.h"
#include "platform/time/time.h"
#include "support/pinned_zone.h"

namespace opsdesk::platform::cron {
namespace {

// The whole suite runs in a zone that is not UTC+8 and has a spring-forward day.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new opsdesk::testing::PinnedZone);

int64_t At(const char* local) {
  auto sec = time::ParseDateTime(local);
  EXPECT_TRUE(sec.has_value()) << local;
  return sec.value_or(0);
}

int64_t AtMs(const char* local) { return At(local) * 1000; }

// The local times in [from, to] at which the expression falls due.
std::vector<std::string> DueTimes(const char* expression, const char* from, const char* to) {
  auto schedule = Schedule::Parse(expression);
  EXPECT_TRUE(schedule.ok()) << expression << ": " << (schedule.ok() ? "" : schedule.error());
  std::vector<std::string> due;
  if (!schedule.ok()) return due;
  for (int64_t s = At(from); s <= At(to); ++s) {
    if (schedule->Matches(s)) due.push_back(time::FormatDateTime(s));
  }
  return due;
}

using Times = std::vector<std::string>;

// The expressions of the job table, the hourly one with its two blanks, and "?" in day fields.
TEST(Schedule, DueSecondsOfTheJobTableExpressions) {
  struct Case {
    const char* expression;
    const char* from;
    const char* to;
    Times due;
  } cases[] = {
      {"0 30 1 * * *",
       "2024-02-28 00:00:00",
       "2024-03-01 23:59:59",
       {"2024-02-28 01:30:00", "2024-02-29 01:30:00", "2024-03-01 01:30:00"}},
      {"0 0 1 * * ?",
       "2024-02-28 00:00:00",
       "2024-03-01 23:59:59",
       {"2024-02-28 01:00:00", "2024-02-29 01:00:00", "2024-03-01 01:00:00"}},
      // The hour that the spring-forward day lacks (02:00 to 02:59) is not due at all.
      {"5 0 * * *  ?",
       "2024-03-09 22:00:00",
       "2024-03-10 04:00:00",
       {"2024-03-09 22:00:05", "2024-03-09 23:00:05", "2024-03-10 00:00:05", "2024-03-10 01:00:05",
        "2024-03-10 03:00:05"}},
      {"0 0,30 * * * ?",
       "2024-03-01 10:00:00",
       "2024-03-01 11:59:59",
       {"2024-03-01 10:00:00", "2024-03-01 10:30:00", "2024-03-01 11:00:00",
        "2024-03-01 11:30:00"}},
      {"0 10 0 * * *",
       "2024-12-31 00:00:00",
       "2025-01-01 23:59:59",
       {"2024-12-31 00:10:00", "2025-01-01 00:10:00"}},
      {"0 0 0 1 * *", "2024-02-29 23:00:00", "2024-03-02 01:00:00", {"2024-03-01 00:00:00"}},
      // Runs of blanks and tabs anywhere between fields, blanks around the expression.
      {"  0\t30   1 * *\t *  ",
       "2024-03-01 00:00:00",
       "2024-03-01 23:59:59",
       {"2024-03-01 01:30:00"}},
      // "?" in the day of the month with a weekday (2024-03-04 is a Monday, weekday 1).
      {"0 0 12 ? * 1",
       "2024-03-01 00:00:00",
       "2024-03-12 00:00:00",
       {"2024-03-04 12:00:00", "2024-03-11 12:00:00"}},
      // Sunday is 0; both day fields must match (the 3rd of March 2024 is a Sunday, the 4th not).
      {"0 0 12 3,10 * 0",
       "2024-03-01 00:00:00",
       "2024-03-12 00:00:00",
       {"2024-03-03 12:00:00", "2024-03-10 12:00:00"}},
      {"0 0 12 15 * ?",
       "2024-03-01 00:00:00",
       "2024-04-30 00:00:00",
       {"2024-03-15 12:00:00", "2024-04-15 12:00:00"}},
      {"59 59 23 31 12 *", "2024-12-31 23:59:00", "2025-01-01 00:01:00", {"2024-12-31 23:59:59"}},
      {"00 05 01 01 01 *", "2025-01-01 00:00:00", "2025-01-01 02:00:00", {"2025-01-01 01:05:00"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DueTimes(c.expression, c.from, c.to), c.due) << c.expression;
  }
}

TEST(Schedule, RefusesMalformedExpressionsNamingTheField) {
  struct Case {
    const char* expression;
    const char* says;
  } cases[] = {
      {"", "expected 6 fields, found 0"},
      {"0 30 1 * *", "expected 6 fields, found 5"},
      {"0 0 30 1 * * *", "expected 6 fields, found 7"},
      {"60 * * * * *", "second field \"60\""},
      {"* 60 * * * *", "minute field \"60\""},
      {"* * 24 * * *", "hour field \"24\""},
      {"* * * 0 * *", "day of the month field \"0\""},
      {"* * * 32 * *", "day of the month field \"32\""},
      {"* * * * 0 *", "month field \"0\""},
      {"* * * * 13 *", "month field \"13\""},
      {"* * * * * 7", "day of the week field \"7\""},
      {"? * * * * *", "second field \"?\""},
      {"* * * * ? *", "month field \"?\""},
      {"0 1-5 * * * *", "minute field \"1-5\""},
      {"*/5 * * * * *", "second field \"*/5\""},
      {"0 0,,30 * * * *", "minute field \"0,,30\""},
      {"0 0,30, * * * *", "minute field \"0,30,\""},
      {"0 -1 * * * *", "minute field \"-1\""},
      {"0 007 * * * *", "minute field \"007\""},
      {"0 99999999999999999999 * * * *", "minute field"},
      {"0 a * * * *", "minute field \"a\""},
      {"0 0 1 * * ?\n", "day of the week field \"?\n\""},
  };
  for (const auto& c : cases) {
    auto parsed = Schedule::Parse(c.expression);
    ASSERT_FALSE(parsed.ok()) << c.expression;
    EXPECT_NE(parsed.error().find(c.says), std::string::npos) << parsed.error();
  }
}

// The lines the process printed during f (the log sink's capture takes every thread's lines).
std::string Capture(const std::function<void()>& f) {
  platform::log::Capture capture;
  f();
  return capture.Text();
}

// A scheduler on a manual clock, stepped by Tick().
class SchedulerTest : public ::testing::Test {
 protected:
  std::shared_ptr<time::ManualClock> clock_ = std::make_shared<time::ManualClock>(0);
  Scheduler sched_{clock_};

  void SetNow(const char* local) { clock_->Set(AtMs(local)); }
  // Steps the clock one second at a time up to `to`, ticking and letting runs finish each second.
  void StepTo(const char* to) {
    const int64_t end = AtMs(to);
    while (clock_->NowMs() < end) {
      clock_->Advance(1000);
      sched_.Tick();
      sched_.WaitForRuns();
    }
  }
};

// The whole job table stepped second by second across midnight of the 1st and up to 01:30: every
// entry starts exactly at its due seconds, entries sharing an expression in the same second.
TEST_F(SchedulerTest, RunsTheJobTableAtItsDueSeconds) {
  const char* table[] = {"0 30 1 * * *", "0 30 1 * * *", "0 0 1 * * ?",    "0 0 1 * * ?",
                         "5 0 * * *  ?", "5 0 * * *  ?", "0 0,30 * * * ?", "0 0,30 * * * ?",
                         "0 10 0 * * *", "0 10 0 * * *", "0 10 0 * * *",   "0 0 0 1 * *",
                         "0 0 0 1 * *"};
  std::mutex mu;
  std::vector<std::string> runs;
  for (int i = 0; i < 13; ++i) {
    auto id =
        sched_.AddSingleInstance(table[i], "job" + std::to_string(i + 1), [&, i](std::stop_token) {
          std::lock_guard lock(mu);
          runs.push_back(time::FormatDateTime(clock_->NowMs() / 1000) + " #" +
                         std::to_string(i + 1));
        });
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(*id, i + 1);
  }
  SetNow("2024-02-29 23:59:57");
  sched_.Tick();  // the first tick examines only its own second
  StepTo("2024-03-01 01:30:03");
  std::sort(runs.begin(), runs.end());  // entries of one second start in any order
  const std::vector<std::string> expected = {
      "2024-03-01 00:00:00 #12", "2024-03-01 00:00:00 #13", "2024-03-01 00:00:00 #7",
      "2024-03-01 00:00:00 #8",  "2024-03-01 00:00:05 #5",  "2024-03-01 00:00:05 #6",
      "2024-03-01 00:10:00 #10", "2024-03-01 00:10:00 #11", "2024-03-01 00:10:00 #9",
      "2024-03-01 00:30:00 #7",  "2024-03-01 00:30:00 #8",  "2024-03-01 01:00:00 #3",
      "2024-03-01 01:00:00 #4",  "2024-03-01 01:00:00 #7",  "2024-03-01 01:00:00 #8",
      "2024-03-01 01:00:05 #5",  "2024-03-01 01:00:05 #6",  "2024-03-01 01:30:00 #1",
      "2024-03-01 01:30:00 #2",  "2024-03-01 01:30:00 #7",  "2024-03-01 01:30:00 #8",
  };
  EXPECT_EQ(runs, expected);
}

TEST_F(SchedulerTest, RefusesABadExpressionWhenAdded) {
  auto id = sched_.AddSingleInstance("0 30 1 * *", "Liucun", [](std::stop_token) {});
  ASSERT_FALSE(id.ok());
  EXPECT_NE(id.error().find("expected 6 fields"), std::string::npos);
  EXPECT_EQ(sched_.Size(), 0u);
}

// Seconds between two ticks a little apart are all examined; a long gap (the process or the
// machine was away) is not made up.
TEST_F(SchedulerTest, WalksShortGapsButMakesNothingUpAfterALongOne) {
  std::atomic<int> count{0};
  ASSERT_TRUE(
      sched_.AddSingleInstance("0 30 1 * * *", "Liucun", [&](std::stop_token) { ++count; }).ok());
  SetNow("2024-03-01 01:29:58");
  sched_.Tick();
  SetNow("2024-03-01 01:30:02");  // 01:30:00 lies between two ticks
  sched_.Tick();
  sched_.WaitForRuns();
  EXPECT_EQ(count, 1);
  sched_.Tick();  // the same second again
  SetNow("2024-03-02 01:29:00");
  sched_.Tick();
  SetNow("2024-03-02 01:40:00");  // eleven minutes away: 01:30:00 of that day is lost
  sched_.Tick();
  sched_.WaitForRuns();
  EXPECT_EQ(count, 1);
  SetNow("2024-03-03 01:30:00");  // after a long gap the current second still counts
  sched_.Tick();
  sched_.WaitForRuns();
  EXPECT_EQ(count, 2);
}

// A run still going when its entry falls due again lets that second pass; the next due second
// after the run has ended starts it again. Another entry of the same second is not held up.
TEST_F(SchedulerTest, PassesOverADueSecondWhileTheRunGoesOn) {
  std::latch started(1), release(1);
  std::atomic<int> slow{0}, other{0};
  auto slow_id =
      sched_.AddSingleInstance("0 0,30 * * * ?", "StatisticalRecharge", [&](std::stop_token) {
        if (++slow == 1) {
          started.count_down();
          release.wait();
        }
      });
  ASSERT_TRUE(slow_id.ok());
  auto other_id =
      sched_.AddSingleInstance("0 0,30 * * * ?", "other", [&](std::stop_token) { ++other; });
  ASSERT_TRUE(other_id.ok());
  SetNow("2024-03-01 10:00:00");
  sched_.Tick();
  started.wait();
  while (sched_.Running(*other_id)) std::this_thread::yield();
  EXPECT_TRUE(sched_.Running(*slow_id));
  SetNow("2024-03-01 10:30:00");
  std::string out;
  out = Capture([&] { sched_.Tick(); });
  EXPECT_NE(out.find("[WARN] cron: entry #1 \"0 0,30 * * * ?\" (StatisticalRecharge) is still "
                     "running at 2024-03-01 10:30:00; this run is passed over"),
            std::string::npos)
      << out;
  release.count_down();
  sched_.WaitForRuns();
  EXPECT_EQ(slow, 1);   // 10:30 was not queued
  EXPECT_EQ(other, 2);  // the other entry ran at 10:00 and 10:30
  EXPECT_FALSE(sched_.Running(*slow_id));
  SetNow("2024-03-01 11:00:00");
  sched_.Tick();
  sched_.WaitForRuns();
  EXPECT_EQ(slow, 2);
}

TEST_F(SchedulerTest, AThrowingRunIsOneErrorLineAndTheEntryStays) {
  std::atomic<int> runs{0};
  ASSERT_TRUE(sched_
                  .AddSingleInstance("5 0 * * *  ?", "Hour",
                                     [&](std::stop_token) {
                                       ++runs;
                                       throw std::runtime_error("no reachable servers");
                                     })
                  .ok());
  ASSERT_TRUE(
      sched_.AddSingleInstance("5 0 * * *  ?", "odd", [](std::stop_token) { throw 42; }).ok());
  SetNow("2024-03-01 10:00:05");
  const std::string out = Capture([&] {
    sched_.Tick();
    sched_.WaitForRuns();
  });
  EXPECT_NE(out.find("[ERROR] cron: entry #1 \"5 0 * * *  ?\" (Hour) failed: no reachable "
                     "servers\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[ERROR] cron: entry #2 \"5 0 * * *  ?\" (odd) failed: unknown exception\n"),
            std::string::npos)
      << out;
  SetNow("2024-03-01 11:00:05");
  Capture([&] {
    sched_.Tick();
    sched_.WaitForRuns();
  });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(sched_.Size(), 2u);
}

// Stop asks the run to stop and returns only once its thread has ended; afterwards nothing runs
// and nothing can be added.
TEST_F(SchedulerTest, StopWaitsForTheRunInProgress) {
  std::latch saw_stop(1), release(1);
  std::atomic<bool> finished{false};
  std::atomic<int> runs{0};
  ASSERT_TRUE(sched_
                  .AddSingleInstance("0 30 1 * * *", "Liucun",
                                     [&](std::stop_token stop) {
                                       ++runs;
                                       std::mutex m;
                                       std::condition_variable_any cv;
                                       std::unique_lock lock(m);
                                       cv.wait(lock, stop, [] { return false; });
                                       saw_stop.count_down();
                                       release.wait();  // the job's last store write, say
                                       finished = true;
                                     })
                  .ok());
  SetNow("2024-03-01 01:30:00");
  sched_.Tick();
  std::atomic<bool> finished_when_stop_returned{false};
  std::thread stopper([&] {
    sched_.Stop();
    finished_when_stop_returned = finished.load();
  });
  saw_stop.wait();
  release.count_down();
  stopper.join();
  EXPECT_TRUE(finished_when_stop_returned);
  SetNow("2024-03-02 01:30:00");
  sched_.Tick();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(sched_.AddSingleInstance("0 30 1 * * *", "late", [](std::stop_token) {}).ok());
  sched_.Stop();  // again: nothing left to do
}

// A bounded Stop cuts off a run that ignores the request to stop (a long scan) at its deadline,
// names it in the log and in its answer, and leaves the finished ones joined; the scheduler's
// destructor then waits for the run that was cut off.
TEST_F(SchedulerTest, BoundedStopCutsOffTheRunStillGoing) {
  std::latch release(1);
  std::atomic<bool> finished{false};
  Scheduler sched{clock_};  // destroyed before what its run uses
  ASSERT_TRUE(sched
                  .AddSingleInstance("0 30 1 * * *", "Liucun",
                                     [&](std::stop_token) {
                                       release.wait();
                                       finished = true;
                                     })
                  .ok());
  ASSERT_TRUE(sched.AddSingleInstance("0 30 1 * * *", "quick", [](std::stop_token) {}).ok());
  SetNow("2024-03-01 01:30:00");
  sched.Tick();
  while (sched.Running(2)) std::this_thread::yield();
  std::vector<std::string> cut;
  const std::string out = Capture([&] { cut = sched.Stop(std::chrono::steady_clock::now()); });
  EXPECT_EQ(cut, std::vector<std::string>{"Liucun"});
  EXPECT_FALSE(finished);
  EXPECT_NE(out.find("[WARN] cron: entry #1 \"0 30 1 * * *\" (Liucun) still running after the "
                     "shutdown grace: cut off\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(sched.Stop().empty());  // again: nothing left to wait for
  release.count_down();
}

TEST_F(SchedulerTest, StartAndStopTheTicker) {
  sched_.Start();
  sched_.Start();  // a second start does nothing
  sched_.Stop();   // wakes the ticker at once instead of at the next second
  SUCCEED();
}

}  // namespace
}  // namespace opsdesk::platform::cron
