/*
 * Gives the recharge statistics their finds, writes and totals on the handles passed in. Paged
 * finds all go through Paged, which sorts on one key descending; the per-server variants first
 * retarget the handle with ServerCollection or ServerDatabase. The two totals build a filter of
 * paid orders, then stream only uid and money through ScanOrders and fold them into local sums.
 * Player ids go into the filter as $in only when IdList::Inline accepts the handle's limit;
 * otherwise the filter leaves uid out and ScanOrders checks each order's uid against the list
 * instead.
 */
#include "library/mongo/gamedao/recharge.h"

#include "library/mongo/gamedao/scan.h"
#include "platform/conv/conv.h"
#include "platform/log/log.h"

namespace opsdesk::library::mongo::gamedao {

namespace {

Cursor Paged(const Mgo& target, const Document& filter, const util::Page& page, const char* key) {
  // Document{{key, -1}} is the descending sort on the one key; filter and page pass through
  // unchanged.
  return target.PagedFind(filter, page, Document{{key, -1}}, Report::Print);
}

double JsonDouble(const platform::json::Value& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return platform::conv::ToDouble(v.get<std::string>());
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  return 0;
}

const platform::json::Value& Member(const platform::json::Value& value, const char* key) {
  // A reference is returned, so the miss case needs a static value that outlives the call rather
  // than a temporary.
  static const platform::json::Value kNull;
  if (!value.is_object()) return kNull;
  auto it = value.find(key);
  return it == value.end() ? kNull : *it;
}

// Totals of the paid orders matching filter; the list is applied here when it was left out.
template <class Fn>
Status ScanOrders(const Mgo& m, const Document& filter, const IdList* apply, Fn&& fn) {
  // Only uid and money are fetched, with _id excluded, so each streamed document stays small.
  FindOptions o;
  o.projection = Document{{"uid", 1}, {"money", 1}, {"_id", 0}};
  return Scan(m, filter, o, [&](const Document& d) {
    // A null apply means the filter already limits uid, or that no list applies; the callback
    // always returns Ok, so only a failed find or read stops the scan.
    if (apply == nullptr || apply->MatchesAt(d, "uid")) fn(d.Find("uid"), d.Find("money"));
    return Ok();
  });
}

}  // namespace

// ---------------------------------------------------------------- paged and plain finds

Cursor FindHour(const Mgo& m, const Document& filter, const util::Page& page) {
  return Paged(m, filter, page, "_id");
}

Cursor GetDataByTimeDesc(const Mgo& m, const Document& filter, const util::Page& page) {
  return Paged(m, filter, page, "creatday");
}

Cursor GetDataByServerTimeDesc(const Mgo& m, const Document& filter, const util::Page& page,
                               std::string_view serverId) {
  return Paged(m.ServerCollection(serverId), filter, page, "creatday");
}

Cursor GetDataByServerTimeDesc2(const Mgo& m, const Document& filter, const util::Page& page,
                                std::string_view serverId) {
  return Paged(m.ServerDatabase(serverId), filter, page, "time");
}

Cursor FindHourByServer(const Mgo& m, const Document& filter, const util::Page& page,
                        std::string_view serverId) {
  return Paged(m.ServerCollection(serverId), filter, page, "_id");
}

Cursor FindListByServer(const Mgo& m, const Document& filter, std::string_view serverId) {
  return m.ServerCollection(serverId).Find(filter, {}, Report::Print);
}

Cursor GetPayInfoTask(const Mgo& m, const Document& filter) {
  return m.Find(filter, {}, Report::Print);
}

Result<InsertResult> InsertOneByServer(const Mgo& m, const Document& value,
                                       std::string_view serverId) {
  return m.ServerCollection(serverId).Insert(value, Report::Print);
}

// ---------------------------------------------------------------- recharge statistics

Document StatisticalRechargeSet(const platform::json::Value& value) {
  // The JSON keys have no underscores, while the stored $set keys do; counts go through ToInt32
  // and amounts through JsonDouble.
  auto i32 = [&](const char* key) { return platform::conv::ToInt32(Member(value, key)); };
  return Document{
      {"creatday", platform::conv::ToText(Member(value, "creatday"))},
      {"new_recharge_num", i32("newrechargenum")},
      {"new_recharge_amount", JsonDouble(Member(value, "newrechargeamount"))},
      {"new_recharge_count", i32("newrechargecount")},
      {"recharge_num", i32("rechargenum")},
      {"recharge_amount", JsonDouble(Member(value, "rechargeamount"))},
      {"recharge_count", i32("rechargecount")},
  };
}

Result<UpdateResult> InsertAndUpdateStatisticalRecharge(const Mgo& m, const ObjectId& id,
                                                        const platform::json::Value& value,
                                                        std::string_view serverId) {
  // An empty serverId keeps the handle's own collection; any other value targets collection + "_"
  // + serverId.
  const Mgo target = serverId.empty() ? m : m.ServerCollection(serverId);
  // The true argument makes the update an upsert, so the first write for an id creates the
  // document.
  return target.Update(Document{{"_id", id}}, Document{{"$set", StatisticalRechargeSet(value)}},
                       true, Report::Print);
}

Array PayServerIdPipeline(const Document& filter) {
  // $group leaves one document per distinct region, and $project copies that region out of _id.
  return Array{
      Document{{"$match", filter}},
      Document{{"$group", Document{{"_id", Document{{"region", "$region"}}}}}},
      Document{{"$project", Document{{"region", "$_id.region"}}}},
  };
}

Cursor GetPayServerId(const Mgo& m, const Document& filter) {
  return m.Aggregate(PayServerIdPipeline(filter), Report::Print);
}

Value PayServerRegion(const Document& grouped) {
  const Value* v = grouped.FindPath("_id.region");
  // A group without _id.region gives a default Value rather than failing.
  return v ? *v : Value();
}

// ---------------------------------------------------------------- payment totals

platform::json::Value CumulativeRecharge::ToJson() const {
  platform::json::Value out = platform::json::Value::object();
  out["amount"] = amount;
  out["count"] = count;
  out["num"] = num;
  return out;
}

Document TodayNewRechargeFilter(const IdList* users, std::string_view creatDay,
                                std::string_view serverid) {
  Document f;
  // With users null the filter has no uid clause, and the caller filters the orders on the client
  // side.
  if (users) f.Append("uid", Document{{"$in", users->ToArray()}});
  f.Append("status", 1);
  f.Append("handlestatus", 1);
  // The stored region is an integer, so the text server id is converted before it is compared.
  if (!serverid.empty()) f.Append("region", platform::conv::ToInt32(serverid));
  // The bound is the text creatDay + " 23:59:59" and is compared as text, so every order up to the
  // end of that day matches; there is no lower bound.
  f.Append("creattime", Document{{"$lte", std::string(creatDay) + " 23:59:59"}});
  return f;
}

Result<CumulativeRecharge> GetTodayNewCumulativeRecharge(const Mgo& m,
                                                         const std::vector<int64_t>& todayUsers,
                                                         std::string_view creatDay,
                                                         std::string_view serverid) {
  IdList users(todayUsers);
  // send is true only when Inline accepts the handle's inline_ids limit; then the ids go into the
  // filter and no list is passed to ScanOrders.
  const bool send = users.Inline(m.inline_ids());
  CumulativeRecharge out;
  DistinctValues players;
  // The ternaries are paired so that the list is applied exactly once, either in the query or on
  // each streamed order.
  Status st = ScanOrders(m, TodayNewRechargeFilter(send ? &users : nullptr, creatDay, serverid),
                         send ? nullptr : &users, [&](const Value* uid, const Value* money) {
                           ++out.count;
                           // Example: orders of uid 7 for 600 and 100 and of uid 9 for 300 give
                           // count 3, amount 1000 and, once players is sized, num 2.
                           out.amount += AsInt64(money);
                           players.Add(uid);
                         });
  OPSDESK_RETURN_IF_ERROR(st);
  out.num = players.size();
  return out;
}

Result<CumulativeRecharge> GetTodayNewCumulativeRecharge(const Mgo& m,
                                                         const std::vector<Value>& todayUsers,
                                                         std::string_view creatDay,
                                                         std::string_view serverid) {
  // Converts the Values with ToIds and then takes the same path as the int64 overload.
  return GetTodayNewCumulativeRecharge(m, ToIds(todayUsers), creatDay, serverid);
}

Document LtvFilter(std::string_view startTime, std::string_view endTime, const IdList* roles,
                   std::string_view serverId) {
  // Both time bounds are inclusive and compared as text.
  Document f{{"creattime", Document{{"$gte", startTime}, {"$lte", endTime}}}};
  if (roles) f.Append("uid", Document{{"$in", roles->ToArray()}});
  if (!serverId.empty()) f.Append("region", platform::conv::ToInt32(serverId));
  f.Append("status", 1);
  f.Append("handlestatus", 1);
  return f;
}

Result<int64_t> GetLtvStatistical(const Mgo& m, std::string_view startTime,
                                  std::string_view endTime, const std::vector<int64_t>& roles,
                                  std::string_view serverId) {
  IdList ids(roles);
  const bool send = ids.Inline(m.inline_ids());
  int64_t sum = 0;
  Status st = ScanOrders(m, LtvFilter(startTime, endTime, send ? &ids : nullptr, serverId),
                         send ? nullptr : &ids,
                         [&](const Value*, const Value* money) { sum += AsInt64(money); });
  OPSDESK_RETURN_IF_ERROR(st);
  return sum;
}

}  // namespace opsdesk::library::mongo::gamedao
