#pragma once
// The job table: every scheduled job of the process, in registration order. Adding a job is one
// line here (its expression, name and function) plus the job's own file.
//
// A job reads and writes the stores through the application context and takes "now" from the
// clock it is given, so that tests call it directly on a fixed clock. A failed Status ends the
// run; the scheduler logs it as the entry's ERROR line and runs the entry again at its next due
// second. Long jobs look at the stop token between steps, so that shutdown need not wait for a
// whole run. Nothing but the scheduler starts a job.
#include <cstddef>
#include <memory>
#include <stop_token>
#include <vector>

#include "platform/core/result.h"
#include "platform/cron/cron.h"
#include "platform/time/time.h"

namespace opsdesk::library::task {

struct JobContext;

using JobFn = Status (*)(const JobContext& ctx, const platform::time::Clock& clock,
                         std::stop_token stop);

struct JobEntry {
  const char* expression;  // six fields, seconds first
  const char* name;        // the job's name in log lines
  JobFn job;               // never null
  bool exports;            // an export job: registered only when "game.export" is exactly "1"
};

const std::vector<JobEntry>& JobTable();

// Logs "timer start", then adds the statistics entries and, when the start-up configuration's
// "game.export" is exactly "1", the export entries, each as a single-instance entry. The jobs keep
// the context and the clock. Returns the number of entries added.
size_t Register(platform::cron::Scheduler& scheduler, std::shared_ptr<const JobContext> ctx,
                std::shared_ptr<const platform::time::Clock> clock);

}  // namespace opsdesk::library::task
