// Linked with jemalloc, as the server is: the allocator whose pages a large body leaves behind.
#include "platform/web/freed_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/request.h"

namespace opsdesk::platform::web {
namespace {

size_t ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0, resident = 0;
  const int read = std::fscanf(f, "%lu %lu", &pages, &resident);
  std::fclose(f);
  return read == 2 ? resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

// A form of 9,990 fields of 1.4 KB parsed and dropped, as a worker does with a large body: what
// its fields and values held goes back to the system once it is done, not after the allocator's
// decay time, during which a sender looping such bodies held dozens of them.
TEST(FreedMemory, ParsedLargeFormGoesBackAtOnce) {
  std::string body;
  for (int i = 0; i < 9990; ++i) {
    if (i > 0) body += '&';
    body += "f" + std::to_string(i) + "=" + std::string(1400, 'v');
  }
  const size_t rest = ResidentBytes();
  size_t parsed = 0;
  {
    RawRequest raw{"POST", "/c", {{"Content-Type", "application/x-www-form-urlencoded"}}, body, ""};
    auto request = Request::Parse(std::move(raw));
    ASSERT_TRUE(request.ok());
    EXPECT_EQ((*request)->FormValue("f9989"), std::string(1400, 'v'));
    parsed = ResidentBytes();
  }
  ASSERT_GT(parsed, rest + (20u << 20)) << "the parse should hold its fields and values";
  ReturnFreedMemory();
  EXPECT_LT(ResidentBytes(), rest + (4u << 20));
}

}  // namespace
}  // namespace opsdesk::platform::web
