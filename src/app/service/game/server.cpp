/*
 * Serves the game-server register kept in ctx.game.ModelServer: a filtered, paged list, a save
 * that adds or updates, detail and delete by integer _id, a picker list and a batch state change.
 * Whole-register reads go through EachServer, which hands each decodable record to a callback and
 * fails only when the find or the cursor fails. ServerListFilter turns the form's texts into the
 * list's store filter, and IdFilter addresses one record by its _id. Failures come back as the
 * operator's messages.
 */
#include "app/service/game/server.h"

#include <algorithm>
#include <utility>

#include "app/service/shared/record_list.h"
#include "library/mongo/gamedao/lists.h"
#include "platform/log/log.h"

namespace opsdesk::app::service::game {

namespace gamedao = library::mongo::gamedao;
namespace util = library::mongo::util;
using platform::json::Value;
using platform::mongo::Document;

Value ServerRow(const ServerInfo& s) { return util::ToRow(s); }

Value PickerRow(const ServerInfo& s) {
  Value r = Value::object();
  r["id"] = s.Id;
  r["name"] = s.Name;
  r["gmip"] = s.GMIp;
  r["gmport"] = s.GMPort;
  r["serverid"] = s.ServerId;
  return r;
}

Document ServerListFilter(const std::map<std::string, std::string>& params) {
  // Points at the form value, or null when the key is absent or its value empty, so an empty field
  // adds no condition.
  auto given = [&](const char* key) -> const std::string* {
    auto it = params.find(key);
    return it == params.end() || it->second.empty() ? nullptr : &it->second;
  };
  Document f;
  // Name and channel match wherever the text occurs in the stored value, not only as the whole
  // value.
  if (auto* v = given("name")) f.Append("name", platform::mongo::RegexContains(*v));
  if (auto* v = given("channel")) f.Append("channel", platform::mongo::RegexContains(*v));
  if (auto* v = given("state")) {
    // "0" lists every server that is not switched off (-1); other texts match exactly.
    if (*v == "0") {
      f.Append("state", Document{{"$ne", "-1"}});
    } else {
      f.Append("state", *v);
    }
  }
  if (auto* v = given("isNew")) f.Append("is_new", *v);
  if (auto* v = given("isBanreg")) f.Append("is_banreg", *v);
  return f;
}

namespace {

// Every decodable record of the register, in store order; false when the find failed.
template <class Fn>
bool EachServer(library::mongo::Cursor cursor, Fn&& fn) {
  // A failed find calls fn for no record and makes the walk fail.
  if (!cursor.ok()) return false;
  Document doc;
  while (cursor.Next(doc)) {
    // A record that does not decode is skipped and the walk goes on.
    if (auto s = shared::DecodeRecord<ServerInfo>(doc)) fn(*s);
  }
  // A read error after some records fails the whole walk, even though fn has already seen those
  // records.
  if (!cursor.error().empty()) {
    platform::log::PrintLine(cursor.error());
    return false;
  }
  return true;
}

// The _id is given as an integer value, the form in which the register's ids are looked up.
Document IdFilter(int64_t id) { return Document{{"_id", platform::mongo::Value::Int(id)}}; }

}  // namespace

Result<Value> ListServers(const Context& ctx, const std::map<std::string, std::string>& params,
                          int64_t page, int64_t rows) {
  return shared::RecordList<ServerInfo>(ctx.game.ModelServer, ServerListFilter(params), page, rows,
                                        &ServerRow);
}

Result<std::string> SaveServer(const Context& ctx, const ServerInfo& server) {
  const library::mongo::Mgo& servers = ctx.game.ModelServer;
  bool existing = false;
  // OR-ing keeps a match once found, so a later record cannot clear it; the whole register is
  // still read.
  bool scanned = EachServer(servers.FindAllBson(Document{}),
                            [&](const ServerInfo& s) { existing = existing || s.Id == server.Id; });
  // Without the register the save cannot tell a new server from a stored one.
  if (!scanned) return Result<std::string>::Fail("操作失败");

  if (!existing) {
    // A refused insert (a number saved meanwhile, a store failure) is a failed add.
    if (!gamedao::AddServer(servers, server)) return Result<std::string>::Fail("添加失败");
    return std::string("添加成功");
  }
  // Success needs at least one modified record: resaving identical values gives modified 0 and so
  // "修改失败".
  auto updated = gamedao::UpdateServer(servers, server.Id, server);
  if (updated && updated->modified > 0) return std::string("修改成功");
  return Result<std::string>::Fail("修改失败");
}

Result<Value> ServerDetail(const Context& ctx, int64_t id) {
  // DetailRow turns a cursor with no decodable match into the empty object, and a failed read into
  // a failure.
  library::mongo::Cursor cursor = gamedao::FindServerInfoList(ctx.game.ModelServer, IdFilter(id));
  return shared::DetailRow(cursor, shared::RowsOf<ServerInfo>(&ServerRow));
}

Result<int64_t> DeleteServer(const Context& ctx, int64_t id) {
  auto deleted = gamedao::DelServer(ctx.game.ModelServer, IdFilter(id));
  // Prints the count, or 0 when the delete failed; the result is returned as it came.
  platform::log::PrintLine(std::to_string(deleted.value_or(0)));
  return deleted;
}

Result<Value> PickerList(const Context& ctx) {
  Value rows = Value::array();
  bool read = EachServer(gamedao::FindServerInfoList(ctx.game.ModelServer, Document{}),
                         [&](const ServerInfo& s) { rows.push_back(PickerRow(s)); });
  if (!read) return Result<Value>::Fail("查询失败");
  // A store order A, B, C becomes C, B, A.
  std::reverse(rows.begin(), rows.end());  // the store's order reversed
  // An empty register gives null rather than an empty array.
  return rows.empty() ? Value() : std::move(rows);
}

Status UpdateStates(const Context& ctx, const std::vector<int32_t>& ids, std::string_view state) {
  std::string unchanged;
  for (int32_t id : ids) {
    if (ctx.game.ModelServer.InsUpdate2(id, state)) continue;
    // Failed ids 3 and 7 give "3,7"; an empty id list ends with Ok.
    unchanged += (unchanged.empty() ? "" : ",") + std::to_string(id);
  }
  if (unchanged.empty()) return Ok();
  return Status::Fail("修改失败，未修改的服务器：" + unchanged);
}

}  // namespace opsdesk::app::service::game
