#include "library/task/liucun.h"

#include <string>

#include "app/context/context.h"
#include "library/task/retention.h"
#include "platform/config/config.h"
#include "platform/log/log.h"

namespace opsdesk::library::task {

namespace {

// "startday" of the configuration as it is now (it follows a reload).
Result<platform::time::Date> StartDay(const char* job) {
  auto config = platform::config::Current();
  if (!config || !config->Has("startday"))
    return Result<platform::time::Date>::Fail(std::string(job) + ": startday is not configured");
  const std::string text = config->String("startday");
  auto day = platform::time::ParseDate(text);
  if (!day) {
    return Result<platform::time::Date>::Fail(std::string(job) + ": startday \"" +
                                              platform::log::Escape(text) +
                                              "\" is not a date (year-month-day)");
  }
  return *day;
}

Status Run(const app::Context& ctx, const platform::time::Clock& clock, std::stop_token stop,
           RetentionScope scope, const char* job) {
  auto first = StartDay(job);
  if (!first.ok()) return Status::Fail(first.error());
  const RetentionStores stores{ctx.game.ModelRegister, ctx.game.ModeLogin, ctx.game.ModelPay,
                               ctx.game.ModelLiucun, ctx.game.ModelPayLiucun};
  return RunRetention(stores, scope, *first, platform::time::LocalDate(clock.NowMs()), stop);
}

}  // namespace

Status Liucun(const app::Context& ctx, const platform::time::Clock& clock, std::stop_token stop) {
  return Run(ctx, clock, stop, RetentionScope::AllServers, "Liucun");
}

Status LiucunByServer(const app::Context& ctx, const platform::time::Clock& clock,
                      std::stop_token stop) {
  return Run(ctx, clock, stop, RetentionScope::PerServer, "LiucunByServer");
}

}  // namespace opsdesk::library::task
