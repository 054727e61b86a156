// Cursors against the local MariaDB: the rows one by one as the server sends them, over a
// connection the cursor holds; a failure midway, and a cursor dropped early, leave the pool usable.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/mysql/model.h"
#include "platform/mysql/mysql.h"
#include "support/mysql_fixture.h"

namespace opsdesk::platform::mysql {
namespace {

class Cursors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    schema_ = new testing::MysqlSchema("cursors", false);
    // Rows of a kilobyte each, far more than the sockets between us and the server hold: a cursor
    // that has read its first rows leaves most of them unsent.
    schema_->Exec(
        "CREATE TABLE wide (id BIGINT NOT NULL PRIMARY KEY, name VARCHAR(64) NULL, qty DOUBLE NOT "
        "NULL DEFAULT 0, body TEXT NOT NULL);"
        "INSERT INTO wide SELECT seq, IF(seq % 7 = 0, NULL, CONCAT('n', seq)), seq / 4, "
        "REPEAT('x', 1000) FROM seq_1_to_20000;");
    auto link = ParseLink(schema_->Link());
    ASSERT_TRUE(link.ok());
    PoolOptions opts;
    opts.max_open = 1;  // one connection: a cursor that left it dirty would fail what follows
    db_ = Db::Open(*link, opts);
  }
  static void TearDownTestSuite() {
    db_.reset();
    delete schema_;
  }

  static testing::MysqlSchema* schema_;
  static std::shared_ptr<Db> db_;
};
testing::MysqlSchema* Cursors::schema_ = nullptr;
std::shared_ptr<Db> Cursors::db_;

// A cursor's rows are Query's rows, over the text protocol (no values), prepared (values) and a
// result of none; the connection goes back after the last row.
TEST_F(Cursors, GiveTheRowsOfQuery) {
  const struct {
    const char* name;
    const char* sql;
    Params params;
  } cases[] = {
      {"text", "SELECT id, name, qty FROM wide WHERE id <= 30 ORDER BY id", {}},
      {"prepared", "SELECT id, name, qty FROM wide WHERE id <= ? ORDER BY id", {30}},
      {"none", "SELECT id, name, qty FROM wide WHERE id < ?", {0}},
      {"long", "SELECT id, body FROM wide ORDER BY id", {}},
  };
  for (const auto& c : cases) {
    auto want = db_->Query(c.sql, c.params);
    ASSERT_TRUE(want) << c.name << ": " << want.error();
    auto cursor = db_->OpenCursor(c.sql, c.params);
    ASSERT_TRUE(cursor) << c.name << ": " << cursor.error();
    size_t n = 0;
    while (true) {
      auto row = (*cursor)->Next();
      ASSERT_TRUE(row) << c.name << ": " << row.error();
      if (!*row) break;
      ASSERT_LT(n, want->size()) << c.name;
      const Row& w = (*want)[n++];
      ASSERT_EQ((*row)->size(), w.size()) << c.name;
      EXPECT_EQ((*row)->Names(), w.Names()) << c.name;
      for (size_t i = 0; i < w.size(); ++i) EXPECT_EQ((*row)->Cell(i), w[i]) << c.name << " " << i;
    }
    EXPECT_EQ(n, want->size()) << c.name;
    auto after = (*cursor)->Next();  // after the last: still none, no failure
    ASSERT_TRUE(after) << c.name;
    EXPECT_EQ(*after, nullptr) << c.name;
    auto other = db_->Query("SELECT 1 AS one");  // the only connection is free again
    ASSERT_TRUE(other) << c.name << ": " << other.error();
  }
}

// A cursor dropped after its first row, or killed by the server midway, cuts its connection: the
// rows left are never read, the failure is the cursor's (no silent end), and the next statement
// gets a clean connection.
TEST_F(Cursors, DroppedOrKilledMidwayLeaveThePoolUsable) {
  const struct {
    const char* name;
    const char* sql;
    Params params;
    bool kill;
  } cases[] = {
      {"text dropped", "SELECT CONNECTION_ID() AS cid, id, body FROM wide ORDER BY id", {}, false},
      {"prepared dropped",
       "SELECT CONNECTION_ID() AS cid, id, body FROM wide WHERE id > ?",
       {0},
       false},
      {"text killed", "SELECT CONNECTION_ID() AS cid, id, body FROM wide ORDER BY id", {}, true},
      {"prepared killed",
       "SELECT CONNECTION_ID() AS cid, id, body FROM wide WHERE id > ?",
       {0},
       true},
  };
  for (const auto& c : cases) {
    auto cursor = db_->OpenCursor(c.sql, c.params);
    ASSERT_TRUE(cursor) << c.name << ": " << cursor.error();
    auto first = (*cursor)->Next();
    ASSERT_TRUE(first && *first) << c.name;
    const std::string cid = (*first)->Cell(0).AsString();
    if (c.kill) {
      schema_->Exec("KILL CONNECTION " + cid);
      size_t rows = 1;
      Result<const RowView*> row = *first;
      while ((row = (*cursor)->Next()) && *row) ++rows;
      EXPECT_FALSE(row) << c.name << ": the cursor ended as if whole after " << rows << " rows";
      EXPECT_LT(rows, 20000u) << c.name;
      auto again = (*cursor)->Next();  // nothing after the failure
      ASSERT_TRUE(again) << c.name;
      EXPECT_EQ(*again, nullptr) << c.name;
    }
    cursor->reset();
    EXPECT_EQ(db_->OpenConnections(), 0u)
        << c.name << ": the connection went back with rows unread";
    auto next = db_->Query("SELECT CONNECTION_ID() AS cid, COUNT(*) AS n FROM wide");
    ASSERT_TRUE(next) << c.name << ": " << next.error();
    EXPECT_NE(next->front().Text("cid"), cid) << c.name;
    EXPECT_EQ(next->front().Int("n"), 20000) << c.name;
  }
}

// A model's cursor: the selection's rows from the server, or the held rows of a transaction's.
TEST_F(Cursors, ModelsOpenTheirSelection) {
  const Model base = Model(db_, "wide").Fields("id, name").Where("id <= ?", {5}).Order("id");
  auto read = [](const Model& m) {
    auto cursor = m.OpenCursor();
    ASSERT_TRUE(cursor) << cursor.error();
    std::string seen;
    while (true) {
      auto row = (*cursor)->Next();
      ASSERT_TRUE(row) << row.error();
      if (!*row) break;
      seen += (*row)->Cell(0).AsString() + ":" + (*row)->Cell(1).AsString() + " ";
    }
    EXPECT_EQ(seen, "1:n1 2:n2 3:n3 4:n4 5:n5 ");
  };
  read(base);
  Status held = db_->Transaction([&](Tx& tx) -> Status {
    read(base.TX(tx));
    return Ok();
  });
  EXPECT_TRUE(held.ok()) << held.error();
}

}  // namespace
}  // namespace opsdesk::platform::mysql
