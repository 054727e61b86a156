// The CSV reader/writer and the game tables read through it.
#include "platform/csv/csv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "library/codeutil/codeutil.h"
#include "support/services.h"
#include "support/sink_capture.h"

namespace opsdesk {
namespace {

namespace csv = platform::csv;
namespace codeutil = library::codeutil;
using Rows = std::vector<csv::Row>;

// Parse turns CRLF and LF line ends into record breaks, undoubles quotes inside quoted fields,
// keeps a quoted line break as a bare LF ("l1\r\nl2" gives "l1\nl2"), skips blank lines, accepts a
// missing final newline and returns no rows, not an error, for empty input.
TEST(Csv, ReadsTheCommonFormat) {
  struct Case {
    const char* name;
    std::string text;
    Rows want;
  } cases[] = {
      {"plain", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"crlf and no final newline", "a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"quoted separator, quote and newline",
       "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n\"l1\r\nl2\",z\n",
       {{"a", "b"}, {"x,y", "say \"hi\""}, {"l1\nl2", "z"}}},
      {"empty fields", ",\n,x\n", {{"", ""}, {"", "x"}}},
      {"blank lines skipped", "a\n\n\r\nb\n", {{"a"}, {"b"}}},
      {"empty input", "", {}},
  };
  for (const auto& c : cases) {
    auto r = csv::Parse(c.text);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r.value(), c.want) << c.name;
  }
}

TEST(Csv, RefusesBrokenInput) {
  struct Case {
    const char* name;
    std::string text;
    std::string error_part;
  } cases[] = {
      {"bare quote", "a,b\n1,x\"y\n", "line 2"},
      {"unterminated quote", "a,b\n1,\"xy\n", "quoted field"},
      {"text after closing quote", "a,b\n\"1\"x,2\n", "quoted field"},
      {"one field too many", "a,b\n1,2\n1,2,3\n", "record on line 3: wrong number of fields"},
      {"one field too few", "a,b\n1\n", "wrong number of fields"},
  };
  for (const auto& c : cases) {
    auto r = csv::Parse(c.text);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.name << ": " << r.error();
  }
}

// Rows holding the separator, a quote, a newline, a leading blank or nothing must come back
// unchanged through Parse.
TEST(Csv, WriterRoundTrips) {
  Rows rows = {{"id", "text"},      {"1", "plain"}, {"2", "a,b"}, {"3", "q\"uote"},
               {"4", "two\nlines"}, {"5", " lead"}, {"6", ""}};
  std::ostringstream out;
  for (const auto& r : rows) csv::WriteRow(out, r);
  // Fields holding the separator or a quote are wrapped in quotes and inner quotes doubled; plain
  // fields stay bare.
  EXPECT_EQ(csv::FormatRow({"2", "a,b", "q\"x"}), "2,\"a,b\",\"q\"\"x\"");
  auto back = csv::Parse(out.str());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), rows);
  // The separator argument decides which character forces quoting, so with '|' a field holding '|'
  // is quoted.
  EXPECT_EQ(csv::FormatRow({"a|b", "c"}, '|'), "\"a|b\"|c");
}

TEST(Csv, QuotesAFieldThatBeginsWithWhiteSpace) {
  struct Case {
    const char* name;
    std::string field;
    std::string want;
  } cases[] = {
      {"plain", "A1B2", "A1B2"},
      {"empty", "", ""},
      {"inner blank stays bare", "A B", "A B"},
      {"blank", " A", "\" A\""},
      {"tab", "\tA", "\"\tA\""},
      {"vertical tab", "\vA", "\"\vA\""},
      {"form feed", "\fA", "\"\fA\""},
      {"no-break space",
       "\xC2\xA0"
       "A",
       "\"\xC2\xA0"
       "A\""},
      {"next line",
       "\xC2\x85"
       "A",
       "\"\xC2\x85"
       "A\""},
      {"en quad",
       "\xE2\x80\x80"
       "A",
       "\"\xE2\x80\x80"
       "A\""},
      {"hair space",
       "\xE2\x80\x8A"
       "A",
       "\"\xE2\x80\x8A"
       "A\""},
      {"line separator",
       "\xE2\x80\xA8"
       "A",
       "\"\xE2\x80\xA8"
       "A\""},
      {"ideographic space",
       "\xE3\x80\x80"
       "A",
       "\"\xE3\x80\x80"
       "A\""},
      {"zero width space is no white space",
       "\xE2\x80\x8B"
       "A",
       "\xE2\x80\x8B"
       "A"},
      {"a cut-off lead byte", "\xE2\x80", "\xE2\x80"},
      {"CJK letter", "\xE4\xB8\x80", "\xE4\xB8\x80"},
      {"quote inside", "a\"b", "\"a\"\"b\""},
      {"carriage return", "a\rb", "\"a\rb\""},
  };
  // AppendField adds to what is already in the string and writes no separator itself, so the "x,"
  // prefix must survive.
  for (const auto& c : cases) {
    std::string out = "x,";
    csv::AppendField(out, c.field);
    EXPECT_EQ(out, "x," + c.want) << c.name;
  }
}

// The end-of-data marker of copy streams is quoted only where the file is read as one; gift-code
// files keep it bare.
TEST(Csv, QuotesTheEndMarkerOnlyWhenAsked) {
  struct Case {
    std::string field;
    std::string bare, quoted;
  } cases[] = {
      {"\\.", "\\.", "\"\\.\""}, {"\\.x", "\\.x", "\\.x"}, {"x\\.", "x\\.", "x\\."},
      {"\\", "\\", "\\"},        {".", ".", "."},          {"\t\\.", "\"\t\\.\"", "\"\t\\.\""},
  };
  // Only the exact field \. is quoted in Quoted mode, and only there; a leading tab forces quoting
  // in both modes through the white-space rule.
  for (const auto& c : cases) {
    std::string bare, quoted;
    csv::AppendField(bare, c.field);
    csv::AppendField(quoted, c.field, ',', csv::EndMarker::Quoted);
    EXPECT_EQ(bare, c.bare) << c.field;
    EXPECT_EQ(quoted, c.quoted) << c.field;
  }
}

TEST(Csv, StreamsRecordByRecord) {
  std::istringstream in("h1;h2\n1;2\n3;4\n");
  // Next fills row and returns false at end of input; the header counts as a record, so three are
  // read.
  csv::Reader reader(in, ';');
  csv::Row row;
  int n = 0;
  while (true) {
    auto r = reader.Next(row);
    ASSERT_TRUE(r.ok());
    if (!r.value()) break;
    ASSERT_EQ(row.size(), 2u);
    ++n;
  }
  EXPECT_EQ(n, 3);
}

// Each test gets a fresh uniquely named directory, removed afterwards; Write opens in binary so
// bytes such as the byte-order mark land exactly.
class GameTables : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / opsdesk::testing::UniqueName("csv");
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const char* file, const std::string& text) {
    std::ofstream(dir_ / file, std::ios::binary) << text;
  }
  std::string dir() const { return dir_.string(); }
  std::filesystem::path dir_;
};

TEST_F(GameTables, ItemTableByHeaderNames) {
  // Starts with a UTF-8 byte-order mark and puts Id last, so columns must be found by header name.
  Write("Item.csv", "\xEF\xBB\xBFType,Note,Id\n1,Gold,7\n2,Gem,8\n3,Gold Coin,7\n");
  auto t = codeutil::GetItemConfig(dir());
  // Id 7 appears twice, so two entries remain.
  EXPECT_EQ(t.size(), 2u);
  ASSERT_NE(t.Get("7"), nullptr);
  EXPECT_EQ(*t.Get("7"), "Gold Coin");  // the later row wins
  EXPECT_EQ(*t.Get("8"), "Gem");
  EXPECT_EQ(t.Get("9"), nullptr);
}

TEST_F(GameTables, EmptyMissingAndBrokenFiles) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // nullopt: no file
    std::string printed;
  } cases[] = {
      {"missing file", std::nullopt, ""},
      {"only a byte-order mark", "\xEF\xBB\xBF", ""},
      {"three bytes", "I,N", ""},
      {"header only", "Id,Note\n", ""},
      {"one field too many", "Id,Note\n1,a\n2,b,c\n",
       "error: record on line 3: wrong number of fields\n"},
      {"broken quoting", "Id,Note\n1,\"a\n", "error: "},
  };
  for (const auto& c : cases) {
    // Removing first keeps a previous case's file out of the "missing file" case.
    std::filesystem::remove(dir_ / "Item.csv");
    if (c.text) Write("Item.csv", *c.text);
    // Output printed during the load is captured and read back right after it.
    testing::CaptureSink();
    auto t = codeutil::GetItemConfig(dir());
    std::string out = testing::CapturedSink();
    EXPECT_TRUE(t.empty()) << c.name;
    if (c.printed.empty()) {
      EXPECT_EQ(out, "") << c.name;
    } else {
      // rfind with position 0 is a starts-with test; broken files must print exactly one line.
      EXPECT_EQ(out.rfind(c.printed, 0), 0u) << c.name << ": " << out;
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << c.name;
    }
  }
}

// Rows keep each named column as a string; compound values with # and | come back unsplit.
TEST_F(GameTables, ReasonAndCommodityRowsWhole) {
  Write("Reason.csv", "Id,Name,Notes\n4,gm,Changed by a GM\n");
  Write("RechargeCommodityConfig.csv",
        "Price,Id,BaseReward,PriceWeight\n30,102,1002#300|2001#5,4#1\n");
  auto reasons = codeutil::GetReasonConfig(dir());
  ASSERT_NE(reasons.Get("4"), nullptr);
  EXPECT_EQ(reasons.Get("4")->Notes, "Changed by a GM");
  EXPECT_EQ(reasons.Get("4")->Name, "gm");
  auto goods = codeutil::GetRechargeCommodityConfig(dir());
  ASSERT_NE(goods.Get("102"), nullptr);
  EXPECT_EQ(goods.Get("102")->Price, "30");
  EXPECT_EQ(goods.Get("102")->BaseReward, "1002#300|2001#5");
  EXPECT_EQ(goods.Get("102")->PriceWeight, "4#1");
}

// Reads the sample tables shipped under config/server in the repository; the comma in item 2001's
// note means the shipped row quotes that field.
TEST(GameTableSamples, ShippedSamplesDecode) {
  std::string dir = opsdesk::testing::RepoRoot() + "/config/server/";
  auto items = codeutil::GetItemConfig(dir);
  ASSERT_NE(items.Get("2001"), nullptr) << "no item 2001 in " << dir;
  EXPECT_EQ(*items.Get("2001"), "Stamina Potion, small");
  EXPECT_FALSE(codeutil::GetReasonConfig(dir).empty());
  auto goods = codeutil::GetRechargeCommodityConfig(dir);
  ASSERT_NE(goods.Get("103"), nullptr) << "no commodity 103 in " << dir;
  EXPECT_EQ(goods.Get("103")->PriceWeight, "6#2#2");
}

}  // namespace
}  // namespace opsdesk
