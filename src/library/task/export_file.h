#pragma once
// What the export jobs share: the export files in the working directory, the servers marked for
// export, the names the files are built from, the player lookup of the item logs and the way an
// item log's time is written.
//
// An export line is its values joined by TAB, written as one CSV field (quoted when it holds a
// comma, a quote, CR or LF, begins with white space or is exactly "\."), then LF. A file is
// written under a temporary name and put in place of the previous one only when every line is
// written: a run that fails half-way (a store read, the disk) leaves the previous file as it was.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "library/mongo/gameinfo/records.h"
#include "library/mongo/mgo.h"
#include "library/mongo/util/record.h"
#include "library/task/job_context.h"
#include "platform/core/result.h"
#include "platform/file/replacing_file.h"
#include "platform/log/log.h"
#include "platform/time/time.h"

namespace opsdesk::library::task {

struct JobContext;

// The export files lie in the process's working directory.
inline constexpr const char* kExportDir = ".";

// "game.name" as the configuration holds it at the run ("" when missing). A name that cannot be
// part of a file name fails the run before anything is read.
Result<std::string> ExportGameName(const JobContext& ctx, std::string_view job);

// Removes the temporary files of the names that begin with prefix that a process stopped in the
// middle of a run left in the export directory.
void ClearUnfinished(std::string_view prefix);

class ExportFile {
 public:
  // Opens name for writing under a temporary name. A file that cannot be opened prints
  // "open file is failed, err:  <reason>"; its lines are then dropped.
  ExportFile(std::string_view job, std::string_view name);

  // One line of values.
  void Line(std::initializer_list<std::string_view> values);
  // Puts the file in place of the previous one. A file whose writing failed is not put in place
  // (one ERROR line says why); nothing when it could not be opened. Not calling it (a failed read)
  // leaves the previous file as it was.
  void Finish();

 private:
  std::string job_;
  std::optional<platform::file::ReplacingFile> file_;
  std::string joined_;
  std::string line_;
};

// The yesterday of the run and its window in Unix milliseconds as decimal text.
struct ExportDay {
  std::string day;  // year-month-day
  std::string start_ms, end_ms;
};
ExportDay Yesterday(const platform::time::Clock& clock);

// The servers whose "exportdata" is "1", in store order (a server that does not decode is reported
// on standard error and left out). A failed read fails.
Result<std::vector<mongo::gameinfo::ServerInfo>> ExportedServers(const JobContext& ctx);

// Whether a server's id can stand in its file names; when not, the server is skipped with a WARN
// line that names the job and the server.
bool ServerNameOk(std::string_view job, const mongo::gameinfo::ServerInfo& server);

// Whether the server's own database (db.prefix + server id), where its item logs lie, has a name
// the store takes; when not, the server is skipped with a WARN line naming the job, the server and
// the reason, and the run goes on with the others.
bool ServerDatabaseOk(const JobContext& ctx, std::string_view job,
                      const mongo::gameinfo::ServerInfo& server);

// Reads each record of a cursor in store order: one that does not decode is reported on standard
// error and skipped; fn(const R&) returns a Status, and a failed one ends the reading. A failed
// query or a failure while reading fails (printed by the store operation, or here).
template <class R, class Fn>
Status EachRecord(mongo::Cursor cursor, Fn&& fn) {
  if (!cursor.ok())
    return Status::Fail(cursor.error().empty() ? std::string("query failed") : cursor.error());
  mongo::Document doc;
  while (cursor.Next(doc)) {
    auto record = mongo::util::FromDocument<R>(doc);
    if (!record) {
      platform::log::Stderr(record.error());
      continue;
    }
    if (Status st = fn(static_cast<const R&>(*record)); !st) return st;
  }
  OPSDESK_RETURN_IF_ERROR(mongo::PrintedEnd(cursor));
  return Ok();
}

// The accounts of one server's players for its pass over the item logs: the openId of the last
// account of a player that decodes, "" when there is none. The server's accounts are read in one
// scan at the first lookup (instead of one query per player): memory for one server's accounts.
class PlayerAccounts {
 public:
  PlayerAccounts(const mongo::Mgo& accounts, std::string server_id)
      : accounts_(accounts), server_id_(std::move(server_id)) {}
  // Valid until the object goes.
  Result<std::string_view> OpenId(int32_t uid);

 private:
  Status Load();

  const mongo::Mgo& accounts_;
  std::string server_id_;
  bool loaded_ = false;
  std::unordered_map<int32_t, std::string> open_ids_;
};

// An item log's "time" (Unix milliseconds as decimal text) as local date-time text; a time that is
// empty, 0 or no number is "0001-01-01 00:00:00".
std::string ItemLogTime(std::string_view time);

// The day's item logs of one type on one server, in store order.
mongo::Cursor DayItemLogs(const JobContext& ctx, const ExportDay& day, const std::string& server_id,
                          int32_t type);
// The day's paid orders of one server (region = server_id read as an integer), in store order.
mongo::Cursor DayPaidOrders(const JobContext& ctx, const ExportDay& day,
                            const std::string& server_id);

}  // namespace opsdesk::library::task
