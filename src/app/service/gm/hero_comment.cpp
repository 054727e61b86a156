#include "app/service/gm/hero_comment.h"

#include "app/service/shared/record_list.h"
#include "platform/conv/conv.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::gm {

using library::mongo::gm::HeroComment;
using library::mongo::gm::HeroCommentLog;
using platform::json::Value;
using platform::mongo::Document;
using platform::mongo::ObjectId;

// The ban type whose ban also removes the player's comments.
constexpr std::string_view kRemoveComments = "1";

SendOutcome SetSilenceHeroComment(const Context& ctx, const CommentBan& ban) {
  auto server = FindServerByGameId(ctx.game.ModelServer, ban.server);
  if (!server) return SendOutcome::Missing();

  const std::string args = ban.uid + " " + ban.stype;
  library::netutil::Gmcmd command =
      CommandFor(ctx, *server, kSilenceHeroComment, std::string(), args);
  PrintCommand(command);
  const int32_t result = command.Creatcdk();
  if (!Reached(result)) return SendOutcome::Done(result);

  // A refused ban leaves the comments as they are, and a ban on one server leaves the player's
  // comments on the other servers alone.
  if (result == 0 && ban.stype == kRemoveComments) {
    (void)ctx.gm.ModelHeroComment.DeleteAll(
        Document{{"uid", ban.uid}, {"serverId", server->ServerId}});
  }

  HeroCommentLog log;
  log.Id = ObjectId::Generate();
  log.ServerId = server->ServerId;
  log.ServerName = server->Name;
  log.Uid = ban.uid;
  log.Stype = platform::conv::ToInt(ban.stype);
  log.Cmd = kSilenceHeroComment;
  log.UpdateUser = ban.operator_name;
  log.UpdateTime = StampNow(ctx);
  LogSent(ctx.gm.ModelHeroCommentLog, log, command, std::string(kSilenceHeroComment) + " " + args);
  return SendOutcome::Done(result);
}

Document HeroCommentFilter(std::string_view uid, std::string_view hero_id) {
  Document filter;
  if (!uid.empty()) filter.Append("uid", std::string(uid));
  if (!hero_id.empty()) filter.Append("heroId", platform::conv::ToInt32(hero_id));
  return filter;
}

Value HeroCommentRow(const HeroComment& comment) {
  Value r = Value::object();
  r["serverId"] = comment.ServerId;
  r["heroId"] = comment.HeroId;
  r["uid"] = comment.Uid;
  r["uName"] = comment.UName;
  r["content"] = comment.Content;
  r["likes"] = comment.Likes;
  r["time"] = platform::time::FormatDateTime(comment.Time);
  return r;
}

Value HeroCommentLogRow(const HeroCommentLog& log) {
  Value r = Value::object();
  r["uid"] = log.Uid;
  r["serverId"] = log.ServerId;
  r["serverName"] = log.ServerName;
  r["type"] = log.Stype;
  r["cmd"] = log.Cmd;
  r["updateuser"] = log.UpdateUser;
  r["updatetime"] = platform::time::FormatDateTime(log.UpdateTime);
  return r;
}

Result<Value> ListHeroComments(const Context& ctx, std::string_view uid, std::string_view hero_id,
                               int64_t page, int64_t rows) {
  return shared::RecordList<HeroComment>(ctx.gm.ModelHeroComment, HeroCommentFilter(uid, hero_id),
                                         page, rows, &HeroCommentRow, shared::PrintRows::No);
}

Result<Value> ListHeroCommentLogs(const Context& ctx, int64_t page, int64_t rows) {
  return shared::RecordList<HeroCommentLog>(ctx.gm.ModelHeroCommentLog, Document{}, page, rows,
                                            &HeroCommentLogRow, shared::PrintRows::No);
}

}  // namespace opsdesk::app::service::gm
