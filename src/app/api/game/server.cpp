// The game-server register: paged list, save, detail, delete, picker list, batch state change.
#include "app/api/game/server.h"

#include <algorithm>
#include <utility>

#include "app/api/game/action.h"
#include "app/api/shared/list_page.h"
#include "library/base/base.h"
#include "library/mongo/gamedao/lists.h"
#include "library/mongo/gameinfo/gameinfo.h"
#include "library/mongo/mongo.h"
#include "platform/conv/conv.h"

namespace opsdesk::app::api::game {

namespace base = library::base;
namespace conv = platform::conv;
namespace gamedao = library::mongo::gamedao;
namespace gameinfo = library::mongo::gameinfo;
using platform::json::Value;
using platform::mongo::Document;
using platform::web::Request;
using ServerRecord = library::mongo::gameinfo::ServerInfo;

Value ServerRow(const ServerRecord& s) {
  Value r = Value::object();
  r["id"] = s.Id;
  r["name"] = s.Name;
  r["ip"] = s.Ip;
  r["port"] = s.Port;
  r["serverId"] = s.ServerId;
  r["channel"] = s.Channel;
  r["subChannel"] = s.SubChannel;
  r["state"] = s.State;
  r["plat"] = s.Plat;
  r["openTime"] = s.OpenTime;
  r["openType"] = s.OpenType;
  r["isNew"] = s.IsNew;
  r["isBanreg"] = s.IsBanreg;
  r["isWhite"] = s.IsWhite;
  r["serverVersion"] = s.ServerVersion;
  r["gmip"] = s.GMIp;
  r["gmport"] = s.GMPort;
  r["currency"] = s.Currency;
  r["timezone"] = s.Timezone;
  r["exportdata"] = s.Exportdata;
  return r;
}

Value PickerRow(const ServerRecord& s) {
  Value r = Value::object();
  r["id"] = s.Id;
  r["name"] = s.Name;
  r["gmip"] = s.GMIp;
  r["gmport"] = s.GMPort;
  r["serverid"] = s.ServerId;
  return r;
}

Document ServerListFilter(const std::map<std::string, std::string>& params) {
  auto given = [&](const char* key) -> const std::string* {
    auto it = params.find(key);
    return it == params.end() || it->second.empty() ? nullptr : &it->second;
  };
  Document f;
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

ServerRecord ServerFromForm(const Request& request) {
  auto field = [&](const char* name) {
    return request.HasForm() ? request.FormValue(name) : std::string();
  };
  ServerRecord s;
  s.Id = conv::ToInt(field("id"));
  s.Name = field("name");
  s.Ip = field("ip");
  s.Port = field("port");
  s.ServerId = field("serverId");
  s.Channel = field("channel");
  s.SubChannel = field("subChannel");
  s.State = field("state");
  s.Plat = field("plat");
  s.OpenTime = field("openTime");
  s.OpenType = field("openType");
  s.IsNew = field("isNew");
  s.IsBanreg = field("isBanreg");
  s.IsWhite = field("isWhite");
  s.ServerVersion = field("serverVersion");
  s.GMIp = field("gmip");
  s.GMPort = field("gmport");
  s.Currency = field("currency");
  s.Timezone = field("timezone");
  s.Exportdata = field("exportdata");
  return s;
}

std::vector<int32_t> StateIds(std::string_view ids) {
  std::vector<int32_t> out;
  if (ids.size() < 2 || ids.front() != '{' || ids.back() != '}') return out;
  auto parsed = platform::json::Parse(ids);
  if (!parsed.ok || !parsed.value.is_object()) return out;
  for (const auto& member : parsed.value.items()) {
    out.push_back(conv::ToInt32(conv::ToText(member.value())));
  }
  return out;
}

namespace {

// Every decodable record of the register, in store order; false when the find failed.
template <class Fn>
bool EachServer(library::mongo::Cursor cursor, Fn&& fn) {
  if (!cursor.ok()) return false;
  Document doc;
  while (cursor.Next(doc)) {
    if (auto s = shared::DecodeRecord<ServerRecord>(doc)) fn(*s);
  }
  if (!cursor.error().empty()) {
    library::mongo::PrintLine(cursor.error());
    return false;
  }
  return true;
}

Document IdFilter(Request& request) {
  return Document{{"_id", platform::mongo::Value::Int(conv::ToInt(request.Get("id")))}};
}

}  // namespace

void Action::ServerInfo(Request& request) {
  base::BaseForm form = base::NewForm(request);
  Value page = shared::RecordList<ServerRecord>(
      gameinfo::ModelServer, ServerListFilter(form.Params), form.Page, form.Rows, &ServerRow);
  base::Succ(request, std::move(page));
}

void Action::SaveServer(Request& request) {
  ServerRecord server = ServerFromForm(request);

  bool existing = false;
  bool scanned =
      EachServer(gameinfo::ModelServer.FindAllBson(Document{}),
                 [&](const ServerRecord& s) { existing = existing || s.Id == server.Id; });
  // Without the register the save cannot tell a new server from a stored one.
  if (!scanned) base::Resp(request, 1, "操作失败", nullptr);

  if (!existing) {
    // A refused insert (a number saved meanwhile, a store failure) is a failed add.
    auto inserted = gamedao::AddServer(gameinfo::ModelServer, server);
    if (!inserted) base::Resp(request, 1, "添加失败", nullptr);
    base::Resp(request, 0, "添加成功", nullptr);
  }
  auto updated = gamedao::UpdateServer(gameinfo::ModelServer, server.Id, server);
  if (updated && updated->modified > 0) base::Resp(request, 0, "修改成功", nullptr);
  base::Resp(request, 1, "修改失败", nullptr);
}

void Action::GetServerDetail(Request& request) {
  Value row = Value::object();
  library::mongo::Cursor cursor =
      gamedao::FindServerInfoList(gameinfo::ModelServer, IdFilter(request));
  Document doc;
  if (cursor.ok() && cursor.Next(doc)) {
    if (auto s = shared::DecodeRecord<ServerRecord>(doc)) row = ServerRow(*s);
  }
  library::mongo::PrintLine("dayMap=" + platform::json::Write(row));
  base::Succ(request, std::move(row));
}

void Action::DelServer(Request& request) {
  auto deleted = gamedao::DelServer(gameinfo::ModelServer, IdFilter(request));
  library::mongo::PrintLine(std::to_string(deleted.count));
  // A delete that the store refused reports the failure instead of "nothing deleted".
  base::Succ(request, shared::OpResult(deleted.ok() ? 0 : 1, deleted.count));
}

void Action::GetServerList(Request& request) {
  Value rows = Value::array();
  bool read = EachServer(gamedao::FindServerInfoList(gameinfo::ModelServer, Document{}),
                         [&](const ServerRecord& s) { rows.push_back(PickerRow(s)); });
  if (!read) base::Resp(request, 1, "查询失败", nullptr);
  std::reverse(rows.begin(), rows.end());  // the store's order reversed
  base::Succ(request, rows.empty() ? Value() : std::move(rows));
}

void Action::SaveUpdateStatue(Request& request) {
  base::BaseForm form = base::NewForm(request);
  const std::string& ids = form.Params["ids"];
  const std::string& state = form.Params["state"];
  if (ids.empty() || state.empty()) base::Resp(request, 1, "操作异常", nullptr);
  for (int32_t id : StateIds(ids)) {
    (void)gameinfo::ModelServer.InsUpdate2(id, state);
  }
  base::Resp(request, 0, "修改成功", nullptr);
}

}  // namespace opsdesk::app::api::game
