/*
 * Saves, reads and deletes notices through the gamedao calls on ctx.game.ModelNoticeInfo.
 * SaveNotice turns the publish time text into Unix milliseconds before the upsert. Detail and
 * delete both match the text form of the numeric id through IdFilter.
 */
#include "app/service/game/notices.h"

#include <string>
#include <utility>

#include "app/service/shared/record_list.h"
#include "library/mongo/gamedao/lists.h"
#include "library/mongo/util/record.h"
#include "platform/log/log.h"
#include "platform/time/instant.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::game {

namespace gamedao = library::mongo::gamedao;
namespace util = library::mongo::util;
using platform::json::Value;
using platform::mongo::Document;

namespace {

// Identifiers are texts; the detail and the delete reach the ones that are an integer's decimal
// text.
Document IdFilter(int64_t id) { return Document{{"_id", std::to_string(id)}}; }

}  // namespace

Status SaveNotice(const Context& ctx, NoticeInfo notice, std::string_view publishtime) {
  // The raw text is printed before parsing, so texts that are rejected also appear in the log.
  platform::log::PrintLine("time================" + std::string(publishtime));
  auto at = platform::time::ParseInstant(publishtime);
  if (!at) return InvalidError("publishtime is no date-time");
  notice.PublishTime = at->UnixMs();
  auto saved = gamedao::AddNoticeInfo(ctx.game.ModelNoticeInfo, notice.Id, notice);
  // Prints the matched count, or 0 on failure, before any error is returned.
  platform::log::PrintLine("res=" + std::to_string(saved.ok() ? saved->matched : 0));
  OPSDESK_RETURN_IF_ERROR(saved);
  // Both counts are zero only when a notice with this id already held identical values.
  if (saved->modified == 0 && saved->upserted == 0)
    return Status::Fail("the notice already held these values", ErrorKind::kRefused);
  return Ok();
}

Result<Value> NoticeDetail(const Context& ctx, int64_t id) {
  library::mongo::Cursor cursor = gamedao::FindNoticeInfo(ctx.game.ModelNoticeInfo, IdFilter(id));
  return shared::DetailRow(cursor, shared::RowsOf<NoticeInfo>(&util::ToRow<NoticeInfo>));
}

Result<int64_t> DeleteNotice(const Context& ctx, int64_t id) {
  Result<int64_t> deleted = gamedao::DelNoticeInfo(ctx.game.ModelNoticeInfo, IdFilter(id));
  // Prints 0 when the delete failed; the failure itself is returned unchanged.
  platform::log::PrintLine(std::to_string(deleted.value_or(0)));
  return deleted;
}

}  // namespace opsdesk::app::service::game
