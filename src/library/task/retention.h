#pragma once
// Retention and paying retention by registration day. For every registration day D from the first
// day up to yesterday and every offset k with D + k before today: how many of D's registrants
// logged in on D + k ("luncun") and how many of them paid on D + k ("payluncun"), over all servers
// or for each server by itself ("luncun_<server id>"). One record per (D, k), never recomputed.
//
// A run reads the pairs already stored once, then, for each day E that still lacks a pair, E's
// logins and paid orders once, and matches them in memory against the registrants of every day
// whose pair (D, E - D) is missing. Pairs are written in order of E, then D, then server; each
// retention record is followed by its paying-retention record.
#include <stop_token>
#include <string>

#include "library/mongo/mgo.h"
#include "library/task/pair_walk.h"
#include "platform/core/result.h"
#include "platform/time/time.h"

namespace opsdesk::library::task {

struct RetentionStores {
  mongo::Mgo registrations;  // the game's registration log
  mongo::Mgo logins;         // the game's login log
  mongo::Mgo orders;         // the game's payment orders
  mongo::Mgo retention;      // "luncun"
  mongo::Mgo paying;         // "payluncun"
};

using RetentionScope = PairScope;

// Computes and stores the missing pairs of the days [first, today). Any failed store read ends
// the run with its reason (pairs written before stay; the next run goes on from them). A failed
// retention insert is printed and skips that pair's paying-retention record, so that the next run
// writes both once. A stop request ends the run between two days.
Status RunRetention(const RetentionStores& stores, RetentionScope scope,
                    const platform::time::Date& first, const platform::time::Date& today,
                    std::stop_token stop = {});

}  // namespace opsdesk::library::task
