/*
 * Computes lifetime-value records for (registration day, offset) pairs. RunLtv reads every day's
 * registrants once and loads the pairs each target collection already holds. It then walks the
 * later days E; for each E with missing pairs, it reads E's paid orders once into per-player sums
 * and inserts one record per missing (D, E - D). All servers share the "ltv" collection. Per
 * server, each server id gets its own collection and counts only orders whose region matches it.
 */
#include "library/task/ltv.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/mongo/gamedao/player_sets.h"
#include "library/mongo/gameinfo/records.h"
#include "library/task/job_context.h"
#include "library/task/stored_pairs.h"
#include "platform/conv/conv.h"
#include "platform/log/log.h"

namespace opsdesk::library::task {

namespace {

using mongo::Document;
using platform::time::Date;

// The job name prefixes errors and warnings and forms the end line.
const char* JobName(PairScope scope) {
  return scope == PairScope::AllServers ? "StatisticalLTV" : "StatisticalLTV_Server";
}

// Cents paid by each player on one day: over all servers, and by the orders' region.
struct DayAmounts {
  using ByPlayer = std::unordered_map<int64_t, int64_t>;
  ByPlayer all;
  std::unordered_map<int64_t, ByPlayer> by_region;
};

Status ReadDay(const mongo::Mgo& orders, PairScope scope, const std::string& day,
               DayAmounts& amounts) {
  // An order without a whole-number uid is dropped in both scopes; per server, one without a
  // whole-number region is dropped too. Several orders of one player on one day add up.
  const bool per_server = scope == PairScope::PerServer;
  Document projection{{"uid", 1}, {"money", 1}};
  if (per_server) projection.Append("region", 1);
  projection.Append("_id", 0);
  return StreamFind(orders, PaidOrders(day), std::move(projection),
                    [&](const Document& doc) -> Status {
                      auto uid = PlayerId(doc.Find("uid"));
                      if (!uid) return Ok();
                      const int64_t money = mongo::gamedao::AsInt64(doc.Find("money"));
                      if (!per_server) {
                        amounts.all[*uid] += money;
                      } else if (auto region = PlayerId(doc.Find("region"))) {
                        amounts.by_region[*region][*uid] += money;
                      }
                      return Ok();
                    });
}

// Adds what each distinct registrant paid on the day. A null map means no orders for that region,
// so the record is still written with DayAmount 0. Example: ids {3, 7} with paid {7: 600, 9: 100}
// gives 600.
int64_t SumOf(const std::vector<int64_t>& ids, const DayAmounts::ByPlayer* paid) {
  if (paid == nullptr) return 0;
  int64_t sum = 0;
  for (int64_t id : ids) {
    auto it = paid->find(id);
    if (it != paid->end()) sum += it->second;
  }
  return sum;
}

struct Target {
  mongo::Mgo ltv;
  StoredPairs stored;
};

}  // namespace

Status RunLtv(const LtvStores& stores, PairScope scope, const Date& first, const Date& today,
              const platform::time::Clock& clock, std::stop_token stop) {
  const char* job = JobName(scope);
  const int64_t days = platform::time::DaysBetween(first, today);
  if (days <= 0) {
    // The first day's offsets already start at today or later: nothing to compute, and the run
    // ends as every complete run does.
    platform::log::PrintLine(std::string(job) + " end");
    return Ok();
  }

  auto read = ReadRegistrants(stores.registrations, scope, first, days, job, stop);
  OPSDESK_RETURN_IF_ERROR(read);
  RegistrantBook book = std::move(read).value();

  // The collection of each scope key, checked before use, with the pairs it holds.
  std::map<std::string, Target> targets;
  for (const std::string& key : ScopeKeys(book)) {
    Target t{stores.ltv, {}};
    if (scope == PairScope::PerServer) {
      // A server id whose collection name the store refuses is removed from the book, so the walk
      // never yields its key; the targets.at calls below rely on that.
      t.ltv = stores.ltv.ServerCollection(key);
      if (!KeepServer(book, t.ltv, job, key)) continue;
    }
    auto stored = LoadStoredPairs(t.ltv);
    OPSDESK_RETURN_IF_ERROR(stored);
    t.stored = std::move(stored).value();
    targets.emplace(key, std::move(t));
  }

  const std::vector<std::string> day_text = DayTexts(first, days);
  // A pair needs work only when its target does not already hold (D's text, offset k); the walk
  // passes k = e - d.
  const auto missing = [&](int64_t d, const std::string& key, int64_t k) {
    return !targets.at(key).stored.Has(day_text[static_cast<size_t>(d)], k);
  };
  const auto write_day = [&](int64_t e, const std::vector<PairWork>& work) -> Status {
    DayAmounts amounts;
    if (auto st = ReadDay(stores.orders, scope, day_text[static_cast<size_t>(e)], amounts);
        !st.ok())
      return st;
    for (const PairWork& w : work) {
      const DayAmounts::ByPlayer* paid = &amounts.all;
      if (scope == PairScope::PerServer) {
        // The scope key is the server id text, converted to match the orders' numeric region: key
        // "12" reads the bucket of region 12.
        auto it = amounts.by_region.find(int64_t{platform::conv::ToInt32(*w.key)});
        paid = it == amounts.by_region.end() ? nullptr : &it->second;
      }
      mongo::gameinfo::LogLTV record;
      record.Id = mongo::ObjectId::Generate();
      record.CreatDay = day_text[static_cast<size_t>(w.d)];
      record.NewUser = w.registrants->records;
      // The offset counts days after registration: registration day index 2 on walked day 5 gives
      // Day 3.
      record.Day = e - w.d;
      record.DayAmount = SumOf(w.registrants->ids, paid);
      record.LogTime = clock.NowMs();
      // A failed insert is printed; the pair stays missing and the next run writes it.
      (void)targets.at(*w.key).ltv.InsertRecord(record);
    }
    return Ok();
  };
  auto walked = WalkMissingPairs(book, day_text, stop, job, missing, write_day);
  OPSDESK_RETURN_IF_ERROR(walked);
  // Only a walk that reached the last day prints the end line; a stopped walk has already logged
  // where it stopped.
  if (*walked) platform::log::PrintLine(std::string(job) + " end");
  return Ok();
}

namespace {

Status Run(const JobContext& ctx, const platform::time::Clock& clock, std::stop_token stop,
           PairScope scope) {
  auto first = StartDay(ctx, JobName(scope));
  OPSDESK_RETURN_IF_ERROR(first);
  const LtvStores stores{ctx.game.ModelRegister, ctx.game.ModelPay, ctx.game.ModelLtv};
  return RunLtv(stores, scope, *first, platform::time::LocalDate(clock.NowMs()), clock, stop);
}

}  // namespace

Status StatisticalLTV(const JobContext& ctx, const platform::time::Clock& clock,
                      std::stop_token stop) {
  return Run(ctx, clock, stop, PairScope::AllServers);
}

Status StatisticalLTV_Server(const JobContext& ctx, const platform::time::Clock& clock,
                             std::stop_token stop) {
  return Run(ctx, clock, stop, PairScope::PerServer);
}

}  // namespace opsdesk::library::task
