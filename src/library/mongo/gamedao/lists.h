#pragma once
// The back-office's game-side records in the central database (server list, white and black lists,
// notices) and the queries on the player documents of each game server's own database. Free
// functions on the handle they work on (ModelServer, ModelWhiteList, ModelBlackList,
// ModelNoticeInfo, ModelZelkUser, ModelRechargeInfo, ...). A failure is printed as one line and
// gives a null cursor or a failed Result.
//
// Saves of a whole record write it with $set; when the record's _id is the _id of the update's
// filter, it is left out of the $set (the same effect, and portable across servers).
#include <cstdint>
#include <string>
#include <string_view>

#include "library/mongo/mgo.h"
#include "library/mongo/util/record.h"
#include "platform/json/writer.h"

namespace opsdesk::library::mongo::gamedao {

// ---- server list (also the CDK batch list on ModelCdkAddInfo) ----------------------------------

Cursor FindServerInfoList(const Mgo& m, const Document& filter);
Result<InsertResult> AddServer(const Mgo& m, const Document& value);
template <class Record>
Result<InsertResult> AddServer(const Mgo& m, const Record& value) {
  return AddServer(m, util::ToDocument(value));
}
// {_id: id} gets $set of the sixteen console-edited fields, read by the record's JSON keys (its
// field names) as text; server_id, channel and sub_channel are never written. No upsert. Prints
// the update result line, then any error.
Result<UpdateResult> UpdateServer(const Mgo& m, int64_t id, const platform::json::Value& value);
template <class Record>
Result<UpdateResult> UpdateServer(const Mgo& m, int64_t id, const Record& value) {
  return UpdateServer(m, id, util::ToJson(value));
}
Document UpdateServerSet(const platform::json::Value& value);  // the $set sent

// ---- deletes: the first match (deleted count 0 or 1) ------------------------------------------

Result<int64_t> DelServer(const Mgo& m, const Document& filter);
Result<int64_t> DelWhiteList(const Mgo& m, const Document& filter);
Result<int64_t> DelBlackList(const Mgo& m, const Document& filter);
Result<int64_t> DelNoticeInfo(const Mgo& m, const Document& filter);

// ---- white and black lists --------------------------------------------------------------------

// One page sorted by _id descending.
Cursor FindWhiteList(const Mgo& m, const Document& filter, const util::Page& page);
Cursor FindBlackList(const Mgo& m, const Document& filter, const util::Page& page);
// Prints value; {_id: id} gets $set of value, upsert; prints the result line, then any error.
Result<UpdateResult> AddWhiteList(const Mgo& m, int64_t id, const Document& value);
// Saves a list entry (both lists): with an id (24 hex digits; any other text is the all-zero id)
// $set of value on that document, no upsert; without one, an insert. Prints the result line, then
// any error. The count is the entries written: 1 inserted, or the number that had the id (0 when
// none had it, so a caller can tell a save that changed nothing from one that did); not ok() when
// the store refused. openid is not read.
Result<int64_t> AddBlackList(const Mgo& m, std::string_view id, std::string_view openid,
                             const Document& value);
template <class Record>
Result<int64_t> AddBlackList(const Mgo& m, std::string_view id, std::string_view openid,
                             const Record& value) {
  return AddBlackList(m, id, openid, util::ToDocument(value));
}

// ---- notices ----------------------------------------------------------------------------------

Cursor FindNoticeInfo(const Mgo& m, const Document& filter);
// Prints value; {_id: id (text)} gets $set of value, upsert; prints the result line, then any
// error.
Result<UpdateResult> AddNoticeInfo(const Mgo& m, std::string_view id, const Document& value);
template <class Record>
Result<UpdateResult> AddNoticeInfo(const Mgo& m, std::string_view id, const Record& value) {
  return AddNoticeInfo(m, id, util::ToDocument(value));
}

// ---- players of one server (database + serverId) ----------------------------------------------

Cursor FindUser(const Mgo& m, const Document& filter, std::string_view serverId);
Cursor FindUserList(const Mgo& m, const Document& filter, std::string_view serverId,
                    const Document& projection);
// A failure prints "err==================" and the error's text.
Cursor FindRechargeInfo(const Mgo& m, const Document& filter, std::string_view serverId);
// {_id: level, value: players}, ascending by level (players without the field: _id null, first).
Cursor FindLV(const Mgo& m, std::string_view serverId);
Cursor FindVIP(const Mgo& m, std::string_view serverId);
Array DistributionPipeline(std::string_view path);

// ---- printed forms ----------------------------------------------------------------------------

// "&{v1 v2 ...}": the values of a record in field order.
std::string FormatValue(const Document& value);
// "&{<inserted id>}", or "<nil>" when there is no result.
std::string FormatInsertResult(const Result<InsertResult>& result);
// A value as the lines print it: texts bare, ObjectId as ObjectID("hex"), null <nil>.
std::string FormatScalar(const Value& value);

}  // namespace opsdesk::library::mongo::gamedao
