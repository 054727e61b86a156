#pragma once
// Player figures of the statistics over the game's registration log ("logRegister"), login log
// ("logLogin") and payment orders ("pay"), and the statistics results they feed. Each operation is
// a free function on the handle it reads (ModelRegister, ModeLogin, ModelPay, ModelHour, ...) and
// opens its namespace afresh on every call. A failed query is printed as one line and is a failed
// Result (or a null cursor), never a zero or an empty list: the jobs end a run on it instead of
// storing zeros.
//
// Days: the daily curves bucket by the calendar day at UTC+8, whatever the process's zone; every
// other day is a local calendar day, as a window of Unix milliseconds with both ends included.
// Player ids compare by stored type and value (int32 5 and int64 5 are two players); lists of ids
// of any length are safe to pass (see player_sets.h).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/mongo/gamedao/player_sets.h"
#include "library/mongo/mgo.h"
#include "platform/time/time.h"

namespace opsdesk::library::mongo::gamedao {

// ---- daily curves ------------------------------------------------------------------------------

// {date: "YYYY-MM-DD" at UTC+8, count: distinct accounts of that day}, one per day, in the store's
// order. The list is also printed as one JSON line. The aggregation is sent as it stands; when the
// server refuses its date operators, the same days and counts (accounts grouped as the server
// groups them) are computed here from a projected find of the two fields, ascending by day. A
// failure prints its error, then the empty list.
Result<std::vector<Document>> FindRegTime(const Mgo& m);  // register.registerTime, register.openId
Result<std::vector<Document>> FindDau(const Mgo& m);      // loginTime.loginTime, loginTime.openId

// The aggregation of a daily curve over the given time and account paths ("register.registerTime").
Array DailyCurvePipeline(std::string_view time_path, std::string_view user_path);

// ---- new players -------------------------------------------------------------------------------

// register.uid of every registration in [startTime, endTime], as stored, one per document, in
// delivery order (duplicates kept). A matched document whose "register" is not an embedded
// document fails the operation (printed).
Result<std::vector<Value>> FindNew(const Mgo& m, int64_t startTime, int64_t endTime);
Result<std::vector<Value>> FindNewByServerId(const Mgo& m, int64_t startTime, int64_t endTime,
                                             std::string_view serverId);

// ---- counts of a set of players (distinct player ids among the matches) ------------------------

Result<int64_t> FindLogin(const Mgo& m, int64_t startTime, int64_t endTime,
                          const std::vector<int64_t>& roles);
Result<int64_t> FindLogin1(const Mgo& m, int64_t startTime, int64_t endTime,
                           const std::vector<int64_t>& roles, std::string_view serverId);
// Every player who logged in within the window.
Result<int64_t> FindLogin2(const Mgo& m, int64_t startTime, int64_t endTime);
// Paying players of the set: creattime in [startTime, endTime] as text, status and handlestatus 1,
// region = serverId read leniently as an int32 (no region condition when serverId is empty).
Result<int64_t> FindPay(const Mgo& m, std::string_view startTime, std::string_view endTime,
                        const std::vector<int64_t>& roles, std::string_view serverId);

// ---- per-server groupings and the statistics find ----------------------------------------------

// {_id: register.serverId, count: registration documents}, one per server (printed, null cursor
// on failure).
Cursor FindRegisterByServer(const Mgo& m, int64_t startTime, int64_t endTime);
// {_id: {serverId, uid}, serverId, uid, count}, one per server and player. The test server
// (FerretDB 1.24) returns the texts "$_id.serverId" / "$_id.uid" for the projected members: read
// them through LoginByServerKey, which takes them from _id (the same values on any server).
Cursor FindLoginByServer(const Mgo& m, int64_t startTime, int64_t endTime);
struct ServerPlayer {
  Value serverId;  // null when missing
  Value uid;
};
ServerPlayer LoginByServerKey(const Document& grouped);
// The documents matching filter in collection + "_" + serverId, or in the handle's collection when
// serverId is empty.
Cursor FindLiuCun(const Mgo& m, const Document& filter, std::string_view serverId);

// ---- one-day figures ---------------------------------------------------------------------------

// A creatDay that is not a day (YYYY-MM-DD) fails the figures that read it as a window (printed).

// The day's sum of "newuser" over the hourly results (handle's collection / collection_serverId).
Result<int64_t> GetOneDayRegister(const Mgo& m, std::string_view creatDay);
Result<int64_t> GetOneDayRegisterByServer(const Mgo& m, std::string_view creatDay,
                                          std::string_view serverId);
// Distinct register.openId within the local day of creatDay (on serverId when not empty).
Result<int64_t> GetOneDayRegisterAccount(const Mgo& m, std::string_view creatDay,
                                         std::string_view serverId);
// Distinct loginTime.uid of the day's logins by players who did not register that day. Only the
// client of the handle is used: both logs are read as "logRegister" and "logLogin" of the database
// core (the caller passes the value of "db.core" at the time of the call). A failed registration
// step fails the count.
Result<int64_t> GetOldUserLoginNum(const Mgo& m, std::string_view core, std::string_view creatDay);
Result<int64_t> GetOldUserLoginNumByServer(const Mgo& m, std::string_view core,
                                           std::string_view creatDay, std::string_view serverId);
// One read of a local day's registrations (on *serverId when given) that serves every figure of
// the day that needs its registrants: register.uid of each, as FindNew gives them, and the count
// of distinct register.openId, as GetOneDayRegisterAccount counts them. A matched document whose
// "register" is not an embedded document fails the read (printed), as in FindNew.
struct DayRegistrants {
  std::vector<Value> uids;
  int64_t accounts = 0;
};
Result<DayRegistrants> GetDayRegistrants(const Mgo& registrations, int64_t startTime,
                                         int64_t endTime, const std::string* serverId);

// One read of the same day's logins: distinct loginTime.uid and distinct accounts (loginTime.openId
// as text, any other value as "") of all of them, and distinct loginTime.uid of those whose player
// is not in registered (GetOldUserLoginNum's figure, the membership tested in a hash set).
struct DayLogins {
  int64_t uids = 0, accounts = 0, old_players = 0;
};
Result<DayLogins> GetDayLogins(const Mgo& logins, int64_t startTime, int64_t endTime,
                               const std::string* serverId, const IdList& registered);

// Sum of "newuser" over the documents matching filter.
Result<int64_t> GetLoginNum(const Mgo& m, const Document& filter);

// ---- finds that nothing calls ------------------------------------------------------------------

struct ItemFormRefs {
  const std::map<std::string, std::string>& params;
  int64_t rows;
  int64_t page;
  int64_t& total_size;
  int64_t& total_page;
};
std::pair<Cursor, int64_t> FindAllItemm(const Mgo& m, ItemFormRefs form);
// Item totals of the form's server ("operTable") and kind ("logType") and one page of the item
// documents sorted by _id: (cursor, total of itemNum). Sets the form's TotalSize and TotalPage
// (TotalPage 0 when Rows is 0). No match: a null cursor without an error; a failure: a failed
// cursor (error() says why).
template <class Form>
std::pair<Cursor, int64_t> FindAllItemm(const Mgo& m, Form& form) {
  return FindAllItemm(
      m, ItemFormRefs{form.Params, form.Rows, form.Page, form.TotalSize, form.TotalPage});
}
// {"checkTimeday": the day of "starttime" (today's local date by the clock, the system's when
// none is given, when absent or empty)}; prints "--=-" and the day. A "starttime" that is not a
// date gives a failed cursor.
Cursor FindAllTime(const Mgo& m, const std::map<std::string, std::string>& params,
                   const platform::time::Clock* clock = nullptr);
template <class Form>
Cursor FindAllTime(const Mgo& m, const Form& form, const platform::time::Clock* clock = nullptr) {
  return FindAllTime(m, form.Params, clock);
}
Cursor FindDauTime(const Mgo& m, std::string_view starttime);
Cursor FindDauTimeUser(const Mgo& m, std::string_view starttime, const std::vector<int64_t>& roles);
// The database's distinct "userid" values among {"channelId": channel} of collection_starttime,
// counted; a failure goes to standard error (stamped) and is a failed Result.
Result<int64_t> FindDauTimeChannel(const Mgo& m, std::string_view starttime,
                                   std::string_view channel);

// ---- the documents sent (filters and pipelines; ids nullptr: the list is applied here) --------

Document NewPlayersFilter(int64_t startTime, int64_t endTime, const std::string* serverId);
Document LoginSetFilter(int64_t startTime, int64_t endTime, const std::string* serverId,
                        const IdList* roles);
Document PaySetFilter(std::string_view startTime, std::string_view endTime,
                      std::string_view serverId, const IdList* roles);
Document OldLoginFilter(int64_t startTime, int64_t endTime, const std::string* serverId,
                        const IdList* registered);
Array RegisterByServerPipeline(int64_t startTime, int64_t endTime);
Array LoginByServerPipeline(int64_t startTime, int64_t endTime);
Array OneDayRegisterPipeline(std::string_view creatDay);
Array OneDayRegisterAccountPipeline(int64_t startTime, int64_t endTime, std::string_view serverId);

}  // namespace opsdesk::library::mongo::gamedao
