#pragma once
// The game's records and the back-office's game-side records, each with its stored keys, JSON keys
// and kinds (see util/record.h for the reading and writing rules).
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "library/mongo/util/record.h"

namespace opsdesk::library::mongo::gameinfo {

using platform::mongo::ObjectId;

// One game server in the back-office's register.
struct ServerInfo {
  int64_t Id = 0;  // integer
  std::string Name, Ip, Port, ServerId, Channel, SubChannel, State, Plat, OpenTime, OpenType, IsNew,
      IsBanreg, IsWhite, ServerVersion, GMIp, GMPort, Timezone, Currency, Exportdata;
};
inline const auto& RecordFields(const ServerInfo*) {
  using R = ServerInfo;
  // Rows and the save form share one name per field; the row and the $set of a save have orders
  // of their own (below), and a save never sets server_id, channel and sub_channel.
  static const auto f = std::make_tuple(
      util::Integer("_id", "Id", &R::Id).Wire("id"),
      util::Text("name", "Name", &R::Name).Wire("name"), util::Text("ip", "Ip", &R::Ip).Wire("ip"),
      util::Text("port", "Port", &R::Port).Wire("port"),
      util::Text("server_id", "ServerId", &R::ServerId).Wire("serverId"),
      util::Text("channel", "Channel", &R::Channel).Wire("channel"),
      util::Text("sub_channel", "SubChannel", &R::SubChannel).Wire("subChannel"),
      util::Text("state", "State", &R::State).Wire("state"),
      util::Text("plat", "Plat", &R::Plat).Wire("plat"),
      util::Text("open_time", "OpenTime", &R::OpenTime).Wire("openTime"),
      util::Text("open_type", "OpenType", &R::OpenType).Wire("openType"),
      util::Text("is_new", "IsNew", &R::IsNew).Wire("isNew"),
      util::Text("is_banreg", "IsBanreg", &R::IsBanreg).Wire("isBanreg"),
      util::Text("isWhite", "IsWhite", &R::IsWhite).Wire("isWhite"),
      util::Text("server_version", "ServerVersion", &R::ServerVersion).Wire("serverVersion"),
      util::Text("gm_ip", "GMIp", &R::GMIp).Wire("gmip"),
      util::Text("gm_port", "GMPort", &R::GMPort).Wire("gmport"),
      util::Text("time_zone", "Timezone", &R::Timezone).Wire("timezone"),
      util::Text("currency", "Currency", &R::Currency).Wire("currency"),
      util::Text("exportdata", "Exportdata", &R::Exportdata).Wire("exportdata"));
  return f;
}
// The register's row: declaration order but the currency before the time zone.
inline const std::vector<std::string_view>& RecordRowOrder(const ServerInfo*) {
  static const std::vector<std::string_view> names = {
      "id",       "name",       "ip",       "port",     "serverId",
      "channel",  "subChannel", "state",    "plat",     "openTime",
      "openType", "isNew",      "isBanreg", "isWhite",  "serverVersion",
      "gmip",     "gmport",     "currency", "timezone", "exportdata"};
  return names;
}
// The fields a save of the register sets, in the order of its $set.
inline const std::vector<std::string_view>& RecordSetOrder(const ServerInfo*) {
  static const std::vector<std::string_view> names = {
      "name",     "ip",       "port",     "plat",          "state", "openTime",
      "openType", "isBanreg", "isNew",    "serverVersion", "gmip",  "gmport",
      "isWhite",  "currency", "timezone", "exportdata"};
  return names;
}

// One payment order, written by the game.
struct Pay {
  ObjectId Id;
  std::string Class, OpenId;
  int32_t Uid = 0, Region = 0;
  std::string Channel;
  int32_t Status = 0, Handlestatus = 0;
  std::string PayItem, Billno;
  int32_t Money = 0;
  std::string CporderId;
  int32_t Level = 0, VipLevel = 0;
  std::string Creattime, Callbaktime, Handletime, PayWay;
};
inline const auto& RecordFields(const Pay*) {
  using R = Pay;
  static const auto f = std::make_tuple(
      util::Oid("_id", "Id", &R::Id), util::Text("_class", "Class", &R::Class),
      util::Text("openid", "OpenId", &R::OpenId), util::Int32("uid", "Uid", &R::Uid),
      util::Int32("region", "Region", &R::Region), util::Text("channel", "Channel", &R::Channel),
      util::Int32("status", "Status", &R::Status),
      util::Int32("handlestatus", "Handlestatus", &R::Handlestatus),
      util::Text("pay_item", "PayItem", &R::PayItem), util::Text("billno", "Billno", &R::Billno),
      util::Int32("money", "Money", &R::Money), util::Text("cporderId", "CporderId", &R::CporderId),
      util::Int32("level", "Level", &R::Level), util::Int32("vipLevel", "VipLevel", &R::VipLevel),
      util::Text("creattime", "Creattime", &R::Creattime),
      util::Text("callbaktime", "Callbaktime", &R::Callbaktime),
      util::Text("handletime", "Handletime", &R::Handletime),
      util::Text("payWay", "PayWay", &R::PayWay));
  return f;
}

// One change of a player's item holding (each server's database), written by the game.
struct ItemLog {
  ObjectId Id;
  int32_t Uid = 0, Type = 0, Level = 0;
  std::string Time;  // Unix milliseconds as decimal text
  int32_t Reason = 0, ItemId = 0, ItemNum = 0, ItemTotalNum = 0;
  std::string ExitInfo;
};
inline const auto& RecordFields(const ItemLog*) {
  using R = ItemLog;
  static const auto f = std::make_tuple(
      util::Oid("_id", "Id", &R::Id), util::Int32("uid", "uid", &R::Uid),
      util::Int32("type", "type", &R::Type), util::Int32("level", "level", &R::Level),
      util::Text("time", "time", &R::Time), util::Int32("reason", "reason", &R::Reason),
      util::Int32("itemId", "itemId", &R::ItemId), util::Int32("itemnum", "itemnum", &R::ItemNum),
      util::Int32("itemTotalNum", "itemTotalNum", &R::ItemTotalNum),
      util::Text("exitInfo", "exitInfo", &R::ExitInfo));
  return f;
}

// A player on a server mapped to the account, written by the game.
struct UserInfo {
  int32_t Id = 0;
  std::string OpenId, ServerId, Platform;
  int32_t Uid = 0;
};
inline const auto& RecordFields(const UserInfo*) {
  using R = UserInfo;
  static const auto f = std::make_tuple(
      util::Int32("_id", "Id", &R::Id), util::Text("openId", "OpenId", &R::OpenId),
      util::Text("serverId", "ServerId", &R::ServerId),
      util::Text("platform", "Platform", &R::Platform), util::Int32("uid", "uid", &R::Uid));
  return f;
}

// One notice, kept by the console.
struct NoticeInfo {
  std::string Id, Title, Content, Grade;
  int64_t PublishTime = 0;  // Unix milliseconds
};
inline const auto& RecordFields(const NoticeInfo*) {
  using R = NoticeInfo;
  static const auto f = std::make_tuple(
      util::Text("_id", "Id", &R::Id).Wire("id"),
      util::Text("title", "Title", &R::Title).Wire("title"),
      util::Text("content", "Content", &R::Content).Wire("content"),
      util::Text("grade", "Grade", &R::Grade).Wire("grade"),
      util::Int64("publish_time", "publishtime", &R::PublishTime).Wire("publishtime"));
  return f;
}

// One listed account of the white list.
struct WhiteList {
  ObjectId Id;
  std::string OpenId;
};
inline const auto& RecordFields(const WhiteList*) {
  static const auto f =
      std::make_tuple(util::Oid("_id", "Id", &WhiteList::Id).Wire("id"),
                      util::Text("openId", "OpenId", &WhiteList::OpenId).Wire("openId"));
  return f;
}

// One listed account of the black list (alike the white list, a type of its own).
struct BlackList {
  ObjectId Id;
  std::string OpenId;
};
inline const auto& RecordFields(const BlackList*) {
  static const auto f =
      std::make_tuple(util::Oid("_id", "Id", &BlackList::Id).Wire("id"),
                      util::Text("openId", "OpenId", &BlackList::OpenId).Wire("openId"));
  return f;
}

// Hourly registrations ("hour") and logins ("hour_login"), one document per local hour.
struct LogHour {
  ObjectId Id;
  std::string CreatDay;
  int64_t NewUser = 0, Hour = 0, HourCount = 0;  // integer
  std::string LogTime;
};
inline const auto& RecordFields(const LogHour*) {
  using R = LogHour;
  static const auto f = std::make_tuple(
      util::Oid("_id", "Id", &R::Id), util::Text("creatday", "creatday", &R::CreatDay),
      util::Integer("newuser", "newuser", &R::NewUser), util::Integer("hour", "Hour", &R::Hour),
      util::Integer("hourcount", "hourcount", &R::HourCount),
      util::Text("logTime", "logTime", &R::LogTime));
  return f;
}
struct LogHourLogin : LogHour {};
inline const auto& RecordFields(const LogHourLogin*) {
  return RecordFields(static_cast<const LogHour*>(nullptr));
}

// Retention ("luncun") and paying retention ("payluncun"): one per registration day and offset.
struct LogLiucun {
  ObjectId Id;
  std::string CreatDay;
  int64_t NewUser = 0, Day = 0, DayCount = 0;  // integer
  std::string LogTime;
};
inline const auto& RecordFields(const LogLiucun*) {
  using R = LogLiucun;
  static const auto f = std::make_tuple(
      util::Oid("_id", "Id", &R::Id), util::Text("creatday", "creatday", &R::CreatDay),
      util::Integer("newuser", "newuser", &R::NewUser), util::Integer("day", "day", &R::Day),
      util::Integer("daycount", "daycount", &R::DayCount),
      util::Text("logTime", "logTime", &R::LogTime));
  return f;
}
struct LogPayLiucun : LogLiucun {};
inline const auto& RecordFields(const LogPayLiucun*) {
  return RecordFields(static_cast<const LogLiucun*>(nullptr));
}

// Lifetime value per registration day and offset.
struct LogLTV {
  ObjectId Id;
  std::string CreatDay;
  int64_t NewUser = 0, Day = 0;  // integer
  int64_t DayAmount = 0;         // cents, 64-bit
  int64_t LogTime = 0;           // Unix milliseconds, 64-bit
};
inline const auto& RecordFields(const LogLTV*) {
  using R = LogLTV;
  static const auto f = std::make_tuple(
      util::Oid("_id", "Id", &R::Id), util::Text("creatday", "creatday", &R::CreatDay),
      util::Integer("newuser", "newuser", &R::NewUser), util::Integer("day", "day", &R::Day),
      util::Int64("dayamount", "dayamount", &R::DayAmount),
      util::Int64("logTime", "logTime", &R::LogTime));
  return f;
}

// Daily recharge figures (all servers, or one payment region).
struct StatisticalRecharge {
  ObjectId Id;
  std::string CreatDay;
  int64_t NewRechargeNum = 0;  // integer
  double NewRechargeAmount = 0;
  int64_t NewRechargeCount = 0, RechargeNum = 0;  // integer
  double RechargeAmount = 0;
  int64_t RechargeCount = 0;  // integer
};
inline const auto& RecordFields(const StatisticalRecharge*) {
  using R = StatisticalRecharge;
  static const auto f = std::make_tuple(
      util::Oid("_id", "Id", &R::Id), util::Text("creatday", "creatday", &R::CreatDay),
      util::Integer("new_recharge_num", "newrechargenum", &R::NewRechargeNum),
      util::Float("new_recharge_amount", "newrechargeamount", &R::NewRechargeAmount),
      util::Integer("new_recharge_count", "newrechargecount", &R::NewRechargeCount),
      util::Integer("recharge_num", "rechargenum", &R::RechargeNum),
      util::Float("recharge_amount", "rechargeamount", &R::RechargeAmount),
      util::Integer("recharge_count", "rechargecount", &R::RechargeCount));
  return f;
}

}  // namespace opsdesk::library::mongo::gameinfo
