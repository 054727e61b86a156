/*
 * Implements Mgo: every store operation either calls the pool itself or goes through one that
 * does, taking a fresh copy of the pool, turning a null pool into a kNoClient failure and printing
 * failures only when its Report is Print. The named wrappers fix a filter shape, a sort or a
 * Report, and the _ServerId, ByTime and ByServer forms first rename the handle through Renamed.
 */
#include "library/mongo/mgo.h"

#include <limits>

#include "platform/log/log.h"

namespace opsdesk::library::mongo {

namespace {

// Text of the failure each operation returns when the handle has no pool, so a handle made without
// a client fails every call instead of dereferencing null.
constexpr std::string_view kNoClient = "mongo: no client (the connection could not be set up)";

void Emit(Report report, const std::string& error) {
  if (report == Report::Print) platform::log::PrintLine(error);
}

// Returns its argument, not a copy: callers use it inside a return statement, where the result is
// copied out before the temporary is destroyed.
const Result<int64_t>& Reported(const Result<int64_t>& r, Report report) {
  if (!r.ok()) Emit(report, r.error());
  return r;
}

}  // namespace

// ---------------------------------------------------------------- helpers

Status PrintedEnd(const Cursor& cursor) {
  // Prints whatever the cursor's Report was, since a cursor carries none; an empty error text is
  // taken as a read that reached its end.
  if (cursor.error().empty()) return Ok();
  platform::log::PrintLine(cursor.error());
  return cursor.failure();
}

Document KeyFilter(std::string_view key, Value value) {
  Document d;
  d.Append(std::string(key), std::move(value));
  return d;
}

// Example: PageSize 20, CurrentPage 3 gives pages_before 2, skip 40, limit 20. CurrentPage 0 would
// give skip -20; PagedFind stops that case before calling here.
Result<FindOptions> PageOptions(const util::Page& page, Document sort) {
  FindOptions o;
  o.sort = std::move(sort);
  if (page.PageSize == 0) return o;  // no limit, no skip: the whole result on one page
  int64_t pages_before = 0;
  int64_t skip = 0;
  // Both steps are checked: CurrentPage at its minimum fails the subtraction, and PageSize 2^32
  // with CurrentPage 2^32 + 1 fails the multiplication.
  if (__builtin_sub_overflow(page.CurrentPage, int64_t{1}, &pages_before) ||
      __builtin_mul_overflow(page.PageSize, pages_before, &skip))
    return Result<FindOptions>::Fail("page out of range: the skip does not fit in 64 bits");
  o.limit = page.PageSize;
  o.skip = skip;
  return o;
}

// ---------------------------------------------------------------- Mgo

Mgo::Mgo(std::string database, std::string collection, std::shared_ptr<platform::mongo::Pool> pool)
    : database_(std::move(database)), collection_(std::move(collection)), pool_(std::move(pool)) {}

Mgo Mgo::WithInlineIds(std::size_t count) const {
  Mgo m = *this;
  m.inline_ids_ = count;
  return m;
}

// Copying the whole handle first is what carries the pool and the inline id count into every
// derived handle.
Mgo Mgo::Renamed(std::string database, std::string collection) const {
  Mgo m = *this;
  m.database_ = std::move(database);
  m.collection_ = std::move(collection);
  return m;
}

// Example: collection "pay_log" with server id "12" gives "pay_log_12"; an empty id gives
// "pay_log_".
Mgo Mgo::ServerCollection(std::string_view server_id) const {
  return Renamed(database_, collection_ + "_" + std::string(server_id));
}

Mgo Mgo::TimeCollection(std::string_view time) const {
  return Renamed(database_, collection_ + "_" + std::string(time));
}

// No separator is added: database "game" with server id "12" gives "game12".
Mgo Mgo::ServerDatabase(std::string_view server_id) const {
  return Renamed(database_ + std::string(server_id), collection_);
}

Mgo Mgo::Other(std::string database, std::string collection) const {
  return Renamed(std::move(database), std::move(collection));
}

std::shared_ptr<platform::mongo::Pool> Mgo::Client() const { return pool_; }

// A null pool gives a failed cursor rather than a query; either way the failure is emitted here
// and the cursor is returned for callers to check.
Cursor Mgo::Find(const Document& filter, const FindOptions& options, Report report) const {
  auto pool = Client();
  Cursor c = pool ? pool->Find(database_, collection_, filter, options)
                  : Cursor::Failed(std::string(kNoClient));
  if (!c.ok()) Emit(report, c.error());
  return c;
}

Cursor Mgo::Aggregate(const Array& pipeline, Report report) const {
  auto pool = Client();
  Cursor c = pool ? pool->Aggregate(database_, collection_, pipeline)
                  : Cursor::Failed(std::string(kNoClient));
  if (!c.ok()) Emit(report, c.error());
  return c;
}

// A failed aggregation returns at once, already emitted by Aggregate; only a failure while reading
// is emitted here.
Result<std::vector<Document>> Mgo::AggregateAll(const Array& pipeline, Report report) const {
  Cursor c = Aggregate(pipeline, report);
  OPSDESK_RETURN_IF_ERROR(c);
  auto all = c.All();
  if (!all.ok()) Emit(report, all.error());
  return all;
}

Result<std::vector<Document>> Mgo::FindAllDocs(const Document& filter, const FindOptions& options,
                                               Report report) const {
  Cursor c = Find(filter, options, report);
  OPSDESK_RETURN_IF_ERROR(c);
  auto all = c.All();
  if (!all.ok()) Emit(report, all.error());
  return all;
}

Result<int64_t> Mgo::CountDocuments(const Document& filter, Report report) const {
  auto pool = Client();
  if (!pool) return Reported(StoreError(std::string(kNoClient)), report);
  return Reported(pool->Count(database_, collection_, filter), report);
}

// Runs against the database only; the collection name is not used, so per-server collection
// handles send the command to the same database.
Result<Document> Mgo::RunCommand(const Document& command, Report report) const {
  auto pool = Client();
  auto r = pool ? pool->RunCommand(database_, command)
                : Result<Document>(StoreError(std::string(kNoClient)));
  if (!r.ok()) Emit(report, r.error());
  return r;
}

Result<InsertResult> Mgo::Insert(const Document& doc, Report report) const {
  auto pool = Client();
  auto r = pool ? pool->InsertOne(database_, collection_, doc)
                : Result<InsertResult>(StoreError(std::string(kNoClient)));
  if (!r.ok()) Emit(report, r.error());
  return r;
}

Result<UpdateResult> Mgo::Update(const Document& filter, const Document& update, bool upsert,
                                 Report report) const {
  auto pool = Client();
  auto r = pool ? pool->UpdateOne(database_, collection_, filter, update, upsert)
                : Result<UpdateResult>(StoreError(std::string(kNoClient)));
  if (!r.ok()) Emit(report, r.error());
  return r;
}

Result<int64_t> Mgo::DeleteFirst(const Document& filter, Report report) const {
  auto pool = Client();
  if (!pool) return Reported(StoreError(std::string(kNoClient)), report);
  return Reported(pool->DeleteOne(database_, collection_, filter), report);
}

Result<int64_t> Mgo::DeleteAll(const Document& filter, Report report) const {
  auto pool = Client();
  if (!pool) return Reported(StoreError(std::string(kNoClient)), report);
  return Reported(pool->DeleteMany(database_, collection_, filter), report);
}

// ---- single documents and existence

Result<Document> Mgo::FindOne(std::string_view key, Value value) const {
  auto pool = Client();
  if (!pool) return StoreError(std::string(kNoClient));
  OPSDESK_ASSIGN_OR_RETURN(std::optional<Document> found,
                           pool->FindOne(database_, collection_, KeyFilter(key, std::move(value))));
  // An empty answer becomes kNotFound with kNoDocuments, so FindFailed can tell it from a store
  // failure passed on by the line above.
  if (!found) return NotFoundError(std::string(kNoDocuments));
  return std::move(*found);
}

Result<Document> Mgo::FindOne_ServerId(std::string_view key, Value value,
                                       std::string_view server_id) const {
  return ServerCollection(server_id).FindOne(key, std::move(value));
}

// Counts every match silently; callers that only need existence still pay for the full count.
Result<int64_t> Mgo::FindOneBson(const Document& filter) const {
  return CountDocuments(filter, Report::Silent);
}

Result<int64_t> Mgo::FindOneBson_ServerId(const Document& filter,
                                          std::string_view server_id) const {
  return ServerCollection(server_id).FindOneBson(filter);
}

// ---- plain finds

Cursor Mgo::FindAll(std::string_view key, Value value) const {
  return Find(KeyFilter(key, std::move(value)), {}, Report::Silent);
}

Cursor Mgo::FindAllBson(const Document& filter) const { return Find(filter, {}, Report::Silent); }

Cursor Mgo::FindAllBson_ServerId(const Document& filter, std::string_view server_id) const {
  return ServerCollection(server_id).FindAllBson(filter);
}

// ---- sorted and paged finds

Cursor Mgo::GetSortList(const Document& filter, const Document& sort) const {
  FindOptions o;
  o.sort = sort;
  return Find(filter, o, Report::Print);
}

Cursor Mgo::PagedFind(const Document& filter, const util::Page& page, Document sort,
                      Report report) const {
  // Example: PageSize 10 and CurrentPage 0 would skip -10, so an empty cursor is returned and no
  // query is sent. PageSize 0 skips this test and reads everything.
  if (page.PageSize > 0 && page.CurrentPage < 1) return Cursor::Empty();
  // A skip overflow from PageOptions is emitted per report and then returned instead of running
  // the find.
  OPSDESK_ASSIGN_OR_RETURN(
      const FindOptions o,
      Logged(PageOptions(page, std::move(sort)), [&](const std::string& e) { Emit(report, e); }));
  return Find(filter, o, report);
}

Cursor Mgo::GetPageList(const Document& filter, const util::Page& page) const {
  return PagedFind(filter, page, Document{{"_id", -1}}, Report::Print);
}

Cursor Mgo::GetPageList_ServerId(const Document& filter, const util::Page& page,
                                 std::string_view server_id) const {
  return ServerCollection(server_id).GetPageList(filter, page);
}

Cursor Mgo::CollectionDocuments(int64_t skip, int64_t limit, int64_t sort) const {
  FindOptions o;
  o.sort = Document{{"_id", Value::Int(sort)}};
  o.skip = skip;
  o.limit = limit;
  return Find(Document{}, o, Report::Silent);
}

// ---- counts

std::pair<std::string, Result<int64_t>> Mgo::CollectionCount() const {
  auto pool = Client();
  auto r = pool ? pool->EstimatedCount(database_, collection_)
                : Result<int64_t>(StoreError(std::string(kNoClient)));
  return {collection_, Reported(r, Report::Print)};
}

Result<int64_t> Mgo::GetListCount(const Document& filter) const {
  return CountDocuments(filter, Report::Print);
}

Result<int64_t> Mgo::GetListCountByServer(const Document& filter,
                                          std::string_view server_id) const {
  return ServerCollection(server_id).GetListCount(filter);
}

Result<int64_t> Mgo::GetListCountByServer2(const Document& filter,
                                           std::string_view server_id) const {
  return ServerDatabase(server_id).CountDocuments(filter, Report::Print);
}

// ---- writes

Result<InsertResult> Mgo::InsertOne(const Document& doc) const {
  return Insert(doc, Report::Print);
}

Result<InsertResult> Mgo::InsertOne_ServerId(const Document& doc,
                                             std::string_view server_id) const {
  return ServerCollection(server_id).InsertOne(doc);
}

Result<InsertResult> Mgo::InsertOneByTime(const Document& doc, std::string_view logtime) const {
  return TimeCollection(logtime).InsertOne(doc);
}

// Only a failure is visible to callers: matched and modified counts are dropped, so a missing _id
// and a successful update both give 0.
Result<int64_t> Mgo::UpdateOne(const ObjectId& key, const Document& value) const {
  OPSDESK_ASSIGN_OR_RETURN(UpdateResult r, Update(Document{{"_id", key}}, Document{{"$set", value}},
                                                  false, Report::Print));
  return r.upserted;
}

Result<int64_t> Mgo::UpdateOneValue(std::string_view key, int64_t num, std::string_view itemyype,
                                    int64_t serverid) const {
  // A lambda because each Update takes its own document; an upsert creates the document from the
  // filter's ItemName and serverid plus these fields, with itemNum starting at num.
  auto update = [&] {
    return Document{{"$set", Document{{"ItemName", key}, {"type", itemyype}}},
                    {"$inc", Document{{"itemNum", Value::Int(num)}}}};
  };
  // The server's own running total; a failure is printed and the overall total still runs.
  (void)Update(Document{{"ItemName", key}, {"serverid", Value::Int(serverid)}}, update(), true,
               Report::Print);
  // serverid 0 names the all-server total; with serverid itself 0, both upserts target that one
  // document, which then gains num twice.
  OPSDESK_ASSIGN_OR_RETURN(UpdateResult total, Update(Document{{"ItemName", key}, {"serverid", 0}},
                                                      update(), true, Report::Print));
  return total.upserted;
}

Result<int64_t> Mgo::UpdateOneValueByTime(std::string_view key, int64_t num,
                                          std::string_view logtime, std::string_view itemyype,
                                          int64_t serverid) const {
  return TimeCollection(logtime).UpdateOneValue(key, num, itemyype, serverid);
}

// Example: matched 1, modified 1, no upsert gives "&{1 1 0 <nil>}"; a failed update gives "<nil>"
// alone.
std::string Mgo::FormatUpdateResult(const Result<UpdateResult>& r) {
  if (!r.ok()) return "<nil>";
  std::string id = "<nil>";
  if (r->upserted_id) {
    const Value& v = *r->upserted_id;
    // As the id prints in the result line: ObjectID("hex"), a text bare, a number in decimal.
    if (auto oid = v.GetObjectId())
      id = "ObjectID(\"" + oid->Hex() + "\")";
    else if (auto text = v.GetString())
      id = *text;
    else
      id = v.ToJson().dump();
  }
  return "&{" + std::to_string(r->matched) + " " + std::to_string(r->modified) + " " +
         std::to_string(r->upserted) + " " + id + "}";
}

// Silent so Update prints nothing; a failure thus prints "<nil>" here, then its text.
Result<UpdateResult> Mgo::InsUpdate(std::string_view id, int64_t state) const {
  auto r =
      Update(Document{{"_id", ObjectId::FromHex(id)}},
             Document{{"$set", Document{{"state", Value::Int(state)}}}}, false, Report::Silent);
  platform::log::PrintLine(FormatUpdateResult(r));
  if (!r.ok()) platform::log::PrintLine(r.error());
  return r;
}

// Same printing as InsUpdate; here _id is an int32 and state is stored as text, not as a number.
Result<UpdateResult> Mgo::InsUpdate2(int32_t id, std::string_view state) const {
  auto r = Update(Document{{"_id", id}}, Document{{"$set", Document{{"state", state}}}}, false,
                  Report::Silent);
  platform::log::PrintLine(FormatUpdateResult(r));
  if (!r.ok()) platform::log::PrintLine(r.error());
  return r;
}

// ---- deletes

Result<int64_t> Mgo::Delete(std::string_view key, Value value) const {
  return DeleteFirst(KeyFilter(key, std::move(value)), Report::Print);
}

Result<int64_t> Mgo::DeleteMany(std::string_view key, Value value) const {
  return DeleteAll(KeyFilter(key, std::move(value)), Report::Print);
}

std::pair<Result<int64_t>, Result<Document>> Mgo::DeleteAndFind(std::string_view key,
                                                                Value value) const {
  // value is copied here because it is moved into the delete's filter next; the silent find's
  // failure does not stop the delete.
  Result<Document> found = FindOne(key, value);
  Result<int64_t> deleted = DeleteFirst(KeyFilter(key, std::move(value)), Report::Silent);
  // Prints a fixed line, not the error text; the error itself stays in the returned deleted
  // result.
  if (!deleted.ok()) platform::log::PrintLine("删除时出现错误，你删不掉的~");
  return {deleted, std::move(found)};
}

// ---- ids

namespace {

// Hex digits of text as an unsigned number; 0 on anything that is not hex (or overflows).
uint64_t ParseHex(std::string_view text) {
  if (text.empty()) return 0;
  uint64_t v = 0;
  for (char c : text) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    // Before each digit, v above max >> 4 means v * 16 would pass 64 bits, so the digit is
    // refused; leading zeros do not count towards this.
    if (d < 0 || v > (std::numeric_limits<uint64_t>::max() >> 4)) return 0;
    v = v * 16 + static_cast<uint64_t>(d);
  }
  return v;
}

}  // namespace

// Example: a 24-character ObjectId text starting "0000003c" gives unix_seconds 60, and its last 6
// characters give the counter. Texts of 8 to 18 characters yield only the time.
ParsedId Mgo::ParsingId(std::string_view result) {
  ParsedId out;
  if (result.size() >= 8) out.unix_seconds = static_cast<int64_t>(ParseHex(result.substr(0, 8)));
  if (result.size() > 18) out.counter = ParseHex(result.substr(18));
  return out;
}

}  // namespace opsdesk::library::mongo
