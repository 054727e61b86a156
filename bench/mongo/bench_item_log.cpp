// The item log's first page over a large log of one server, with and without the player filter,
// timed beside the plain find of the same page (what the store must deliver in any case); and the
// online counts of many servers beside the plain read of the register and one MGET of the counts.
//
//   bench_item_log [records (1000000)] [servers (500)] [rounds (3)]
//
// Uses the test MongoDB and Redis servers of var/services.env, a database and a Redis database of
// its own, both dropped at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/context/context.h"
#include "app/service/game/item_log.h"
#include "app/service/game/live.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/mgo.h"
#include "platform/config/config.h"
#include "platform/log/log.h"
#include "platform/redis/redis.h"
#include "support/mongo_fixture.h"
#include "support/services.h"
#include "task/bench_support.h"

namespace {

using opsdesk::library::mongo::Mgo;
using opsdesk::platform::mongo::Array;
using opsdesk::platform::mongo::Document;
using opsdesk::platform::mongo::FindOptions;
namespace svc = opsdesk::app::service::game;
using opsdesk::bench::Best;
using opsdesk::bench::Seconds;

constexpr int kBatch = 5000;
constexpr int64_t kStart = 1614528000000;  // 2021-03-01 00:00 at UTC+8
constexpr int kPage = 20;

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// The page as the store delivers it: the same filter, sort, limit, every document read.
int64_t PlainPage(const Mgo& logs, const Document& filter) {
  FindOptions o;
  o.sort = Document{{"time", -1}};
  o.limit = kPage;
  auto c = logs.Find(filter, o);
  int64_t n = 0;
  Document d;
  while (c.Next(d)) ++n;
  if (!c.error().empty()) Fail("plain page: " + c.error());
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t n = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const int servers = argc > 2 ? std::atoi(argv[2]) : 500;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  opsdesk::platform::log::Capture quiet;  // the printed rows are not part of the figures
  auto pool = opsdesk::testing::TestMongoPool();
  const std::string db = "bench_itemlog_" + std::to_string(getpid());
  const std::string server_id = "1";
  auto config =
      opsdesk::platform::config::Parse("[db]\ncore = \"" + db + "\"\nprefix = \"" + db + "_\"\n");
  if (!config.ok()) Fail(config.error());
  auto ctx = opsdesk::app::MakeContext(*config, pool);
  const Mgo logs = ctx->game.ModelItemlog.ServerDatabase(server_id);

  // 10000 players, 10 items; one change a second.
  const double load = Seconds([&] {
    for (int64_t i = 0; i < n; i += kBatch) {
      Array docs;
      for (int64_t j = i; j < std::min(n, i + kBatch); ++j) {
        opsdesk::library::mongo::gameinfo::ItemLog l;
        l.Id = opsdesk::platform::mongo::ObjectId::Generate();
        l.Uid = static_cast<int32_t>(j % 10000);
        l.Type = static_cast<int32_t>(j % 2);
        l.Level = 30;
        l.Time = std::to_string(kStart + j * 1000);
        l.Reason = 4;
        l.ItemId = static_cast<int32_t>(2001 + j / 10000 % 10);
        l.ItemNum = 1;
        l.ItemTotalNum = static_cast<int32_t>(j % 100);
        docs.push_back(opsdesk::library::mongo::util::ToDocument(l));
      }
      auto r =
          logs.RunCommand(Document{{"insert", logs.collection()}, {"documents", std::move(docs)}});
      if (!r.ok()) Fail("insert: " + r.error());
    }
    // The indexes a game keeps on its item log.
    auto r = logs.RunCommand(Document{
        {"createIndexes", logs.collection()},
        {"indexes",
         Array{Document{{"key", Document{{"time", -1}}}, {"name", "time"}},
               Document{{"key", Document{{"uid", 1}, {"time", -1}}}, {"name", "uid_time"}}}}});
    if (!r.ok()) Fail("indexes: " + r.error());
  });
  std::printf("loaded %lld item log records in %.1f s\n", static_cast<long long>(n), load);

  struct Case {
    const char* name;
    svc::ItemLogQuery query;
  };
  const Case cases[] = {
      {"player and item", {"77", "", "", "2004", ""}},
      {"item only", {"", "", "", "2004", ""}},
  };
  for (const auto& c : cases) {
    auto filter = svc::ItemLogFilter(c.query);
    if (!filter) Fail(filter.error());
    const bool audit = !c.query.uid.empty();
    int64_t plain_rows = 0, total = 0;
    size_t rows = 0;
    const double plain = Best(rounds, [&] { plain_rows = PlainPage(logs, *filter); });
    const double list = Best(rounds, [&] {
      auto page = svc::ItemLogList(*ctx, server_id, *filter, 1, kPage, audit);
      if (!page) Fail("item log: " + page.error());
      rows = (*page)["rows"].size();
      total = (*page)["total"].get<int64_t>();
    });
    std::printf(
        "item log, %-16s plain find %.3f s (%lld rows), GetItemLogList %.3f s (%zu rows of %lld): "
        "ratio %.2f\n",
        c.name, plain, static_cast<long long>(plain_rows), list, rows,
        static_cast<long long>(total), list / plain);
  }

  // ---- online counts ----
  opsdesk::platform::redis::Options o;
  o.host = opsdesk::testing::services().redis_host;
  o.port = opsdesk::testing::services().redis_port;
  o.db = static_cast<int>(std::random_device{}() % 1000) + 16;
  ctx->redis = std::make_shared<opsdesk::platform::redis::Client>(o);
  std::vector<std::string> keys;
  for (int i = 1; i <= servers; ++i) {
    opsdesk::library::mongo::gameinfo::ServerInfo s;
    s.Id = i;
    s.Name = "server " + std::to_string(i);
    s.ServerId = std::to_string(1000 + i);
    if (!ctx->game.ModelServer.InsertRecord(s).ok()) Fail("server insert");
    keys.push_back(svc::OnlineKey(s.ServerId));
    if (i % 10 != 0 && !ctx->redis->Command({"SET", keys.back(), std::to_string(i * 3)}).ok()) {
      Fail("redis set");
    }
  }
  size_t listed = 0;
  const double plain = Best(rounds * 3, [&] {
    auto docs = ctx->game.ModelServer.FindAllDocs(Document{});
    if (!docs.ok() || !ctx->redis->MGet(keys).ok()) Fail("plain read");
  });
  const double one_by_one = Best(rounds * 3, [&] {
    auto docs = ctx->game.ModelServer.FindAllDocs(Document{});
    if (!docs.ok()) Fail("plain read");
    for (const auto& k : keys) (void)ctx->redis->Get(k);
  });
  const double online = Best(rounds * 3, [&] {
    auto rows = svc::OnlineRows(*ctx);
    if (!rows) Fail("online: " + rows.error());
    listed = rows->size();
  });
  std::printf(
      "online counts, %d servers: register + one MGET %.4f s, GetOnlineNumList %.4f s (%zu rows): "
      "ratio %.2f; one GET per server would take %.4f s\n",
      servers, plain, online, listed, online / plain, one_by_one);

  (void)ctx->redis->Command({"FLUSHDB"});
  for (const auto& name : {db, db + "_" + server_id}) {
    auto st = pool->DropDatabase(name);
    if (!st.ok()) std::fprintf(stderr, "drop %s: %s\n", name.c_str(), st.error().c_str());
  }
  return listed == static_cast<size_t>(servers) ? 0 : 1;
}
