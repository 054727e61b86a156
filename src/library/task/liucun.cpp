/*
 * Both daily retention jobs take one shared path. Each reads "startday" from the configuration in
 * force, gathers the registration, login, payment and both retention collections, and hands them
 * with the clock's local date to RunRetention. The two jobs differ only in scope and in the job
 * name their errors carry.
 */
#include "library/task/liucun.h"

#include <string>

#include "library/task/job_context.h"
#include "library/task/pair_walk.h"
#include "library/task/retention.h"

namespace opsdesk::library::task {

namespace {

Status Run(const JobContext& ctx, const platform::time::Clock& clock, std::stop_token stop,
           RetentionScope scope, const char* job) {
  // A missing or malformed startday returns here, before any store is read.
  auto first = StartDay(ctx, job);
  OPSDESK_RETURN_IF_ERROR(first);
  const RetentionStores stores{ctx.game.ModelRegister, ctx.game.ModeLogin, ctx.game.ModelPay,
                               ctx.game.ModelLiucun, ctx.game.ModelPayLiucun};
  return RunRetention(stores, scope, *first, platform::time::LocalDate(clock.NowMs()), stop);
}

}  // namespace

Status Liucun(const JobContext& ctx, const platform::time::Clock& clock, std::stop_token stop) {
  return Run(ctx, clock, stop, RetentionScope::AllServers, "Liucun");
}

Status LiucunByServer(const JobContext& ctx, const platform::time::Clock& clock,
                      std::stop_token stop) {
  return Run(ctx, clock, stop, RetentionScope::PerServer, "LiucunByServer");
}

}  // namespace opsdesk::library::task
