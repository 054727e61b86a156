#pragma once
// The recharge jobs (every full and half hour): the day's paying players, amounts and orders, for
// all payers and for the players who registered that day, over all servers ("statistical_recharge")
// and for each payment region ("statistical_recharge_<region>"). Every run overwrites the day's
// documents; the run at 00:00 also recomputes the day before, whose last half hour no other run
// counts.
#include <stop_token>

#include "platform/core/result.h"
#include "platform/time/time.h"

namespace opsdesk::library::task {

struct JobContext;

// A failed store read (registrations, orders, regions, the lookup of the day's document) ends the
// run with its reason; documents written before stay.
Status StatisticalRecharge(const JobContext& ctx, const platform::time::Clock& clock,
                           std::stop_token stop = {});
Status StatisticalRecharge_Server(const JobContext& ctx, const platform::time::Clock& clock,
                                  std::stop_token stop = {});

}  // namespace opsdesk::library::task
