#pragma once
// A private MongoDB database per test on the local test server (var/services.env), dropped after.
//
//   TEST_F(MongoTest, Something) {            // or hold a MongoDatabase yourself
//     library::mongo::Mgo m(db().name(), "things", db().pool());
//     ...
//   }
//
// The test target links opsdesk_platform_mongo (this file only uses its interface).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/mongo/client.h"

namespace opsdesk::testing {

// One pool per test process on the test server (connect/selection deadline 5 s).
std::shared_ptr<platform::mongo::Pool> TestMongoPool();

class MongoDatabase {
 public:
  explicit MongoDatabase(const std::string& prefix = "t");
  ~MongoDatabase();  // drops the database; a failed drop is reported, never thrown
  MongoDatabase(const MongoDatabase&) = delete;
  MongoDatabase& operator=(const MongoDatabase&) = delete;

  const std::string& name() const { return name_; }
  const std::shared_ptr<platform::mongo::Pool>& pool() const { return pool_; }

 private:
  std::string name_;
  std::shared_ptr<platform::mongo::Pool> pool_;
};

// gtest fixture: a fresh database for every test.
class MongoTest : public ::testing::Test {
 protected:
  MongoDatabase& db() { return db_; }

 private:
  MongoDatabase db_;
};

}  // namespace opsdesk::testing
