// The MySQL layer and its query builder against the local MariaDB, in a schema of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/log/log.h"
#include "platform/mysql/model.h"
#include "platform/mysql/mysql.h"
#include "platform/mysql/sql_text.h"
#include "support/mysql_fixture.h"
#include "support/services.h"
#include "support/sink_capture.h"
#include "support/stall_proxy.h"

namespace opsdesk::platform::mysql {
namespace {

// Suite state is static: the schema and the pool live for the whole suite, while SetUp rebuilds
// the items rows before each test, so a test may change rows freely but must leave the schema and
// the pool usable.
class Builder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    schema_ = new testing::MysqlSchema("builder", false);
    // The unique key uk on name is what makes the duplicate insert and the Replace in
    // WritesReportRowsAndIds conflict; owners holds only ids 1 and 2, so items with owner_id 0
    // find no owner in joins.
    schema_->Exec(
        "CREATE TABLE items (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(64) NOT "
        "NULL DEFAULT '', qty BIGINT NOT NULL DEFAULT 0, owner_id BIGINT NOT NULL DEFAULT 0, "
        "note VARCHAR(64) NULL, password VARCHAR(64) NOT NULL DEFAULT '', UNIQUE KEY uk(name));"
        "CREATE TABLE owners (id BIGINT NOT NULL PRIMARY KEY, real_name VARCHAR(64) NOT NULL);"
        "INSERT INTO owners VALUES (1,'ann'),(2,'bob');");
    auto link = ParseLink(schema_->Link());
    ASSERT_TRUE(link.ok());
    PoolOptions opts;
    // Four connections at most; the concurrency and transaction tests check that OpenConnections
    // stays within this bound.
    opts.max_open = 4;
    db_ = Db::Open(*link, opts);
  }
  static void TearDownTestSuite() {
    // The pool is released before the schema is deleted, so its connections close first.
    db_.reset();
    delete schema_;
  }
  void SetUp() override {
    // TRUNCATE also resets the AUTO_INCREMENT counter, so rows other tests inserted (ids 26 and
    // up) do not shift the next id.
    ASSERT_TRUE(db_->Exec("TRUNCATE TABLE items").ok());
    // Row i gets name "item" followed by i, qty 10·i and owner_id i % 3, so owners 0, 1 and 2 hold
    // 8, 9 and 8 rows; owner 1 holds ids 1, 4, ..., 25. The counts asserted below come from this.
    for (int i = 1; i <= 25; ++i) {
      auto r = db_->Exec("INSERT INTO items (id, name, qty, owner_id) VALUES (?,?,?,?)",
                         {i, "item" + std::to_string(i), i * 10, i % 3});
      ASSERT_TRUE(r.ok()) << r.error();
    }
  }
  // A fresh model per call, so no filter carries over from another expression.
  Model Items() const { return Model(db_, "items"); }

  static testing::MysqlSchema* schema_;
  static std::shared_ptr<Db> db_;
};
testing::MysqlSchema* Builder::schema_ = nullptr;
std::shared_ptr<Db> Builder::db_;

// Where, And and Order return new models and leave the receiver unchanged: qty > 100 means ids 11
// to 25 (15 rows), qty <= 100 means ids 1 to 10 (10 rows).
TEST_F(Builder, ChainedCopiesStayIndependent) {
  const Model base = Items();
  Model a = base.Where("qty > ?", {100});
  Model b = base.Where("qty <= ?", {100}).Order("id DESC");
  EXPECT_EQ(base.SelectSql(), "SELECT * FROM `items`");
  EXPECT_EQ(*base.Count(), 25);
  EXPECT_EQ(*a.Count(), 15);
  EXPECT_EQ(*b.Count(), 10);
  // Of ids 11 to 25, owner 1 holds 13, 16, 19, 22 and 25, hence 5, while a must still count 15.
  Model a2 = a.And("owner_id = ?", {1});
  EXPECT_EQ(*a.Count(), 15);
  EXPECT_EQ(*a2.Count(), 5);
  // b sorts by id descending, so its first row is the largest id with qty at most 100, which is
  // 10.
  EXPECT_EQ(b.All()->front().Int("id"), 10);
}

// Eight threads share one const model and each derives its own filtered copy; the ids cycle
// through 1 to 25, e.g. thread 1 at step 5 gives 1 + 25 % 25 = 1.
TEST_F(Builder, ConcurrentRequestsShareOneModel) {
  const Model shared = Items();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        int id = 1 + (t * 20 + i) % 25;
        // A failure, a missing row or a row with another id all count as wrong, so a condition
        // leaking between copies would show here.
        auto row = shared.Where("id = ?", {id}).One();
        if (!row.ok() || !*row || (*row)->Int("id") != id) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // 160 lookups across eight threads still stay within the pool's bound of four.
  EXPECT_LE(db_->OpenConnections(), 4u);
}

TEST_F(Builder, ValuesOnlyThroughPlaceholders) {
  // The quoted text is bound as one value, so it is compared as a whole name and matches none.
  auto none = Items().Where("name = ?", {"item1' OR '1'='1"}).Count();
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(*none, 0);
  // A Values list expands into the IN list, giving ids 1, 3 and 5.
  auto in = Items().Where("id IN (?)", {Values{1, 3, 5}}).Count();
  EXPECT_EQ(*in, 3);
  // An empty list must still give valid SQL that matches nothing, not an error.
  auto empty_in = Items().Where("id IN (?)", {Values{}}).Count();
  EXPECT_EQ(*empty_in, 0);
  // The Data map's conditions are combined and the list becomes an IN: ids 1, 4 and 7 belong to
  // owner 1, id 8 to owner 2, so 3.
  auto map = Items().Where(Data{{"owner_id", 1}, {"id", Values{1, 4, 7, 8}}}).Count();
  EXPECT_EQ(*map, 3);
  // A literal "%" or "_" in a like filter matches only itself.
  ASSERT_TRUE(db_->Exec("INSERT INTO items (name) VALUES ('50%_off'), ('50xxoff')").ok());
  // Only '50%_off' holds the literal text; '50xxoff' would match as well if % and _ kept their
  // wildcard role.
  EXPECT_EQ(*Items().Where("name like ?", {LikeContains("50%_")}).Count(), 1);
  // A plain value keeps its wildcards, so %50% matches both rows inserted above.
  EXPECT_EQ(*Items().Where("name like ?", {"%50%"}).Count(), 2);
}

// Seeded rows never set note, so it is NULL in every one of them.
TEST_F(Builder, NullReadsAsZeroOrEmptyAndNoRowIsNoError) {
  auto row = Items().Where("id = ?", {1}).One();
  ASSERT_TRUE(row.ok() && *row);
  // Find still shows the NULL, even though Text and Int read it as empty and zero.
  EXPECT_TRUE((*row)->Find("note")->IsNull());
  EXPECT_EQ((*row)->Text("note"), "");
  EXPECT_EQ((*row)->Int("note"), 0);
  // No matching row is an ok result without a row, not an error; All likewise gives an empty list
  // and Value a NULL.
  auto missing = Items().Where("id = ?", {999}).One();
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  auto all = Items().Where("id = ?", {999}).All();
  ASSERT_TRUE(all.ok());
  EXPECT_TRUE(all->empty());
  auto value = Items().Where("id = ?", {999}).Value("name");
  ASSERT_TRUE(value.ok());
  EXPECT_TRUE(value->IsNull());
  // A real SQL error fails instead, and its message names the unknown column.
  auto bad = Items().Where("nosuch = ?", {1}).All();
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("nosuch"), std::string::npos);
}

TEST_F(Builder, JoinsAliasesAndFields) {
  // items takes the alias t and owners the alias o; real_name is renamed, so the row is read under
  // ownerName.
  auto rows = Items()
                  .As("t")
                  .LeftJoin("owners o", "o.id = t.owner_id")
                  .Fields("t.id,t.name,o.real_name as ownerName")
                  .Where("t.id IN (?)", {Values{1, 2, 3}})
                  .Order("t.id")
                  .All();
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].Text("ownerName"), "ann");  // owner 1
  EXPECT_EQ((*rows)[1].Text("ownerName"), "bob");  // owner 2
  EXPECT_EQ((*rows)[2].Text("ownerName"), "");     // owner 0: no match, NULL
  // Only owners 1 and 2 exist, so the inner join keeps their 9 + 8 = 17 items and drops the 8 with
  // owner 0.
  auto inner = Items().As("t").InnerJoin("owners o", "o.id = t.owner_id").Count();
  EXPECT_EQ(*inner, 17);
  // FieldsEx selects every column but the listed ones: password is absent from the row, qty is
  // present.
  auto ex = Items().FieldsEx("password,note").Where("id = ?", {2}).One();
  ASSERT_TRUE(ex.ok() && *ex);
  EXPECT_EQ((*ex)->Find("password"), nullptr);
  EXPECT_NE((*ex)->Find("qty"), nullptr);
  // With Group, Count counts groups rather than rows: owners 0, 1 and 2 give 3.
  auto grouped = Items().Fields("owner_id, COUNT(1) n").Group("owner_id").Count();
  EXPECT_EQ(*grouped, 3);
}

// A join of the rows another model selects: its values are bound before the outer condition's.
TEST_F(Builder, JoinsOfSelectedRowsBindTheirValuesInPlace) {
  // Limit(1, 3) is offset 1 and then three rows: owner 1's ids in descending order are 25, 22, 19,
  // 16, ..., so skipping 25 leaves three.
  const Model page =
      Items().As("t").Fields("t.id").Where("t.owner_id = ?", {1}).Order("t.id DESC").Limit(1, 3);
  const Model joined = Items()
                           .As("t")
                           .InnerJoin(page, "page", "page.id = t.id")
                           .LeftJoin("owners o", "o.id = t.owner_id")
                           .Fields("t.id,o.real_name as ownerName")
                           .Where("t.qty > ?", {170})
                           .Order("t.id DESC");
  // SelectSql fills params in placeholder order: the subquery's owner value 1 first, then 170.
  Params params;
  EXPECT_EQ(joined.SelectSql(&params),
            "SELECT t.id,o.real_name as ownerName FROM `items` `t` INNER JOIN (SELECT t.id FROM "
            "`items` `t` WHERE t.owner_id = ? ORDER BY t.id DESC LIMIT 1,3) `page` ON (page.id = "
            "t.id) LEFT JOIN `owners` o ON (o.id = t.owner_id) WHERE t.qty > ? ORDER BY t.id DESC");
  ASSERT_EQ(params.size(), 2u);
  auto rows = joined.All();
  ASSERT_TRUE(rows.ok()) << rows.error();
  // Owner 1 has items 1, 4, ... 25 (quantity ten times the id): the page holds 22, 19 and 16,
  // the quantity leaves 22 and 19.
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].Int("id"), 22);
  EXPECT_EQ((*rows)[1].Int("id"), 19);
  EXPECT_EQ((*rows)[0].Text("ownerName"), "ann");
  // Count over the same join agrees with All.
  EXPECT_EQ(*joined.Count(), 2);
}

TEST_F(Builder, PagingAndLimits) {
  // Page(n, size) skips (n - 1)·size rows: page 2 of 10 starts at id 11, page 3 holds ids 21 to 25
  // and page 4 is empty.
  auto page2 = Items().Order("id").Page(2, 10).All();
  ASSERT_EQ(page2->size(), 10u);
  EXPECT_EQ(page2->front().Int("id"), 11);
  auto page3 = Items().Order("id").Page(3, 10).All();
  EXPECT_EQ(page3->size(), 5u);
  EXPECT_TRUE(Items().Order("id").Page(4, 10).All()->empty());
  // A page number whose offset lies beyond the int64 range still gives an ok, empty result.
  auto huge = Items().Page(INT64_MAX, 10).All();
  ASSERT_TRUE(huge.ok()) << huge.error();
  EXPECT_TRUE(huge->empty());
  EXPECT_EQ(Items().Order("id").Limit(3).All()->size(), 3u);
  // With two arguments Limit takes the offset first, so skipping 20 starts at id 21; Offset(23)
  // leaves ids 24 and 25.
  EXPECT_EQ(Items().Order("id").Limit(20, 10).All()->front().Int("id"), 21);
  EXPECT_EQ(Items().Order("id").Offset(23).All()->size(), 2u);
}

TEST_F(Builder, ChunkedReads) {
  std::vector<size_t> sizes;
  // Chunk passes ten rows per call while the callback returns true, so 25 rows arrive as 10, 10
  // and 5.
  ASSERT_TRUE(Items()
                  .Order("id")
                  .Chunk(10,
                         [&](Rows& rows) {
                           sizes.push_back(rows.size());
                           return true;
                         })
                  .ok());
  EXPECT_EQ(sizes, (std::vector<size_t>{10, 10, 5}));
  sizes.clear();
  // Returning false stops after the first chunk and still counts as success.
  ASSERT_TRUE(Items()
                  .Order("id")
                  .Chunk(10,
                         [&](Rows& rows) {
                           sizes.push_back(rows.size());
                           return false;
                         })
                  .ok());
  EXPECT_EQ(sizes, (std::vector<size_t>{10}));
  int64_t seen = 0;
  // Each stops when the callback returns false: at id 7 the check 7 < 7 fails, so seen ends at 7.
  ASSERT_TRUE(db_->Each("SELECT id FROM items ORDER BY id", {},
                        [&](const Row& r) {
                          seen = r.Int("id");
                          return seen < 7;
                        })
                  .ok());
  EXPECT_EQ(seen, 7);
  // The connection is clean after an early stop.
  EXPECT_EQ(*Items().Count(), 25);
}

TEST_F(Builder, WritesReportRowsAndIds) {
  // The seeded ids stop at 25 and SetUp reset the counter, so the new row gets 26.
  auto ins = Items().Data(Data{{"id", 0}, {"name", "new"}, {"qty", 5}}).Insert();
  ASSERT_TRUE(ins.ok()) << ins.error();
  EXPECT_EQ(ins->rows_affected, 1);
  EXPECT_EQ(ins->last_insert_id, 26);  // id 0 takes the next value
  // name 'new' is taken and the unique key uk refuses a second row with it.
  auto dup = Items().Data(Data{{"name", "new"}}).Insert();
  EXPECT_FALSE(dup.ok());
  auto upd = Items().Data(Data{{"qty", 6}}).Where("id = ?", {26}).Update();
  EXPECT_EQ(upd->rows_affected, 1);
  auto same = Items().Data(Data{{"qty", 6}}).Where("id = ?", {26}).Update();
  EXPECT_EQ(same->rows_affected, 1);  // matched rows, even when nothing changed
  auto none = Items().Data(Data{{"qty", 6}}).Where("id = ?", {999}).Update();
  EXPECT_EQ(none->rows_affected, 0);
  EXPECT_FALSE(Items().Data(Data{{"qty", 1}}).Update().ok());  // no condition: refused
  // Delete without a condition is refused as well.
  EXPECT_FALSE(Items().Delete().ok());
  // Save with the existing id 26 overwrites that row, so qty then reads 7.
  auto save = Items().Data(Data{{"id", 26}, {"name", "new"}, {"qty", 7}}).Save();
  ASSERT_TRUE(save.ok()) << save.error();
  EXPECT_EQ(*Items().Where("id = ?", {26}).Value("qty"), Value(7));
  // Replace with id 30 conflicts on the unique name 'new' held by id 26, so that row is replaced
  // and the name now belongs to id 30.
  auto rep = Items().Data(Data{{"id", 30}, {"name", "new"}, {"qty", 8}}).Replace();
  ASSERT_TRUE(rep.ok()) << rep.error();
  EXPECT_EQ(*Items().Where("name = ?", {"new"}).Value("id"), Value(30));
  auto del = Items().Where("id = ?", {30}).Delete();
  EXPECT_EQ(del->rows_affected, 1);
  // Omit-empty leaves zero and empty values out of data; Filter drops names that are no columns.
  auto omit = Items()
                  .Data(Data{{"qty", 0}, {"name", ""}, {"note", "kept"}})
                  .OmitEmpty()
                  .Where("id = ?", {1})
                  .Update();
  ASSERT_TRUE(omit.ok()) << omit.error();
  auto row = Items().Where("id = ?", {1}).One();
  // qty 0 and name '' were left out, so only note was written and the seeded 10 and item1 remain.
  EXPECT_EQ((*row)->Int("qty"), 10);
  EXPECT_EQ((*row)->Text("name"), "item1");
  EXPECT_EQ((*row)->Text("note"), "kept");
  // updateName is no column: without Filter the statement fails, and with Filter the name is
  // dropped and qty alone is written.
  EXPECT_FALSE(Items().Data(Data{{"qty", 1}, {"updateName", "x"}}).Where("id = 1").Update().ok());
  EXPECT_TRUE(
      Items().Filter().Data(Data{{"qty", 1}, {"updateName", "x"}}).Where("id = 1").Update().ok());
  // A list of data is written in batches.
  std::vector<Data> list;
  for (int i = 0; i < 7; ++i) list.push_back(Data{{"name", "b" + std::to_string(i)}});
  // Seven rows in batches of three; rows_affected is the total over all batches, 7.
  auto batch = Items().Data(list).Batch(3).Insert();
  ASSERT_TRUE(batch.ok()) << batch.error();
  EXPECT_EQ(batch->rows_affected, 7);
}

TEST_F(Builder, TransactionsCommitOrRollBack) {
  // Returning an error from the callback rolls back: the insert is visible inside the transaction
  // (count 1) and gone after it (count 0).
  Status failed = db_->Transaction([&](Tx& tx) -> Status {
    auto r = Items().TX(tx).Data(Data{{"name", "in-tx"}}).Insert();
    if (!r) return Error{r.error()};
    EXPECT_EQ(*Items().TX(tx).Where("name = ?", {"in-tx"}).Count(), 1);
    return Error{"stop"};
  });
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(*Items().Where("name = ?", {"in-tx"}).Count(), 0);
  {
    // A transaction dropped without Commit is rolled back, so row 1 survives its delete.
    auto tx = db_->Begin();
    ASSERT_TRUE(tx.ok()) << tx.error();
    ASSERT_TRUE(Items().TX(*tx).Where("id = ?", {1}).Delete().ok());
  }  // dropped without Commit
  EXPECT_EQ(*Items().Where("id = ?", {1}).Count(), 1);
  // Returning Ok commits, so row 1 is gone afterwards.
  Status ok = db_->Transaction([&](Tx& tx) -> Status {
    auto r = Items().TX(tx).Where("id = ?", {1}).Delete();
    return r ? Ok() : Status(Error{r.error()});
  });
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(*Items().Where("id = ?", {1}).Count(), 0);
}

// Every way a transaction ends gives its connection back: ten times the pool's size of them, then
// plain statements still find a connection at once.
TEST_F(Builder, TransactionsGiveTheirConnectionBack) {
  // Each round ends five transactions five ways: commit, refusal by the callback, a failed
  // statement, Rollback and a drop; with max_open 4, a way that kept its connection would use up
  // the pool within four rounds.
  for (int round = 0; round < 10; ++round) {
    Status committed = db_->Transaction([&](Tx& tx) -> Status {
      auto r = Items().TX(tx).Where("id = ?", {1}).Count();
      return r ? Ok() : Status(Error{r.error()});
    });
    EXPECT_TRUE(committed.ok()) << committed.error();
    Status refused = db_->Transaction([&](Tx&) -> Status { return Error{"stop"}; });
    EXPECT_FALSE(refused.ok());
    Status failing = db_->Transaction([&](Tx& tx) -> Status {
      auto r = tx.Exec("INSERT INTO no_such_table VALUES (1)", {});
      return r ? Ok() : Status(Error{r.error()});
    });
    EXPECT_FALSE(failing.ok());
    {
      auto tx = db_->Begin();
      ASSERT_TRUE(tx.ok()) << tx.error();
      ASSERT_TRUE(tx->Rollback().ok());
      // Commit after Rollback fails instead of acting on a finished transaction.
      EXPECT_FALSE(tx->Commit().ok());  // already finished
    }
    {
      auto tx = db_->Begin();
      ASSERT_TRUE(tx.ok()) << tx.error();
    }  // dropped
  }
  // After fifty transactions the pool is still within its bound and the final Count still gets a
  // connection.
  EXPECT_LE(db_->OpenConnections(), 4u);
  auto n = Items().Count();
  ASSERT_TRUE(n.ok()) << n.error();
}

TEST_F(Builder, StatementLogMasksSecrets) {
  // With debug on, statements are written to stdout, which the capture collects.
  db_->SetDebug(true);
  ::testing::internal::CaptureStdout();
  auto r = Items().Data(Data{{"password", "hunter2secret"}}).Where("id = ?", {2}).Update();
  auto q = db_->Query("SELECT id FROM items WHERE password = ?", {"hunter2secret"});
  auto raw = db_->Exec("UPDATE items SET `password`=? WHERE id=2", {"hunter2secret"});
  std::string out = ::testing::internal::GetCapturedStdout();
  db_->SetDebug(false);
  ASSERT_TRUE(r.ok() && q.ok() && raw.ok());
  // The builder's UPDATE is logged with its placeholder, and the secret bound through the builder,
  // Query or a raw Exec must appear nowhere in the output.
  EXPECT_NE(out.find("UPDATE `items` SET `password`=?"), std::string::npos) << out;
  EXPECT_EQ(out.find("hunter2secret"), std::string::npos) << out;
  ::testing::internal::CaptureStdout();
  (void)Items().Where("id = ?", {2}).Count();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // switched off: no line
}

TEST_F(Builder, KeptStatementsSurviveEarlyStopsAndLostConnections) {
  auto link = ParseLink(schema_->Link());
  PoolOptions opts;
  // One connection only, so every statement below runs on the same one and a stop that left it
  // unclean would break the next.
  opts.max_open = 1;
  auto one = Db::Open(*link, opts);
  for (int round = 0; round < 3; ++round) {  // the same statement again after stopping early
    int seen = 0;
    // The callback stops after two rows, and the next round runs the same SQL text with a new
    // value.
    ASSERT_TRUE(one->Each("SELECT id FROM items WHERE id > ? ORDER BY id", {round},
                          [&](const Row&) { return ++seen < 2; })
                    .ok());
    EXPECT_EQ(seen, 2);
    auto rows = one->Query("SELECT id FROM items WHERE id > ? ORDER BY id", {20 + round});
    ASSERT_TRUE(rows.ok()) << rows.error();
    // id > 20 + round leaves 5, 4 and then 3 rows.
    EXPECT_EQ(rows->size(), static_cast<size_t>(5 - round));
  }
  // The server ends the pooled connection; the next statement runs on a new one.
  auto id = one->Query("SELECT CONNECTION_ID() AS id");
  ASSERT_TRUE(id.ok());
  // KILL runs on the schema's own connection, not on the pool's.
  schema_->Exec("KILL CONNECTION " + id->front().Text("id"));
  auto again = one->Query("SELECT id FROM items WHERE id > ? ORDER BY id", {20});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->size(), 5u);
  // The killed connection was replaced rather than added to, so one remains open.
  EXPECT_EQ(one->OpenConnections(), 1u);
}

// Statements without values go over the text protocol, the others are prepared: the same rows must
// come back either way, for every column kind and its edges.
TEST_F(Builder, TextAndPreparedStatementsReadTheSameValues) {
  // IF NOT EXISTS and the DELETE let this run even when the table is already there; each row puts
  // edge values into its column kinds, and row 5 is NULL in most columns.
  schema_->Exec(
      "CREATE TABLE IF NOT EXISTS kinds (id INT PRIMARY KEY, t TINYINT, tu TINYINT UNSIGNED, s "
      "SMALLINT, m MEDIUMINT, i INT, iu INT UNSIGNED, b BIGINT, bu BIGINT UNSIGNED, y YEAR, f "
      "FLOAT, d DOUBLE, dec_ DECIMAL(30,10), v VARCHAR(300), tx TEXT, bl VARBINARY(16), dt DATE, "
      "dtm DATETIME, dtm6 DATETIME(6), ts TIMESTAMP NULL, tm TIME, tm3 TIME(3), bt BIT(10), e "
      "ENUM('a','b'), st SET('x','y'), j JSON) CHARACTER SET utf8mb4;"
      "DELETE FROM kinds;"
      "INSERT INTO kinds VALUES "
      "(1, -128, 255, -32768, -8388608, -2147483648, 4294967295, -9223372036854775808, "
      "18446744073709551615, 1901, 0.1, 0.1, -12345678901234567890.0123456789, 'plain', '', "
      "X'00FF', '1000-01-01', '1000-01-01 00:00:00', '2024-03-05 01:07:08.000001', "
      "'1970-01-01 00:00:01', '-838:59:59', '-00:00:00.5', b'1111111111', 'a', 'x,y', "
      "'{\"k\": [1, 2.5, \"v\"]}'),"
      "(2, 127, 0, 32767, 8388607, 2147483647, 0, 9223372036854775807, 0, 2155, 0.12345678, "
      "0.30000000000000004, 0.0000000001, '中文 ✓ 😀 \" \\\\', REPEAT('長い', 300), X'F4908080', "
      "'9999-12-31', '9999-12-31 23:59:59', '9999-12-31 23:59:59.999999', "
      "'2038-01-19 03:14:07', '838:59:59', '12:00:00.123', b'0', 'b', '', 'null'),"
      "(3, 0, 1, 0, 0, 0, 1, 0, 1, 2000, 3.4e38, 1e21, 1, 'x', NULL, NULL, NULL, NULL, NULL, "
      "NULL, '00:00:00', NULL, NULL, NULL, NULL, NULL),"
      "(4, 1, 2, 3, 4, 5, 6, 7, 8, 2024, 1.17549435e-38, 1e-7, -1, '', 'x', X'', '2024-02-29', "
      "'2024-02-29 12:34:56', '2024-02-29 12:34:56.5', NULL, '100:00:00', '-01:02:03.004', "
      "b'1', 'a', 'y', '[]'),"
      "(5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, -0.0, 2.2250738585072014e-308, "
      "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
      "(6, 5, 5, 5, 5, 5, 5, 5, 5, 1999, 16777217, 1.7976931348623157e308, 0, 'y', 'z', X'01', "
      "'2000-01-01', '2000-01-01 00:00:00', '2000-01-01 00:00:00', '2000-01-01 00:00:00', "
      "'23:59:59', '23:59:59.999', b'1000000000', 'b', 'x', '{}'),"
      "(7, 6, 6, 6, 6, 6, 6, 6, 6, 2001, -3.25, 5e-324, 99.5, 'z', 'w', X'02', '2001-01-01', "
      "'2001-01-01 00:00:00', '2001-01-01 00:00:00', '2001-01-01 00:00:00', '00:00:01', "
      "'00:00:00', b'11', 'a', 'x', '1')");
  // The placeholder sends this query prepared, while the same query with the literal 0 goes over
  // text.
  auto prepared = db_->Query("SELECT * FROM kinds WHERE id > ? ORDER BY id", {0});
  auto text = db_->Query("SELECT * FROM kinds WHERE id > 0 ORDER BY id");
  ASSERT_TRUE(prepared.ok()) << prepared.error();
  ASSERT_TRUE(text.ok()) << text.error();
  ASSERT_EQ(prepared->size(), 7u);
  ASSERT_EQ(text->size(), prepared->size());
  // Rows are compared cell by cell across the two protocols, and a mismatch prints both values as
  // strings.
  for (size_t r = 0; r < text->size(); ++r) {
    const Row& a = (*prepared)[r];
    const Row& b = (*text)[r];
    ASSERT_EQ(a.Names(), b.Names());
    for (size_t c = 0; c < a.size(); ++c) {
      EXPECT_EQ(a[c], b[c]) << "row " << r + 1 << " column " << a.Names()[c] << ": prepared "
                            << a[c].AsString() << ", text " << b[c].AsString();
    }
  }
  // Streamed and stopped early, then the same connection goes on.
  int seen = 0;
  // The stream stops after three rows, then the pool goes on to the update below.
  ASSERT_TRUE(
      db_->Each("SELECT id FROM kinds ORDER BY id", {}, [&](const Row&) { return ++seen < 3; })
          .ok());
  EXPECT_EQ(seen, 3);
  // Writes without values report their rows over the text protocol too.
  auto upd = db_->Exec("UPDATE kinds SET v = 'w' WHERE id >= 6");
  ASSERT_TRUE(upd.ok()) << upd.error();
  // Only rows 6 and 7 match id >= 6.
  EXPECT_EQ(upd->rows_affected, 2);
  auto bad = db_->Query("SELECT no_such_column FROM kinds");
  EXPECT_FALSE(bad.ok());
}

// With no server, Open still returns a Db; each call reports the failure as an error result.
TEST(MysqlDown, ErrorsAreValues) {
  Link link;
  link.host = "127.0.0.1";
  link.port = 1;  // nothing listens there
  link.user = "nobody";
  PoolOptions opts;
  opts.connect_timeout = std::chrono::milliseconds(1000);
  auto db = Db::Open(link, opts);
  auto rows = db->Query("SELECT 1");
  EXPECT_FALSE(rows.ok());
  EXPECT_FALSE(db->Begin().ok());
  // A connect that failed leaves no connection counted.
  EXPECT_EQ(db->OpenConnections(), 0u);
}

}  // namespace
}  // namespace opsdesk::platform::mysql

namespace opsdesk::platform::mysql {
namespace {

// A server that stops answering (a relay that stalls as a stopped server does) fails a statement
// once its time-out has passed, and the statement is not tried again on a fresh connection,
// which would wait as long again; a pooled connection that the server closed is still replaced
// at once.
TEST(MysqlTimeouts, AStatementThatTimedOutIsNotTriedAgain) {
  // StallProxy relays to the real server and can be made to stop answering; db goes through the
  // relay, while direct reaches the server to send the KILL.
  const auto& svc = opsdesk::testing::services();
  opsdesk::testing::StallProxy proxy(svc.mysql_host, svc.mysql_port);
  opsdesk::testing::MysqlSchema schema("timeouts", false);
  auto link = ParseLink(schema.Link());
  ASSERT_TRUE(link.ok());
  link->host = "127.0.0.1";
  link->port = proxy.port();
  PoolOptions opts;
  // One-second time-outs keep the stalled statement's wait short.
  opts.connect_timeout = opts.read_timeout = opts.write_timeout = std::chrono::milliseconds(1000);
  auto db = Db::Open(*link, opts);
  auto direct = Db::Open(*ParseLink(schema.Link()), opts);
  // At debug level the pool logs its retry and closed-connection lines, which the checks below
  // search for with the two phrases.
  log::SetLevel("debug");
  const std::string kRetried = "tried on a fresh one";
  const std::string kFoundClosed = "ended by the server";

  // Closed by the server: replaced at once, found closed before it is lent or, when the relay has
  // not passed the close on yet, tried again on a fresh one.
  auto id = db->Query("SELECT CONNECTION_ID() AS id");
  ASSERT_TRUE(id.ok()) << id.error();
  ASSERT_TRUE(direct->Exec("KILL " + (*id)[0].Text("id")).ok());
  opsdesk::testing::CaptureSink();
  // Either phrase passes, since the path the pool takes depends on whether the relay has passed
  // the close on yet.
  auto again = db->Query("SELECT 1 AS one");
  std::string out = opsdesk::testing::CapturedSink();
  EXPECT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(out.find(kRetried) != std::string::npos ||
              out.find(kFoundClosed) != std::string::npos)
      << out;

  // Stalled: one time-out, no second try.
  proxy.Stall();
  opsdesk::testing::CaptureSink();
  // With the relay stalled, the statement fails once its time-out passes, and the log must show no
  // retry.
  auto stalled = db->Query("SELECT 1 AS one");
  out = opsdesk::testing::CapturedSink();
  EXPECT_FALSE(stalled.ok());
  EXPECT_EQ(out.find(kRetried), std::string::npos) << out;
  proxy.Resume();
  // The level goes back to info so that later tests do not run with debug logging.
  log::SetLevel("info");
}

}  // namespace
}  // namespace opsdesk::platform::mysql
