#pragma once
// Paging through and writing the statistics results, and totalling the game's payment orders.
// Free functions on the handle they work on (ModelPay, ModelStatisticalRecharge, ModelHour,
// ModelItemlog, ...). A failure is printed as one line and gives a null cursor or a failed Result,
// never zeros.
//
// Paged finds sort on one key descending, limit PageSize, skip PageSize x (CurrentPage - 1)
// computed without overflow; a page that gives a negative or unrepresentable skip is a refused
// query (printed, null cursor).
#include <cstdint>
#include <string_view>
#include <vector>

#include "library/mongo/gamedao/player_sets.h"
#include "library/mongo/mgo.h"
#include "library/mongo/util/record.h"
#include "platform/json/writer.h"

namespace opsdesk::library::mongo::gamedao {

// Sorted by _id descending (the payment flow on ModelPay).
Cursor FindHour(const Mgo& m, const Document& filter, const util::Page& page);
// Sorted by "creatday" descending; the second on collection + "_" + serverId.
Cursor GetDataByTimeDesc(const Mgo& m, const Document& filter, const util::Page& page);
Cursor GetDataByServerTimeDesc(const Mgo& m, const Document& filter, const util::Page& page,
                               std::string_view serverId);
// Sorted by "time" descending, in the database named database + serverId (the item log).
Cursor GetDataByServerTimeDesc2(const Mgo& m, const Document& filter, const util::Page& page,
                                std::string_view serverId);
// Sorted by _id descending on collection + "_" + serverId.
Cursor FindHourByServer(const Mgo& m, const Document& filter, const util::Page& page,
                        std::string_view serverId);
// Every match on collection + "_" + serverId (the suffix is added even for an empty serverId).
Cursor FindListByServer(const Mgo& m, const Document& filter, std::string_view serverId);
// Every match on the handle's collection.
Cursor GetPayInfoTask(const Mgo& m, const Document& filter);
// One insert into collection + "_" + serverId.
Result<InsertResult> InsertOneByServer(const Mgo& m, const Document& value,
                                       std::string_view serverId);

// Upserts {_id: id} with $set of the seven figures read from value's JSON keys ("creatday",
// "newrechargenum", ...), on collection + "_" + serverId, or on the handle's collection when
// serverId is empty.
Result<UpdateResult> InsertAndUpdateStatisticalRecharge(const Mgo& m, const ObjectId& id,
                                                        const platform::json::Value& value,
                                                        std::string_view serverId);
template <class Record>
Result<UpdateResult> InsertAndUpdateStatisticalRecharge(const Mgo& m, const ObjectId& id,
                                                        const Record& value,
                                                        std::string_view serverId) {
  return InsertAndUpdateStatisticalRecharge(m, id, util::ToJson(value), serverId);
}
Document StatisticalRechargeSet(const platform::json::Value& value);  // the $set sent

// {_id: {region}, region}, one per distinct region among the orders matching filter. The test
// server (FerretDB 1.24) returns the text "$_id.region" for the projected member: read it through
// PayServerRegion, which takes it from _id (the same value on any server).
Cursor GetPayServerId(const Mgo& m, const Document& filter);
Array PayServerIdPipeline(const Document& filter);
Value PayServerRegion(const Document& grouped);

// Paid orders of the players up to the end of creatDay: amount (cents), count, distinct players.
struct CumulativeRecharge {
  int64_t amount = 0;
  int64_t count = 0;
  int64_t num = 0;
  platform::json::Value ToJson() const;  // {"amount", "count", "num"}
};
Result<CumulativeRecharge> GetTodayNewCumulativeRecharge(const Mgo& m,
                                                         const std::vector<Value>& todayUsers,
                                                         std::string_view creatDay,
                                                         std::string_view serverid);
Result<CumulativeRecharge> GetTodayNewCumulativeRecharge(const Mgo& m,
                                                         const std::vector<int64_t>& todayUsers,
                                                         std::string_view creatDay,
                                                         std::string_view serverid);
Document TodayNewRechargeFilter(const IdList* users, std::string_view creatDay,
                                std::string_view serverid);

// Sum of "money" of the paid orders of the players with creattime in [startTime, endTime] (text).
Result<int64_t> GetLtvStatistical(const Mgo& m, std::string_view startTime,
                                  std::string_view endTime, const std::vector<int64_t>& roles,
                                  std::string_view serverId);
Document LtvFilter(std::string_view startTime, std::string_view endTime, const IdList* roles,
                   std::string_view serverId);

}  // namespace opsdesk::library::mongo::gamedao
