/*
 * Parses six-field expressions into one bitset per field and runs them on a ticker thread that
 * wakes once a second, walks every second since its last look in local time, and starts each due
 * entry on a thread of its own. The entries, their running flags, the list of runs with their done
 * flags, and the count of cut-off runs are all shared under mu_, and cv_ wakes whoever waits for a
 * run to end or for the stop. Entries are never removed, so a run thread may keep a reference to
 * its entry. Stop ends the ticker first and then waits for the runs; the destructor also waits for
 * the helper threads of any cut-off run.
 */
#include "platform/cron/cron.h"

#include <algorithm>
#include <array>
#include <exception>

#include "platform/core/thread_name.h"
#include "platform/log/log.h"

namespace opsdesk::platform::cron {

namespace {

// A clock that jumped further than this is not walked second by second (a resumed machine, a
// corrected clock): only its current second is examined.
constexpr int64_t kMaxWalkSeconds = 300;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Runs of blanks count as one separator, and blanks at either end yield no field: "  0 * " gives
// the two fields "0" and "*".
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) fields.push_back(text.substr(start, i - start));
  }
  return fields;
}

// min and max are also bit indices. This is why the day bitset has 32 bits (so 31 fits) and the
// month bitset has 13.
struct FieldSpec {
  const char* name;
  int min;
  int max;
  bool question_mark;  // "?" allowed
};

// Listed in the expression's own order; Parse pairs each field with its spec by position.
constexpr std::array<FieldSpec, 6> kFields{{
    {"second", 0, 59, false},
    {"minute", 0, 59, false},
    {"hour", 0, 23, false},
    {"day of the month", 1, 31, true},
    {"month", 1, 12, false},
    {"day of the week", 0, 6, true},
}};

// Sets the bits of one field; an error names the field and what is wrong with it.
template <size_t N>
Status ParseField(std::string_view text, const FieldSpec& spec, std::bitset<N>& bits) {
  auto fail = [&](std::string_view why) {
    return Status::Fail(std::string(spec.name) + " field \"" + std::string(text) +
                        "\": " + std::string(why));
  };
  if (text == "*" || (spec.question_mark && text == "?")) {
    for (int v = spec.min; v <= spec.max; ++v) bits.set(static_cast<size_t>(v));
    return Ok();
  }
  // Reads a comma-separated list. For "1,30", 1 is set, the comma is skipped, and 30 is set when
  // the end is reached.
  size_t i = 0;
  while (true) {
    const size_t start = i;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // A third digit is refused before any range check, so "007" fails while "07" gives 7.
      if (i - start >= 2)
        return fail("not a value from " + std::to_string(spec.min) + " to " +
                    std::to_string(spec.max));
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    // This catches an empty item, as in ",3", "3,,4" or a trailing "5,", and any non-digit such as
    // "-".
    if (i == start)
      return fail("expected a number, \"*\"" + std::string(spec.question_mark ? " or \"?\"" : ""));
    if (value < spec.min || value > spec.max) {
      return fail("not a value from " + std::to_string(spec.min) + " to " +
                  std::to_string(spec.max));
    }
    bits.set(static_cast<size_t>(value));
    if (i == text.size()) return Ok();
    if (text[i] != ',')
      return fail("expected a number, \"*\"" + std::string(spec.question_mark ? " or \"?\"" : ""));
    ++i;
  }
}

// Broken down in the process's local time zone, so hours and days follow its daylight-saving
// rules.
std::tm LocalFields(int64_t unix_sec) {
  const std::time_t t = static_cast<std::time_t>(unix_sec);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Division that rounds toward minus infinity rather than toward zero. For -1500 and 1000, a/b is
// -1 and the remainder is -500 with the signs differing, so the result is -2.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

Result<Schedule> Schedule::Parse(std::string_view expression) {
  const auto fields = SplitFields(expression);
  if (fields.size() != kFields.size()) {
    return Result<Schedule>::Fail("cron expression \"" + std::string(expression) +
                                  "\": expected 6 fields, found " + std::to_string(fields.size()));
  }
  Schedule s;
  // All six fields are parsed even when an earlier one fails. The loop below reports only the
  // first failure in field order.
  Status st[] = {
      ParseField(fields[0], kFields[0], s.second_), ParseField(fields[1], kFields[1], s.minute_),
      ParseField(fields[2], kFields[2], s.hour_),   ParseField(fields[3], kFields[3], s.day_),
      ParseField(fields[4], kFields[4], s.month_),  ParseField(fields[5], kFields[5], s.weekday_)};
  for (const auto& one : st) {
    if (!one.ok()) {
      return Result<Schedule>::Fail("cron expression \"" + std::string(expression) +
                                    "\": " + one.error());
    }
  }
  return s;
}

bool Schedule::Matches(const std::tm& t) const {
  // A leap second (tm_sec 60) is folded onto 59, because testing bit 60 of a 60-bit bitset would
  // throw std::out_of_range. tm_mon counts from 0, hence the +1.
  return second_.test(static_cast<size_t>(std::min(t.tm_sec, 59))) &&
         minute_.test(static_cast<size_t>(t.tm_min)) &&
         hour_.test(static_cast<size_t>(t.tm_hour)) && day_.test(static_cast<size_t>(t.tm_mday)) &&
         month_.test(static_cast<size_t>(t.tm_mon + 1)) &&
         weekday_.test(static_cast<size_t>(t.tm_wday));
}

bool Schedule::Matches(int64_t unix_sec) const { return Matches(LocalFields(unix_sec)); }

Scheduler::Scheduler(std::shared_ptr<const time::Clock> clock) : clock_(std::move(clock)) {}

// The Stop call finds nothing left when a bounded Stop already ran: runs_ is empty and the ticker
// is gone. The wait that follows keeps mu_ and cv_ alive until every cut-off helper has locked and
// signalled them.
Scheduler::~Scheduler() {
  Stop();
  // Runs that a bounded Stop cut off still use their entries.
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return cut_off_ == 0; });
}

int64_t Scheduler::NowSec() const {
  return FloorDiv(clock_ ? clock_->NowMs() : time::NowMs(), 1000);
}

Result<Scheduler::EntryId> Scheduler::AddSingleInstance(std::string_view expression,
                                                        std::string job_name, Job job) {
  // Parsed before taking mu_, so a bad expression never holds up the ticker.
  auto schedule = Schedule::Parse(expression);
  OPSDESK_RETURN_IF_ERROR(schedule);
  std::lock_guard lock(mu_);
  if (stopping_) return Result<EntryId>::Fail("the scheduler is stopped");
  auto entry = std::make_unique<Entry>();
  // Ids run 1, 2, 3... in order of addition; Running turns an id back into an index as id - 1.
  entry->id = static_cast<EntryId>(entries_.size()) + 1;
  entry->expression = std::string(expression);
  entry->schedule = std::move(schedule).value();
  entry->job_name = std::move(job_name);
  entry->job = std::move(job);
  entries_.push_back(std::move(entry));
  return entries_.back()->id;
}

void Scheduler::Start() {
  std::lock_guard lock(mu_);
  // After Stop, or once started, this does nothing, so a stopped scheduler cannot be restarted.
  if (stopping_ || ticker_.joinable()) return;
  ticker_ = std::thread([this] {
    NameThisThread("cron");
    TickerLoop();
  });
}

void Scheduler::TickerLoop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    const int64_t now_ms = clock_ ? clock_->NowMs() : time::NowMs();
    // Wake just after the next second begins, so that each second is examined once.
    const int64_t wait_ms = 1000 - (now_ms % 1000 + 1000) % 1000 + 2;
    cv_.wait_for(lock, std::chrono::milliseconds(wait_ms), [this] { return stopping_; });
    if (stopping_) break;
    lock.unlock();
    Tick();
    lock.lock();
  }
}

void Scheduler::Tick() {
  // Read before locking, so the clock is never called with mu_ held.
  const int64_t now = NowSec();
  std::lock_guard lock(mu_);
  if (stopping_) return;
  // Joins runs that have finished, so runs_ does not grow with every launch.
  ReapLocked();
  if (!last_sec_) last_sec_ = now - 1;
  if (now <= *last_sec_) {
    last_sec_ = now;  // the clock went back: follow it
    return;
  }
  // With the last second at 100 and now 103, seconds 101..103 are examined. With now 500 the gap
  // of 400 exceeds 300, and only 500 is examined.
  const int64_t from = now - *last_sec_ > kMaxWalkSeconds ? now : *last_sec_ + 1;
  last_sec_ = now;
  // One flag per entry, so a walk over several seconds starts each entry at most once.
  std::vector<bool> due(entries_.size(), false);
  for (int64_t s = from; s <= now; ++s) {
    const std::tm local = LocalFields(s);
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (!due[i] && entries_[i]->schedule.Matches(local)) due[i] = true;
    }
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!due[i]) continue;
    Entry& entry = *entries_[i];
    if (entry.running) {
      log::Warn("cron: entry #{} \"{}\" ({}) is still running at {}; this run is passed over",
                entry.id, entry.expression, entry.job_name, time::FormatDateTime(now));
      continue;
    }
    Launch(entry);
  }
}

// Called from Tick with mu_ held. The done flag is shared by the Run and its thread, and the token
// comes from stop_, so Stop's request reaches the job.
void Scheduler::Launch(Entry& entry) {
  entry.running = true;
  auto done = std::make_shared<bool>(false);
  try {
    // The lambda keeps a reference to the entry. This holds because each entry lives behind a
    // unique_ptr and is never removed while the scheduler lives.
    runs_.push_back(Run{std::thread([this, &entry, done, token = stop_.get_token()] {
                          NameThisThread("job " + entry.job_name);
                          Execute(entry, token, done);
                        }),
                        done, &entry});
  } catch (const std::exception& e) {
    // No thread could be made: the entry waits for its next due second.
    entry.running = false;
    log::Error("cron: entry #{} \"{}\" ({}) could not start: {}", entry.id, entry.expression,
               entry.job_name, e.what());
  }
}

void Scheduler::Execute(Entry& entry, std::stop_token token, const std::shared_ptr<bool>& done) {
  // Every exception is caught, so running is always cleared and done always set, and the entry can
  // be due again.
  try {
    entry.job(token);
  } catch (const std::exception& e) {
    log::Error("cron: entry #{} \"{}\" ({}) failed: {}", entry.id, entry.expression, entry.job_name,
               e.what());
  } catch (...) {
    log::Error("cron: entry #{} \"{}\" ({}) failed: unknown exception", entry.id, entry.expression,
               entry.job_name);
  }
  {
    // Both flags change under one lock, so Stop, WaitForRuns and ReapLocked never see one without
    // the other.
    std::lock_guard lock(mu_);
    entry.running = false;
    *done = true;
  }
  cv_.notify_all();
}

void Scheduler::ReapLocked() {
  for (auto it = runs_.begin(); it != runs_.end();) {
    if (*it->done) {
      it->thread.join();  // its last step is done: the join is immediate
      it = runs_.erase(it);
    } else {
      ++it;
    }
  }
}

// stopping_ is set under mu_, which turns away Tick, AddSingleInstance and Start. Swapping the
// ticker out means a second Stop joins nothing. The ticker is joined outside the lock, because
// TickerLoop needs mu_ to see stopping_.
std::vector<std::string> Scheduler::Stop(std::chrono::steady_clock::time_point deadline) {
  std::thread ticker;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    stop_.request_stop();
    ticker.swap(ticker_);
  }
  cv_.notify_all();
  if (ticker.joinable()) ticker.join();
  std::vector<Run> runs;
  std::vector<std::string> cut;
  {
    std::unique_lock lock(mu_);
    const auto all_done = [this] {
      return std::all_of(runs_.begin(), runs_.end(), [](const Run& r) { return *r.done; });
    };
    // The largest time_point means no deadline: the wait lasts until every run is done.
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      cv_.wait(lock, all_done);
    } else {
      cv_.wait_until(lock, deadline, all_done);
    }
    for (auto& run : runs_) {
      if (*run.done) {
        runs.push_back(std::move(run));
        continue;
      }
      log::Warn("cron: entry #{} \"{}\" ({}) still running after the shutdown grace: cut off",
                run.entry->id, run.entry->expression, run.entry->job_name);
      cut.push_back(run.entry->job_name);
      ++cut_off_;
      // A helper joins the run's thread and tells the destructor when it has ended.
      std::thread([this, t = std::move(run.thread)]() mutable {
        NameThisThread("cron-cutoff");
        t.join();
        std::lock_guard inner(mu_);
        --cut_off_;
        cv_.notify_all();
      }).detach();
    }
    // Each Run was either moved out or had its thread handed to a helper, so no joinable thread is
    // destroyed here.
    runs_.clear();
  }
  // Joined after mu_ is released; these threads have already set done.
  for (auto& run : runs) run.thread.join();
  return cut;
}

void Scheduler::WaitForRuns() {
  std::unique_lock lock(mu_);
  // Looks at the running flags, not at runs_, so it can return before finished threads have been
  // joined.
  cv_.wait(lock, [this] {
    return std::none_of(entries_.begin(), entries_.end(), [](const auto& e) { return e->running; });
  });
}

bool Scheduler::Running(EntryId id) const {
  std::lock_guard lock(mu_);
  // Ids outside 1..Size() answer false rather than failing.
  if (id < 1 || static_cast<size_t>(id) > entries_.size()) return false;
  return entries_[static_cast<size_t>(id) - 1]->running;
}

size_t Scheduler::Size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace opsdesk::platform::cron
