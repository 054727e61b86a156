#pragma once
// The monthly exports (00:00 on the first of every month, only with "game.export" "1"): logRole
// writes "log_role_" + game name + ".txt" in the working directory, one line for every account of
// every server (openId, openId, the creattime of its first and of its last paid order, "1"; or
// openId, openId, "", "", "0" when it never paid); goodsInfo only prints the name of the goods file
// and its end line.
//
// A failed store read ends the run and leaves the previous file in place.
#include <stop_token>

#include "platform/core/result.h"
#include "platform/time/time.h"

namespace opsdesk::library::task {

struct JobContext;

Status goodsInfo(const JobContext& ctx, const platform::time::Clock& clock,
                 std::stop_token stop = {});
Status logRole(const JobContext& ctx, const platform::time::Clock& clock,
               std::stop_token stop = {});

}  // namespace opsdesk::library::task
