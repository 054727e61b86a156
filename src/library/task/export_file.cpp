/*
 * Implements the pieces the export jobs share. ExportFile wraps a ReplacingFile: Line joins values
 * by TAB and writes them as one CSV field plus LF, and Finish commits the file. A file that failed
 * to open ignores both calls. PlayerAccounts loads a server's uid-to-openId map on the first
 * OpenId call. The remaining functions name the day, the game and the servers, and build the store
 * queries for the day's paid orders and item logs.
 */
#include "library/task/export_file.h"

#include <charconv>

#include "library/mongo/gamedao/lists.h"
#include "library/mongo/gamedao/recharge.h"
#include "library/task/job_context.h"
#include "platform/config/config.h"
#include "platform/conv/conv.h"
#include "platform/csv/csv.h"
#include "platform/file/private_file.h"

namespace opsdesk::library::task {

using mongo::Document;
using mongo::Value;
using mongo::gameinfo::ServerInfo;
using mongo::gameinfo::UserInfo;

Result<std::string> ExportGameName(const JobContext& ctx, std::string_view job) {
  std::string name = ctx.settings->Current()->String("game.name");
  // Checked before any file name is built from it; the name is escaped before it goes into the
  // failure text.
  if (!platform::file::IsSafeNamePart(name)) {
    return Result<std::string>::Fail(std::string(job) + ": game.name \"" +
                                     platform::log::Escape(name) +
                                     "\" cannot be part of a file name");
  }
  return name;
}

void ClearUnfinished(std::string_view prefix) {
  auto removed =
      platform::file::RemoveLeftovers(kExportDir, platform::file::TemporaryPrefix(prefix));
  // Leftovers that cannot be removed only produce a warning, and the run goes on.
  if (!removed) platform::log::Warn("{}", removed.error());
}

ExportFile::ExportFile(std::string_view job, std::string_view name) : job_(job) {
  auto file = platform::file::ReplacingFile::Create(kExportDir, name);
  // file_ stays empty, so Line and Finish do nothing for this file.
  if (!file) {
    platform::log::PrintLine("open file is failed, err:  " + file.error());
    return;
  }
  file_.emplace(std::move(file.value()));
}

void ExportFile::Line(std::initializer_list<std::string_view> values) {
  if (!file_) return;
  // joined_ and line_ are reused across calls so their capacity is kept.
  joined_.clear();
  bool first = true;
  for (std::string_view v : values) {
    if (!first) joined_.push_back('\t');
    first = false;
    joined_.append(v);
  }
  line_.clear();
  // The whole TAB-joined text becomes a single CSV field. For example, values a and b,c make the
  // field a<TAB>b,c, which is quoted because it holds a comma.
  platform::csv::AppendField(line_, joined_, ',', platform::csv::EndMarker::Quoted);
  line_.push_back('\n');
  // The first failure sticks in the file; Finish reports it.
  (void)file_->Append(line_);
}

void ExportFile::Finish() {
  if (!file_) return;
  if (Status st = file_->Commit(); !st)
    platform::log::Error("{}: {} not written: {}", job_, file_->path(), st.error());
  // Reset after the commit, so a second Finish or a later Line does nothing.
  file_.reset();
}

ExportDay Yesterday(const platform::time::Clock& clock) {
  // The date is stepped back one local calendar day, and its window comes from that date, not from
  // now minus 24 hours.
  const auto date = platform::time::AddDays(platform::time::LocalDate(clock.NowMs()), -1);
  const auto window = platform::time::LocalDayWindow(date);
  return ExportDay{platform::time::FormatDate(date), std::to_string(window.start_ms),
                   std::to_string(window.end_ms)};
}

Result<std::vector<ServerInfo>> ExportedServers(const JobContext& ctx) {
  std::vector<ServerInfo> servers;
  Status read = EachRecord<ServerInfo>(
      ctx.game.ModelServer.FindAllBson(Document{{"exportdata", "1"}}), [&](const ServerInfo& s) {
        servers.push_back(s);
        return Ok();
      });
  OPSDESK_RETURN_IF_ERROR(read);
  return servers;
}

bool ServerDatabaseOk(const JobContext& ctx, std::string_view job, const ServerInfo& server) {
  const std::string database = ctx.game.ModelItemlog.ServerDatabase(server.ServerId).database();
  Status name = platform::mongo::CheckDatabaseName(database);
  if (name.ok()) return true;
  platform::log::Warn("{}: server {} skipped: its server_id \"{}\" cannot name its database: {}",
                      job, server.Id, platform::log::Escape(server.ServerId), name.error());
  return false;
}

bool ServerNameOk(std::string_view job, const ServerInfo& server) {
  if (platform::file::IsSafeNamePart(server.ServerId)) return true;
  platform::log::Warn("{}: server {} skipped: its server_id \"{}\" cannot be part of a file name",
                      job, server.Id, platform::log::Escape(server.ServerId));
  return false;
}

Status PlayerAccounts::Load() {
  // The fields of the record only: whether an account decodes is decided by them alone.
  mongo::FindOptions options;
  options.projection = Document{{"openId", 1}, {"serverId", 1}, {"platform", 1}, {"uid", 1}};
  mongo::Cursor cursor =
      accounts_.Find(Document{{"serverId", server_id_}}, options, mongo::Report::Silent);
  if (!cursor.ok())
    return Status::Fail(cursor.error().empty() ? std::string("query failed") : cursor.error());
  mongo::Document doc;
  while (cursor.Next(doc)) {
    // An account without a numeric uid is no player's (a lookup by uid would not find it).
    const Value* uid = doc.Find("uid");
    if (uid == nullptr || !uid->IsNumber()) continue;
    auto account = mongo::util::FromDocument<UserInfo>(doc);
    if (!account) {
      platform::log::Stderr(account.error());
      continue;
    }
    // A later account with the same uid replaces an earlier one, so the last decodable account in
    // scan order wins.
    open_ids_.insert_or_assign(account->Uid, std::move(account->OpenId));
  }
  // A read error leaves loaded_ false, so a later OpenId scans again.
  if (!cursor.error().empty()) return Status::Fail(cursor.error());
  loaded_ = true;
  return Ok();
}

Result<std::string_view> PlayerAccounts::OpenId(int32_t uid) {
  if (!loaded_) {
    OPSDESK_RETURN_IF_ERROR(Load());
  }
  auto it = open_ids_.find(uid);
  // A uid with no account gives an empty view, not a failure.
  return it == open_ids_.end() ? std::string_view() : std::string_view(it->second);
}

std::string ItemLogTime(std::string_view time) {
  int64_t ms = 0;
  auto [end, ec] = std::from_chars(time.data(), time.data() + time.size(), ms);
  // Trailing text, overflow, an empty time and 0 all give the fixed placeholder. For example,
  // "12a" and "0" both do, while "-5" is parsed.
  if (ec != std::errc() || end != time.data() + time.size() || ms == 0)
    return "0001-01-01 00:00:00";
  return platform::time::FormatDateTimeMs(ms);
}

mongo::Cursor DayItemLogs(const JobContext& ctx, const ExportDay& day, const std::string& server_id,
                          int32_t type) {
  // The bounds are passed as the decimal text ExportDay holds, and both are inclusive.
  const Document filter{{"time", Document{{"$gte", day.start_ms}, {"$lte", day.end_ms}}},
                        {"type", Value(type)}};
  return mongo::gamedao::FindUser(ctx.game.ModelItemlog, filter, server_id);
}

mongo::Cursor DayPaidOrders(const JobContext& ctx, const ExportDay& day,
                            const std::string& server_id) {
  const Document filter{
      {"creattime", Document{{"$gte", day.day + " 00:00:00"}, {"$lte", day.day + " 23:59:59"}}},
      {"status", Value(int32_t{1})},
      {"region", Value(platform::conv::ToInt32(server_id))},
      {"handlestatus", Value(int32_t{1})}};
  return mongo::gamedao::GetPayInfoTask(ctx.game.ModelPay, filter);
}

}  // namespace opsdesk::library::task
