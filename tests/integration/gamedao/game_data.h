#pragma once
// Shared fixture of the game data query tests: a fresh database on the test server, reached through
// handles that carry its client (no process client, no configuration), and the process zone pinned
// to a zone that is not UTC+8 and has clock changes (America/New_York).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "library/mongo/gamedao/player_sets.h"
#include "library/mongo/mgo.h"
#include "platform/core/result.h"
#include "support/mongo_fixture.h"

namespace opsdesk::gamedao_test {

using library::mongo::Array;
using library::mongo::Cursor;
using library::mongo::Document;
using library::mongo::Mgo;
using library::mongo::ObjectId;
using library::mongo::Value;

class GameData : public testing::MongoTest {
 protected:
  Mgo Handle(const std::string& collection) const;
  void Insert(const Mgo& m, std::initializer_list<Document> docs);
  void Insert(const Mgo& m, const std::vector<Document>& docs);
  // Every document of an ok cursor (fails the test on a null cursor).
  std::vector<Document> Read(Cursor c);
};

// Both ways of applying a list of ids, as inline id counts of a handle (Mgo::WithInlineIds): sent
// to the server, and applied in the process.
inline const std::vector<std::size_t>& BothPaths() {
  static const std::vector<std::size_t> limits = {library::mongo::kDefaultInlineIds, 0};
  return limits;
}

// Unix milliseconds of a UTC instant "YYYY-MM-DDTHH:MM:SS.mmm".
int64_t UtcMs(const char* iso);

// A registration or login document as the game writes it.
Document Registration(Value uid, const char* openId, const char* serverId, int64_t ms);
Document Login(Value uid, const char* openId, const char* serverId, int64_t ms);

// The lines printed on standard output by a call (read from the process's sink).
std::string Printed(const std::function<void()>& fn);

// The value of a Result that must be ok (a failed one fails the test and gives T{}).
template <class T>
T Got(const Result<T>& r) {
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : T{};
}

}  // namespace opsdesk::gamedao_test
