/*
 * Tests the SQL text helpers. Expand binds each ? that stands outside quotes, backticks and
 * comments, opens list values into ?,?,? and marks which values go to password or salt columns,
 * and FormatForLog writes a statement with those values hidden. QuoteIdent, LikeContains and
 * CheckOrder build identifiers, LIKE patterns and ORDER BY text from outside input. ParseLink
 * reads a connection string, and Value converts between null, numbers and text.
 */
#include "platform/mysql/sql_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/mysql/mysql.h"

namespace opsdesk::platform::mysql {
namespace {

TEST(Expand, ListsExpandAndQuotedMarksStay) {
  // Only the marks in IN (?) and name = ? are placeholders; those in '…', in `…` and after -- stay
  // as text. The list of 3 becomes ?,?,?, so 4 values are bound, with "x" at index 3.
  auto ex = Expand("SELECT '?' , `a?` FROM t WHERE id IN (?) AND name = ? -- ?\n",
                   {Values{1, 2, 3}, "x"});
  ASSERT_TRUE(ex.ok()) << ex.error();
  EXPECT_EQ(ex->sql, "SELECT '?' , `a?` FROM t WHERE id IN (?,?,?) AND name = ? -- ?\n");
  EXPECT_EQ(ex->values.size(), 4u);
  EXPECT_EQ(ex->values[3], Value("x"));
  const std::string plain = "SELECT 'a' , `b` /* c */ FROM t -- d\n";
  auto same = Expand(plain, {});
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->sql, plain);
  EXPECT_TRUE(same->values.empty());
}

TEST(Expand, EmptyListMatchesNothing) {
  // An empty list becomes IN (NULL), which matches no row, and binds no value.
  auto ex = Expand("SELECT 1 FROM t WHERE id IN (?)", {Values{}});
  ASSERT_TRUE(ex.ok());
  EXPECT_EQ(ex->sql, "SELECT 1 FROM t WHERE id IN (NULL)");
  EXPECT_TRUE(ex->values.empty());
}

TEST(Expand, CountMismatchIsAnError) {
  // Each case is a count mismatch: no values for one mark, two values for one mark, and one value
  // where the only ? sits inside quotes and so is no mark.
  EXPECT_FALSE(Expand("SELECT ?", {}).ok());
  EXPECT_FALSE(Expand("SELECT ?", {1, 2}).ok());
  EXPECT_FALSE(Expand("SELECT '?'", {1}).ok());
}

TEST(Expand, SecretColumnsAreMaskedInTheLog) {
  struct Case {
    const char* sql;
    bool masked;
  };
  // A value is masked when it is set to or compared with a column named password or salt, with or
  // without backticks or a table alias. The whole name must match, so password_hint is not masked.
  const Case cases[] = {
      {"UPDATE sys_user SET password = ? WHERE id = 1", true},
      {"UPDATE sys_user SET `salt`=? WHERE id = 1", true},
      {"SELECT 1 FROM sys_user t WHERE t.password<>?", true},
      {"SELECT 1 FROM sys_user WHERE username = ?", false},
      {"SELECT 1 FROM sys_user WHERE password_hint = ?", false},
  };
  for (const auto& c : cases) {
    auto ex = Expand(c.sql, {"v"});
    ASSERT_TRUE(ex.ok()) << c.sql;
    EXPECT_EQ(ex->masked.at(0), c.masked) << c.sql;
  }
  // In an INSERT, masking follows each value's place in the column list and repeats for every row
  // of values.
  auto ins = Expand("INSERT INTO sys_user (`username`, password, salt) VALUES (?, ?, ?), (?,?,?)",
                    {"u1", "p1", "s1", "u2", "p2", "s2"});
  ASSERT_TRUE(ins.ok());
  EXPECT_EQ(ins->masked, (std::vector<bool>{false, true, true, false, true, true}));
  // Leading blanks, the case of the keywords, and REPLACE in place of INSERT all give the same
  // masks.
  for (const char* head : {"  insert into", "Replace INTO"}) {
    auto other =
        Expand(std::string(head) + " sys_user (username, password) VALUES (?, ?)", {"u", "p"});
    ASSERT_TRUE(other.ok()) << head;
    EXPECT_EQ(other->masked, (std::vector<bool>{false, true})) << head;
  }
  // A Param::Masked value appears as *** in the log line, and the other value's newline is not
  // written raw.
  std::string line = FormatForLog("x = ? AND y = ?", {Param::Masked("hunter2"), "ok\n"});
  EXPECT_EQ(line.find("hunter2"), std::string::npos);
  EXPECT_NE(line.find("***"), std::string::npos);
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

TEST(QuoteIdent, QuotesPartsAndDoublesBackticks) {
  // Each part between dots is quoted on its own, a backtick inside a name is doubled, and * stays
  // bare.
  EXPECT_EQ(QuoteIdent("key"), "`key`");
  EXPECT_EQ(QuoteIdent("t.key"), "`t`.`key`");
  EXPECT_EQ(QuoteIdent("a`b"), "`a``b`");
  EXPECT_EQ(QuoteIdent("*"), "*");
}

TEST(LikeContains, WildcardsAreLiteral) {
  // %, _ and backslash each get a backslash before them and the result is wrapped in %, so
  // "50%_off\" becomes %50\%\_off\\%. Empty text becomes %%.
  EXPECT_EQ(LikeContains("50%_off\\"), "%50\\%\\_off\\\\%");
  EXPECT_EQ(LikeContains(""), "%%");
}

TEST(CheckOrder, AcceptsOnlyNamesAndDirections) {
  // The keys are the names accepted, matched in any case; the values are the expressions written
  // out.
  const std::map<std::string, std::string> allowed = {
      {"sort", "`sort`"}, {"create_time", "`create_time`"}, {"updateName", "`updateName`"}};
  struct Case {
    const char* text;
    const char* want;  // nullptr: refused
  };
  const Case cases[] = {
      {"sort asc,create_time desc", "`sort` ASC,`create_time` DESC"},
      {"  sort  ,  create_time  DESC ", "`sort`,`create_time` DESC"},
      {"SORT Asc", "`sort` ASC"},
      {"updatename desc", "`updateName` DESC"},
      {"", nullptr},
      {"   ", nullptr},
      {"sort,", nullptr},
      {",sort", nullptr},
      {"sort asc desc", nullptr},
      {"sort ascending", nullptr},
      {"nosuch", nullptr},
      {"sort; DROP TABLE sys_user", nullptr},
      {"sort desc; DELETE FROM sys_log", nullptr},
      {"(select 1)", nullptr},
      {"sleep(3)", nullptr},
      {"sort'", nullptr},
      {"`sort`", nullptr},
      {"sort -- x", nullptr},
      {"t.sort", nullptr},
      {"sort\tdesc", "`sort` DESC"},
      {"sort\ndesc", nullptr},
  };
  // The text is a comma-separated list of names, each optionally followed by ASC or DESC in any
  // case. Blanks and tabs may separate them, but a newline, an empty item, an unknown word,
  // quotes, a dot or any other sign refuse the whole text.
  for (const auto& c : cases) {
    auto got = CheckOrder(c.text, allowed);
    if (!c.want) {
      EXPECT_FALSE(got.has_value()) << "'" << c.text << "' gave " << got.value_or("");
    } else {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, c.want) << c.text;
    }
  }
}

TEST(CheckOrder, TellsTheExpressionOfEachItem) {
  const std::map<std::string, std::string> allowed = {{"id", "`t`.`id`"},
                                                      {"realName", "`t`.`real_name`"}};
  std::vector<std::string> used;
  // Each item's expression is appended to used, in the order of the text.
  EXPECT_EQ(CheckOrder("realname desc, ID", allowed, &used), "`t`.`real_name` DESC,`t`.`id`");
  EXPECT_EQ(used, (std::vector<std::string>{"`t`.`real_name`", "`t`.`id`"}));
}

TEST(ParseLink, OptionsAreNotPartOfTheSchema) {
  // The password may contain @ and :, and runs to the @ before tcp(. The options after ? go into
  // options and are not part of the schema.
  auto l = ParseLink("mysql:root:p@ss:w@rd@tcp(10.0.0.5:3307)/ovandel?charset=utf8mb4&timeout=5s");
  ASSERT_TRUE(l.ok()) << l.error();
  EXPECT_EQ(l->user, "root");
  EXPECT_EQ(l->password, "p@ss:w@rd");
  EXPECT_EQ(l->host, "10.0.0.5");
  EXPECT_EQ(l->port, 3307);
  EXPECT_EQ(l->schema, "ovandel");
  EXPECT_EQ(l->options.at("charset"), "utf8mb4");

  auto plain = ParseLink("u:@tcp(127.0.0.1:3306)/db");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->schema, "db");
  EXPECT_EQ(plain->password, "");

  // These are refused in turn: empty text, text with no link form, port 99999, an unclosed
  // parenthesis, no /schema, and a timeout that is not a duration.
  for (const char* bad : {"", "nonsense", "u:p@tcp(h:99999)/x", "u:p@tcp(h:1", "u:p@tcp(h:1)",
                          "u:p@tcp(h:1)/x?timeout=soon"}) {
    EXPECT_FALSE(ParseLink(bad).ok()) << bad;
  }
}

TEST(Value, NullReadsAsZeroOrEmpty) {
  // Null reads as 0 and "". Text is read as a number, with "12.9" cut to 12. IsEmpty is true for 0
  // and "" but false for "0".
  Value null;
  EXPECT_EQ(null.AsInt(), 0);
  EXPECT_EQ(null.AsString(), "");
  EXPECT_EQ(Value("42").AsInt(), 42);
  EXPECT_EQ(Value("12.9").AsInt(), 12);
  EXPECT_EQ(Value(7).AsString(), "7");
  EXPECT_TRUE(Value(0).IsEmpty());
  EXPECT_TRUE(Value("").IsEmpty());
  EXPECT_FALSE(Value("0").IsEmpty());
}

}  // namespace
}  // namespace opsdesk::platform::mysql
