#include "library/task/monthly_export.h"

#include <string>
#include <unordered_map>

#include "library/task/export_file.h"
#include "library/task/job_context.h"
#include "platform/config/config.h"

namespace opsdesk::library::task {

using mongo::Document;
using mongo::Value;
using mongo::gameinfo::Pay;
using mongo::gameinfo::UserInfo;

namespace {

struct PaidSpan {
  std::string first, last;  // the earliest and the latest creattime (compared as text)
};

// Every account's first and last paid order, from one scan of the paid orders of every server and
// date (instead of one sorted query per account). Only an order whose "openid" is a text belongs
// to an account; one that does not decode is reported and left out.
Result<std::unordered_map<std::string, PaidSpan>> PaidSpans(const JobContext& ctx) {
  using Spans = std::unordered_map<std::string, PaidSpan>;
  const Document filter{{"status", Value(int32_t{1})}, {"handlestatus", Value(int32_t{1})}};
  mongo::Cursor orders = ctx.game.ModelPay.Find(filter);
  OPSDESK_RETURN_IF_ERROR(orders);
  Spans spans;
  Document doc;
  while (orders.Next(doc)) {
    const Value* open_id = doc.Find("openid");
    if (open_id == nullptr || open_id->GetString() == nullptr) continue;
    auto pay = mongo::util::FromDocument<Pay>(doc);
    if (!pay) {
      platform::log::Stderr(pay.error());
      continue;
    }
    auto [span, added] = spans.try_emplace(pay->OpenId, PaidSpan{pay->Creattime, pay->Creattime});
    if (added) continue;
    if (pay->Creattime < span->second.first) span->second.first = pay->Creattime;
    if (pay->Creattime > span->second.last) span->second.last = pay->Creattime;
  }
  OPSDESK_RETURN_IF_ERROR(mongo::PrintedEnd(orders));
  return spans;
}

}  // namespace

Status goodsInfo(const JobContext& ctx, const platform::time::Clock&, std::stop_token) {
  const std::string game = ctx.settings->Current()->String("game.name");
  platform::log::PrintLine("goods_info_" + game + ".txt");
  platform::log::PrintLine("goodsInfo end");
  return Ok();
}

Status logRole(const JobContext& ctx, const platform::time::Clock&, std::stop_token stop) {
  auto game = ExportGameName(ctx, "logRole");
  OPSDESK_RETURN_IF_ERROR(game);
  ClearUnfinished("log_role_");
  ExportFile file("logRole", "log_role_" + *game + ".txt");
  auto spans = PaidSpans(ctx);
  if (!spans) return Status::Fail("logRole: " + spans.error());
  Status accounts = EachRecord<UserInfo>(
      ctx.game.ModelUserInfo.FindAllBson(Document{}), [&](const UserInfo& account) {
        if (stop.stop_requested()) return Status::Fail("stopped");
        auto it = spans->find(account.OpenId);
        if (it == spans->end()) {
          file.Line({account.OpenId, account.OpenId, "", "", "0"});
        } else {
          file.Line({account.OpenId, account.OpenId, it->second.first, it->second.last, "1"});
        }
        return Ok();
      });
  if (!accounts) return Status::Fail("logRole: " + accounts.error());
  file.Finish();
  platform::log::PrintLine("logRole end");
  return Ok();
}

}  // namespace opsdesk::library::task
