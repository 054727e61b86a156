/*
 * Builds fixtures for the job tests: dates and local times parsed from text, registration and
 * login documents whose fields sit in one nested subdocument, flat payment orders, and a
 * configuration snapshot parsed from TOML; only Config checks its parse.
 */
#pragma once
// What the job tests seed and set: the game's registration, login and payment documents on local
// days, and the configuration the jobs read at the start of a run.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "library/mongo/mgo.h"
#include "platform/config/config.h"
#include "platform/time/time.h"

namespace opsdesk::library::task::seed {

// The parse result is dereferenced unchecked, so the text must be a valid date.
inline platform::time::Date Day(const char* text) { return *platform::time::ParseDate(text); }

// Local "YYYY-MM-DD HH:MM:SS" as Unix milliseconds, plus extra milliseconds.
inline int64_t Ms(const char* local, int64_t extra = 0) {
  // ParseDateTime yields seconds: "2024-03-03 10:00:00" with extra 500 gives that moment's seconds
  // times 1000, plus 500.
  return *platform::time::ParseDateTime(local) * 1000 + extra;
}

inline mongo::Document Reg(int64_t uid, const char* server, int64_t ms) {
  // openId is "acc" plus the uid (uid 7 gives "acc7"), the same text Login and Order build.
  return mongo::Document{{"register", mongo::Document{{"uid", mongo::Value::Int(uid)},
                                                      {"openId", "acc" + std::to_string(uid)},
                                                      {"serverId", server},
                                                      {"registerTime", ms}}}};
}

inline mongo::Document Login(int64_t uid, const char* server, int64_t ms) {
  // Same shape as Reg under "loginTime", which also names the inner moment field.
  return mongo::Document{{"loginTime", mongo::Document{{"uid", mongo::Value::Int(uid)},
                                                       {"openId", "acc" + std::to_string(uid)},
                                                       {"serverId", server},
                                                       {"loginTime", ms}}}};
}

inline mongo::Document Order(int32_t uid, int32_t region, const std::string& creattime,
                             int32_t status = 1, int32_t handled = 1, int32_t money = 600) {
  return mongo::Document{{"openid", "acc" + std::to_string(uid)},
                         {"uid", uid},
                         {"region", region},
                         {"status", status},
                         {"handlestatus", handled},
                         {"money", money},
                         {"creattime", creattime}};
}

inline std::shared_ptr<const platform::config::Snapshot> Config(const std::string& toml) {
  auto parsed = platform::config::Parse(toml);
  // A failed parse records a test failure with its reason; the test goes on and gets nullptr.
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return parsed.ok() ? parsed.value() : nullptr;
}

}  // namespace opsdesk::library::task::seed
