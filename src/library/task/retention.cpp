#include "library/task/retention.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "library/mongo/gamedao/player_sets.h"
#include "library/mongo/gameinfo/records.h"
#include "library/task/stored_pairs.h"
#include "platform/conv/conv.h"
#include "platform/log/log.h"
#include "platform/mongo/client.h"

namespace opsdesk::library::task {

namespace {

using mongo::Document;
using mongo::Value;
using platform::time::Date;

const char* JobName(RetentionScope scope) {
  return scope == RetentionScope::AllServers ? "Liucun" : "LiucunByServer";
}

// A stored time in Unix milliseconds (numbers only; a fraction is cut down).
std::optional<int64_t> Millis(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (auto whole = v->ToInt64()) return whole;
  if (const double* d = v->GetDouble(); d && std::isfinite(*d) && std::fabs(*d) < 9.2e18)
    return static_cast<int64_t>(std::floor(*d));
  return std::nullopt;
}

// A player id as the login and order conditions compare it: by numeric value, whole numbers only.
std::optional<int64_t> PlayerId(const Value* v) {
  if (v == nullptr) return std::nullopt;
  return v->ToInt64();
}

struct Registrants {
  int64_t records = 0;       // registration records (one player registered twice counts twice)
  std::vector<int64_t> ids;  // distinct player ids once Seal() ran
  void Seal() {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  }
};

// Registrants by day index (from the first day) and scope key ("" for all servers, else the
// registration's server id text).
using Book = std::vector<std::map<std::string, Registrants>>;

Document Range(Value from, Value to) {
  return Document{{"$gte", std::move(from)}, {"$lte", std::move(to)}};
}

// Streams the documents of one projected find into fn; a failed find or read is a failure
// (printed), and so is fn's own.
template <class Fn>
Status Stream(const mongo::Mgo& m, const Document& filter, Document projection, Fn&& fn) {
  mongo::FindOptions options;
  options.projection = std::move(projection);
  mongo::Cursor cursor = m.Find(filter, options, mongo::Report::Print);
  if (!cursor.ok()) return Status::Fail(cursor.error());
  Document doc;
  while (cursor.Next(doc)) {
    if (auto st = fn(static_cast<const Document&>(doc)); !st.ok()) return st;
  }
  if (!cursor.error().empty()) {
    platform::log::PrintLine(cursor.error());
    return Status::Fail(cursor.error());
  }
  return Ok();
}

const Document* Embedded(const Document& doc, const char* key) {
  const Value* v = doc.Find(key);
  return v == nullptr ? nullptr : v->GetDocument();
}

Status ReadRegistrations(const RetentionStores& stores, RetentionScope scope, const Date& first,
                         int64_t days, Book& book) {
  const auto from = platform::time::LocalDayWindow(first);
  const auto to = platform::time::LocalDayWindow(platform::time::AddDays(first, days - 1));
  const Document filter{{"register.registerTime", Range(from.start_ms, to.end_ms)}};
  Document projection{{"register.uid", 1}, {"register.registerTime", 1}};
  if (scope == RetentionScope::PerServer) projection.Append("register.serverId", 1);
  projection.Append("_id", 0);
  int64_t without_server = 0;
  auto st = Stream(
      stores.registrations, filter, std::move(projection), [&](const Document& doc) -> Status {
        const Document* reg = Embedded(doc, "register");
        if (reg == nullptr) return Status::Fail("a registration record has no register document");
        auto ms = Millis(reg->Find("registerTime"));
        if (!ms) return Ok();
        const int64_t i = platform::time::DaysBetween(first, platform::time::LocalDate(*ms));
        if (i < 0 || i >= days) return Ok();
        std::string key;
        if (scope == RetentionScope::PerServer) {
          const Value* sid = reg->Find("serverId");
          if (sid == nullptr || sid->GetString() == nullptr) {
            ++without_server;
            return Ok();
          }
          key = *sid->GetString();
        }
        Registrants& r = book[static_cast<size_t>(i)][key];
        ++r.records;
        r.ids.push_back(mongo::gamedao::AsInt64(reg->Find("uid")));
        return Ok();
      });
  if (!st.ok()) return st;
  if (without_server > 0) {
    platform::log::Warn("{}: {} registrations without a server id text left out", JobName(scope),
                        without_server);
  }
  for (auto& day : book) {
    for (auto& [key, r] : day) r.Seal();
  }
  return Ok();
}

// Player ids of one day's logins and paid orders, by scope key (all servers: the key "").
struct DaySets {
  std::unordered_map<std::string, std::unordered_set<int64_t>> logins;
  std::unordered_map<int64_t, std::unordered_set<int64_t>> payers_by_region;
  std::unordered_set<int64_t> payers;  // all servers
};

Status ReadDay(const RetentionStores& stores, RetentionScope scope, const Date& day,
               const std::map<std::string, bool>& keys, DaySets& sets) {
  const bool per_server = scope == RetentionScope::PerServer;
  const auto w = platform::time::LocalDayWindow(day);
  Document projection{{"loginTime.uid", 1}};
  if (per_server) projection.Append("loginTime.serverId", 1);
  projection.Append("_id", 0);
  auto st =
      Stream(stores.logins, Document{{"loginTime.loginTime", Range(w.start_ms, w.end_ms)}},
             std::move(projection), [&](const Document& doc) -> Status {
               const Document* login = Embedded(doc, "loginTime");
               if (login == nullptr)
                 return Status::Fail("a login record has no loginTime document");
               auto uid = PlayerId(login->Find("uid"));
               if (!uid) return Ok();
               if (!per_server) {
                 sets.logins[""].insert(*uid);
                 return Ok();
               }
               const Value* sid = login->Find("serverId");
               if (sid == nullptr || sid->GetString() == nullptr || !keys.count(*sid->GetString()))
                 return Ok();
               sets.logins[*sid->GetString()].insert(*uid);
               return Ok();
             });
  if (!st.ok()) return st;
  const std::string text = platform::time::FormatDate(day);
  const Document paid{{"creattime", Range(text + " 00:00:00", text + " 23:59:59")},
                      {"status", 1},
                      {"handlestatus", 1}};
  return Stream(stores.orders, paid, Document{{"uid", 1}, {"region", 1}, {"_id", 0}},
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

int64_t CountIn(const std::vector<int64_t>& ids, const std::unordered_set<int64_t>* set) {
  if (set == nullptr) return 0;
  int64_t n = 0;
  for (int64_t id : ids) n += set->count(id) > 0 ? 1 : 0;
  return n;
}

template <class Map, class Key>
const typename Map::mapped_type* Lookup(const Map& map, const Key& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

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
  if (days <= 0) return Ok();  // the first day's offsets already start at today or later

  Book book(static_cast<size_t>(days));
  if (scope == RetentionScope::AllServers) {
    for (auto& day : book) day[""];  // a day without registrations still gets its records
  }
  if (auto st = ReadRegistrations(stores, scope, first, days, book); !st.ok()) return st;

  // The collections of each scope key, checked before use, with the pairs they hold.
  std::map<std::string, bool> keys;
  for (const auto& day : book) {
    for (const auto& [key, r] : day) keys.emplace(key, true);
  }
  std::map<std::string, Target> targets;
  for (auto it = keys.begin(); it != keys.end();) {
    const std::string& key = it->first;
    Target t{stores.retention, stores.paying, {}, {}};
    if (scope == RetentionScope::PerServer) {
      t.retention = stores.retention.ServerCollection(key);
      t.paying = stores.paying.ServerCollection(key);
      Status name =
          platform::mongo::CheckCollectionName(t.retention.database(), t.retention.collection());
      if (name.ok())
        name = platform::mongo::CheckCollectionName(t.paying.database(), t.paying.collection());
      if (!name.ok()) {
        platform::log::Warn("{}: server id \"{}\" skipped: {}", job, platform::log::Escape(key),
                            name.error());
        for (auto& day : book) day.erase(key);
        it = keys.erase(it);
        continue;
      }
    }
    auto stored = LoadStoredPairs(t.retention);
    if (!stored.ok()) return Status::Fail(stored.error());
    t.stored = std::move(stored).value();
    auto stored_paying = LoadStoredPairs(t.paying);
    if (!stored_paying.ok()) return Status::Fail(stored_paying.error());
    t.stored_paying = std::move(stored_paying).value();
    targets.emplace(key, std::move(t));
    ++it;
  }

  std::vector<std::string> day_text(static_cast<size_t>(days));
  for (int64_t i = 0; i < days; ++i)
    day_text[static_cast<size_t>(i)] =
        platform::time::FormatDate(platform::time::AddDays(first, i));

  struct Work {
    int64_t d;
    const std::string* key;
    const Registrants* registrants;
  };
  for (int64_t e = 0; e < days; ++e) {
    if (stop.stop_requested()) {
      platform::log::Info("{}: stopped before {}; the next run goes on from there", job,
                          day_text[static_cast<size_t>(e)]);
      return Ok();
    }
    std::vector<Work> work;
    for (int64_t d = 0; d <= e; ++d) {
      for (const auto& [key, r] : book[static_cast<size_t>(d)]) {
        if (!targets.at(key).Complete(day_text[static_cast<size_t>(d)], e - d))
          work.push_back(Work{d, &key, &r});
      }
    }
    if (work.empty()) continue;

    DaySets sets;
    const Date login_day = platform::time::AddDays(first, e);
    if (auto st = ReadDay(stores, scope, login_day, keys, sets); !st.ok()) return st;

    for (const Work& w : work) {
      const Target& t = targets.at(*w.key);
      const std::unordered_set<int64_t>* payers = &sets.payers;
      if (scope == RetentionScope::PerServer)
        payers = Lookup(sets.payers_by_region, int64_t{platform::conv::ToInt32(*w.key)});
      mongo::gameinfo::LogLiucun record;
      record.CreatDay = day_text[static_cast<size_t>(w.d)];
      record.NewUser = w.registrants->records;
      record.Day = e - w.d;
      if (!t.stored.Has(record.CreatDay, record.Day)) {
        record.Id = mongo::ObjectId::Generate();
        record.DayCount = CountIn(w.registrants->ids, Lookup(sets.logins, *w.key));
        // A failed insert is printed; the next run writes both records of the pair.
        if (!t.retention.InsertRecord(record).ok()) continue;
      }
      if (!t.stored_paying.Has(record.CreatDay, record.Day)) {
        mongo::gameinfo::LogPayLiucun paying;
        static_cast<mongo::gameinfo::LogLiucun&>(paying) = record;
        paying.Id = mongo::ObjectId::Generate();
        paying.DayCount = CountIn(w.registrants->ids, payers);
        (void)t.paying.InsertRecord(paying);  // a failure is printed; the next run writes it
      }
    }
  }
  platform::log::PrintLine(std::string(job) + " end");
  return Ok();
}

}  // namespace opsdesk::library::task
