/*
 * Implements the central-database record operations and the per-server player queries on an Mgo
 * handle. Each call either lets the handle report its own failure (Report::Print) or runs it
 * silently and prints a result line here, then the error. Whole-record saves go through SetWhole
 * and PrintedUpdate. SetWhole builds an {_id} filter and a $set that drops a repeated _id;
 * PrintedUpdate prints the formatted update result before any error. The Format* helpers give the
 * printed forms of these lines.
 */
#include "library/mongo/gamedao/lists.h"

#include <fmt/format.h>

#include "library/mongo/gameinfo/records.h"
#include "platform/conv/conv.h"
#include "platform/log/log.h"

namespace opsdesk::library::mongo::gamedao {

namespace {

// value without its _id when that _id is the filter's.
Document WithoutRepeatedId(const Document& value, const Value& filter_id) {
  // A record without an _id, or with an _id other than the filter's, goes into the $set unchanged.
  const Value* id = value.Find("_id");
  if (id == nullptr || !(*id == filter_id)) return value;
  Document out = value;
  out.Erase("_id");
  return out;
}

Result<UpdateResult> PrintedUpdate(const Mgo& m, const Document& filter, const Document& update,
                                   bool upsert) {
  // The update runs silently, so the only lines are the ones printed here: the result line first,
  // then the error text.
  auto r = m.Update(filter, update, upsert, Report::Silent);
  platform::log::PrintLine(Mgo::FormatUpdateResult(r));
  if (!r.ok()) platform::log::PrintLine(r.error());
  return r;
}

Result<UpdateResult> SetWhole(const Mgo& m, const Value& id, const Document& value, bool upsert) {
  return PrintedUpdate(m, Document{{"_id", id}}, Document{{"$set", WithoutRepeatedId(value, id)}},
                       upsert);
}

}  // namespace

// ---------------------------------------------------------------- printed forms

std::string FormatScalar(const Value& v) {
  // Every kind without a case here prints as the JSON text of the value.
  switch (v.kind()) {
    case Value::Kind::Null:
      return "<nil>";
    case Value::Kind::String:
      return *v.GetString();
    case Value::Kind::ObjectId:
      return "ObjectID(\"" + v.GetObjectId()->Hex() + "\")";
    case Value::Kind::Int32:
      return std::to_string(*v.GetInt32());
    case Value::Kind::Int64:
      return std::to_string(*v.GetInt64());
    case Value::Kind::Double:
      // fmt prints the shortest text that reads back as the same double, e.g. 0.1 as 0.1.
      return fmt::format("{}", *v.GetDouble());
    case Value::Kind::Bool:
      return *v.GetBool() ? "true" : "false";
    default:
      return platform::json::Write(v.ToJson());
  }
}

std::string FormatValue(const Document& value) {
  std::string out = "&{";
  bool first = true;
  // Keys are not printed and values are separated by one space, e.g. {name:"a", n:2} gives &{a 2}.
  for (const auto& [key, v] : value) {
    if (!first) out += ' ';
    first = false;
    out += FormatScalar(v);
  }
  return out + "}";
}

std::string FormatInsertResult(const Result<InsertResult>& r) {
  // A failed insert prints <nil> here; the caller prints the error on its own line.
  if (!r.ok()) return "<nil>";
  return "&{" + FormatScalar(r->inserted_id) + "}";
}

// ---------------------------------------------------------------- server list

Cursor FindServerInfoList(const Mgo& m, const Document& filter) {
  return m.Find(filter, {}, Report::Print);
}

Result<InsertResult> AddServer(const Mgo& m, const Document& value) {
  return m.Insert(value, Report::Print);
}

Document UpdateServerSet(const platform::json::Value& value) {
  // SetDocument picks the fields of value by the JSON keys of gameinfo::ServerInfo.
  return util::SetDocument<gameinfo::ServerInfo>(value);
}

Result<UpdateResult> UpdateServer(const Mgo& m, int64_t id, const platform::json::Value& value) {
  // The numeric id is the whole filter, and upsert is false, so an id that no record has updates
  // nothing.
  return PrintedUpdate(m, Document{{"_id", Value::Int(id)}},
                       Document{{"$set", UpdateServerSet(value)}}, false);
}

// ---------------------------------------------------------------- deletes

Result<int64_t> DelServer(const Mgo& m, const Document& filter) {
  // All four deletes share this call, and it removes only the first document that matches the
  // filter.
  return m.DeleteFirst(filter, Report::Print);
}
Result<int64_t> DelWhiteList(const Mgo& m, const Document& filter) { return DelServer(m, filter); }
Result<int64_t> DelBlackList(const Mgo& m, const Document& filter) { return DelServer(m, filter); }
Result<int64_t> DelNoticeInfo(const Mgo& m, const Document& filter) { return DelServer(m, filter); }

// ---------------------------------------------------------------- white and black lists

Cursor FindWhiteList(const Mgo& m, const Document& filter, const util::Page& page) {
  return m.GetPageList(filter, page);
}

Cursor FindBlackList(const Mgo& m, const Document& filter, const util::Page& page) {
  return m.GetPageList(filter, page);
}

Result<UpdateResult> AddWhiteList(const Mgo& m, int64_t id, const Document& value) {
  platform::log::PrintLine(FormatValue(value));
  // The id is stored as an integer _id, and the upsert creates the entry when no record has that
  // id.
  return SetWhole(m, Value::Int(id), value, true);
}

Result<int64_t> AddBlackList(const Mgo& m, std::string_view id, std::string_view,
                             const Document& value) {
  // With an id the existing entry is updated without upsert, so the count returned is the number
  // of matched entries, e.g. 0 when none had the id.
  if (!id.empty()) {
    OPSDESK_ASSIGN_OR_RETURN(UpdateResult r, SetWhole(m, ObjectId::FromHex(id), value, false));
    return r.matched;
  }
  // Without an id the entry is a fresh insert. Its result line is printed before Logged prints any
  // error, and a success counts as 1.
  auto r = m.Insert(value, Report::Silent);
  platform::log::PrintLine(FormatInsertResult(r));
  OPSDESK_RETURN_IF_ERROR(Logged(r, platform::log::PrintLine));
  return int64_t{1};
}

// ---------------------------------------------------------------- notices

Cursor FindNoticeInfo(const Mgo& m, const Document& filter) {
  return m.Find(filter, {}, Report::Print);
}

Result<UpdateResult> AddNoticeInfo(const Mgo& m, std::string_view id, const Document& value) {
  platform::log::PrintLine(FormatValue(value));
  // Notices are keyed by a text _id, where the white list uses an integer _id.
  return SetWhole(m, Value(id), value, true);
}

// ---------------------------------------------------------------- players of one server

Cursor FindUser(const Mgo& m, const Document& filter, std::string_view serverId) {
  // Player queries run against the game server's own database, which serverId selects.
  return m.ServerDatabase(serverId).Find(filter, {}, Report::Print);
}

Cursor FindUserList(const Mgo& m, const Document& filter, std::string_view serverId,
                    const Document& projection) {
  FindOptions o;
  o.projection = projection;
  return m.ServerDatabase(serverId).Find(filter, o, Report::Print);
}

Cursor FindRechargeInfo(const Mgo& m, const Document& filter, std::string_view serverId) {
  // The query runs silently, so the line below is the only report of a failure.
  Cursor c = m.ServerDatabase(serverId).Find(filter, {}, Report::Silent);
  if (!c.ok()) platform::log::PrintLine("err================== " + c.error());
  return c;
}

Array DistributionPipeline(std::string_view path) {
  // $group counts the documents for each distinct value of the field, and $sort then orders the
  // groups by that value ascending. For example, levels 3, 3 and 5 give {_id:3,value:2} and
  // {_id:5,value:1}.
  return Array{
      Document{
          {"$group", Document{{"_id", "$" + std::string(path)}, {"value", Document{{"$sum", 1}}}}}},
      Document{{"$sort", Document{{"_id", 1}}}},
  };
}

Cursor FindLV(const Mgo& m, std::string_view serverId) {
  return m.ServerDatabase(serverId).Aggregate(DistributionPipeline("playerManager.level"),
                                              Report::Print);
}

Cursor FindVIP(const Mgo& m, std::string_view serverId) {
  return m.ServerDatabase(serverId).Aggregate(DistributionPipeline("playerManager.vipLevel"),
                                              Report::Print);
}

}  // namespace opsdesk::library::mongo::gamedao
