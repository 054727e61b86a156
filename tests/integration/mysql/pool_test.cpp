// Pooled connections that the server ended while they waited (its wait_timeout passed, a KILL)
// never fail a statement: a dead one is found before it is lent, and a statement that met one
// anyway is tried again on a newly opened connection, never on another pooled one. A connection
// idle for longer than the pool's bound answers a ping before it is lent.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/mysql/mysql.h"
#include "support/mysql_fixture.h"

namespace opsdesk::platform::mysql {
namespace {

using namespace std::chrono_literals;

constexpr size_t kPoolSize = 4;

class DeadPool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    schema_ = new testing::MysqlSchema("deadpool", false);
    schema_->Exec(
        "CREATE TABLE counts (id BIGINT NOT NULL PRIMARY KEY, n BIGINT NOT NULL);"
        "INSERT INTO counts VALUES (1, 0);");
  }
  static void TearDownTestSuite() { delete schema_; }

  static std::shared_ptr<Db> Open(PoolOptions opts = {}) {
    auto link = ParseLink(schema_->Link());
    EXPECT_TRUE(link.ok());
    opts.max_open = kPoolSize;
    return Db::Open(*link, opts);
  }

  // Opens every connection of the pool at once (as many transactions together), runs `sql` on
  // each, and gives them all back idle; the connections' ids.
  static std::vector<std::string> FillPool(Db& db, const std::string& sql) {
    std::vector<Tx> open;
    std::vector<std::string> ids;
    for (size_t i = 0; i < kPoolSize; ++i) {
      auto tx = db.Begin();
      EXPECT_TRUE(tx.ok()) << tx.error();
      if (!tx) return ids;
      if (!sql.empty()) {
        EXPECT_TRUE(tx->Exec(sql).ok());
      }
      auto id = tx->Query("SELECT CONNECTION_ID() AS id");
      EXPECT_TRUE(id.ok());
      if (id) ids.push_back(id->front().Text("id"));
      open.push_back(std::move(*tx));
    }
    for (auto& tx : open) EXPECT_TRUE(tx.Commit().ok());
    EXPECT_EQ(db.OpenConnections(), kPoolSize);
    return ids;
  }

  static testing::MysqlSchema* schema_;
};
testing::MysqlSchema* DeadPool::schema_ = nullptr;

// Sixteen statements of every kind one after another on a pool whose connections all died while
// idle (once before the first, or again before each): none fails, and every write ran exactly once.
TEST_F(DeadPool, NoStatementFailsAfterThePooledConnectionsDied) {
  const struct {
    const char* name;
    const char* on_each;  // run on every pooled connection before they die
    std::function<void(const std::vector<std::string>& ids)> end;
    bool again;  // the pool is filled and ends again before every statement
  } cases[] = {
      {"wait_timeout passed", "SET SESSION wait_timeout = 1",
       [](const std::vector<std::string>&) { std::this_thread::sleep_for(2500ms); }, false},
      {"killed before each", "",
       [](const std::vector<std::string>& ids) {
         for (const auto& id : ids) schema_->Exec("KILL CONNECTION " + id);
       },
       true},
  };
  using Statement = std::function<Status(Db&)>;
  const std::vector<std::pair<const char*, Statement>> statements = {
      {"prepared read",
       [](Db& db) -> Status {
         auto r = db.Query("SELECT n FROM counts WHERE id = ?", {1});
         return r ? Ok() : Status(r.failure());
       }},
      {"text read",
       [](Db& db) -> Status {
         auto r = db.Query("SELECT n FROM counts");
         return r ? Ok() : Status(r.failure());
       }},
      {"write",
       [](Db& db) -> Status {
         auto r = db.Exec("UPDATE counts SET n = n + 1 WHERE id = ?", {1});
         return r ? Ok() : Status(r.failure());
       }},
      {"cursor",
       [](Db& db) -> Status {
         auto c = db.OpenCursor("SELECT n FROM counts WHERE id = ?", {1});
         if (!c) return c.failure();
         while (true) {
           auto row = (*c)->Next();
           if (!row) return row.failure();
           if (!*row) return Ok();
         }
       }},
      {"transaction", [](Db& db) -> Status {
         return db.Transaction([](Tx& tx) -> Status {
           auto r = tx.Exec("UPDATE counts SET n = n + 1 WHERE id = ?", {1});
           return r ? Ok() : Status(r.failure());
         });
       }}};
  for (const auto& c : cases) {
    schema_->Exec("UPDATE counts SET n = 0");
    auto db = Open();
    int failed = 0, writes = 0;
    for (int i = 0; i < 16; ++i) {
      if (i == 0 || c.again) c.end(FillPool(*db, c.on_each));
      const auto& [kind, run] = statements[static_cast<size_t>(i) % statements.size()];
      Status st = run(*db);
      if (!st) ++failed;
      EXPECT_TRUE(st.ok()) << c.name << ", " << kind << ": " << st.error();
      if (std::string(kind) == "write" || std::string(kind) == "transaction") ++writes;
    }
    EXPECT_EQ(failed, 0) << c.name;
    EXPECT_EQ(schema_->Query("SELECT n FROM counts"), std::to_string(writes) + "\n") << c.name;
    EXPECT_LE(db->OpenConnections(), kPoolSize) << c.name;
  }
}

// A connection that waited longer than the bound is asked first (the server counts the ping as an
// administrative command of that connection); one used again within it is not.
TEST_F(DeadPool, AConnectionIdleLongerThanTheBoundIsPingedFirst) {
  PoolOptions opts;
  opts.idle_check = 300ms;
  auto db = Open(opts);
  auto admin_commands = [&] {
    auto r = db->Query("SHOW SESSION STATUS LIKE 'Com_admin_commands'");
    EXPECT_TRUE(r.ok()) << r.error();
    return r && !r->empty() ? std::stoll(r->front().Text("Value")) : -1;
  };
  const long long first = admin_commands();
  EXPECT_EQ(db->OpenConnections(), 1u);
  EXPECT_EQ(admin_commands(), first) << "used again at once: no ping";
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(admin_commands(), first + 1) << "idle past the bound: one ping";
  EXPECT_EQ(db->OpenConnections(), 1u);
}

}  // namespace
}  // namespace opsdesk::platform::mysql
