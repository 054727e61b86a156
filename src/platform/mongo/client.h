#pragma once
// The MongoDB client: one pool of connections (libmongoc's client pool) and thin typed operations
// on databases and collections named per call. libmongoc stays inside client.cpp.
//
// Every operation borrows one pooled client for its own duration; a Cursor keeps its borrowed
// client until it is destroyed, so a cursor never outlives its client and no other query runs on
// that client before the cursor is done. Database and collection names are checked before any call:
// a bad name is a failed operation, never a query on some other namespace.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/mongo/document.h"

namespace opsdesk::platform {
class PeerGate;
}

namespace opsdesk::platform::mongo {

struct PoolOptions {
  int max_pool_size = 20;
  // Applied as connectTimeoutMS unless the URI sets it itself.
  std::chrono::milliseconds connect_timeout{10000};
  // Applied as serverSelectionTimeoutMS unless the URI sets it. Unset: the driver's default
  // (30 s, and an operation that retries waits it twice).
  std::optional<std::chrono::milliseconds> server_selection_timeout;
  // Applied as socketTimeoutMS unless the URI sets it: how long an operation waits for the
  // server's bytes. Unset: the driver's default (300 s), so a stopped server holds its callers.
  std::optional<std::chrono::milliseconds> socket_timeout;
  // With a socket time-out set, reads and writes are not retried unless the URI asks for it
  // (retryReads, retryWrites): a retry after a time-out would wait the time-out again.
};

// Name checks (no NUL, '/', '\\', '.', '$', '"', blanks or control characters; not empty; database
// at most 63 bytes, "database.collection" at most 255 bytes).
Status CheckDatabaseName(std::string_view name);
Status CheckCollectionName(std::string_view database, std::string_view name);

// The URI with any user:password part replaced, for messages that must name the target. The URI
// itself is never logged.
std::string RedactUri(std::string_view uri);

struct FindOptions {
  std::optional<Document> sort;
  std::optional<Document> projection;
  int64_t skip = 0;   // a negative skip is refused by the server: the find fails
  int64_t limit = 0;  // 0: no limit
};

class Pool;

// A server-side cursor with the pooled client it runs on. Move-only. A "null" cursor (ok() false)
// is what a failed query gives; failure() tells why, as a Result's does (so the propagation macros
// take a cursor too), and a failure while reading turns the cursor not ok() the same way.
class Cursor {
 public:
  Cursor();  // a null cursor with no error text (use Cursor::Failed for failures)
  // A store that failed or could not be reached: the kind says so.
  static Cursor Failed(std::string error);
  static Cursor Failed(Error error);
  // A failed cursor, so that a function giving a cursor passes a failure on with the macros.
  Cursor(Error error);  // NOLINT: implicit by design
  // An ok cursor without documents, for a read that is known to match nothing and is not sent.
  static Cursor Empty();
  Cursor(Cursor&&) noexcept;
  Cursor& operator=(Cursor&&) noexcept;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  ~Cursor();

  bool ok() const { return error_.message.empty() && state_ != nullptr; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.message; }
  const Error& failure() const { return error_; }

  // The next document into out; false at the end or on an error (then ok() is false and error()
  // holds the text). Once it returns false the borrowed client is given back.
  bool Next(Document& out);
  // Reads the rest. On a failure while reading: the error, and no documents.
  Result<std::vector<Document>> All();
  // Reads the rest, keeping what arrived before a failure (the error is in error()).
  std::vector<Document> AllPartial();

 private:
  friend class Pool;
  struct State;
  explicit Cursor(std::unique_ptr<State> state);
  static Cursor Start(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  Error error_;
};

struct InsertResult {
  Value inserted_id;
};

struct UpdateResult {
  int64_t matched = 0;
  int64_t modified = 0;
  int64_t upserted = 0;
  std::optional<Value> upserted_id;
};

// One pool for a URI. Safe for concurrent use by any number of threads.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Parses the URI and creates the pool; connections are opened lazily, so a server that is down
  // shows only when an operation fails (and operations work again once it is back). Fails only on
  // a URI that does not parse; the error text never contains the URI.
  static Result<std::shared_ptr<Pool>> Create(const std::string& uri,
                                              const PoolOptions& options = {});
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  Cursor Find(std::string_view db, std::string_view coll, const Document& filter,
              const FindOptions& options = {});
  // First match (with the options' sort/projection/skip); nullopt when none matched.
  Result<std::optional<Document>> FindOne(std::string_view db, std::string_view coll,
                                          const Document& filter, const FindOptions& options = {});
  Cursor Aggregate(std::string_view db, std::string_view coll, const Array& pipeline);
  Result<int64_t> Count(std::string_view db, std::string_view coll, const Document& filter);
  Result<int64_t> EstimatedCount(std::string_view db, std::string_view coll);
  // A document without "_id" gets a fresh ObjectId first (and the result carries it).
  Result<InsertResult> InsertOne(std::string_view db, std::string_view coll, const Document& doc);
  Result<UpdateResult> UpdateOne(std::string_view db, std::string_view coll, const Document& filter,
                                 const Document& update, bool upsert);
  Result<int64_t> DeleteOne(std::string_view db, std::string_view coll, const Document& filter);
  Result<int64_t> DeleteMany(std::string_view db, std::string_view coll, const Document& filter);
  // Runs a command on a database ({"ping": 1}, {"dropDatabase": 1}); the server's reply.
  Result<Document> RunCommand(std::string_view db, const Document& command);
  Status DropDatabase(std::string_view db);

  // How long an operation waits to find a server to run on (the driver's server selection).
  std::chrono::milliseconds ServerSelectionTimeout() const;
  // How long an operation waits for the server's bytes.
  std::chrono::milliseconds SocketTimeout() const;
  // Whether a failed read or write is tried once more.
  bool RetriesReads() const;
  bool RetriesWrites() const;
  // Bounds the handlers that wait on this pool at once; start-up sets its limits.
  PeerGate& Gate() const;

 private:
  struct Impl;
  explicit Pool(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace opsdesk::platform::mongo
