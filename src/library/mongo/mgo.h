#pragma once
// Mgo: an immutable handle on one MongoDB collection (database name, collection name), shared
// freely between requests and jobs. Every operation opens its namespace afresh from the process
// client.
//
// Failures are values, never exceptions: a cursor or a Result that is not ok(); either's failure()
// is the error with its kind (a store that failed is kStoreDown, a find that matched nothing
// kNotFound). A failed query is never only a 0 or an empty list.
// Operations that the store convention makes silent print nothing; the others print the failure's
// text as one line on standard output (platform::log::PrintLine, the process's one sink).
//
// Addressing forms:
//   plain                  database / collection
//   per-server collection  database / collection + "_" + server id      ServerCollection(id)
//   per-time collection    database / collection + "_" + time text      TimeCollection(t)
//   per-server database    database + server id / collection            ServerDatabase(id)
// Names are checked by the client before any call (a bad name is a failed operation).
//
// The handle also carries its inline id count: a list of up to that many player ids is sent as a
// query's "$in" / "$nin" operand, a longer one is applied in the process (gamedao/player_sets.h).
// Every handle derived from it keeps it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/mongo/mongo.h"
#include "library/mongo/util/page.h"
#include "library/mongo/util/record.h"
#include "platform/core/result.h"
#include "platform/mongo/client.h"
#include "platform/mongo/document.h"

namespace opsdesk::library::mongo {

using platform::mongo::Array;
using platform::mongo::Cursor;
using platform::mongo::DateTime;
using platform::mongo::Document;
using platform::mongo::FindOptions;
using platform::mongo::InsertResult;
using platform::mongo::ObjectId;
using platform::mongo::UpdateResult;
using platform::mongo::Value;

// Whether an operation prints its failure on standard output.
enum class Report { Silent, Print };

// A count that can fail is a Result<int64_t>. Where a caller shows a count even for a failed
// operation (a delete's answer, a printed line), it shows value_or(0): no failed operation here
// reports part of a count.

// What a single-document find gives when nothing matched: an error of kind kNotFound with this
// text; a failed query is an error of another kind.
inline constexpr std::string_view kNoDocuments = "mongo: no documents in result";

// A found document decoded as R; the find's failure (or its not-found) as it came.
template <class R>
Result<R> Decode(const Result<Document>& found) {
  OPSDESK_RETURN_IF_ERROR(found);
  return util::FromDocument<R>(*found);
}

// After reading a cursor: ok when it read to its end, else its failure, first printed as one line.
Status PrintedEnd(const Cursor& cursor);

// Whether a single find failed for another reason than that nothing matched.
inline bool FindFailed(const Result<Document>& found) {
  return !found.ok() && found.kind() != ErrorKind::kNotFound;
}

// ParsingId's answer: the id's creation time (Unix seconds; callers show it in the local zone) and
// its counter (the last three bytes).
struct ParsedId {
  int64_t unix_seconds = 0;
  uint64_t counter = 0;
};

// 1000 ids are about 12 KB on the wire and cost the test server no more than a small part of a
// scan; far longer lists are cheaper to apply in the process.
inline constexpr std::size_t kDefaultInlineIds = 1000;

class Mgo {
 public:
  Mgo() = default;
  // pool: the client to use; with none, every operation fails as a failed operation of its kind.
  Mgo(std::string database, std::string collection,
      std::shared_ptr<platform::mongo::Pool> pool = nullptr);

  const std::string& database() const { return database_; }
  const std::string& collection() const { return collection_; }
  // The client the handle works on (null when start-up could not make one).
  const std::shared_ptr<platform::mongo::Pool>& client() const { return pool_; }
  // Player id lists up to this count are sent with the query; longer ones are applied in
  // the process.
  std::size_t inline_ids() const { return inline_ids_; }
  // The same handle with another inline id count (tests use 0 to run the in-process path).
  Mgo WithInlineIds(std::size_t count) const;

  // Addressing forms (server id and time texts are used unchanged; the names are checked when
  // used).
  Mgo ServerCollection(std::string_view server_id) const;
  Mgo TimeCollection(std::string_view time) const;
  Mgo ServerDatabase(std::string_view server_id) const;
  // A handle on another namespace through the same client.
  Mgo Other(std::string database, std::string collection) const;

  // ---- Building blocks for the special-purpose queries (same conventions) ----
  Cursor Find(const Document& filter, const FindOptions& options = {},
              Report report = Report::Print) const;
  Cursor Aggregate(const Array& pipeline, Report report = Report::Print) const;
  // Runs the pipeline and reads every result; a failure while reading fails the whole call.
  Result<std::vector<Document>> AggregateAll(const Array& pipeline,
                                             Report report = Report::Print) const;
  Result<std::vector<Document>> FindAllDocs(const Document& filter, const FindOptions& options = {},
                                            Report report = Report::Print) const;
  // The store's exact count of the matches (countDocuments), without reading them.
  Result<int64_t> CountDocuments(const Document& filter, Report report = Report::Print) const;
  // A command on the handle's database; the server's reply.
  Result<Document> RunCommand(const Document& command, Report report = Report::Print) const;
  Result<InsertResult> Insert(const Document& doc, Report report = Report::Print) const;
  Result<UpdateResult> Update(const Document& filter, const Document& update, bool upsert,
                              Report report = Report::Print) const;
  Result<int64_t> DeleteFirst(const Document& filter, Report report = Report::Print) const;
  Result<int64_t> DeleteAll(const Document& filter, Report report = Report::Print) const;

  // ---- Generic operations ----
  // Single documents (silent): the document, or kNotFound (kNoDocuments), or the failure.
  Result<Document> FindOne(std::string_view key, Value value) const;
  Result<Document> FindOne_ServerId(std::string_view key, Value value,
                                    std::string_view server_id) const;
  // Existence counts made by the database (silent; 0 on failure).
  Result<int64_t> FindOneBson(const Document& filter) const;
  Result<int64_t> FindOneBson_ServerId(const Document& filter, std::string_view server_id) const;
  // Plain finds (silent; a null cursor on failure).
  Cursor FindAll(std::string_view key, Value value) const;
  Cursor FindAllBson(const Document& filter) const;
  Cursor FindAllBson_ServerId(const Document& filter, std::string_view server_id) const;
  // Sorted and paged finds (printed; a null cursor on failure). Paged: sort {_id: -1}.
  Cursor GetSortList(const Document& filter, const Document& sort) const;
  Cursor GetPageList(const Document& filter, const util::Page& page) const;
  Cursor GetPageList_ServerId(const Document& filter, const util::Page& page,
                              std::string_view server_id) const;
  // The one paged find under every list: a page below 1 with a page size above 0 holds nothing
  // and is not sent (its skip would be negative); a skip beyond 64 bits fails.
  Cursor PagedFind(const Document& filter, const util::Page& page, Document sort,
                   Report report) const;
  // Every document sorted by _id in direction sort (1 or -1), skipping skip, at most limit
  // (silent).
  Cursor CollectionDocuments(int64_t skip, int64_t limit, int64_t sort) const;
  // (collection name, estimated count); printed, 0 on failure.
  std::pair<std::string, Result<int64_t>> CollectionCount() const;
  // The store's exact count of the matching documents (the same number as reading every match,
  // without reading them); printed, 0 and not ok() on failure.
  Result<int64_t> GetListCount(const Document& filter) const;
  Result<int64_t> GetListCountByServer(const Document& filter, std::string_view server_id) const;
  // Count made by the database in the per-server database; printed, 0 on failure.
  Result<int64_t> GetListCountByServer2(const Document& filter, std::string_view server_id) const;

  // Writes (printed; no result on failure). A document without _id gets a fresh ObjectId.
  Result<InsertResult> InsertOne(const Document& doc) const;
  Result<InsertResult> InsertOne_ServerId(const Document& doc, std::string_view server_id) const;
  Result<InsertResult> InsertOneByTime(const Document& doc, std::string_view logtime) const;
  template <class R>
  Result<InsertResult> InsertRecord(const R& record) const {
    return InsertOne(util::ToDocument(record));
  }

  // {_id: key} gets {$set: value}, no upsert; the upserted count (always 0). Printed.
  Result<int64_t> UpdateOne(const ObjectId& key, const Document& value) const;
  // Two upserts adding num to itemNum: {ItemName: key, serverid} then the total {ItemName, 0};
  // the upserted count of the second (1 when the total was created by this call).
  Result<int64_t> UpdateOneValue(std::string_view key, int64_t num, std::string_view itemyype,
                                 int64_t serverid) const;
  Result<int64_t> UpdateOneValueByTime(std::string_view key, int64_t num, std::string_view logtime,
                                       std::string_view itemyype, int64_t serverid) const;
  // {_id: ObjectId(id)} gets {$set: {state}}; prints the result line (&{m n u <nil>} or <nil>),
  // then any error. A malformed id is the all-zero id and matches nothing.
  Result<UpdateResult> InsUpdate(std::string_view id, int64_t state) const;
  // {_id: id (int32)} gets {$set: {state: text}}; prints like InsUpdate.
  Result<UpdateResult> InsUpdate2(int32_t id, std::string_view state) const;

  // Deletes (printed). Delete removes the first match, DeleteMany every match.
  Result<int64_t> Delete(std::string_view key, Value value) const;
  Result<int64_t> DeleteMany(std::string_view key, Value value) const;
  // Finds one match, then deletes one; (deleted count, the document as it was).
  std::pair<Result<int64_t>, Result<Document>> DeleteAndFind(std::string_view key,
                                                             Value value) const;

  // Creation time (first 8 hex digits) and counter (from the 19th character on) of an id's text.
  // Parse errors, and texts too short for a part, read that part as 0.
  static ParsedId ParsingId(std::string_view result);

  // The line InsUpdate prints for a result (or for none).
  static std::string FormatUpdateResult(const Result<UpdateResult>& result);

 private:
  std::shared_ptr<platform::mongo::Pool> Client() const;
  // This handle on another namespace, keeping everything else it carries.
  Mgo Renamed(std::string database, std::string collection) const;

  std::string database_;
  std::string collection_;
  std::shared_ptr<platform::mongo::Pool> pool_;
  std::size_t inline_ids_ = kDefaultInlineIds;
};

// A new handle on one collection of a client.
inline Mgo NewMgo(std::string database, std::string collection,
                  std::shared_ptr<platform::mongo::Pool> pool) {
  return Mgo(std::move(database), std::move(collection), std::move(pool));
}

// A one-pair filter {key: value}.
Document KeyFilter(std::string_view key, Value value);

// Paged-find options: sort, limit PageSize, skip PageSize x (CurrentPage - 1) (PageSize 0:
// neither). Fails when the skip does not fit in 64 bits.
Result<FindOptions> PageOptions(const util::Page& page, Document sort);

}  // namespace opsdesk::library::mongo
