#pragma once
// The daily retention jobs (01:30): retention and paying retention by registration day since
// "startday", over all servers ("luncun", "payluncun") and for each server by itself
// ("luncun_<server id>", "payluncun_<server id>"). See retention.h for what a run computes.
#include <stop_token>

#include "platform/core/result.h"
#include "platform/time/time.h"

namespace opsdesk::library::task {

struct JobContext;

// "startday" is read from the current configuration at the start of every run; a missing or
// malformed one ends the run before anything is read or written. Today is the clock's local date.
Status Liucun(const JobContext& ctx, const platform::time::Clock& clock, std::stop_token stop = {});
Status LiucunByServer(const JobContext& ctx, const platform::time::Clock& clock,
                      std::stop_token stop = {});

}  // namespace opsdesk::library::task
