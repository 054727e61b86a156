/*
 * Runs the player statistics queries: it builds each filter and pipeline, sends it through the Mgo
 * handle, and turns the replies into counts, lists or cursors. Where a list of player ids is
 * longer than the handle's inline count, the query runs without that condition, and Scan plus
 * CountDistinct apply the IdList here, so both ways count the same players. The daily curves send
 * their aggregation first and, when the server refuses its date operators, rebuild the same days
 * from a projected find. The one-day figures turn a day text into a local millisecond window
 * through DayWindow before querying.
 */
#include "library/mongo/gamedao/player_stats.h"

#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>

#include "library/mongo/gamedao/scan.h"
#include "platform/conv/conv.h"
#include "platform/log/log.h"
#include "platform/time/time.h"

namespace opsdesk::library::mongo::gamedao {

namespace {

// The UTC+8 offset in seconds; it is multiplied by 1000 wherever it meets millisecond times, which
// gives 28,800,000.
constexpr int kUtc8Seconds = 8 * 3600;

// Both ends are included. It takes Values, so the same helper serves integer millisecond windows
// and PaySetFilter's text bounds.
Document Range(Value from, Value to) {
  return Document{{"$gte", std::move(from)}, {"$lte", std::move(to)}};
}

using platform::log::PrintLine;

// The local day of a day text as a window of Unix milliseconds; printed and failed when the text
// is not a day.
Result<platform::time::Window> DayWindow(std::string_view creatDay) {
  // A text that ParseDate rejects is printed and returned as the failure; otherwise the result is
  // the local day as start_ms and end_ms.
  auto date = platform::time::ParseDate(creatDay);
  if (!date) {
    std::string error = "invalid day \"" + std::string(creatDay) + "\": expected YYYY-MM-DD";
    platform::log::PrintLine(error);
    return Result<platform::time::Window>::Fail(std::move(error));
  }
  return platform::time::LocalDayWindow(*date);
}

// ---- daily curves

// The day that "$dateToString" of "$add" [1970-01-01T08:00:00Z, t] gives for one stored time, or
// null where the pipeline gives null (a missing or null time). An error where the server's $add
// fails (a time that is neither a number nor null).
struct CurveDay {
  // nullopt with an empty error is the null-date bucket; a non-empty error fails the whole curve.
  std::optional<std::string> day;  // nullopt: null date
  std::string error;
};

// Mirrors the pipeline's date: the time plus 8 hours in milliseconds, formatted with offset 0. An
// int64 0 becomes 28,800,000 and is formatted with no further shift.
CurveDay DayAtUtc8(const Value* t) {
  // A missing or null time gives the null day and no error, as the pipeline's $add gives null.
  if (t == nullptr || t->IsNull()) return {};
  int64_t ms = 0;
  switch (t->kind()) {
    case Value::Kind::Int32:
      ms = *t->GetInt32();
      break;
    case Value::Kind::Int64:
      ms = *t->GetInt64();
      break;
    case Value::Kind::Double: {
      const double d = *t->GetDouble();
      // The bound keeps llround inside int64 (whose maximum is about 9.22e18), and NaN and
      // infinities fail the same way. In range, the value rounds to nearest, so 1.5 becomes 2.
      if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        return {std::nullopt, "$add: time out of range"};
      ms = std::llround(d);
      break;
    }
    default:
      // Texts, booleans, documents and the other kinds fail with a message naming the kind, as the
      // server's $add does.
      return {std::nullopt, std::string("$add only supports numeric or date types, not ") +
                                Value::KindName(t->kind())};
  }
  int64_t shifted = 0;
  // Adding the offset to a time near the int64 maximum would wrap, so that time fails instead.
  if (__builtin_add_overflow(ms, int64_t{kUtc8Seconds} * 1000, &shifted))
    return {std::nullopt, "$add: time out of range"};
  return {platform::time::FormatDate(platform::time::OffsetDate(shifted, 0)), ""};
}

// The stage that groups by day and account takes numerically equal numbers as one key, whatever
// their width (int32 7, int64 7 and 7.0): numbers become int64 where they are whole.
std::optional<Value> GroupKey(const Value* v) {
  // A missing account stays nullopt so DistinctValues counts it as one value of its own. Numbers
  // that ToInt64 accepts, such as int32 7, int64 7 and 7.0, all become int64 7 and so form one
  // key.
  if (v == nullptr) return std::nullopt;
  if (auto whole = v->ToInt64()) return Value(*whole);
  return *v;
}

// Only an error that names one of the two operators leads to the in-process path. Any other error
// is printed and returned by DailyCurve.
bool RefusesDateOperators(const std::string& error) {
  return error.find("$dateToString") != std::string::npos ||
         error.find("$add") != std::string::npos;
}

// Projects just the two paths. The std::map orders nullopt before every string, so the null day
// comes first and the rest ascend. Each day keeps its own DistinctValues of accounts.
Result<std::vector<Document>> CurveInProcess(const Mgo& m, std::string_view time_path,
                                             std::string_view user_path) {
  FindOptions o;
  o.projection = Document{{std::string(time_path), 1}, {std::string(user_path), 1}, {"_id", 0}};
  // Ordered by day; the null day (times that are missing) first.
  std::map<std::optional<std::string>, DistinctValues> days;
  // A time that fails DayAtUtc8 stops the scan with that message, so the fallback fails where the
  // pipeline would.
  Status st = Scan(m, Document{}, o, [&](const Document& d) -> Status {
    CurveDay day = DayAtUtc8(d.FindPath(time_path));
    if (!day.error.empty()) return Status::Fail(day.error);
    const std::optional<Value> user = GroupKey(d.FindPath(user_path));
    // A missing account is passed as nullptr and counted once per day.
    days[day.day].Add(user ? &*user : nullptr);
    return Ok();
  });
  OPSDESK_RETURN_IF_ERROR(st);
  std::vector<Document> out;
  for (const auto& [day, users] : days)
    out.push_back(
        Document{{"date", day ? Value(*day) : Value()}, {"count", Value::Int(users.size())}});
  return out;
}

// The list is printed also after a failure, as the empty list.
Result<std::vector<Document>> DailyCurve(const Mgo& m, std::string_view time_path,
                                         std::string_view user_path) {
  // Silent, so a refusal is not printed before the fallback gets its turn.
  auto r = m.AggregateAll(DailyCurvePipeline(time_path, user_path), Report::Silent);
  if (!r.ok()) {
    // The fallback's result replaces r, whether it succeeds or fails.
    if (RefusesDateOperators(r.error())) {
      r = CurveInProcess(m, time_path, user_path);
    } else {
      platform::log::PrintLine(r.error());
    }
  }
  // Stays an empty JSON array when r failed, so a line is printed either way.
  platform::json::Value printed = platform::json::Value::array();
  if (r.ok())
    for (const auto& d : r.value()) printed.push_back(d.ToJson());
  platform::log::PrintLine(platform::json::Write(printed));
  return r;
}

// ---- collecting and counting

// register.uid of every matched document; a failure is printed.
Result<std::vector<Value>> CollectRegisteredUids(const Mgo& m, const Document& filter) {
  // Each matched document adds exactly one entry, and a missing uid adds a null Value, so the list
  // stays as long as the number of matches. A "register" that is absent or not a document fails
  // the whole collection, and the message names its kind or "nothing".
  FindOptions o;
  o.projection = Document{{"register", 1}, {"_id", 0}};
  std::vector<Value> uids;
  Status st = Scan(m, filter, o, [&](const Document& d) -> Status {
    const Value* reg = d.Find("register");
    const Document* sub = reg ? reg->GetDocument() : nullptr;
    if (sub == nullptr)
      return Status::Fail(std::string("register: an embedded document was expected, not ") +
                          (reg ? Value::KindName(reg->kind()) : "nothing"));
    const Value* uid = sub->Find("uid");
    uids.push_back(uid ? *uid : Value());
    return Ok();
  });
  OPSDESK_RETURN_IF_ERROR(st);
  return uids;
}

// Distinct values at path among the matches of filter. apply: a list left out of filter, applied
// here as "$in" (negate false) or "$nin" (negate true).
Result<int64_t> CountDistinct(const Mgo& m, const Document& filter, const std::string& path,
                              const IdList* apply, bool negate) {
  // With apply null, every match is counted. Otherwise MatchesAt(d, path) != negate keeps the
  // members for "$in" and the non-members for "$nin". For ids {5, 7}, a uid of 5 is kept by "$in"
  // and dropped by "$nin". A document missing the path matches no id, so "$nin" keeps it and it
  // counts as the missing value, as on the server.
  FindOptions o;
  o.projection = Document{{path, 1}, {"_id", 0}};
  DistinctValues seen;
  Status st = Scan(m, filter, o, [&](const Document& d) {
    if (apply == nullptr || apply->MatchesAt(d, path) != negate) seen.Add(d.FindPath(path));
    return Ok();
  });
  OPSDESK_RETURN_IF_ERROR(st);
  return seen.size();
}

// A missing key or a non-number adds 0, and doubles are cut toward zero, as AsInt64 reads them.
int64_t SumNewUser(const std::vector<Document>& docs, const char* key) {
  int64_t sum = 0;
  for (const auto& d : docs) sum += AsInt64(d.Find(key));
  return sum;
}

// The order matters: the window comes first, then the registrations of that window, and only then
// the login count. The list's length decides whether "$nin" is sent or applied here, and both ways
// give the same count.
Result<int64_t> OldUserLogins(const Mgo& m, std::string_view core, std::string_view creatDay,
                              const std::string* serverId) {
  auto w = DayWindow(creatDay);
  OPSDESK_RETURN_IF_ERROR(w);
  // Both handles are built from m's client on the database named core.
  const Mgo registrations = m.Other(std::string(core), "logRegister");
  const Mgo logins = m.Other(std::string(core), "logLogin");
  // A failed registration step fails the count: with no list every login of the day would count.
  auto uids =
      CollectRegisteredUids(registrations, NewPlayersFilter(w->start_ms, w->end_ms, serverId));
  OPSDESK_RETURN_IF_ERROR(uids);
  IdList registered(ToIds(uids.value()));
  // The limit comes from the logins handle because that is where the condition would be sent.
  if (registered.Inline(logins.inline_ids()))
    return CountDistinct(logins, OldLoginFilter(w->start_ms, w->end_ms, serverId, &registered),
                         "loginTime.uid", nullptr, false);
  return CountDistinct(logins, OldLoginFilter(w->start_ms, w->end_ms, serverId, nullptr),
                       "loginTime.uid", &registered, true);
}

// An empty roles list is always inline (0 <= any limit), so "$in" is sent with an empty array.
Result<int64_t> LoginSet(const Mgo& m, int64_t startTime, int64_t endTime,
                         const std::string* serverId, const std::vector<int64_t>& roles) {
  IdList ids(roles);
  if (ids.Inline(m.inline_ids()))
    return CountDistinct(m, LoginSetFilter(startTime, endTime, serverId, &ids), "loginTime.uid",
                         nullptr, false);
  return CountDistinct(m, LoginSetFilter(startTime, endTime, serverId, nullptr), "loginTime.uid",
                       &ids, false);
}

}  // namespace

// ---------------------------------------------------------------- documents sent

Array DailyCurvePipeline(std::string_view time_path, std::string_view user_path) {
  // The "$" prefix turns each path into a field reference inside the pipeline.
  const std::string time_ref = "$" + std::string(time_path);
  const std::string user_ref = "$" + std::string(user_path);
  // Each time is added to a date of 8 hours past the epoch, so $add yields a date that
  // $dateToString can format. The first $group leaves one document per (day, account) pair, and
  // the second counts those pairs, giving the distinct accounts of each day.
  return Array{
      Document{
          {"$project",
           Document{
               {"date",
                Document{{"$dateToString",
                          Document{{"format", "%Y-%m-%d"},
                                   {"date",
                                    Document{{"$add", Array{DateTime{int64_t{kUtc8Seconds} * 1000},
                                                            time_ref}}}}}}}},
               {"user_id", user_ref}}}},
      Document{{"$group", Document{{"_id", Document{{"date", "$date"}, {"user", "$user_id"}}}}}},
      Document{{"$group", Document{{"_id", "$_id.date"}, {"count", Document{{"$sum", 1}}}}}},
      Document{{"$project", Document{{"date", "$_id"}, {"count", 1}, {"_id", 0}}}},
  };
}

// A non-null serverId always adds a condition, so a pointer to an empty text matches only a stored
// "". The members follow the order in which they are appended.
Document NewPlayersFilter(int64_t startTime, int64_t endTime, const std::string* serverId) {
  Document f;
  if (serverId) f.Append("register.serverId", *serverId);
  f.Append("register.registerTime", Range(startTime, endTime));
  return f;
}

Document LoginSetFilter(int64_t startTime, int64_t endTime, const std::string* serverId,
                        const IdList* roles) {
  // With roles null there is no uid condition; the caller applies the list itself.
  Document f{{"loginTime.loginTime", Range(startTime, endTime)}};
  if (serverId) f.Append("loginTime.serverId", *serverId);
  if (roles) f.Append("loginTime.uid", Document{{"$in", roles->ToArray()}});
  return f;
}

Document PaySetFilter(std::string_view startTime, std::string_view endTime,
                      std::string_view serverId, const IdList* roles) {
  // The creattime bounds are texts, so the range compares texts. An empty serverId adds no region,
  // and any other value is converted to int32.
  Document f{{"creattime", Range(startTime, endTime)}, {"status", 1}, {"handlestatus", 1}};
  if (!serverId.empty()) f.Append("region", platform::conv::ToInt32(serverId));
  if (roles) f.Append("uid", Document{{"$in", roles->ToArray()}});
  return f;
}

Document OldLoginFilter(int64_t startTime, int64_t endTime, const std::string* serverId,
                        const IdList* registered) {
  Document f;
  if (serverId) f.Append("loginTime.serverId", *serverId);
  f.Append("loginTime.loginTime", Range(startTime, endTime));
  // With registered null, the exclusion is left to CountDistinct with negate true.
  if (registered) f.Append("loginTime.uid", Document{{"$nin", registered->ToArray()}});
  return f;
}

// Documents without register.serverId fall into one group keyed null.
Array RegisterByServerPipeline(int64_t startTime, int64_t endTime) {
  return Array{
      Document{{"$match", Document{{"register.registerTime", Range(startTime, endTime)}}}},
      Document{
          {"$group", Document{{"_id", "$register.serverId"}, {"count", Document{{"$sum", 1}}}}}},
  };
}

// The key pairs server and player. The $project copies both out of _id, which LoginByServerKey
// reads directly.
Array LoginByServerPipeline(int64_t startTime, int64_t endTime) {
  return Array{
      Document{{"$match", Document{{"loginTime.loginTime", Range(startTime, endTime)}}}},
      Document{{"$group", Document{{"_id", Document{{"serverId", "$loginTime.serverId"},
                                                    {"uid", "$loginTime.uid"}}},
                                   {"count", Document{{"$sum", 1}}}}}},
      Document{
          {"$project", Document{{"serverId", "$_id.serverId"}, {"uid", "$_id.uid"}, {"count", 1}}}},
  };
}

// Matches creatday as exact text and sums newuser into a single group, so the result has one
// document or none; with none, SumNewUser returns 0.
Array OneDayRegisterPipeline(std::string_view creatDay) {
  return Array{
      Document{{"$match", Document{{"creatday", creatDay}}}},
      Document{{"$group", Document{{"_id", "$creatday"}, {"sum", Document{{"$sum", "$newuser"}}}}}},
  };
}

// Produces one output document per distinct register.openId, with a missing openId forming one
// null group. GetOneDayRegisterAccount counts these documents.
Array OneDayRegisterAccountPipeline(int64_t startTime, int64_t endTime, std::string_view serverId) {
  Document match;
  if (!serverId.empty()) match.Append("register.serverId", serverId);
  match.Append("register.registerTime", Range(startTime, endTime));
  return Array{
      Document{{"$match", std::move(match)}},
      Document{{"$group", Document{{"_id", Document{{"openId", "$register.openId"}}},
                                   {"count", Document{{"$sum", 1}}}}}},
      Document{{"$project", Document{{"openId", "$_id.openId"}, {"count", 1}}}},
  };
}

// ---------------------------------------------------------------- daily curves

Result<std::vector<Document>> FindRegTime(const Mgo& m) {
  return DailyCurve(m, "register.registerTime", "register.openId");
}

Result<std::vector<Document>> FindDau(const Mgo& m) {
  return DailyCurve(m, "loginTime.loginTime", "loginTime.openId");
}

// ---------------------------------------------------------------- new players

Result<std::vector<Value>> FindNew(const Mgo& m, int64_t startTime, int64_t endTime) {
  return CollectRegisteredUids(m, NewPlayersFilter(startTime, endTime, nullptr));
}

Result<std::vector<Value>> FindNewByServerId(const Mgo& m, int64_t startTime, int64_t endTime,
                                             std::string_view serverId) {
  // The copy gives NewPlayersFilter a pointer that outlives the call.
  const std::string server(serverId);
  return CollectRegisteredUids(m, NewPlayersFilter(startTime, endTime, &server));
}

// ---------------------------------------------------------------- counts of a set

Result<int64_t> FindLogin(const Mgo& m, int64_t startTime, int64_t endTime,
                          const std::vector<int64_t>& roles) {
  return LoginSet(m, startTime, endTime, nullptr, roles);
}

Result<int64_t> FindLogin1(const Mgo& m, int64_t startTime, int64_t endTime,
                           const std::vector<int64_t>& roles, std::string_view serverId) {
  const std::string server(serverId);
  return LoginSet(m, startTime, endTime, &server, roles);
}

// Sends no id list, so every login in the window is counted.
Result<int64_t> FindLogin2(const Mgo& m, int64_t startTime, int64_t endTime) {
  return CountDistinct(m, LoginSetFilter(startTime, endTime, nullptr, nullptr), "loginTime.uid",
                       nullptr, false);
}

Result<int64_t> FindPay(const Mgo& m, std::string_view startTime, std::string_view endTime,
                        const std::vector<int64_t>& roles, std::string_view serverId) {
  IdList ids(roles);
  // The same choice as LoginSet, here on the pay documents' "uid" path.
  if (ids.Inline(m.inline_ids()))
    return CountDistinct(m, PaySetFilter(startTime, endTime, serverId, &ids), "uid", nullptr,
                         false);
  return CountDistinct(m, PaySetFilter(startTime, endTime, serverId, nullptr), "uid", &ids, false);
}

// ---------------------------------------------------------------- groupings

Cursor FindRegisterByServer(const Mgo& m, int64_t startTime, int64_t endTime) {
  // Print reports a failure, and the cursor is null then.
  return m.Aggregate(RegisterByServerPipeline(startTime, endTime), Report::Print);
}

Cursor FindLoginByServer(const Mgo& m, int64_t startTime, int64_t endTime) {
  return m.Aggregate(LoginByServerPipeline(startTime, endTime), Report::Print);
}

ServerPlayer LoginByServerKey(const Document& grouped) {
  ServerPlayer out;
  // Members that are absent leave the default null Value.
  if (const Value* v = grouped.FindPath("_id.serverId")) out.serverId = *v;
  if (const Value* v = grouped.FindPath("_id.uid")) out.uid = *v;
  return out;
}

Cursor FindLiuCun(const Mgo& m, const Document& filter, std::string_view serverId) {
  // An empty serverId reads the handle's own collection; any other value reads the per-server one.
  if (serverId.empty()) return m.Find(filter, {}, Report::Print);
  return m.ServerCollection(serverId).Find(filter, {}, Report::Print);
}

// ---------------------------------------------------------------- one-day figures

Result<int64_t> GetOneDayRegister(const Mgo& m, std::string_view creatDay) {
  // Sums the "sum" field of each group, which is at most one.
  auto r = m.AggregateAll(OneDayRegisterPipeline(creatDay), Report::Print);
  OPSDESK_RETURN_IF_ERROR(r);
  return SumNewUser(r.value(), "sum");
}

Result<int64_t> GetOneDayRegisterByServer(const Mgo& m, std::string_view creatDay,
                                          std::string_view serverId) {
  // Runs the same figure on the server's collection.
  return GetOneDayRegister(m.ServerCollection(serverId), creatDay);
}

Result<int64_t> GetOneDayRegisterAccount(const Mgo& m, std::string_view creatDay,
                                         std::string_view serverId) {
  auto w = DayWindow(creatDay);
  OPSDESK_RETURN_IF_ERROR(w);
  Cursor c =
      m.Aggregate(OneDayRegisterAccountPipeline(w->start_ms, w->end_ms, serverId), Report::Print);
  OPSDESK_RETURN_IF_ERROR(c);
  int64_t n = 0;
  Document d;
  while (c.Next(d)) ++n;
  // An error met while iterating fails the figure instead of returning a partial count.
  OPSDESK_RETURN_IF_ERROR(PrintedEnd(c));
  return n;
}

Result<int64_t> GetOldUserLoginNum(const Mgo& m, std::string_view core, std::string_view creatDay) {
  return OldUserLogins(m, core, creatDay, nullptr);
}

Result<int64_t> GetOldUserLoginNumByServer(const Mgo& m, std::string_view core,
                                           std::string_view creatDay, std::string_view serverId) {
  const std::string server(serverId);
  return OldUserLogins(m, core, creatDay, &server);
}

Result<DayRegistrants> GetDayRegistrants(const Mgo& registrations, int64_t startTime,
                                         int64_t endTime, const std::string* serverId) {
  // Applies the same per-document rule as CollectRegisteredUids and also adds openId, so one scan
  // yields both figures. A missing openId counts once.
  FindOptions o;
  o.projection = Document{{"register", 1}, {"_id", 0}};
  DayRegistrants out;
  DistinctValues accounts;
  Status st = Scan(
      registrations, NewPlayersFilter(startTime, endTime, serverId), o,
      [&](const Document& d) -> Status {
        const Value* reg = d.Find("register");
        const Document* sub = reg ? reg->GetDocument() : nullptr;
        if (sub == nullptr)
          return Status::Fail(std::string("register: an embedded document was expected, not ") +
                              (reg ? Value::KindName(reg->kind()) : "nothing"));
        const Value* uid = sub->Find("uid");
        out.uids.push_back(uid ? *uid : Value());
        accounts.Add(sub->Find("openId"));
        return Ok();
      });
  OPSDESK_RETURN_IF_ERROR(st);
  out.accounts = accounts.size();
  return out;
}

Result<DayLogins> GetDayLogins(const Mgo& logins, int64_t startTime, int64_t endTime,
                               const std::string* serverId, const IdList& registered) {
  FindOptions o;
  // Projects the whole loginTime so that uid and openId come from one read.
  o.projection = Document{{"loginTime", 1}, {"_id", 0}};
  DistinctValues uids, old_players;
  std::unordered_set<std::string> accounts;
  Status st = Scan(
      logins, LoginSetFilter(startTime, endTime, serverId, nullptr), o,
      [&](const Document& d) -> Status {
        const Value* login = d.Find("loginTime");
        const Document* inner = login ? login->GetDocument() : nullptr;
        // A login with no embedded loginTime, or no uid, adds the missing value once.
        uids.Add(inner ? inner->Find("uid") : nullptr);
        const Value* open_id = inner ? inner->Find("openId") : nullptr;
        // A non-text or missing openId is stored as "", which merges with stored empty texts into
        // one account.
        accounts.insert(open_id && open_id->GetString() ? *open_id->GetString() : std::string());
        // A uid outside registered counts as an old player. A missing uid matches no id, so it is
        // counted too, as "$nin" would keep it.
        if (!registered.MatchesAt(d, "loginTime.uid")) old_players.Add(d.FindPath("loginTime.uid"));
        return Ok();
      });
  OPSDESK_RETURN_IF_ERROR(st);
  return DayLogins{uids.size(), static_cast<int64_t>(accounts.size()), old_players.size()};
}

Result<int64_t> GetLoginNum(const Mgo& m, const Document& filter) {
  FindOptions o;
  o.projection = Document{{"newuser", 1}, {"_id", 0}};
  int64_t sum = 0;
  Status st = Scan(m, filter, o, [&](const Document& d) {
    sum += AsInt64(d.Find("newuser"));
    return Ok();
  });
  OPSDESK_RETURN_IF_ERROR(st);
  return sum;
}

// ---------------------------------------------------------------- finds nothing calls

std::pair<Cursor, int64_t> FindAllItemm(const Mgo& m, ItemFormRefs form) {
  // A parameter that is absent or empty reads as nullptr.
  auto param = [&](const char* key) -> const std::string* {
    auto it = form.params.find(key);
    return it == form.params.end() || it->second.empty() ? nullptr : &it->second;
  };
  const std::string* oper = param("operTable");
  // The serverid condition is always present: without operTable it is 0.
  Document match{{"serverid", Value::Int(oper ? platform::conv::ToInt(*oper) : 0)}};
  if (const std::string* type = param("logType")) match.Append("type", *type);

  // Grouping on the constant "" gives one document with the total itemNum and the match count.
  Cursor totals =
      m.Aggregate(Array{Document{{"$match", match}},
                        Document{{"$group", Document{{"_id", ""},
                                                     {"sum", Document{{"$sum", "$itemNum"}}},
                                                     {"count", Document{{"$sum", 1}}}}}}},
                  Report::Silent);
  if (!totals.ok()) return {Cursor::Failed(totals.error()), 0};
  auto docs = totals.All();
  if (!docs.ok()) {
    platform::log::PrintLine(docs.error());
    return {Cursor::Failed(docs.error()), 0};
  }
  // No match gives no group document, so the result is a null cursor and 0, and the form's totals
  // are left unchanged.
  if (docs->empty()) return {Cursor(), 0};
  const int64_t count = AsInt64(docs->front().Find("count"));
  const int64_t total = AsInt64(docs->front().Find("sum"));
  form.total_size = count;
  // The division truncates: a count of 25 with 10 rows gives 2.
  form.total_page = form.rows == 0 ? 0 : count / form.rows;
  platform::log::PrintLine(std::to_string(docs->size()));

  // The page reuses the same match, sorted by ascending _id.
  return {
      m.PagedFind(match, util::Page{form.rows, form.page, 0}, Document{{"_id", 1}}, Report::Print),
      total};
}

Cursor FindAllTime(const Mgo& m, const std::map<std::string, std::string>& params,
                   const platform::time::Clock* clock) {
  std::string day;
  auto it = params.find("starttime");
  if (it == params.end() || it->second.empty()) {
    // Without starttime, today's local date is used, taken from the given clock when there is one.
    day =
        platform::time::FormatDate(clock ? platform::time::Today(*clock) : platform::time::Today());
  } else {
    auto seconds = platform::time::ParseDateTime(it->second);
    if (!seconds) return Cursor::Failed("invalid starttime \"" + it->second + "\"");
    // ParseDateTime's seconds are scaled to milliseconds for LocalDate.
    day = platform::time::FormatDate(platform::time::LocalDate(*seconds * 1000));
  }
  platform::log::PrintLine("--=-" + day);
  return m.Find(Document{{"checkTimeday", day}}, {}, Report::Silent);
}

Cursor FindDauTime(const Mgo& m, std::string_view starttime) {
  return m.Find(Document{{"logTime", starttime}}, {}, Report::Silent);
}

Cursor FindDauTimeUser(const Mgo& m, std::string_view starttime,
                       const std::vector<int64_t>& roles) {
  // The whole list is always sent here; no in-process path exists for this find.
  return m.TimeCollection(starttime).Find(
      Document{{"userid", Document{{"$in", IdList(roles).ToArray()}}}}, {}, Report::Silent);
}

Result<int64_t> FindDauTimeChannel(const Mgo& m, std::string_view starttime,
                                   std::string_view channel) {
  const Mgo target = m.TimeCollection(starttime);
  // The target's database and collection names are checked before any command runs.
  if (Status st = platform::mongo::CheckCollectionName(target.database(), target.collection());
      !st.ok()) {
    platform::log::Stderr(st.error());
    return Result<int64_t>::Fail(st.error());
  }
  // The distinct command returns the different userid values; the figure is the length of the
  // returned array.
  auto reply = target.RunCommand(Document{{"distinct", target.collection()},
                                          {"key", "userid"},
                                          {"query", Document{{"channelId", channel}}}},
                                 Report::Silent);
  if (!reply.ok()) {
    platform::log::Stderr(reply.error());
    return Result<int64_t>::Fail(reply.error());
  }
  const Value* values = reply->Find("values");
  const Array* a = values ? values->GetArray() : nullptr;
  // A reply without a "values" array gives 0.
  return a ? static_cast<int64_t>(a->size()) : 0;
}

}  // namespace opsdesk::library::mongo::gamedao
