#pragma once
// Private to src/platform/mongo: our Document <-> libbson. Never include this outside this
// directory.
#include <bson/bson.h>

#include <string>
#include <utility>

#include "platform/core/result.h"
#include "platform/mongo/document.h"

namespace opsdesk::platform::mongo::internal {

// An owned bson_t (from bson_new). A class rather than unique_ptr: bson_t carries an alignment
// attribute that template arguments would drop.
class BsonPtr {
 public:
  explicit BsonPtr(bson_t* b) : b_(b) {}
  BsonPtr(BsonPtr&& o) noexcept : b_(o.b_) { o.b_ = nullptr; }
  BsonPtr& operator=(BsonPtr&& o) noexcept {
    std::swap(b_, o.b_);
    return *this;
  }
  BsonPtr(const BsonPtr&) = delete;
  BsonPtr& operator=(const BsonPtr&) = delete;
  ~BsonPtr() {
    if (b_) bson_destroy(b_);
  }
  bson_t* get() const { return b_; }

 private:
  bson_t* b_;
};

BsonPtr ToBson(const Document& doc);
// Arrays as BSON arrays (keys "0", "1", ...): pipelines.
BsonPtr ArrayToBson(const Array& array);
Result<Document> FromBson(const bson_t* bson);

bson_oid_t ToOid(const ObjectId& id);
ObjectId FromOid(const bson_oid_t& oid);

}  // namespace opsdesk::platform::mongo::internal
