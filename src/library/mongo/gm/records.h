/*
 * Declares the record structs kept in the GM collections, each with a RecordFields overload that
 * returns one static tuple of field descriptors. A descriptor pairs a store key (its first
 * argument) with a member pointer, and many add a Wire name. The overload is chosen by the
 * record's pointer type, whose value is never read, so code can find a record's fields from its
 * type alone. Mail and item-modification records share their keys apart from title/content and
 * modifyMode.
 */
#pragma once
// Back-office GM logs, and the gift-code and hero-comment records the game writes. Common fields:
// update_user (the operator's user name), update_time (Unix seconds), cmd (the GM command word).
#include <cstdint>
#include <string>
#include <tuple>

#include "library/mongo/util/record.h"

namespace opsdesk::library::mongo::gm {

using platform::mongo::ObjectId;

// Mail states.
inline constexpr int64_t StateSaved = 2;
// Values for the State member of the mail records below; there is no zero state, so a
// default-constructed record's State 0 matches none of them.
inline constexpr int64_t StateSent = 1;
inline constexpr int64_t StateFailed = 3;

// One mail, to one player ("sendmail") or to all players of a server ("sendmailall").
struct SendMailLog {
  // The log records key on an ObjectId under "_id"; HeroComment and CdkInfo use a text _id and
  // CdkAddInfo an integer one.
  ObjectId Id;
  std::string UserId, ServerId, ServerName, Param, Title, Content, Cmd, GMIp, GMPort, UpdateUser;
  // The trailing width notes name the helper the field is declared with below: "64-bit" for Int64,
  // "integer" for Integer.
  int64_t UpdateTime = 0;  // 64-bit
  int64_t State = 0;       // integer
};
inline const auto& RecordFields(const SendMailLog*) {
  using R = SendMailLog;
  // Built on the first call and shared by every later one; the function returns a reference to it.
  // Fields without Wire, here server_id, gm_ip and gm_port, carry only their store and second
  // names.
  static const auto f = std::make_tuple(
      util::Oid("_id", "Id", &R::Id).Wire("id"),
      util::Text("user_id", "UserId", &R::UserId).Wire("userid"),
      util::Text("server_id", "ServerId", &R::ServerId),
      util::Text("server_name", "ServerName", &R::ServerName).Wire("servername"),
      util::Text("param", "Param", &R::Param).Wire("param"),
      util::Text("title", "Title", &R::Title).Wire("title"),
      util::Text("content", "Content", &R::Content).Wire("content"),
      util::Text("cmd", "Cmd", &R::Cmd).Wire("cmd"), util::Text("gm_ip", "GMIp", &R::GMIp),
      util::Text("gm_port", "GMPort", &R::GMPort),
      util::Text("update_user", "updateuser", &R::UpdateUser).Wire("updateuser"),
      util::Int64("update_time", "updatetime", &R::UpdateTime).Wire("updatetime"),
      util::Integer("state", "state", &R::State).Wire("state"));
  return f;
}

// One modification of a player's items ("modifyitem"), in the mail log's collection.
struct ModifyItemLog {
  // Shares SendMailLog's keys except that it has modifyMode in place of title and content;
  // modifyMode is the one camel-case key here, used unchanged as its Wire name.
  ObjectId Id;
  std::string UserId, ServerId, ServerName, Param;
  int64_t ModifyMode = 0;  // integer
  std::string Cmd, GMIp, GMPort, UpdateUser;
  int64_t UpdateTime = 0;  // 64-bit
  int64_t State = 0;       // integer
};
inline const auto& RecordFields(const ModifyItemLog*) {
  using R = ModifyItemLog;
  static const auto f = std::make_tuple(
      util::Oid("_id", "Id", &R::Id).Wire("id"),
      util::Text("user_id", "UserId", &R::UserId).Wire("userid"),
      util::Text("server_id", "ServerId", &R::ServerId),
      util::Text("server_name", "ServerName", &R::ServerName).Wire("servername"),
      util::Text("param", "Param", &R::Param).Wire("param"),
      util::Integer("modifyMode", "modifyMode", &R::ModifyMode).Wire("modifyMode"),
      util::Text("cmd", "Cmd", &R::Cmd).Wire("cmd"), util::Text("gm_ip", "GMIp", &R::GMIp),
      util::Text("gm_port", "GMPort", &R::GMPort),
      util::Text("update_user", "updateuser", &R::UpdateUser).Wire("updateuser"),
      util::Int64("update_time", "updatetime", &R::UpdateTime).Wire("updatetime"),
      util::Integer("state", "state", &R::State).Wire("state"));
  return f;
}

// One payment sent to a game server by an operator.
struct PayLog {
  ObjectId Id;
  std::string UserId, PayId, ServerId, ServerName, Cmd, GMIp, GMPort, UpdateUser;
  int64_t UpdateTime = 0;  // 64-bit
};
inline const auto& RecordFields(const PayLog*) {
  using R = PayLog;
  // _id here has no Wire name, while the two mail records give theirs one; pay_id is the one key
  // particular to this record.
  static const auto f = std::make_tuple(
      util::Oid("_id", "Id", &R::Id), util::Text("user_id", "UserId", &R::UserId).Wire("userid"),
      util::Text("pay_id", "PayId", &R::PayId).Wire("payid"),
      util::Text("server_id", "ServerId", &R::ServerId),
      util::Text("server_name", "ServerName", &R::ServerName).Wire("servername"),
      util::Text("cmd", "Cmd", &R::Cmd).Wire("cmd"), util::Text("gm_ip", "GMIp", &R::GMIp),
      util::Text("gm_port", "GMPort", &R::GMPort),
      util::Text("update_user", "updateuser", &R::UpdateUser).Wire("updateuser"),
      util::Int64("update_time", "updatetime", &R::UpdateTime).Wire("updatetime"));
  return f;
}

// One gift-code batch created on the game side.
struct CreatcdkLog {
  ObjectId Id;
  int64_t InfoId = 0;  // integer
  // Contetnt keeps that spelling in the member, the store key and the Wire name; changing the key
  // strings would stop them matching the "contetnt" key already stored.
  std::string ServerId, ServerName, Ctype, Reward, Title, Contetnt, ChannelName, Cmd, UpdateUser;
  int64_t UpdateTime = 0;  // 64-bit
};
inline const auto& RecordFields(const CreatcdkLog*) {
  using R = CreatcdkLog;
  // server_id and server_name have no Wire name in this record, unlike server_name in the mail and
  // pay records.
  static const auto f = std::make_tuple(
      util::Oid("_id", "Id", &R::Id), util::Integer("info_id", "InfoId", &R::InfoId).Wire("infoid"),
      util::Text("server_id", "ServerId", &R::ServerId),
      util::Text("server_name", "ServerName", &R::ServerName),
      util::Text("ctype", "Ctype", &R::Ctype).Wire("ctype"),
      util::Text("reward", "Reward", &R::Reward).Wire("reward"),
      util::Text("title", "Title", &R::Title).Wire("title"),
      util::Text("contetnt", "Contetnt", &R::Contetnt).Wire("contetnt"),
      util::Text("channel_name", "ChannelName", &R::ChannelName).Wire("channelname"),
      util::Text("cmd", "Cmd", &R::Cmd).Wire("cmd"),
      util::Text("update_user", "updateuser", &R::UpdateUser).Wire("updateuser"),
      util::Int64("update_time", "updatetime", &R::UpdateTime).Wire("updatetime"));
  return f;
}

// One request to generate the codes of a batch.
struct CreatcdkCodeLog {
  ObjectId Id;
  // Its own keys (cdkid, cdknum, tick) are single words; only the shared update_user and
  // update_time are snake case.
  int64_t CdkId = 0, CdkNum = 0;  // integer
  int64_t Tick = 0;               // 64-bit Unix seconds
  std::string Cmd, UpdateUser;
  int64_t UpdateTime = 0;  // 64-bit
};
inline const auto& RecordFields(const CreatcdkCodeLog*) {
  using R = CreatcdkCodeLog;
  static const auto f = std::make_tuple(
      util::Oid("_id", "Id", &R::Id), util::Integer("cdkid", "CdkId", &R::CdkId).Wire("cdkid"),
      util::Integer("cdknum", "CdkNum", &R::CdkNum).Wire("cdknum"),
      util::Int64("tick", "Tick", &R::Tick).Wire("tick"),
      util::Text("cmd", "Cmd", &R::Cmd).Wire("cmd"),
      util::Text("update_user", "updateuser", &R::UpdateUser).Wire("updateuser"),
      util::Int64("update_time", "updatetime", &R::UpdateTime).Wire("updatetime"));
  return f;
}

// One chat ban.
struct SilenceLog {
  ObjectId Id;
  std::string ServerId, ServerName;
  // Uid is an integer here, declared with Integer, while HeroCommentLog keeps uid as text; code
  // moving ids between the two logs must convert them.
  int64_t Uid = 0, Stype = 0;  // integer
  std::string Cmd, UpdateUser;
  int64_t UpdateTime = 0;  // 64-bit
};
inline const auto& RecordFields(const SilenceLog*) {
  using R = SilenceLog;
  // server_name's Wire name is camel case ("serverName") here, unlike "servername" in the mail and
  // pay records, and server_id has none.
  static const auto f = std::make_tuple(
      util::Oid("_id", "Id", &R::Id), util::Text("server_id", "ServerId", &R::ServerId),
      util::Text("server_name", "ServerName", &R::ServerName).Wire("serverName"),
      util::Integer("uid", "Uid", &R::Uid).Wire("uid"),
      util::Integer("stype", "Stype", &R::Stype).Wire("stype"),
      util::Text("cmd", "Cmd", &R::Cmd).Wire("cmd"),
      util::Text("update_user", "updateuser", &R::UpdateUser).Wire("updateuser"),
      util::Int64("update_time", "updatetime", &R::UpdateTime).Wire("updatetime"));
  return f;
}

// One moderation of a player's hero comments (the player is text here).
struct HeroCommentLog {
  ObjectId Id;
  std::string ServerId, ServerName, Uid;
  int64_t Stype = 0;  // integer
  std::string Cmd, UpdateUser;
  int64_t UpdateTime = 0;  // 64-bit
};
inline const auto& RecordFields(const HeroCommentLog*) {
  using R = HeroCommentLog;
  // Stype is stored under "stype" but its Wire name is "type", and this is the one snake-case
  // server_id that has a Wire name ("serverId").
  static const auto f =
      std::make_tuple(util::Oid("_id", "Id", &R::Id),
                      util::Text("server_id", "ServerId", &R::ServerId).Wire("serverId"),
                      util::Text("server_name", "ServerName", &R::ServerName).Wire("serverName"),
                      util::Text("uid", "Uid", &R::Uid).Wire("uid"),
                      util::Integer("stype", "Stype", &R::Stype).Wire("type"),
                      util::Text("cmd", "Cmd", &R::Cmd).Wire("cmd"),
                      util::Text("update_user", "updateuser", &R::UpdateUser).Wire("updateuser"),
                      util::Int64("update_time", "updatetime", &R::UpdateTime).Wire("updatetime"));
  return f;
}

// One comment on a hero, written by the game.
struct HeroComment {
  // Written by the game, so the keys are camel case (serverId, heroId, uName) and _id is text, not
  // an ObjectId.
  std::string Id, ServerId;
  // HeroId and Likes are 32-bit and use Int32, the only Int32 fields in these records.
  int32_t HeroId = 0;
  std::string Uid, UName, Content;
  int32_t Likes = 0;
  int64_t Time = 0;  // 64-bit Unix seconds
};
inline const auto& RecordFields(const HeroComment*) {
  using R = HeroComment;
  static const auto f =
      std::make_tuple(util::Text("_id", "Id", &R::Id),
                      util::Text("serverId", "ServerId", &R::ServerId).Wire("serverId"),
                      util::Int32("heroId", "HeroId", &R::HeroId).Wire("heroId"),
                      util::Text("uid", "Uid", &R::Uid).Wire("uid"),
                      util::Text("uName", "UName", &R::UName).Wire("uName"),
                      util::Text("content", "Content", &R::Content).Wire("content"),
                      util::Int32("likes", "Likes", &R::Likes).Wire("likes"),
                      util::Int64("time", "Time", &R::Time).Wire("time"));
  return f;
}

// One gift-code batch definition, written by the game.
struct CdkAddInfo {
  // Id is an integer _id, declared with Integer like the other counts.
  int64_t Id = 0;  // integer
  std::string Class;
  int64_t UseType = 0, Pid = 0, RoleUseNum = 0;  // integer
  int64_t StartTime = 0, EndTime = 0;            // 64-bit
  std::string Reward, GoodsName, GoodsInfo;
  int64_t GoodsSum = 0, IsAdd = 0, ServerId = 0;  // integer
  std::string GoodsChannel;
};
inline const auto& RecordFields(const CdkAddInfo*) {
  using R = CdkAddInfo;
  // No field here has a Wire name; the second names are camel or lower case (goodsinfo, goodssum,
  // isAdd, serverId) as written, and ServerId is an integer, unlike the text server ids of the
  // logs.
  static const auto f = std::make_tuple(
      util::Integer("_id", "Id", &R::Id), util::Text("_class", "Class", &R::Class),
      util::Integer("usetype", "UseType", &R::UseType), util::Integer("pid", "Pid", &R::Pid),
      util::Integer("role_use_num", "RoleUseNum", &R::RoleUseNum),
      util::Int64("start_time", "StartTime", &R::StartTime),
      util::Int64("end_time", "EndTime", &R::EndTime), util::Text("reward", "Reward", &R::Reward),
      util::Text("goods_name", "GoodsName", &R::GoodsName),
      util::Text("goods_info", "goodsinfo", &R::GoodsInfo),
      util::Integer("goods_sum", "goodssum", &R::GoodsSum),
      util::Integer("isAdd", "isAdd", &R::IsAdd),
      util::Integer("serverId", "serverId", &R::ServerId),
      util::Text("goods_channel", "goodschannel", &R::GoodsChannel));
  return f;
}

// One gift code, written by the game (its documents also carry "ticke", queried only).
struct CdkInfo {
  std::string Id, Class;
  int64_t GoodsId = 0, Status = 0;  // integer
};
inline const auto& RecordFields(const CdkInfo*) {
  using R = CdkInfo;
  // The "ticke" key has no descriptor, so only these four keys are declared for a gift code.
  static const auto f =
      std::make_tuple(util::Text("_id", "Id", &R::Id), util::Text("_class", "Class", &R::Class),
                      util::Integer("goodsId", "GoodsId", &R::GoodsId),
                      util::Integer("status", "Status", &R::Status));
  return f;
}

}  // namespace opsdesk::library::mongo::gm
