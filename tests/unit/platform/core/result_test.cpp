/*
 * Checks that a Result holds either a value or an error text with an ErrorKind, and that a failure
 * carries its text and kind into a Result of another type or a Status. Also checks that the assign
 * and return macros stop a function at the first failure while assigning values otherwise.
 */
#include "platform/core/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace opsdesk {
namespace {

TEST(Result, CarriesValueOrError) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);

  // Fail without a kind gives kInternal, and value_or falls back to its argument.
  auto bad = Result<int>::Fail("no rows");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "no rows");
  EXPECT_EQ(bad.kind(), ErrorKind::kInternal);
  EXPECT_EQ(bad.value_or(3), 3);
}

TEST(Result, TakesAnotherResultsErrorWithItsKind) {
  Result<int> down = StoreError("mysql: gone");
  // Converting a failed Result to another value type keeps the text and the kind, so from_store
  // still holds.
  Result<std::string> passed = down;
  ASSERT_FALSE(passed.ok());
  EXPECT_EQ(passed.error(), "mysql: gone");
  EXPECT_TRUE(passed.failure().from_store());

  Status st = Result<std::unique_ptr<int>>(NotFoundError("no such row"));
  EXPECT_EQ(st.kind(), ErrorKind::kNotFound);

  // A value that converts passes on as the value.
  Result<std::optional<long>> widened = Result<int>(5);
  ASSERT_TRUE(widened.ok());
  EXPECT_EQ(**widened, 5);
}

Result<int> Parse(const std::string& text) {
  if (text.empty()) return InvalidError("empty");
  return static_cast<int>(text.size());
}

Status CheckPositive(int n) {
  if (n <= 0) return Result<Unit>::Fail("not positive", ErrorKind::kRefused);
  return Ok();
}

// For "abc", Parse gives 3, CheckPositive(2) passes and Parse("abcabc") gives 6, so the result is
// "6". For "a", n is 1 and CheckPositive(0) fails with kRefused, while "" stops at the first Parse
// with kInvalid.
Result<std::string> Twice(const std::string& text) {
  OPSDESK_ASSIGN_OR_RETURN(const int n, Parse(text));
  OPSDESK_RETURN_IF_ERROR(CheckPositive(n - 1));
  int total = 0;
  OPSDESK_ASSIGN_OR_RETURN(total, Parse(text + text));
  return std::to_string(total);
}

TEST(Result, MacrosPassFailuresOnAndAssignValues) {
  struct Case {
    std::string input;
    bool ok;
    std::string text;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"abc", true, "6", ErrorKind::kInternal},
      {"", false, "empty", ErrorKind::kInvalid},
      {"a", false, "not positive", ErrorKind::kRefused},
  };
  for (const auto& c : cases) {
    auto r = Twice(c.input);
    ASSERT_EQ(r.ok(), c.ok) << c.input;
    if (c.ok) {
      EXPECT_EQ(*r, c.text);
    } else {
      EXPECT_EQ(r.error(), c.text);
      EXPECT_EQ(r.kind(), c.kind);
    }
  }
}

TEST(Result, LoggedWritesOnlyAFailureAndPassesTheResultOn) {
  std::vector<std::string> lines;
  auto write = [&](const std::string& text) { lines.push_back(text); };
  // Logged passes the result through to the macro and calls write with the error text only on
  // failure, so the success leaves lines empty.
  auto twice = [&](Result<int> r) -> Result<int> {
    OPSDESK_ASSIGN_OR_RETURN(const int n, Logged(std::move(r), write));
    return 2 * n;
  };
  EXPECT_EQ(*twice(4), 8);
  EXPECT_TRUE(lines.empty());
  const auto failed = twice(StoreError("gone"));
  EXPECT_TRUE(failed.failure().from_store());
  EXPECT_EQ(lines, std::vector<std::string>{"gone"});
}

}  // namespace
}  // namespace opsdesk
