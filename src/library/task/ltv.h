#pragma once
// The daily lifetime-value jobs (01:00): what the players registered on a day paid on each later
// day, in cents, by registration day since "startday", over all servers ("ltv") and for each
// server by itself ("ltv_<server id>"). One record per (registration day, offset), never
// recomputed.
//
// A run reads the pairs already stored and the registrants of every day once, then, for each day
// E that still lacks a pair, E's paid orders once, and adds up in memory the orders of the
// registrants of every day D whose pair (D, E - D) is missing (the orders' "region" must be the
// server id for one server). Pairs are written in order of E, then D, then server.
#include <stop_token>

#include "library/mongo/mgo.h"
#include "library/task/pair_walk.h"
#include "platform/core/result.h"
#include "platform/time/time.h"

namespace opsdesk::library::task {

struct JobContext;

struct LtvStores {
  mongo::Mgo registrations;  // the game's registration log
  mongo::Mgo orders;         // the game's payment orders
  mongo::Mgo ltv;            // "ltv"
};

// Computes and stores the missing pairs of the days [first, today); each record's "logTime" is the
// clock's time when it is made. Any failed store read ends the run with its reason (pairs written
// before stay; the next run goes on from them). A failed insert is printed; the next run writes
// the pair. A stop request ends the run between two days.
Status RunLtv(const LtvStores& stores, PairScope scope, const platform::time::Date& first,
              const platform::time::Date& today, const platform::time::Clock& clock,
              std::stop_token stop = {});

// "startday" is read from the current configuration at the start of every run; a missing or
// malformed one ends the run before anything is read or written. Today is the clock's local date.
Status StatisticalLTV(const JobContext& ctx, const platform::time::Clock& clock,
                      std::stop_token stop = {});
Status StatisticalLTV_Server(const JobContext& ctx, const platform::time::Clock& clock,
                             std::stop_token stop = {});

}  // namespace opsdesk::library::task
