/*
 * Gives each test a uniquely named MongoDB database. All of them share one process-wide pool,
 * built on first use, and the MongoDatabase destructor drops the database.
 */
#include "support/mongo_fixture.h"

#include <cstdlib>
#include <iostream>

#include "support/services.h"

namespace opsdesk::testing {

std::shared_ptr<platform::mongo::Pool> TestMongoPool() {
  // Never destroyed: the pool outlives every test and static, and exit needs no driver round trip.
  static const auto* pool = new std::shared_ptr<platform::mongo::Pool>([] {
    platform::mongo::PoolOptions options;
    options.connect_timeout = std::chrono::milliseconds(5000);
    options.server_selection_timeout = std::chrono::milliseconds(5000);
    auto p = platform::mongo::Pool::Create(services().mongo_uri, options);
    // A pool that cannot be built stops the whole run, rather than letting each test fail on its
    // own.
    if (!p.ok()) {
      std::cerr << "test mongo: " << p.error() << "\n";
      std::abort();
    }
    return p.value();
  }());
  return *pool;
}

// Every MongoDatabase holds a share of the same process-wide pool rather than opening its own
// connections.
MongoDatabase::MongoDatabase(const std::string& prefix)
    : name_(UniqueName(prefix)), pool_(TestMongoPool()) {}

MongoDatabase::~MongoDatabase() {
  Status st = pool_->DropDatabase(name_);
  if (!st.ok()) std::cerr << "test mongo: dropping " << name_ << ": " << st.error() << "\n";
}

}  // namespace opsdesk::testing
