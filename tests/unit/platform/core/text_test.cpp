#include "platform/core/text.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace opsdesk::platform::text {
namespace {

// Header values and link fields keep line breaks (a stray CR is not a blank there); a pasted date
// loses them as well.
TEST(Text, TheTwoTrimsDifferOnlyInLineBreaks) {
  struct Case {
    std::string_view in, blanks, blanks_and_breaks;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {" \t ", "", ""},
      {"  a b\t", "a b", "a b"},
      {"\r\n a \r\n", "\r\n a \r\n", "a"},
      {"\ta\r", "a\r", "a"},
      {"\v a \f", "\v a \f", "\v a \f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimBlanks(c.in), c.blanks) << '"' << c.in << '"';
    EXPECT_EQ(TrimBlanksAndBreaks(c.in), c.blanks_and_breaks) << '"' << c.in << '"';
  }
}

TEST(Text, PrefixAndSuffix) {
  EXPECT_TRUE(StartsWith("/system/user", "/system/"));
  EXPECT_TRUE(StartsWith("abc", ""));
  EXPECT_FALSE(StartsWith("/sys", "/system/"));
  EXPECT_TRUE(EndsWith("/back/index", "index"));
  EXPECT_TRUE(EndsWith("x", ""));
  EXPECT_FALSE(EndsWith("dex", "index"));
}

}  // namespace
}  // namespace opsdesk::platform::text
