/*
 * Computes retention and paying-retention records for the registration days before today, and
 * stores only the (registration day, offset) pairs that the target collections still lack.
 * RunRetention reads the registrants once, picks the two destination collections for each scope
 * key (dropping servers that KeepServer refuses) and loads the pairs each collection already
 * holds. WalkMissingPairs hands write_day a login-day offset with the pairs still to fill for it.
 * write_day reads that day's logins and paid orders into DaySets through ReadDay, then counts how
 * many of each registration day's ids appear in those sets.
 */
#include "library/task/retention.h"

#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "library/mongo/gameinfo/records.h"
#include "library/task/pair_walk.h"
#include "library/task/stored_pairs.h"
#include "platform/conv/conv.h"
#include "platform/log/log.h"

namespace opsdesk::library::task {

namespace {

using mongo::Document;
using mongo::Value;
using platform::time::Date;

// The job's name in log lines, including the closing "<name> end" line.
const char* JobName(RetentionScope scope) {
  return scope == RetentionScope::AllServers ? "Liucun" : "LiucunByServer";
}

// Player ids of one day's logins and paid orders, by scope key (all servers: the key "").
struct DaySets {
  std::unordered_map<std::string, std::unordered_set<int64_t>> logins;
  // Keyed by the order's numeric region. A per-server run looks this up with the server key
  // converted to a number, so region 12 matches the server key "12".
  std::unordered_map<int64_t, std::unordered_set<int64_t>> payers_by_region;
  std::unordered_set<int64_t> payers;  // all servers
};

// Fills `sets` with one day's login uids, then its paid-order uids. A login failure returns before
// the orders are read. A record without a usable uid is skipped.
Status ReadDay(const RetentionStores& stores, RetentionScope scope, const Date& day,
               const std::map<std::string, bool>& keys, DaySets& sets) {
  const bool per_server = scope == RetentionScope::PerServer;
  const auto w = platform::time::LocalDayWindow(day);
  // Only the uid is kept (and the serverId per server), and _id is dropped, so each streamed
  // document stays small.
  Document projection{{"loginTime.uid", 1}};
  if (per_server) projection.Append("loginTime.serverId", 1);
  projection.Append("_id", 0);
  auto st = StreamFind(
      stores.logins, Document{{"loginTime.loginTime", Range(w.start_ms, w.end_ms)}},
      std::move(projection), [&](const Document& doc) -> Status {
        const Document* login = Embedded(doc, "loginTime");
        // A missing embedded loginTime document fails the whole run, unlike a missing uid, which
        // only skips the record.
        if (login == nullptr) return Status::Fail("a login record has no loginTime document");
        auto uid = PlayerId(login->Find("uid"));
        if (!uid) return Ok();
        if (!per_server) {
          sets.logins[""].insert(*uid);
          return Ok();
        }
        const Value* sid = login->Find("serverId");
        // Per server, a login counts only when its serverId is text naming a key that was kept; a
        // non-text serverId is ignored.
        if (sid == nullptr || sid->GetString() == nullptr || !keys.count(*sid->GetString()))
          return Ok();
        sets.logins[*sid->GetString()].insert(*uid);
        return Ok();
      });
  if (!st.ok()) return st;
  const std::string text = platform::time::FormatDate(day);
  // Orders are chosen by PaidOrders from the day's formatted date text, not by the millisecond
  // window used for logins.
  return StreamFind(stores.orders, PaidOrders(text),
                    Document{{"uid", 1}, {"region", 1}, {"_id", 0}},
                    [&](const Document& doc) -> Status {
                      auto uid = PlayerId(doc.Find("uid"));
                      if (!uid) return Ok();
                      if (!per_server) {
                        sets.payers.insert(*uid);
                      } else if (auto region = PlayerId(doc.Find("region"))) {
                        sets.payers_by_region[*region].insert(*uid);
                      }
                      return Ok();
                    });
}

// How many of `ids` appear in `set`. For example, ids {1,2,3} and set {2,3,9} give 2. A null set
// counts 0, and a repeated id counts once per occurrence.
int64_t CountIn(const std::vector<int64_t>& ids, const std::unordered_set<int64_t>* set) {
  if (set == nullptr) return 0;
  int64_t n = 0;
  for (int64_t id : ids) n += set->count(id) > 0 ? 1 : 0;
  return n;
}

// Returns a pointer to the mapped value, or nullptr. A key with no logins or payers that day then
// counts 0 without adding an empty entry to the map.
template <class Map, class Key>
const typename Map::mapped_type* Lookup(const Map& map, const Key& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// The two destination collections of one scope key, with the pairs each already holds. Complete
// needs both, so a pair whose paying record alone is missing is visited again.
struct Target {
  mongo::Mgo retention;
  mongo::Mgo paying;
  StoredPairs stored;         // of the retention collection
  StoredPairs stored_paying;  // of the paying-retention collection
  bool Complete(const std::string& day, int64_t k) const {
    return stored.Has(day, k) && stored_paying.Has(day, k);
  }
};

}  // namespace

Status RunRetention(const RetentionStores& stores, RetentionScope scope, const Date& first,
                    const Date& today, std::stop_token stop) {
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

  // The collections of each scope key, checked before use, with the pairs they hold.
  std::map<std::string, bool> keys;
  std::map<std::string, Target> targets;
  for (const std::string& key : ScopeKeys(book)) {
    // An all-servers run writes straight to the stores' collections under its single key.
    Target t{stores.retention, stores.paying, {}, {}};
    if (scope == RetentionScope::PerServer) {
      t.retention = stores.retention.ServerCollection(key);
      t.paying = stores.paying.ServerCollection(key);
      // A server with either collection refused gets no target and no key, so ReadDay never
      // collects its logins.
      if (!KeepServer(book, t.retention, job, key) || !KeepServer(book, t.paying, job, key))
        continue;
    }
    // A failed load ends the run before anything is written.
    auto stored = LoadStoredPairs(t.retention);
    OPSDESK_RETURN_IF_ERROR(stored);
    t.stored = std::move(stored).value();
    auto stored_paying = LoadStoredPairs(t.paying);
    OPSDESK_RETURN_IF_ERROR(stored_paying);
    t.stored_paying = std::move(stored_paying).value();
    targets.emplace(key, std::move(t));
    keys.emplace(key, true);
  }

  // Indexed by the offset d from `first`; it gives both CreatDay and the key for the stored-pair
  // checks.
  const std::vector<std::string> day_text = DayTexts(first, days);
  const auto missing = [&](int64_t d, const std::string& key, int64_t k) {
    return !targets.at(key).Complete(day_text[static_cast<size_t>(d)], k);
  };
  const auto write_day = [&](int64_t e, const std::vector<PairWork>& work) -> Status {
    DaySets sets;
    const Date login_day = platform::time::AddDays(first, e);
    // One read of the day's logins and orders serves every pair in `work`.
    if (auto st = ReadDay(stores, scope, login_day, keys, sets); !st.ok()) return st;

    for (const PairWork& w : work) {
      const Target& t = targets.at(*w.key);
      const std::unordered_set<int64_t>* payers = &sets.payers;
      if (scope == RetentionScope::PerServer)
        payers = Lookup(sets.payers_by_region, int64_t{platform::conv::ToInt32(*w.key)});
      mongo::gameinfo::LogLiucun record;
      record.CreatDay = day_text[static_cast<size_t>(w.d)];
      record.NewUser = w.registrants->records;
      // The day offset: a registration at d = 3 with logins on e = 5 gives Day 2.
      record.Day = e - w.d;
      // A record already stored is never recomputed; only the pair's missing half is written.
      if (!t.stored.Has(record.CreatDay, record.Day)) {
        record.Id = mongo::ObjectId::Generate();
        record.DayCount = CountIn(w.registrants->ids, Lookup(sets.logins, *w.key));
        // A failed insert is printed; the next run writes both records of the pair.
        if (!t.retention.InsertRecord(record).ok()) continue;
      }
      if (!t.stored_paying.Has(record.CreatDay, record.Day)) {
        mongo::gameinfo::LogPayLiucun paying;
        // Copies every LogLiucun field of `record`, then gives the paying record its own Id and
        // payer count. Id and DayCount are overwritten even when `record` left them unset.
        static_cast<mongo::gameinfo::LogLiucun&>(paying) = record;
        paying.Id = mongo::ObjectId::Generate();
        paying.DayCount = CountIn(w.registrants->ids, payers);
        (void)t.paying.InsertRecord(paying);  // a failure is printed; the next run writes it
      }
    }
    return Ok();
  };
  // The "end" line is printed only when the walk yields true; a false result still returns Ok,
  // without that line.
  auto walked = WalkMissingPairs(book, day_text, stop, job, missing, write_day);
  OPSDESK_RETURN_IF_ERROR(walked);
  if (*walked) platform::log::PrintLine(std::string(job) + " end");
  return Ok();
}

}  // namespace opsdesk::library::task
