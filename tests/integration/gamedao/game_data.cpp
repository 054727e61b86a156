/*
 * These are the helpers behind the GameData fixture and the document builders of the game data
 * tests. Handles point at the per-test database through its own pool. Inserts are silent, so
 * captured output holds only what the call under test prints. Read turns a cursor into its
 * documents and reports a null cursor or a failed read as a test failure. The process zone is
 * pinned before any test runs.
 */
#include "game_data.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "platform/log/log.h"
#include "platform/time/time.h"
#include "support/pinned_zone.h"

namespace opsdesk::gamedao_test {

namespace {

// The environment is registered during static initialization, so the zone is set before the first
// test. gtest owns and deletes it.
[[maybe_unused]] const auto* const kZone =
    ::testing::AddGlobalTestEnvironment(new opsdesk::testing::PinnedZone);

}  // namespace

Mgo GameData::Handle(const std::string& collection) const {
  // db() is non-const on the base, so the cast is needed to reach the name and pool from this
  // const method.
  return Mgo(const_cast<GameData*>(this)->db().name(), collection,
             const_cast<GameData*>(this)->db().pool());
}

void GameData::Insert(const Mgo& m, std::initializer_list<Document> docs) {
  Insert(m, std::vector<Document>(docs));
}

void GameData::Insert(const Mgo& m, const std::vector<Document>& docs) {
  for (const auto& d : docs) {
    // Silent reporting keeps setup inserts out of a surrounding capture, so Printed sees only the
    // call under test.
    auto r = m.Insert(d, library::mongo::Report::Silent);
    ASSERT_TRUE(r.ok()) << r.error();
  }
}

// On any failure this returns an empty vector after marking the test failed, so size checks still
// run.
std::vector<Document> GameData::Read(Cursor c) {
  EXPECT_TRUE(c.ok()) << c.error();
  if (!c.ok()) return {};
  auto all = c.All();
  EXPECT_TRUE(all.ok()) << all.error();
  return all.ok() ? all.value() : std::vector<Document>{};
}

int64_t UtcMs(const char* iso) {
  int y, mo, d, h, mi, s, ms;
  // All seven fields, milliseconds included, must parse, or the process aborts.
  // "2024-01-15T16:30:00.250" gives timegm's seconds × 1000 + 250.
  if (std::sscanf(iso, "%d-%d-%dT%d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms) != 7) std::abort();
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return static_cast<int64_t>(timegm(&tm)) * 1000 + ms;
}

Document Registration(Value uid, const char* openId, const char* serverId, int64_t ms) {
  return Document{{"register", Document{{"uid", std::move(uid)},
                                        {"openId", openId},
                                        {"serverId", serverId},
                                        {"registerTime", ms}}}};
}

Document Login(Value uid, const char* openId, const char* serverId, int64_t ms) {
  return Document{{"loginTime", Document{{"uid", std::move(uid)},
                                         {"openId", openId},
                                         {"serverId", serverId},
                                         {"loginTime", ms}}}};
}

// Only what fn prints while the capture is alive is returned.
std::string Printed(const std::function<void()>& fn) {
  platform::log::Capture capture;
  fn();
  return capture.Text();
}

}  // namespace opsdesk::gamedao_test
