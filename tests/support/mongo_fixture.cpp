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
    if (!p.ok()) {
      std::cerr << "test mongo: " << p.error() << "\n";
      std::abort();
    }
    return p.value();
  }());
  return *pool;
}

MongoDatabase::MongoDatabase(const std::string& prefix)
    : name_(UniqueName(prefix)), pool_(TestMongoPool()) {}

MongoDatabase::~MongoDatabase() {
  Status st = pool_->DropDatabase(name_);
  if (!st.ok()) std::cerr << "test mongo: dropping " << name_ << ": " << st.error() << "\n";
}

Status InsertMany(platform::mongo::Pool& pool, const std::string& db, const std::string& coll,
                  int64_t n, const std::function<platform::mongo::Document(int64_t)>& make,
                  int64_t batch) {
  using platform::mongo::Array;
  using platform::mongo::Document;
  Array docs;
  for (int64_t i = 0; i < n; ++i) {
    docs.push_back(make(i));
    if (static_cast<int64_t>(docs.size()) == batch || i + 1 == n) {
      auto r = pool.RunCommand(db, Document{{"insert", coll}, {"documents", std::move(docs)}});
      if (!r.ok()) return Status::Fail("insert into " + coll + ": " + r.error());
      docs = Array{};
    }
  }
  return Ok();
}

}  // namespace opsdesk::testing
