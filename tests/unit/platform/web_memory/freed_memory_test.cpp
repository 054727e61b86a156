// Linked with jemalloc, as the server is: the allocator whose pages a large body leaves behind.
#include "platform/web/freed_memory.h"

#include <gtest/gtest.h>
#include <jemalloc/jemalloc.h>
#include <unistd.h>

#include <cstdint>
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

// The most this thread's allocations held at once since the last reset (jemalloc counts it).
uint64_t ThreadPeak() {
  uint64_t peak = 0;
  size_t size = sizeof(peak);
  mallctl("thread.peak.read", &peak, &size, nullptr, 0);
  return peak;
}

// What the server reserves for a body's parse before it runs (BodyParseCost) covers the most the
// parse holds beside the body at any moment, by the allocator's own count, for each 14 MB shape
// that looped bodies measured: a form of 9,990 fields of 1.4 KB, the same as multipart parts, a
// JSON object of as many keys.
TEST(FreedMemory, BodyParseCostCoversWhatParsingHolds) {
  const std::string value(1400, 'v');
  std::string form, parts, keys = "{";
  for (int i = 0; i < 9990; ++i) {
    const std::string name = "f" + std::to_string(i);
    form += (i > 0 ? "&" : "") + name + "=" + value;
    parts +=
        "--bb\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    keys += (i > 0 ? ",\"" : "\"") + name + "\":\"" + value + "\"";
  }
  parts += "--bb--\r\n";
  keys += "}";
  const struct {
    const char* what;
    const char* type;
    std::string body;
  } cases[] = {
      {"form", "application/x-www-form-urlencoded", form},
      {"multipart", "multipart/form-data; boundary=bb", parts},
      {"JSON keys", "application/json", keys},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawRequest raw{"POST", "/c", {{"Content-Type", c.type}}, c.body, ""};
    auto request = Request::ParseHead(std::move(raw));
    ASSERT_TRUE(request.ok());
    const size_t cost = (*request)->BodyParseCost();
    mallctl("thread.peak.reset", nullptr, nullptr, nullptr, 0);
    const uint64_t start = ThreadPeak();
    ASSERT_TRUE((*request)->ParseBody());
    const uint64_t held = ThreadPeak() - start;
    EXPECT_GT(held, c.body.size() / 4) << "the parse should be counted";
    EXPECT_LE(held, cost);
  }
}

}  // namespace
}  // namespace opsdesk::platform::web
