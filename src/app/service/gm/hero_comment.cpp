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

}  // namespace opsdesk::app::service::gm
