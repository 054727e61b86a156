/*
 * Wraps the MongoDB C driver behind a Pool that checks database and collection names, borrows one
 * pooled client per operation and returns driver failures as Status or Result values whose text
 * has any URI masked. Every operation first passes the pool's PeerGate through a Lease; when the
 * gate refuses, the operation fails at once with kGateFull and no client is popped. Find and
 * Aggregate move their client, collection handle and gate pass into a Cursor::State, which holds
 * them until the cursor reaches its end, fails or is destroyed, and keeps the Pool alive
 * meanwhile. The driver is set up once per process, on the first Pool::Create. Find and Aggregate
 * call shared_from_this, so the Pool must be owned by a shared_ptr, as Create returns it.
 */
#include "platform/mongo/client.h"

#include <mongoc/mongoc.h>

#include <cctype>
#include <mutex>

#include "platform/core/peer_gate.h"
#include "platform/log/log.h"
#include "platform/mongo/bson_codec.h"

namespace opsdesk::platform::mongo {

using internal::BsonPtr;
using internal::FromBson;
using internal::ToBson;

// ---------------------------------------------------------------- names and URI

namespace {

// Rejects NUL, '/', '\\', '.', '$', '"', whitespace, the other control bytes below 0x20, and DEL.
bool BadNameChar(unsigned char c) {
  return c == 0 || c == '/' || c == '\\' || c == '.' || c == '$' || c == '"' || std::isspace(c) ||
         c < 0x20 || c == 0x7f;
}

// Fails on an empty name and on the first rejected byte. The name is escaped in the message so a
// control byte cannot split the log line. For example, ("collection", "a.b") gives: collection
// name "a.b" holds a character that is not allowed.
Status CheckName(std::string_view what, std::string_view name) {
  if (name.empty()) return Status::Fail(std::string(what) + " name is empty");
  for (unsigned char c : name) {
    if (BadNameChar(c))
      return Status::Fail(std::string(what) + " name \"" + log::Escape(name) +
                          "\" holds a character that is not allowed");
  }
  return Ok();
}

}  // namespace

Status CheckDatabaseName(std::string_view name) {
  OPSDESK_RETURN_IF_ERROR(CheckName("database", name));
  // The 63-byte bound is checked only after the characters pass, so a long name holding a bad byte
  // reports the bad byte.
  if (name.size() > 63) return Status::Fail("database name is longer than 63 bytes");
  return Ok();
}

Status CheckCollectionName(std::string_view database, std::string_view name) {
  OPSDESK_RETURN_IF_ERROR(CheckName("collection", name));
  // The bound applies to the full namespace "db.coll", dot included. With a 4-byte database, a
  // 250-byte collection gives 4 + 1 + 250 = 255 and passes, while 251 bytes fails. The database
  // name itself is not checked here.
  if (database.size() + 1 + name.size() > 255)
    return Status::Fail("namespace of collection is longer than 255 bytes");
  return Ok();
}

std::string RedactUri(std::string_view uri) {
  std::string out(uri);
  auto scheme = out.find("://");
  if (scheme == std::string::npos) return out;
  auto start = scheme + 3;
  auto end = out.find_first_of("/?", start);
  if (end == std::string::npos) end = out.size();
  auto at = out.rfind('@', end);
  // at >= start keeps an '@' found before the scheme from being used; without credentials nothing
  // is replaced.
  if (at != std::string::npos && at >= start) out.replace(start, at - start, "***");
  // Searched again after the replace, because the replacement changed the offsets.
  auto q = out.find('?', start);
  if (q != std::string::npos)
    out.erase(q);  // options may carry secrets (tlsCertificateKeyFilePassword)
  return out;
}

// ---------------------------------------------------------------- library set-up

namespace {

// Driver messages go to our log. They never carry the URI: the handler masks anything that looks
// like one, in case a driver message quotes it.
std::string MaskUris(std::string_view text) {
  std::string out(text);
  std::size_t pos = 0;
  while ((pos = out.find("mongodb", pos)) != std::string::npos) {
    auto sep = out.find("://", pos);
    if (sep == std::string::npos || sep > pos + 12) {
      // Skips past "mongodb" so the same occurrence is not found again.
      pos += 7;
      continue;
    }
    auto end = sep + 3;
    if (end >= out.size() || std::isspace(static_cast<unsigned char>(out[end])) ||
        out[end] == '\'' || out[end] == '"') {
      pos = end;  // a bare scheme names no server
      continue;
    }
    // The URI ends at the first whitespace, single quote or double quote.
    while (end < out.size() && !std::isspace(static_cast<unsigned char>(out[end])) &&
           out[end] != '"' && out[end] != '\'')
      ++end;
    out.replace(pos, end - pos, "<uri>");
    // Steps past "<uri>" so the replacement is never scanned again.
    pos += 5;
  }
  return out;
}

// Failed operations already reach their callers as values (and a bad URI is logged once by the
// caller), so the driver's own messages about them only show at debug level.
void DriverLog(mongoc_log_level_t level, const char* domain, const char* message, void*) {
  if (level > MONGOC_LOG_LEVEL_WARNING) return;  // info, debug and trace stay quiet
  // Only critical messages become ERROR lines; driver errors and warnings become DEBUG lines.
  const log::Level ours =
      level == MONGOC_LOG_LEVEL_CRITICAL ? log::Level::Error : log::Level::Debug;
  // The level is tested before the text is built, so dropped messages cost no string work.
  if (ours < log::CurrentLevel()) return;
  // A null domain or message is written as empty text.
  std::string text = std::string("mongo driver [") + (domain ? domain : "") + "] " +
                     MaskUris(message ? message : "");
  log::Write(ours, text);
}

// call_once makes concurrent first calls to Create initialise the driver once. The handler is
// installed before mongoc_init, so messages from init already reach DriverLog.
void InitDriver() {
  static std::once_flag once;
  std::call_once(once, [] {
    mongoc_log_set_handler(DriverLog, nullptr);
    mongoc_init();  // never cleaned up: the client lives as long as the process
  });
}

std::string ErrorText(const bson_error_t& error) {
  // An empty driver message becomes a fixed text, so callers never get an empty error string.
  std::string text = error.message[0] ? error.message : "unknown MongoDB error";
  return MaskUris(text);
}

struct MongocCursorDeleter {
  void operator()(mongoc_cursor_t* c) const { mongoc_cursor_destroy(c); }
};
struct MongocCollectionDeleter {
  void operator()(mongoc_collection_t* c) const { mongoc_collection_destroy(c); }
};
using CursorPtr = std::unique_ptr<mongoc_cursor_t, MongocCursorDeleter>;
using CollectionPtr = std::unique_ptr<mongoc_collection_t, MongocCollectionDeleter>;

int64_t ReplyInt(const bson_t* reply, const char* key) {
  bson_iter_t it;
  if (bson_iter_init_find(&it, reply, key) &&
      (BSON_ITER_HOLDS_INT32(&it) || BSON_ITER_HOLDS_INT64(&it) || BSON_ITER_HOLDS_DOUBLE(&it)))
    return bson_iter_as_int64(&it);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- pool

struct Pool::Impl {
  mongoc_uri_t* uri = nullptr;
  mongoc_client_pool_t* pool = nullptr;
  PeerGate gate;  // handlers that wait on this pool at once
  // Either member may be null when Create failed partway. The pool is destroyed before the URI it
  // was built from.
  ~Impl() {
    if (pool) mongoc_client_pool_destroy(pool);
    if (uri) mongoc_uri_destroy(uri);
  }
};

namespace {

// A handler beyond the bound of those that wait on MongoDB at once fails at once.
constexpr char kGateFull[] = "mongo: too many requests are waiting for the database";

// A client borrowed from the pool, given back when destroyed. Without a pass of the gate it holds
// no client (get() is null): the operation fails with kGateFull.
class Lease {
 public:
  // pass_ is initialised before client_ because of member order. A client is popped only with a
  // pass, and the pop may wait for a free client once max_pool_size clients are out.
  Lease(mongoc_client_pool_t* pool, PeerGate& gate)
      : pool_(pool), pass_(gate.Enter()), client_(nullptr) {
    if (pass_) client_ = mongoc_client_pool_pop(pool);
  }
  ~Lease() {
    // The client goes back before pass_ is destroyed, so the gate is left only after the client is
    // returned. After release() nothing is pushed here.
    if (client_) mongoc_client_pool_push(pool_, client_);
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  mongoc_client_t* get() const { return client_; }
  // The caller takes over giving the client back. Find and Aggregate use this to move the client
  // into Cursor::State.
  mongoc_client_t* release() {
    auto c = client_;
    client_ = nullptr;
    return c;
  }
  PeerGate::Pass release_pass() { return std::move(pass_); }

 private:
  mongoc_client_pool_t* pool_;
  PeerGate::Pass pass_;
  mongoc_client_t* client_;
};

Status CheckNamespace(std::string_view db, std::string_view coll) {
  OPSDESK_RETURN_IF_ERROR(CheckDatabaseName(db));
  return CheckCollectionName(db, coll);
}

// The temporary strings live until the call returns. The collection handle must be destroyed
// before its client goes back to the pool.
CollectionPtr OpenCollection(mongoc_client_t* client, std::string_view db, std::string_view coll) {
  return CollectionPtr(
      mongoc_client_get_collection(client, std::string(db).c_str(), std::string(coll).c_str()));
}

// A missing count reads as 0. upsertedId is copied into a one-field holder under "v" because
// FromBson converts whole documents. A decode failure leaves upserted_id unset and the result
// still succeeds.
Result<UpdateResult> ParseUpdateReply(const bson_t* reply) {
  UpdateResult r;
  r.matched = ReplyInt(reply, "matchedCount");
  r.modified = ReplyInt(reply, "modifiedCount");
  r.upserted = ReplyInt(reply, "upsertedCount");
  bson_iter_t it;
  if (bson_iter_init_find(&it, reply, "upsertedId")) {
    bson_t holder = BSON_INITIALIZER;
    bson_append_iter(&holder, "v", 1, &it);
    auto doc = FromBson(&holder);
    bson_destroy(&holder);
    if (doc.ok() && doc->Find("v")) r.upserted_id = *doc->Find("v");
  }
  return r;
}

}  // namespace

Pool::Pool(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Pool::~Pool() = default;

PeerGate& Pool::Gate() const { return impl_->gate; }

Result<std::shared_ptr<Pool>> Pool::Create(const std::string& uri_text,
                                           const PoolOptions& options) {
  InitDriver();
  bson_error_t error;
  auto impl = std::make_unique<Impl>();
  impl->uri = mongoc_uri_new_with_error(uri_text.c_str(), &error);
  if (!impl->uri)
    return Result<std::shared_ptr<Pool>>::Fail("invalid MongoDB URI: " + ErrorText(error));
  // The fallback -1 marks an option the URI does not set. Only then is the configured default
  // filled in, so a URI value such as connectTimeoutMS=2000 wins.
  if (mongoc_uri_get_option_as_int32(impl->uri, MONGOC_URI_CONNECTTIMEOUTMS, -1) < 0)
    mongoc_uri_set_option_as_int32(impl->uri, MONGOC_URI_CONNECTTIMEOUTMS,
                                   static_cast<int32_t>(options.connect_timeout.count()));
  if (options.server_selection_timeout &&
      mongoc_uri_get_option_as_int32(impl->uri, MONGOC_URI_SERVERSELECTIONTIMEOUTMS, -1) < 0)
    mongoc_uri_set_option_as_int32(impl->uri, MONGOC_URI_SERVERSELECTIONTIMEOUTMS,
                                   static_cast<int32_t>(options.server_selection_timeout->count()));
  // With a socket timeout, retryReads and retryWrites default to false unless the URI names them.
  if (options.socket_timeout) {
    if (mongoc_uri_get_option_as_int32(impl->uri, MONGOC_URI_SOCKETTIMEOUTMS, -1) < 0)
      mongoc_uri_set_option_as_int32(impl->uri, MONGOC_URI_SOCKETTIMEOUTMS,
                                     static_cast<int32_t>(options.socket_timeout->count()));
    for (const char* retry : {MONGOC_URI_RETRYREADS, MONGOC_URI_RETRYWRITES}) {
      if (!mongoc_uri_has_option(impl->uri, retry))
        mongoc_uri_set_option_as_bool(impl->uri, retry, false);
    }
  }
  // Unlike the timeouts, the pool size from options replaces any maxPoolSize given in the URI.
  mongoc_uri_set_option_as_int32(impl->uri, MONGOC_URI_MAXPOOLSIZE, options.max_pool_size);
  impl->pool = mongoc_client_pool_new_with_error(impl->uri, &error);
  if (!impl->pool)
    return Result<std::shared_ptr<Pool>>::Fail("cannot create MongoDB client: " + ErrorText(error));
  // Set right after the pool is created, before any client is popped.
  mongoc_client_pool_set_error_api(impl->pool, MONGOC_ERROR_API_VERSION_2);
  return std::shared_ptr<Pool>(new Pool(std::move(impl)));
}

// ---------------------------------------------------------------- cursor

struct Cursor::State {
  std::shared_ptr<const Pool> owner;  // keeps the pool alive while the cursor holds its client
  mongoc_client_pool_t* pool = nullptr;
  // Null for an Empty cursor and after Release.
  mongoc_client_t* client = nullptr;
  PeerGate::Pass pass;  // the gate, left once the client is back
  CollectionPtr collection;
  CursorPtr cursor;
  std::optional<Document> pending;  // the first document, read to learn whether the query failed
  // Set at the end of results or on an error; Next then returns false at once.
  bool done = false;

  ~State() { Release(); }
  // Cursor and collection go before the client goes back to the pool.
  void Release() {
    cursor.reset();
    collection.reset();
    if (client) mongoc_client_pool_push(pool, client);
    client = nullptr;
    pass = PeerGate::Pass();
  }
  // 1: a document, 0: the end, -1: an error (text in err).
  int Fetch(Document& out, std::string& err) {
    const bson_t* doc = nullptr;
    // A false return means either the end or an error; mongoc_cursor_error tells the two apart.
    if (mongoc_cursor_next(cursor.get(), &doc)) {
      auto d = FromBson(doc);
      // A document that fails to decode ends the read as an error, with FromBson's text.
      if (!d.ok()) {
        err = d.error();
        return -1;
      }
      out = std::move(d.value());
      return 1;
    }
    bson_error_t error;
    if (mongoc_cursor_error(cursor.get(), &error)) {
      err = ErrorText(error);
      return -1;
    }
    return 0;
  }
};

Cursor::Cursor() = default;
Cursor::Cursor(std::unique_ptr<State> state) : state_(std::move(state)) {}
Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&&) noexcept = default;
Cursor::~Cursor() = default;

Cursor Cursor::Failed(std::string error) { return Failed(StoreError(std::move(error))); }

Cursor::Cursor(Error error) : error_(std::move(error)) {
  // All tests error_.message to detect failure, so an empty message would read as success; the
  // default text keeps the failure visible.
  if (error_.message.empty()) error_.message = "MongoDB operation failed";
}

Cursor Cursor::Failed(Error error) { return Cursor(std::move(error)); }

Cursor Cursor::Empty() {
  auto state = std::make_unique<State>();
  // Like any State, Release runs on destruction but finds no client to push.
  state->done = true;  // holds no client: nothing to give back
  return Cursor(std::move(state));
}

bool Cursor::Next(Document& out) {
  // ok() is tested before state_ is used.
  if (!ok() || state_->done) return false;
  // The document Start read ahead is returned first, before the driver is asked for more.
  if (state_->pending) {
    out = std::move(*state_->pending);
    state_->pending.reset();
    return true;
  }
  std::string err;
  int r = state_->Fetch(out, err);
  if (r == 1) return true;
  // The client and gate pass are given back as soon as the results end or fail, not when the
  // Cursor is destroyed.
  state_->done = true;
  state_->Release();
  // Kept in error_ so All and the callers' checks see the failure after Next returns false.
  if (r < 0) error_ = StoreError(std::move(err));
  return false;
}

Result<std::vector<Document>> Cursor::All() {
  std::vector<Document> docs = AllPartial();
  if (!error_.message.empty()) return error_;
  return docs;
}

// Returns the documents read before any error; the error stays in error_ for the caller to check.
std::vector<Document> Cursor::AllPartial() {
  std::vector<Document> docs;
  Document d;
  while (Next(d)) docs.push_back(std::move(d));
  return docs;
}

// Reads the first document now, so that a failed query is a null cursor and not an empty one.
Cursor Cursor::Start(std::unique_ptr<State> state) {
  Document first;
  std::string err;
  int r = state->Fetch(first, err);
  // The state is destroyed here, and its destructor returns the client and pass.
  if (r < 0) return Cursor::Failed(err);
  if (r == 1) {
    state->pending = std::move(first);
  } else {
    // With no results, the client is released at once, so an empty cursor holds nothing.
    state->done = true;
    state->Release();
  }
  return Cursor(std::move(state));
}

Cursor Pool::Find(std::string_view db, std::string_view coll, const Document& filter,
                  const FindOptions& options) {
  OPSDESK_RETURN_IF_ERROR(CheckNamespace(db, coll));
  Document opts;
  if (options.sort) opts.Append("sort", *options.sort);
  if (options.projection) opts.Append("projection", *options.projection);
  // A skip or limit of 0 is left out, so 0 means no skip and no limit.
  if (options.skip != 0) opts.Append("skip", options.skip);
  if (options.limit != 0) opts.Append("limit", options.limit);
  auto state = std::make_unique<Cursor::State>();
  // Keeps the pool alive while the cursor holds its client; this needs shared ownership of the
  // Pool.
  state->owner = shared_from_this();
  state->pool = impl_->pool;
  Lease lease(impl_->pool, impl_->gate);
  // The state still holds no client, so its destruction gives nothing back.
  if (!lease.get()) return Cursor::Failed(kGateFull);
  state->collection = OpenCollection(lease.get(), db, coll);
  // Once released, the Lease destructor pushes nothing; the state now returns the client.
  state->client = lease.release();
  state->pass = lease.release_pass();
  BsonPtr f = ToBson(filter);
  BsonPtr o = ToBson(opts);
  // Query errors surface on the first mongoc_cursor_next, which Cursor::Start calls before
  // returning.
  state->cursor.reset(
      mongoc_collection_find_with_opts(state->collection.get(), f.get(), o.get(), nullptr));
  return Cursor::Start(std::move(state));
}

Cursor Pool::Aggregate(std::string_view db, std::string_view coll, const Array& pipeline) {
  OPSDESK_RETURN_IF_ERROR(CheckNamespace(db, coll));
  auto state = std::make_unique<Cursor::State>();
  state->owner = shared_from_this();
  state->pool = impl_->pool;
  Lease lease(impl_->pool, impl_->gate);
  if (!lease.get()) return Cursor::Failed(kGateFull);
  state->collection = OpenCollection(lease.get(), db, coll);
  state->client = lease.release();
  state->pass = lease.release_pass();
  // The pipeline goes to the driver as a BSON array with keys "0", "1" and so on.
  BsonPtr p = internal::ArrayToBson(pipeline);
  state->cursor.reset(mongoc_collection_aggregate(state->collection.get(), MONGOC_QUERY_NONE,
                                                  p.get(), nullptr, nullptr));
  return Cursor::Start(std::move(state));
}

Result<std::optional<Document>> Pool::FindOne(std::string_view db, std::string_view coll,
                                              const Document& filter, const FindOptions& options) {
  FindOptions one = options;
  // The limit is forced to 1 whatever the caller gave; sort, projection and skip are kept.
  one.limit = 1;
  Cursor c = Find(db, coll, filter, one);
  OPSDESK_RETURN_IF_ERROR(c);
  Document d;
  if (c.Next(d)) return std::optional<Document>(std::move(d));
  // Next also returns false on an error, so the cursor is checked again before the call reports no
  // match.
  OPSDESK_RETURN_IF_ERROR(c);
  return std::optional<Document>();
}

Result<int64_t> Pool::Count(std::string_view db, std::string_view coll, const Document& filter) {
  OPSDESK_RETURN_IF_ERROR(CheckNamespace(db, coll));
  Lease lease(impl_->pool, impl_->gate);
  if (!lease.get()) return StoreError(kGateFull);
  CollectionPtr c = OpenCollection(lease.get(), db, coll);
  BsonPtr f = ToBson(filter);
  bson_error_t error;
  // The reply is destroyed on both the success and the failure path.
  bson_t reply;
  // A negative count means failure, with the text in error.
  int64_t n = mongoc_collection_count_documents(c.get(), f.get(), nullptr, nullptr, &reply, &error);
  bson_destroy(&reply);
  if (n < 0) return StoreError(ErrorText(error));
  return n;
}

Result<int64_t> Pool::EstimatedCount(std::string_view db, std::string_view coll) {
  OPSDESK_RETURN_IF_ERROR(CheckNamespace(db, coll));
  Lease lease(impl_->pool, impl_->gate);
  if (!lease.get()) return StoreError(kGateFull);
  CollectionPtr c = OpenCollection(lease.get(), db, coll);
  bson_error_t error;
  bson_t reply;
  // Takes no filter; the count is the driver's estimate for the whole collection.
  int64_t n = mongoc_collection_estimated_document_count(c.get(), nullptr, nullptr, &reply, &error);
  bson_destroy(&reply);
  if (n < 0) return StoreError(ErrorText(error));
  return n;
}

Result<InsertResult> Pool::InsertOne(std::string_view db, std::string_view coll,
                                     const Document& doc) {
  OPSDESK_RETURN_IF_ERROR(CheckNamespace(db, coll));
  InsertResult result;
  const Document* to_write = &doc;
  Document with_id;
  // An existing _id is kept. Otherwise an ObjectId is generated here and written first, so the
  // caller learns the id without reading the reply.
  if (const Value* id = doc.Find("_id")) {
    result.inserted_id = *id;
  } else {
    result.inserted_id = ObjectId::Generate();
    with_id.Append("_id", result.inserted_id);
    for (const auto& [k, v] : doc) with_id.Append(k, v);
    to_write = &with_id;
  }
  Lease lease(impl_->pool, impl_->gate);
  if (!lease.get()) return StoreError(kGateFull);
  CollectionPtr c = OpenCollection(lease.get(), db, coll);
  BsonPtr b = ToBson(*to_write);
  bson_error_t error;
  bson_t reply;
  bool ok = mongoc_collection_insert_one(c.get(), b.get(), nullptr, &reply, &error);
  bson_destroy(&reply);
  if (!ok) return StoreError(ErrorText(error));
  return result;
}

namespace {

using UpdateFn = bool (*)(mongoc_collection_t*, const bson_t*, const bson_t*, const bson_t*,
                          bson_t*, bson_error_t*);

}  // namespace

static Result<UpdateResult> RunUpdate(mongoc_client_pool_t* pool, PeerGate& gate,
                                      std::string_view db, std::string_view coll,
                                      const Document& filter, const Document& update, bool upsert,
                                      UpdateFn fn) {
  OPSDESK_RETURN_IF_ERROR(CheckNamespace(db, coll));
  Lease lease(pool, gate);
  if (!lease.get()) return StoreError(kGateFull);
  CollectionPtr c = OpenCollection(lease.get(), db, coll);
  BsonPtr f = ToBson(filter);
  BsonPtr u = ToBson(update);
  // The upsert option is sent only when asked for; otherwise the options are an empty document.
  BsonPtr o = ToBson(upsert ? Document{{"upsert", true}} : Document{});
  bson_error_t error;
  bson_t reply;
  // fn is the driver update function chosen by the caller; UpdateOne passes
  // mongoc_collection_update_one.
  bool ok = fn(c.get(), f.get(), u.get(), o.get(), &reply, &error);
  Result<UpdateResult> r =
      ok ? ParseUpdateReply(&reply) : Result<UpdateResult>(StoreError(ErrorText(error)));
  bson_destroy(&reply);
  return r;
}

Result<UpdateResult> Pool::UpdateOne(std::string_view db, std::string_view coll,
                                     const Document& filter, const Document& update, bool upsert) {
  return RunUpdate(impl_->pool, impl_->gate, db, coll, filter, update, upsert,
                   mongoc_collection_update_one);
}

namespace {

using DeleteFn = bool (*)(mongoc_collection_t*, const bson_t*, const bson_t*, bson_t*,
                          bson_error_t*);

Result<int64_t> RunDelete(mongoc_client_pool_t* pool, PeerGate& gate, std::string_view db,
                          std::string_view coll, const Document& filter, DeleteFn fn) {
  OPSDESK_RETURN_IF_ERROR(CheckNamespace(db, coll));
  Lease lease(pool, gate);
  if (!lease.get()) return StoreError(kGateFull);
  CollectionPtr c = OpenCollection(lease.get(), db, coll);
  BsonPtr f = ToBson(filter);
  bson_error_t error;
  bson_t reply;
  bool ok = fn(c.get(), f.get(), nullptr, &reply, &error);
  // The number removed comes from the reply's deletedCount, read as 0 when missing.
  Result<int64_t> r = ok ? Result<int64_t>(ReplyInt(&reply, "deletedCount"))
                         : Result<int64_t>(StoreError(ErrorText(error)));
  bson_destroy(&reply);
  return r;
}

}  // namespace

Result<int64_t> Pool::DeleteOne(std::string_view db, std::string_view coll,
                                const Document& filter) {
  return RunDelete(impl_->pool, impl_->gate, db, coll, filter, mongoc_collection_delete_one);
}

Result<int64_t> Pool::DeleteMany(std::string_view db, std::string_view coll,
                                 const Document& filter) {
  return RunDelete(impl_->pool, impl_->gate, db, coll, filter, mongoc_collection_delete_many);
}

// Runs on the client rather than a collection, so only the database name is checked. A successful
// reply is decoded into a Document.
Result<Document> Pool::RunCommand(std::string_view db, const Document& command) {
  OPSDESK_RETURN_IF_ERROR(CheckDatabaseName(db));
  Lease lease(impl_->pool, impl_->gate);
  if (!lease.get()) return StoreError(kGateFull);
  BsonPtr cmd = ToBson(command);
  bson_error_t error;
  bson_t reply;
  bool ok = mongoc_client_command_simple(lease.get(), std::string(db).c_str(), cmd.get(), nullptr,
                                         &reply, &error);
  Result<Document> r = ok ? FromBson(&reply) : Result<Document>(StoreError(ErrorText(error)));
  bson_destroy(&reply);
  return r;
}

std::chrono::milliseconds Pool::ServerSelectionTimeout() const {
  // The value reported when the URI leaves serverSelectionTimeoutMS unset.
  constexpr int32_t kDriverDefault = 30000;
  return std::chrono::milliseconds(mongoc_uri_get_option_as_int32(
      impl_->uri, MONGOC_URI_SERVERSELECTIONTIMEOUTMS, kDriverDefault));
}

std::chrono::milliseconds Pool::SocketTimeout() const {
  return std::chrono::milliseconds(mongoc_uri_get_option_as_int32(
      impl_->uri, MONGOC_URI_SOCKETTIMEOUTMS, MONGOC_DEFAULT_SOCKETTIMEOUTMS));
}

bool Pool::RetriesReads() const {
  // Both retry settings read as true when the URI does not set them, which Create leaves so unless
  // a socket timeout was given.
  return mongoc_uri_get_option_as_bool(impl_->uri, MONGOC_URI_RETRYREADS, true);
}

bool Pool::RetriesWrites() const {
  return mongoc_uri_get_option_as_bool(impl_->uri, MONGOC_URI_RETRYWRITES, true);
}

Status Pool::DropDatabase(std::string_view db) {
  // The command's reply is discarded; only its failure is passed on.
  OPSDESK_RETURN_IF_ERROR(RunCommand(db, Document{{"dropDatabase", 1}}));
  return Ok();
}

}  // namespace opsdesk::platform::mongo
