#pragma once
// The hourly jobs (hh:00:05): the previous full local hour [start, start + 1 h) of the run's
// clock, counted into one document per game server ("hour_<server id>", "hour_login_<server id>")
// and one total document ("hour", "hour_login") keyed by (creatday, hour). The total is written
// last and marks the hour done: a run that finds it stops at once.
//
// Hour counts registration records (per server and in total, the sum of the servers); HourLogin
// counts distinct players with a login (per server, and over all servers, where a player of two
// servers counts once).
#include <stop_token>

#include "platform/core/result.h"
#include "platform/time/time.h"

namespace opsdesk::library::task {

struct JobContext;

// A failed existence test or a failed read of the hour's logs ends the run before anything is
// written. A server document that cannot be stored (printed by the store) leaves the total out,
// so that the hour is not marked done with a server missing; a later run of the same hour keeps
// the server documents already stored and writes the rest and the total once.
Status Hour(const JobContext& ctx, const platform::time::Clock& clock, std::stop_token stop = {});
Status HourLogin(const JobContext& ctx, const platform::time::Clock& clock,
                 std::stop_token stop = {});

}  // namespace opsdesk::library::task
