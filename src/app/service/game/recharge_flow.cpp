/*
 * Lists one page of payment orders. PayFlowFilter turns the text filters into a typed query; the
 * store's match count is taken first and passed to the FindHour page. ReverseRows maps each order
 * through PayRow. The list is printed, then wrapped by ListPage together with the total.
 */
#include "app/service/game/recharge_flow.h"

#include <utility>

#include "app/service/shared/amount.h"
#include "app/service/shared/record_list.h"
#include "library/mongo/gamedao/recharge.h"
#include "platform/conv/conv.h"
#include "platform/log/log.h"

namespace opsdesk::app::service::game {

using library::mongo::gameinfo::Pay;
using platform::json::Value;
using platform::mongo::Document;

Document PayFlowFilter(const PayFilter& f) {
  Document d;
  // uid and the server id become int32, because the orders store them as integers; the server goes
  // under "region".
  if (!f.uid.empty()) d.Append("uid", platform::mongo::Value(platform::conv::ToInt32(f.uid)));
  if (!f.serverid.empty())
    d.Append("region", platform::mongo::Value(platform::conv::ToInt32(f.serverid)));
  if (!f.orderId.empty()) d.Append("billno", f.orderId);
  if (!f.payItem.empty()) d.Append("pay_item", f.payItem);
  // Only "1" adds conditions, and it requires both status and handlestatus to be 1; any other
  // payStatus filters nothing.
  if (f.payStatus == "1") {
    d.Append("status", platform::mongo::Value(int32_t{1}));
    d.Append("handlestatus", platform::mongo::Value(int32_t{1}));
  }
  if (f.has_range) d.Append("creattime", Document{{"$gte", f.from}, {"$lte", f.to}});
  return d;
}

Value PayRow(const Pay& p) {
  Value r = Value::object();
  r["uid"] = p.Uid;
  r["region"] = p.Region;
  r["status"] = p.Status;
  r["handlestatus"] = p.Handlestatus;
  r["payItem"] = p.PayItem;
  r["billno"] = p.Billno;
  // Money is stored in cents.
  r["money"] = shared::CentsToUnits(p.Money);
  r["cporderId"] = p.CporderId;
  r["level"] = p.Level;
  r["vipLevel"] = p.VipLevel;
  r["creattime"] = p.Creattime;
  r["callbaktime"] = p.Callbaktime;
  r["handletime"] = p.Handletime;
  return r;
}

Result<Value> RechargeFlow(const Context& ctx, const PayFilter& filter, int64_t page,
                           int64_t rows) {
  const library::mongo::Mgo& orders = ctx.game.ModelPay;
  const Document query = PayFlowFilter(filter);
  // The store's exact count: the same number as reading every match, without reading them.
  OPSDESK_ASSIGN_OR_RETURN(const int64_t total, orders.GetListCount(query));
  library::mongo::Cursor cursor = library::mongo::gamedao::FindHour(
      orders, query, library::mongo::util::Page{rows, page, total});
  auto list = shared::ReverseRows(cursor, shared::RowsOf<Pay>(&PayRow));
  // A failed read is returned as it is, without printing.
  if (!list) return list;
  platform::log::PrintLine(platform::json::Write(*list));
  return shared::ListPage(std::move(*list), total, page);
}

}  // namespace opsdesk::app::service::game
