#pragma once
// The daily registrations and logins: per registration day (at UTC+8), the distinct accounts that
// registered and the distinct accounts that logged in.
#include "app/context/context.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::app::service::game {

// The day rows {"loginCount", "regCount", "time"}, in the order of the registration days; fails
// when either day list cannot be read.
Result<platform::json::Value> DailyRows(const Context& ctx);

}  // namespace opsdesk::app::service::game
