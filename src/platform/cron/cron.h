#pragma once
// The process's scheduler: six-field cron expressions (second minute hour day-of-month month
// day-of-week) matched against local time, second by second.
//
// A field is "*", a number, or numbers separated by ","; "?" means "*" in the two day fields.
// Fields are separated by any run of blanks. Every field must match for a second to be due (the
// two day fields are not OR-ed as in classic cron). Sunday is day-of-week 0.
//
// Entries are single-instance: a second that falls due while the entry's previous run is still
// going is passed over, not queued. Each run has a thread of its own; an exception escaping a run
// is one ERROR line and the entry stays. Nothing is made up for seconds that passed while the
// process was down.
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/core/result.h"
#include "platform/time/time.h"

namespace opsdesk::platform::cron {

class Schedule {
 public:
  // Refuses anything but six well-formed fields, naming the field that is wrong.
  static Result<Schedule> Parse(std::string_view expression);

  bool Matches(const std::tm& local) const;
  bool Matches(int64_t unix_sec) const;  // in the process's local time zone

 private:
  std::bitset<60> second_;
  std::bitset<60> minute_;
  std::bitset<24> hour_;
  std::bitset<32> day_;    // 1..31
  std::bitset<13> month_;  // 1..12
  std::bitset<7> weekday_;
};

class Scheduler {
 public:
  // A run is asked to stop (through the token) when the scheduler stops; a job that checks it
  // can end early, one that does not is waited for.
  using Job = std::function<void(std::stop_token)>;
  using EntryId = int;

  // Reads the given clock, or the process clock (platform/time) when none is given.
  explicit Scheduler(std::shared_ptr<const time::Clock> clock = nullptr);
  ~Scheduler();  // stops, waiting for the runs in progress
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Adds a single-instance entry named "#<id>"; `job_name` goes into its log lines. An
  // expression that does not parse is refused, and so is any addition after Stop().
  Result<EntryId> AddSingleInstance(std::string_view expression, std::string job_name, Job job);

  // Starts the thread that wakes at every second of the clock and calls Tick().
  void Start();

  // Examines the seconds since the last call up to the clock's current second (only the current
  // one on the first call) and starts every entry due in them that is not running. A jump of the
  // clock by more than a few minutes is not walked second by second: only the current second
  // counts. Tests call it directly on a manual clock.
  void Tick();

  // Ends the ticking, asks the runs to stop and waits until every run thread has ended, but not
  // past the deadline: the runs still going then are cut off (left to their threads, logged) and
  // their job names answered. Idempotent. The destructor waits for runs that were cut off.
  std::vector<std::string> Stop(std::chrono::steady_clock::time_point deadline =
                                    std::chrono::steady_clock::time_point::max());

  // Blocks until no run is in progress (tests).
  void WaitForRuns();

  bool Running(EntryId id) const;
  size_t Size() const;

 private:
  struct Entry {
    EntryId id = 0;
    std::string expression;
    Schedule schedule;
    std::string job_name;
    Job job;
    bool running = false;  // guarded by mu_
  };
  struct Run {
    std::thread thread;
    std::shared_ptr<bool> done;  // guarded by mu_
    const Entry* entry = nullptr;
  };

  int64_t NowSec() const;
  void Launch(Entry& entry);  // mu_ held
  void Execute(Entry& entry, std::stop_token token, const std::shared_ptr<bool>& done);
  void ReapLocked();
  void TickerLoop();

  std::shared_ptr<const time::Clock> clock_;
  mutable std::mutex mu_;
  std::condition_variable cv_;  // run ended, or stop requested
  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<Run> runs_;
  std::optional<int64_t> last_sec_;
  bool stopping_ = false;
  size_t cut_off_ = 0;  // runs left to their threads by Stop, guarded by mu_
  std::stop_source stop_;
  std::thread ticker_;
};

}  // namespace opsdesk::platform::cron
