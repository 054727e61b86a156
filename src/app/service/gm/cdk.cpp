#include "app/service/gm/cdk.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/service/gm/gm_common.h"
#include "app/service/shared/record_list.h"
#include "library/mongo/util/record.h"
#include "platform/conv/conv.h"
#include "platform/csv/csv.h"
#include "platform/log/log.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::gm {

namespace util = library::mongo::util;
using library::mongo::Cursor;
using library::mongo::Document;
using library::mongo::FindOptions;
using library::mongo::Report;
using library::mongo::gm::CdkAddInfo;
using library::mongo::gm::CdkInfo;
using library::mongo::gm::CreatcdkCodeLog;
using library::mongo::gm::CreatcdkLog;
using library::netutil::GmcmdOpenFailed;
using library::netutil::GmcmdResolveFailed;
using platform::json::Value;
using platform::mongo::ObjectId;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// -100 and -101: the order never reached the game server.
std::optional<Refusal> Unreached(int32_t result) {
  if (result != GmcmdResolveFailed && result != GmcmdOpenFailed) return std::nullopt;
  return Refusal{1, *SenderFailure(result, "")};
}

// The arguments of a command line: the values as entered, one blank between each.
std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (std::string_view p : parts) {
    if (!first) out.push_back(' ');
    first = false;
    out.append(p);
  }
  return out;
}

}  // namespace

std::optional<Refusal> OrderBatch(const Context& ctx, const BatchOrder& order) {
  auto server = FindServer(ctx.game.ModelServer, kCdkServerId);
  if (!server) return Refusal{-1, std::string(kServerLookupFailed)};
  const std::string args =
      Joined({order.ctype, order.reward, order.title, order.contetnt, order.channelname});
  if (auto refused = Unreached(CommandFor(ctx, *server, kCreatCdk, "", args).Creatcdk()))
    return refused;

  // The game files the batch under its channel; an older batch of the same channel must not be
  // taken for the new one.
  FindOptions newest;
  newest.sort = Document{{"_id", -1}};
  newest.limit = 1;
  Cursor found = ctx.gm.ModelCdkAddInfo.Find(Document{{"goods_channel", order.channelname}}, newest,
                                             Report::Silent);
  Document doc;
  std::optional<CdkAddInfo> batch;
  if (found.Next(doc)) batch = shared::DecodeRecord<CdkAddInfo>(doc);
  if (!batch) return Refusal{-1, "查询出现异常"};

  CreatcdkLog log;
  log.Id = ObjectId::Generate();
  log.InfoId = batch->Id;
  log.ServerId = std::string(kCdkServerId);
  log.ServerName = server->Name;
  log.Ctype = order.ctype;
  log.Reward = order.reward;
  log.Title = order.title;
  log.Contetnt = order.contetnt;
  log.ChannelName = order.channelname;
  log.Cmd = kCreatCdk;
  log.UpdateUser = order.operator_name;
  log.UpdateTime = StampNow(ctx);
  (void)ctx.gm.ModelCreatcdkLog.InsertRecord(log);  // a failure is printed by the store
  return std::nullopt;
}

std::optional<Refusal> OrderCodes(const Context& ctx, const CodeOrder& order) {
  // Two orders in one second must not share a tick: the tick selects the codes of a download.
  const int64_t tick = ctx.code_ticks.Next(platform::time::NowSec(*ctx.clock));
  auto server = FindServer(ctx.game.ModelServer, kCdkServerId);
  if (!server) return Refusal{-1, std::string(kServerLookupFailed)};
  const std::string args = Joined({order.cdkid, order.cdknum, std::to_string(tick)});
  const int32_t result = CommandFor(ctx, *server, kCreatCdkCode, "", args).Creatcdk();
  if (auto refused = Unreached(result)) return refused;
  // A refused order made no codes: reporting it as done would hand out an empty download.
  if (result != 0) return Refusal{1, "发送失败"};

  CreatcdkCodeLog log;
  log.Id = ObjectId::Generate();
  log.CdkId = platform::conv::ToInt(order.cdkid);
  log.CdkNum = platform::conv::ToInt(order.cdknum);
  log.Tick = tick;
  log.Cmd = kCreatCdkCode;
  log.UpdateUser = order.operator_name;
  log.UpdateTime = StampNow(ctx);
  (void)ctx.gm.ModelCreatcdkCodeLog.InsertRecord(log);  // a failure is printed by the store
  return std::nullopt;
}

Result<Value> BatchDefinitions(const Context& ctx) {
  Cursor cursor = ctx.gm.ModelCdkAddInfo.FindAllBson(Document{});
  OPSDESK_RETURN_IF_ERROR(cursor);
  std::vector<Value> read;
  Document doc;
  while (cursor.Next(doc)) {
    auto batch = shared::DecodeRecord<CdkAddInfo>(doc);
    if (!batch) continue;
    Value entry = Value::object();
    entry["id"] = batch->Id;
    entry["channelName"] = batch->GoodsChannel;
    read.push_back(std::move(entry));
  }
  OPSDESK_RETURN_IF_ERROR(cursor);
  if (read.empty()) return Value(nullptr);
  Value list = Value::array();
  for (auto it = read.rbegin(); it != read.rend(); ++it) list.push_back(std::move(*it));
  return list;
}

CodeFileResult WriteCodeFile(const library::mongo::Mgo& codes, std::string_view ticke,
                             int64_t now_sec, const std::string& dir) {
  using Failure = CodeFileResult::Failure;
  CodeFileResult out;
  // Only the members of the record are read (the code and what decides whether it decodes).
  FindOptions fields;
  Document projection;
  for (const auto& key : util::StoredKeys<CdkInfo>()) projection.Append(key, 1);
  fields.projection = std::move(projection);
  Cursor cursor = codes.Find(Document{{"ticke", std::string(ticke)}}, fields, Report::Silent);
  if (!cursor.ok()) {
    out.failure = Failure::Query;
    out.error = cursor.error();
    return out;
  }

  const std::string stamp = std::to_string(now_sec);
  auto file = platform::file::PrivateFile::Create(dir, kCodeFilePrefix + stamp + "_", ".txt");
  if (!file) {
    out.failure = Failure::Create;
    out.error = file.error();
    return out;
  }
  // One line at a time from the cursor into the file: the codes of an order are never all in
  // memory at once.
  Status written = file->Append(kBom);
  std::string line;
  Document doc;
  while (written && cursor.Next(doc)) {
    auto code = shared::DecodeRecord<CdkInfo>(doc);
    if (!code) continue;
    line.clear();
    platform::csv::AppendField(line, code->Id);
    line.push_back('\n');
    written = file->Append(line);
  }
  if (written) written = file->Flush();
  if (!cursor.ok()) {
    out.failure = Failure::Query;
    out.error = cursor.error();
  } else if (!written) {
    out.failure = Failure::Write;
    out.error = written.error();
  } else {
    out.file = CodeFile{std::move(file.value()), kCodeFilePrefix + stamp + ".txt"};
  }
  return out;
}

void RemoveLeftoverCodeFiles(const std::string& dir) {
  auto removed = platform::file::RemoveLeftovers(dir, kCodeFilePrefix);
  if (!removed) {
    platform::log::Warn("gift-code downloads: {}", removed.error());
  } else if (removed.value() > 0) {
    platform::log::Info("gift-code downloads: removed {} files left by an earlier run",
                        removed.value());
  }
}

}  // namespace opsdesk::app::service::gm
