// Lists and pages are written straight from the records into the answer. Here the same rows of
// MariaDB, holding every column kind, NULLs, unicode, escapes and bytes that are no UTF-8, go both
// ways: through Values (records -> ToJson -> envelope -> Write) and straight (WriteJson into the
// envelope). The bytes must be equal, and so must the records read with and without moving the
// texts out of the result, and the rows written from their views without making records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/api/records/handlers.h"
#include "library/orm/record.h"
#include "library/orm/table.h"
#include "library/resp/resp.h"
#include "platform/json/writer.h"
#include "platform/mysql/mysql.h"
#include "support/mysql_fixture.h"

// Every kind a field reads: numbers of each width as Int and as Text, fractions, dates, texts,
// bytes, and the two kinds of names that are no column.
#define OPSDESK_TEST_KINDS(COLUMN, NO_COLUMN)               \
  COLUMN(Int, Id, "id", "id", Primary)                      \
  COLUMN(Int, Tiny, "tiny", "tiny", Plain)                  \
  COLUMN(Int, Num, "num", "num", Plain)                     \
  COLUMN(Int, Big, "big", "big", Plain)                     \
  COLUMN(Text, BigText, "big_text", "bigText", Plain)       \
  COLUMN(Int, Ratio, "ratio", "ratio", Plain)               \
  COLUMN(Text, RatioText, "ratio_text", "ratioText", Plain) \
  COLUMN(Text, Price, "price", "price", Plain)              \
  COLUMN(Text, Name, "name", "name", Unique)                \
  COLUMN(Text, Note, "note", "note", Plain)                 \
  COLUMN(Text, Raw, "raw", "raw", Plain)                    \
  COLUMN(Text, At, "at", "at", Plain)                       \
  COLUMN(Text, Day, "day", "day", Plain)                    \
  NO_COLUMN(Joined, "joined", Write)                        \
  NO_COLUMN(Omitted, "omitted", Omit)

namespace opsdesk::testing::kinds {
OPSDESK_ORM_TABLE("kinds", OPSDESK_TEST_KINDS)
}

namespace opsdesk::app {
namespace {

namespace mysql = platform::mysql;
namespace json = platform::json;
namespace orm = library::orm;
using Entity = testing::kinds::Entity;

class AnswerBytes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    schema_ = new testing::MysqlSchema("bytes", false);
    schema_->Exec(
        "CREATE TABLE kinds (id BIGINT PRIMARY KEY, tiny TINYINT, num INT NULL, big BIGINT "
        "UNSIGNED, big_text BIGINT, ratio DOUBLE NULL, ratio_text DOUBLE NULL, price "
        "DECIMAL(10,2) NULL, name VARCHAR(500), note TEXT NULL, raw "
        "VARBINARY(64) NULL, at "
        "DATETIME NULL, day DATE NULL) CHARACTER SET utf8mb4;"
        "INSERT INTO kinds VALUES "
        "(1, -128, NULL, 18446744073709551615, -9223372036854775808, 2.75, 0.1, 12.50, "
        "'plain', NULL, NULL, '2024-03-05 01:07:08', '2024-03-05'),"
        "(2, 127, 2147483647, 0, 0, -0.5, 1e21, -0.01, '中文 ✓ 😀', "
        "CONCAT('quote \" back \\\\ nl', CHAR(10 USING utf8mb4), 'tab', CHAR(9 USING utf8mb4), "
        "'cr', CHAR(13 USING utf8mb4), 'ctl', "
        "CHAR(1 USING utf8mb4), CHAR(8 USING utf8mb4), CHAR(12 USING utf8mb4), ' del', CHAR(127 "
        "USING utf8mb4), ' <b>&amp;</b>'), "
        "X'61FF62C0AFE0808063EDA080', NULL, NULL),"
        "(3, 0, -2147483648, 1, 42, NULL, NULL, NULL, '', '', '', '2038-01-19 03:14:07', NULL),"
        "(4, 1, 7, 7, 7, 1e-7, -1e-7, 99999999.99, REPEAT('長い', 200), REPEAT('x<', 300), "
        "X'F4908080F09F9880', NULL, '1999-12-31');");
    auto link = mysql::ParseLink(schema_->Link());
    db_ = mysql::Db::Open(*link);
  }
  static void TearDownTestSuite() {
    db_.reset();
    delete schema_;
  }

  // The result with the two names that are no column, as a page's joins fill them.
  static mysql::Rows Read() {
    auto rows = testing::kinds::Model(db())
                    .As("t")
                    .Fields(testing::kinds::Columns() +
                            ",IF(t.id % 2 = 0, t.name, '') as joined,IF(t.id < 3, "
                            "CONCAT('o', t.id), '') as omitted")
                    .Order("t.id")
                    .M.All();
    EXPECT_TRUE(rows) << rows.error();
    EXPECT_EQ(rows->size(), 4u);
    return std::move(*rows);
  }

  static mysql::Db* db() { return db_.get(); }

  static testing::MysqlSchema* schema_;
  static std::shared_ptr<mysql::Db> db_;
};
testing::MysqlSchema* AnswerBytes::schema_ = nullptr;
std::shared_ptr<mysql::Db> AnswerBytes::db_;

TEST_F(AnswerBytes, RecordsWrittenStraightEqualTheValuePath) {
  const mysql::Rows rows = Read();
  const std::vector<Entity> copied = orm::FromRows<Entity>(rows);
  mysql::Rows spent = rows;
  const std::vector<Entity> moved = orm::FromRows<Entity>(std::move(spent));
  ASSERT_EQ(copied.size(), moved.size());
  for (size_t i = 0; i < copied.size(); ++i) {
    const std::string via_value = json::Write(orm::ToJson(copied[i]));
    EXPECT_EQ(via_value, json::Write(orm::ToJson(moved[i]))) << "row " << i;
    std::string straight;
    orm::WriteJson(moved[i], straight);
    EXPECT_EQ(straight, via_value) << "row " << i;
  }
  // The kinds really came through: NULL as 0 and "", escapes, the replaced bytes, omitted names.
  std::string all;
  for (const auto& e : moved) orm::WriteJson(e, all);
  for (const char* piece :
       {"\"num\":0,", "\"big\":-1,", "\"bigText\":\"-9223372036854775808\"", "\"ratio\":2,",
        "\"ratioText\":\"0.1\"", "\"price\":\"12.50\"", "\"note\":\"\"",
        "quote \\\" back \\\\ nl\\ntab\\tcr\\rctl\\u0001\\b\\f del\x7f \\u003cb\\u003e\\u0026amp;",
        "\"raw\":\"a\xEF\xBF\xBD"
        "b",
        "中文 ✓ 😀", "\"omitted\":\"o1\"", "\"joined\":\"\","}) {
    EXPECT_NE(all.find(piece), std::string::npos) << piece << "\n" << all;
  }
  EXPECT_EQ(all.find("\"omitted\":\"\""), std::string::npos) << all;
}

// The list's way: each row written from its view, no record made. Over the text protocol (a
// statement without values: the texts read in place), prepared (with a value: the view is over
// the held row), with and without blanked fields, the bytes must be those of the held records,
// blanked the same way.
TEST_F(AnswerBytes, RowsWrittenFromTheirViewsEqualTheHeldRecords) {
  const auto base = testing::kinds::Model(db())
                        .As("t")
                        .Fields(testing::kinds::Columns() +
                                ",IF(t.id % 2 = 0, t.name, '') as joined,IF(t.id < 3, "
                                "CONCAT('o', t.id), '') as omitted")
                        .Order("t.id");
  struct Way {
    const char* name;
    orm::ArModel<Entity> model;
  };
  const Way ways[] = {{"in place", base}, {"prepared", base.Where("t.id > ?", {0})}};
  const std::vector<std::vector<std::string Entity::*>> blankings = {
      {}, {&Entity::Note, &Entity::Raw}, {&Entity::Omitted, &Entity::BigText}};
  const Entity blank{};
  for (const auto& way : ways) {
    auto held = way.model.All();
    ASSERT_TRUE(held) << way.name << ": " << held.error();
    ASSERT_EQ(held->size(), 4u) << way.name;
    for (const auto& members : blankings) {
      const std::vector<char> blanked = orm::BlankedFields<Entity>(members);
      std::vector<std::string> viewed;
      Status st = way.model.EachView([&](const mysql::RowView& r, const std::vector<int>& at) {
        orm::WriteJson(r, at, blank, blanked, viewed.emplace_back());
        return true;
      });
      ASSERT_TRUE(st) << way.name << ": " << st.error();
      ASSERT_EQ(viewed.size(), held->size()) << way.name;
      for (size_t i = 0; i < held->size(); ++i) {
        Entity e = (*held)[i];
        for (auto m : members) (e.*m).clear();
        std::string want;
        orm::WriteJson(e, want);
        EXPECT_EQ(viewed[i], want) << way.name << ", " << members.size() << " blanked, row " << i;
      }
    }
    // Stopping early stops the walk.
    size_t seen = 0;
    ASSERT_TRUE(way.model.EachView(
        [&](const mysql::RowView&, const std::vector<int>&) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2u) << way.name;
  }
}

// Prepared statements (those with values) read dates and times as their parts, written by us: the
// text must be the server's own.
TEST_F(AnswerBytes, DatesAndTimesReadAsTheServerWritesThem) {
  auto db = db_;
  // Each statement its own result: a union would give all its rows the widest column's fractions.
  const char* statements[] = {
      "SELECT at, CAST(at AS CHAR), day, CAST(day AS CHAR) FROM kinds WHERE ? = 1",
      "SELECT TIMESTAMP'2001-02-03 04:05:06', '2001-02-03 04:05:06', DATE'0001-01-01', "
      "'0001-01-01' FROM DUAL WHERE ? = 1",
      "SELECT CAST('0000-00-00 00:00:00' AS DATETIME), '0000-00-00 00:00:00', "
      "CAST('9999-12-31' AS DATE), '9999-12-31' FROM DUAL WHERE ? = 1",
      // With fractions the driver's own conversion writes them.
      "SELECT CAST('2024-01-02 03:04:05.123' AS DATETIME(3)), '2024-01-02 03:04:05.123', NULL, "
      "NULL FROM DUAL WHERE ? = 1",
  };
  size_t seen = 0;
  for (const char* sql : statements) {
    auto rows = db->Query(sql, {1});
    ASSERT_TRUE(rows) << sql << ": " << rows.error();
    for (const auto& r : *rows) {
      ++seen;
      for (size_t i : {size_t{0}, size_t{2}}) {
        EXPECT_EQ(r[i].IsNull(), r[i + 1].IsNull()) << sql;
        if (r[i].IsNull() || r[i + 1].IsNull()) continue;
        ASSERT_TRUE(r[i].IsText()) << sql;
        EXPECT_EQ(r[i].Text(), r[i + 1].AsString()) << sql;
      }
    }
  }
  EXPECT_EQ(seen, 7u);
}

TEST_F(AnswerBytes, EnvelopesAroundWrittenDataEqualTheValuePath) {
  std::vector<Entity> list = orm::FromRows<Entity>(Read());
  api::records::Handlers<Entity> h{nullptr, "", "", {&Entity::Note}};
  std::vector<Entity> scrubbed = list;
  for (auto& e : scrubbed) e.Note.clear();

  struct Case {
    const char* name;
    std::vector<Entity> records;
    json::Value data;  // what the value path put in the envelope
  };
  std::vector<Case> cases;
  cases.push_back({"rows", list, orm::ToJson(scrubbed)});
  cases.push_back({"one row", {list.front()}, orm::ToJson(std::vector<Entity>{scrubbed.front()})});
  cases.push_back({"none", {}, nullptr});
  for (auto& c : cases) {
    std::string straight;
    library::resp::OpenEnvelope(library::resp::SUCCESS, "success", straight);
    api::records::WriteList(h, c.records, straight);
    library::resp::CloseEnvelope(straight);
    EXPECT_EQ(straight, library::resp::Succ(c.data).Json()) << c.name;
  }

  // Other codes and messages that need escapes.
  for (const auto& [code, msg] : std::vector<std::pair<int, std::string>>{
           {library::resp::FAIL, "参数 \"不合法\" <&>\n"}, {library::resp::ERROR, ""}}) {
    std::string straight;
    library::resp::OpenEnvelope(code, msg, straight);
    straight.append("\"\"");
    library::resp::CloseEnvelope(straight);
    EXPECT_EQ(straight, (library::resp::Resp{code, msg, json::Value("")}.Json())) << msg;
  }
}

}  // namespace
}  // namespace opsdesk::app
