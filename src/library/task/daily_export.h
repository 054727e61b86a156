#pragma once
// The daily export files (00:10 every day, only with "game.export" "1"): for each server marked
// for export, yesterday's paid orders with their rewards ("log_charge_"), the items its players
// used up ("log_throw_"), and the goods bought and items gained ("log_goods_"), each named
// prefix + day + "_" + server_id + "_" + game name + ".txt" in the working directory.
//
// A server whose server_id cannot be part of a file name is skipped with a WARN line. A failed
// store read ends the run: the file being written is not put in place (the previous one stays),
// the files finished before stay.
#include <stop_token>
#include <string>

#include "platform/core/result.h"
#include "platform/time/time.h"

namespace opsdesk::library::task {

struct JobContext;

Status logCharge(const JobContext& ctx, const platform::time::Clock& clock,
                 std::stop_token stop = {});
Status logThrow(const JobContext& ctx, const platform::time::Clock& clock,
                std::stop_token stop = {});
Status logGoods(const JobContext& ctx, const platform::time::Clock& clock,
                std::stop_token stop = {});

// A price as the goods file writes it: the shortest decimal text that reads back as the same
// number, without exponent or trailing zeros ("3.3", "10", "0.99"; "NaN", "+Inf", "-Inf").
std::string FormatPrice(double price);
// The number rounded to two decimals the way "%.2f" prints it.
double RoundCents(double value);

}  // namespace opsdesk::library::task
