/*
 * Writes the three daily export files for each exported server. Each job calls EachServerFile,
 * which checks the game name, picks yesterday and clears its prefix's temporary leftovers. It then
 * opens an ExportFile for each server with a usable id, lets the job's writer fill it from the
 * day's paid orders or item logs, and commits it. Reward texts from the commodity table are split
 * into goods entries, and logGoods also spreads the commodity price over them by weight. Item-log
 * uids are turned into openIds through a PlayerAccounts built per server.
 */
#include "library/task/daily_export.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "library/task/export_file.h"
#include "library/task/job_context.h"
#include "platform/conv/conv.h"

namespace opsdesk::library::task {

using codeutil::RechargeCommodityConfig;
using mongo::gameinfo::ItemLog;
using mongo::gameinfo::Pay;
using mongo::gameinfo::ServerInfo;

std::string FormatPrice(double price) {
  if (std::isnan(price)) return "NaN";
  if (std::isinf(price)) return price > 0 ? "+Inf" : "-Inf";
  char buf[400];  // the longest fixed form of a double has 309 integer digits
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, price, std::chars_format::fixed);
  // to_chars fails only when the buffer is too small; that case is written as "NaN" rather than as
  // a cut-off number.
  if (ec != std::errc()) return "NaN";
  return std::string(buf, end);
}

// Rounds through text: the binary value is printed with "%.2f" and read back with strtod. For
// example, 1.005 is stored just below itself, so it prints "1.00" and becomes 1.0.
double RoundCents(double value) {
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return std::strtod(buf, nullptr);
}

namespace {

// A reward entry is a goods id, "#" and a count.
std::string_view GoodsId(std::string_view entry) { return entry.substr(0, entry.find('#')); }
// For "101#5" the count is "5". For "101#5#x" it stops at the second '#' and is still "5". An
// entry with no '#' has an empty count.
std::string_view GoodsCount(std::string_view entry) {
  const auto hash = entry.find('#');
  if (hash == std::string_view::npos) return {};
  entry.remove_prefix(hash + 1);
  return entry.substr(0, entry.find('#'));
}

// Commodities 1 to 6 are the plain top-ups, everything else a pack.
const char* ChargeKind(const std::string& pay_item) {
  // The pay item is read as an integer by conv's lenient rules. For example, "3" gives kind "1"
  // and "12" gives kind "2".
  const int64_t n = platform::conv::ToInt(pay_item);
  return n >= 1 && n <= 6 ? "1" : "2";
}

std::string_view Rewards(const RechargeCommodityConfig* row) {
  // A commodity with no table row has empty rewards, so its orders write no lines.
  return row ? std::string_view(row->BaseReward) : std::string_view();
}

bool Has(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

// One file for each exported server. write(server, file) writes the server's lines; a failure
// ends the run before the file is put in place. With end_per_server the end line follows every
// file, else the run's end. With reads_item_logs a server whose database cannot be named is
// skipped.
template <class Write>
Status EachServerFile(const JobContext& ctx, const platform::time::Clock& clock,
                      std::stop_token stop, std::string_view job, std::string_view prefix,
                      bool end_per_server, bool reads_item_logs, Write&& write) {
  const std::string end_line = std::string(job) + " end";
  auto game = ExportGameName(ctx, job);
  // An unusable game name fails the run before leftovers are cleared or any server is read.
  OPSDESK_RETURN_IF_ERROR(game);
  const ExportDay day = Yesterday(clock);
  // Removes the temporaries that a stopped process left under this prefix before this run creates
  // new ones.
  ClearUnfinished(prefix);
  auto servers = ExportedServers(ctx);
  if (!servers) return Status::Fail(std::string(job) + ": " + servers.error());
  for (const ServerInfo& server : *servers) {
    // A stop is checked between servers, before the next file is created; files finished earlier
    // stay in place.
    if (stop.stop_requested()) return Status::Fail(std::string(job) + ": stopped");
    if (!ServerNameOk(job, server)) continue;
    if (reads_item_logs && !ServerDatabaseOk(ctx, job, server)) continue;
    ExportFile file(job,
                    std::string(prefix) + day.day + "_" + server.ServerId + "_" + *game + ".txt");
    // On failure the ExportFile leaves scope without Finish, so its temporary is not put in place
    // and the previous file stays.
    if (Status st = write(day, server, file); !st)
      return Status::Fail(std::string(job) + ": " + st.error());
    file.Finish();
    // logCharge passes true and so prints its end line after every server; the other jobs print it
    // once after all servers.
    if (end_per_server) platform::log::PrintLine(end_line);
  }
  if (!end_per_server) platform::log::PrintLine(end_line);
  return Ok();
}

// The gain or use lines of the day's item logs of one type.
template <class LineOf>
Status ItemLines(const JobContext& ctx, const ExportDay& day, const ServerInfo& server,
                 int32_t type, PlayerAccounts& players, LineOf&& line_of) {
  return EachRecord<ItemLog>(DayItemLogs(ctx, day, server.ServerId, type),
                             [&](const ItemLog& log) -> Status {
                               // A failed account load ends this server's reading. A uid with no
                               // account gives an empty openId on its line.
                               auto open_id = players.OpenId(log.Uid);
                               OPSDESK_RETURN_IF_ERROR(open_id);
                               line_of(*open_id, log);
                               return Ok();
                             });
}

}  // namespace

Status logCharge(const JobContext& ctx, const platform::time::Clock& clock, std::stop_token stop) {
  // Both tables are fetched once, before any server, and are shared by all of them.
  const auto items = ctx.tables->Items();
  const auto commodities = ctx.tables->Commodities();
  return EachServerFile(
      ctx, clock, stop, "logCharge", "log_charge_", true, false,
      [&](const ExportDay& day, const ServerInfo& server, ExportFile& file) {
        return EachRecord<Pay>(DayPaidOrders(ctx, day, server.ServerId), [&](const Pay& pay) {
          const std::string_view rewards = Rewards(commodities->Get(pay.PayItem));
          const char* kind = ChargeKind(pay.PayItem);
          // Formatted once per order and repeated on each of its reward lines.
          const std::string money = std::to_string(pay.Money);
          const auto line = [&](std::string_view entry) {
            const std::string_view id = GoodsId(entry);
            const std::string* name = items->Get(id);
            // A goods id that is missing from the item table writes an empty name.
            file.Line({pay.Billno, pay.OpenId, id, name ? std::string_view(*name) : "", kind,
                       pay.Creattime, server.Timezone, server.Currency, pay.PayWay, money});
          };
          // Several entries are split on '|', and a single entry is written only if it holds '#'.
          // For example, "101#2|102#1" gives two lines, for ids 101 and 102, while text with
          // neither character writes nothing.
          if (Has(rewards, '|')) {
            for (const std::string& entry : platform::conv::Split(rewards, '|')) line(entry);
          } else if (Has(rewards, '#')) {
            line(rewards);
          }
          return Ok();
        });
      });
}

Status logThrow(const JobContext& ctx, const platform::time::Clock& clock, std::stop_token stop) {
  return EachServerFile(
      ctx, clock, stop, "logThrow", "log_throw_", false, true,
      [&](const ExportDay& day, const ServerInfo& server, ExportFile& file) {
        // A new lookup is made inside each server's writer, so only one server's accounts are held
        // at a time.
        PlayerAccounts players(ctx.game.ModelUserInfo, server.ServerId);
        // logThrow reads the type 1 item logs, and logGoods reads type 0.
        return ItemLines(ctx, day, server, 1, players,
                         [&](std::string_view open_id, const ItemLog& log) {
                           file.Line({open_id, std::to_string(log.ItemId), ItemLogTime(log.Time),
                                      server.Timezone, std::to_string(log.ItemNum)});
                         });
      });
}

Status logGoods(const JobContext& ctx, const platform::time::Clock& clock, std::stop_token stop) {
  const auto commodities = ctx.tables->Commodities();
  return EachServerFile(
      ctx, clock, stop, "logGoods", "log_goods_", false, true,
      [&](const ExportDay& day, const ServerInfo& server, ExportFile& file) {
        // Orders come first, then the item gains, in the same file. A failed order read returns
        // before any item log is read.
        Status bought =
            EachRecord<Pay>(DayPaidOrders(ctx, day, server.ServerId), [&](const Pay& pay) {
              const RechargeCommodityConfig* row = commodities->Get(pay.PayItem);
              const std::string_view rewards = Rewards(row);
              const auto line = [&](std::string_view entry, const std::string& price) {
                file.Line({pay.OpenId, GoodsId(entry), pay.Creattime, server.Timezone,
                           GoodsCount(entry), "0", price, "", "0"});
              };
              if (Has(rewards, '|')) {
                const auto entries = platform::conv::Split(rewards, '|');
                // row is non-null here: without a row the rewards text is empty and holds no '|'.
                const auto weights = platform::conv::Split(row->PriceWeight, '#');
                // When entries and weights do not pair one to one, the order writes nothing.
                if (entries.size() != weights.size()) return Ok();
                double total = 0;
                for (const auto& w : weights) total += platform::conv::ToDouble(w);
                const double price = platform::conv::ToDouble(row->Price);
                for (size_t i = 0; i < entries.size(); ++i) {
                  // Each share is its weight over the weight sum, rounded to cents, and its price
                  // is then rounded again. For example, weights "1#1#1" with price "10" give a
                  // share of 0.33, so each line is "3.3" and the three sum to 9.9, not 10.
                  const double share = RoundCents(platform::conv::ToDouble(weights[i]) / total);
                  line(entries[i], FormatPrice(RoundCents(share * price)));
                }
              } else if (Has(rewards, '#')) {
                // A single entry gets the whole price, with no rounding to cents.
                line(rewards, FormatPrice(platform::conv::ToDouble(row->Price)));
              }
              return Ok();
            });
        if (!bought) return bought;
        PlayerAccounts players(ctx.game.ModelUserInfo, server.ServerId);
        return ItemLines(ctx, day, server, 0, players,
                         [&](std::string_view open_id, const ItemLog& log) {
                           // The last four fields are the same fixed texts on every gain line.
                           file.Line({open_id, std::to_string(log.ItemId), ItemLogTime(log.Time),
                                      server.Timezone, std::to_string(log.ItemNum), "gainSource",
                                      "gainPrice", "coinName", "coinCost"});
                         });
      });
}

}  // namespace opsdesk::library::task
