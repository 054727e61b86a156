#include "library/task/hour.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/mongo/gamedao/player_sets.h"
#include "library/mongo/gamedao/player_stats.h"
#include "library/mongo/gameinfo/records.h"
#include "library/task/job_context.h"
#include "platform/log/log.h"
#include "platform/mongo/client.h"

namespace opsdesk::library::task {

namespace {

namespace gamedao = mongo::gamedao;
namespace ptime = platform::time;
using mongo::Cursor;
using mongo::Document;
using mongo::Mgo;
using mongo::Value;

// The hour a run counts: the full local hour before the run's own.
struct CountedHour {
  int64_t start_ms = 0;  // included
  int64_t end_ms = 0;    // excluded: a record on the full hour belongs to the next hour
  std::string creatday;
  int hour = 0;
  int end_hour = 0;
};

// The local hour that holds unix_ms, from its first instant. Where clocks are set back an hour
// of the day occurs twice; both occurrences are that one hour, counted together in its slot.
ptime::LocalHour WholeLocalHour(int64_t unix_ms) {
  ptime::LocalHour h = ptime::LocalHourOf(unix_ms);
  for (;;) {
    const ptime::LocalHour before = ptime::LocalHourOf(h.start_ms - 1);
    if (before.hour != h.hour || before.date != h.date) return h;
    h.start_ms = before.start_ms;
  }
}

// The hour before the current one ends where the current hour first began, so a run inside the
// second occurrence of a repeated hour finds the hour before it done, and the next run counts
// the repeated hour whole. An hour skipped in spring holds no instant and is never counted.
CountedHour HourBefore(int64_t now_ms) {
  const ptime::LocalHour current = WholeLocalHour(now_ms);
  const ptime::LocalHour counted = WholeLocalHour(current.start_ms - 1);
  return CountedHour{counted.start_ms, current.start_ms, ptime::FormatDate(counted.date),
                     counted.hour, current.hour};
}

Document HourKey(const CountedHour& h) {
  return Document{{"creatday", h.creatday}, {"hour", Value::Int(h.hour)}};
}

mongo::gameinfo::LogHour Figure(const CountedHour& h, int64_t count) {
  mongo::gameinfo::LogHour r;
  r.Id = mongo::ObjectId::Generate();
  r.CreatDay = h.creatday;
  r.NewUser = count;
  r.Hour = h.hour;
  return r;
}

// Whether the collection already holds the hour's document. A failed test is a failure: taking
// it for "absent" would write the hour a second time.
Result<bool> Stored(const Mgo& m, const CountedHour& h) {
  OPSDESK_ASSIGN_OR_RETURN(const int64_t n, m.FindOneBson(HourKey(h)));
  return n > 0;
}

// The server id of a group as it names a collection: a text as stored, a missing or null id the
// empty text. Another kind names none.
std::optional<std::string> ServerText(const Value& id) {
  if (id.IsNull()) return std::string();
  if (const std::string* s = id.GetString()) return *s;
  return std::nullopt;
}

struct ServerFigure {
  Value id;
  int64_t count = 0;
};

// Stores one server's figure unless an earlier run of this hour, which ended before its total,
// already did. A server id that cannot name a collection is left out with a warning (its figure
// still counts in the total). Ok(false): the insert failed (printed) and the hour must stay open.
Result<bool> StoreServer(const Mgo& hourly, const char* job, const CountedHour& h,
                         const ServerFigure& f, const char* label) {
  const std::optional<std::string> id = ServerText(f.id);
  const std::string shown = id ? *id : f.id.ToJson().dump();
  Mgo m = hourly.ServerCollection(shown);
  Status name = id ? platform::mongo::CheckCollectionName(m.database(), m.collection())
                   : Status::Fail("not a text");
  bool stored = true;
  if (!name.ok()) {
    platform::log::Warn("{}: server id \"{}\" left out: {}", job, platform::log::Escape(shown),
                        name.error());
  } else {
    auto there = Stored(m, h);
    OPSDESK_RETURN_IF_ERROR(there);
    if (!*there) stored = m.InsertRecord(Figure(h, f.count)).ok();
  }
  platform::log::PrintLine("服务器 " + shown + " " + label + " " + std::to_string(f.count));
  return stored;
}

// Writes the per-server figures, then the total that marks the hour done.
Status Store(const Mgo& hourly, const char* job, const CountedHour& h,
             const std::vector<ServerFigure>& servers, int64_t total, const char* server_label,
             const char* total_label) {
  bool complete = true;
  for (const ServerFigure& f : servers) {
    auto stored = StoreServer(hourly, job, h, f, server_label);
    OPSDESK_RETURN_IF_ERROR(stored);
    complete = complete && *stored;
  }
  const std::string which = h.creatday + " hour " + std::to_string(h.hour);
  if (!complete) {
    return Status::Fail(std::string(job) + ": a server's figure of " + which +
                        " was not stored; the total is left out so that the hour stays open");
  }
  if (!hourly.InsertRecord(Figure(h, total)).ok())
    return Status::Fail(std::string(job) + ": the total of " + which + " was not stored");
  platform::log::PrintLine(std::string(total_label) + " " + std::to_string(total));
  platform::log::PrintLine(std::string(job) + " end");
  return Ok();
}

// Reads every result of an aggregation; a failed query or read is a failure (printed).
template <class Fn>
Status ReadAll(Cursor cursor, Fn&& fn) {
  OPSDESK_RETURN_IF_ERROR(cursor);
  Document doc;
  while (cursor.Next(doc)) fn(static_cast<const Document&>(doc));
  OPSDESK_RETURN_IF_ERROR(mongo::PrintedEnd(cursor));
  return Ok();
}

}  // namespace

Status Hour(const JobContext& ctx, const ptime::Clock& clock, std::stop_token) {
  const CountedHour h = HourBefore(clock.NowMs());
  platform::log::PrintLine("当前时间整点：" + ptime::FormatDateTimeMs(h.end_ms));
  platform::log::PrintLine("查询时间范围 " + std::to_string(h.hour) + "点 - " +
                           std::to_string(h.end_hour) + "点");
  auto done = Stored(ctx.game.ModelHour, h);
  OPSDESK_RETURN_IF_ERROR(done);
  if (*done) return Ok();

  std::vector<ServerFigure> servers;
  int64_t total = 0;
  Status read =
      ReadAll(gamedao::FindRegisterByServer(ctx.game.ModelRegister, h.start_ms, h.end_ms - 1),
              [&](const Document& group) {
                ServerFigure f;
                if (const Value* id = group.Find("_id")) f.id = *id;
                f.count = gamedao::AsInt64(group.Find("count"));
                total += f.count;
                servers.push_back(std::move(f));
              });
  if (!read.ok()) return read;
  return Store(ctx.game.ModelHour, "Hour", h, servers, total, "   新增注册人数", "新增总注册人数");
}

Status HourLogin(const JobContext& ctx, const ptime::Clock& clock, std::stop_token) {
  const CountedHour h = HourBefore(clock.NowMs());
  auto done = Stored(ctx.game.ModelHourLogin, h);
  OPSDESK_RETURN_IF_ERROR(done);
  if (*done) return Ok();

  // One row per (server, player): a server's figure is its number of rows.
  std::vector<ServerFigure> servers;
  std::unordered_map<std::string, size_t> index;  // the id's JSON text -> its place in servers
  gamedao::DistinctValues players;
  Status read = ReadAll(gamedao::FindLoginByServer(ctx.game.ModeLogin, h.start_ms, h.end_ms - 1),
                        [&](const Document& row) {
                          const gamedao::ServerPlayer key = gamedao::LoginByServerKey(row);
                          players.Add(&key.uid);
                          const std::string text = key.serverId.ToJson().dump();
                          auto [it, added] = index.emplace(text, servers.size());
                          if (added) servers.push_back(ServerFigure{key.serverId, 0});
                          ++servers[it->second].count;
                        });
  if (!read.ok()) return read;
  return Store(ctx.game.ModelHourLogin, "HourLogin", h, servers, players.size(), "   新增登录人数",
               "新增总登录人数");
}

}  // namespace opsdesk::library::task
