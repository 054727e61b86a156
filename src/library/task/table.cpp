/*
 * Holds the static table of scheduled jobs and registers each entry with the cron scheduler. Each
 * job function is wrapped so that a failed Status is thrown as an exception inside the scheduled
 * run. Export entries are skipped unless the configuration enables them.
 */
#include "library/task/table.h"

#include <stdexcept>
#include <string>

#include "library/task/daily_export.h"
#include "library/task/hour.h"
#include "library/task/job_context.h"
#include "library/task/liucun.h"
#include "library/task/ltv.h"
#include "library/task/monthly_export.h"
#include "library/task/recharge.h"
#include "platform/log/log.h"

namespace opsdesk::library::task {

const std::vector<JobEntry>& JobTable() {
  // Built once, on first call. Entries sharing an expression are due at the same second; the last
  // field marks export jobs.
  static const std::vector<JobEntry> table = {
      {"0 30 1 * * *", "Liucun", &Liucun, false},
      {"0 30 1 * * *", "LiucunByServer", &LiucunByServer, false},
      {"0 0 1 * * ?", "StatisticalLTV", &StatisticalLTV, false},
      {"0 0 1 * * ?", "StatisticalLTV_Server", &StatisticalLTV_Server, false},
      {"5 0 * * *  ?", "Hour", &Hour, false},
      {"5 0 * * *  ?", "HourLogin", &HourLogin, false},
      {"0 0,30 * * * ?", "StatisticalRecharge", &StatisticalRecharge, false},
      {"0 0,30 * * * ?", "StatisticalRecharge_Server", &StatisticalRecharge_Server, false},
      {"0 10 0 * * *", "logCharge", &logCharge, true},
      {"0 10 0 * * *", "logThrow", &logThrow, true},
      {"0 10 0 * * *", "logGoods", &logGoods, true},
      {"0 0 0 1 * *", "goodsInfo", &goodsInfo, true},
      {"0 0 0 1 * *", "logRole", &logRole, true},
  };
  return table;
}

size_t Register(platform::cron::Scheduler& scheduler, std::shared_ptr<const JobContext> ctx,
                std::shared_ptr<const platform::time::Clock> clock) {
  platform::log::Info("timer start");
  // A missing configuration leaves exports off, as does any value other than the exact text "1".
  const bool exports = ctx->config && ctx->config->String("game.export") == "1";
  size_t added = 0;
  for (const JobEntry& entry : JobTable()) {
    if (entry.exports && !exports) continue;
    // The lambda holds copies of the shared pointers, so the context and the clock live as long as
    // the scheduler keeps the job.
    platform::cron::Scheduler::Job run = [ctx, clock, job = entry.job](std::stop_token stop) {
      Status st = job(*ctx, *clock, stop);
      // The failure's text reaches the scheduler as the exception message.
      if (!st.ok()) throw std::runtime_error(st.error());
    };
    // The expressions are fixed and valid; an addition that fails anyway is logged.
    auto id = scheduler.AddSingleInstance(entry.expression, entry.name, std::move(run));
    if (id.ok()) {
      ++added;
    } else {
      platform::log::Error("timer: {} not registered: {}", entry.name, id.error());
    }
  }
  // Entries skipped as exports and entries that failed to be added both stay out of the count.
  return added;
}

}  // namespace opsdesk::library::task
