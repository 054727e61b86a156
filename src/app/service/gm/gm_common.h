#pragma once
// What every GM send shares: finding the game server of a request or a stored log, the time stamp
// of a log, turning a sender's result into the operator's message, the claim that keeps one
// stored log (or one mail) from being sent by two requests at once, and the walk of one stored
// log through its states.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/context/context.h"
#include "app/service/shared/record_list.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/gm/records.h"
#include "library/mongo/mgo.h"
#include "library/netutil/gmcmd.h"

namespace opsdesk::app::service::gm {

using library::mongo::gameinfo::ServerInfo;

// ---- server lookup ---------------------------------------------------------------------------

// The register's record whose _id is the id read as a 32-bit integer by the lenient conversion
// ("010" is 8, "abc" is 0). kNotFound when no record matches; the store's failure when the query
// fails; the decode error (reported) when the record does not decode.
Result<ServerInfo> FindServer(const library::mongo::Mgo& servers, std::string_view server_id);

// The register's record whose "server_id" (the game's own server id) is the text; fails as
// above.
Result<ServerInfo> FindServerByGameId(const library::mongo::Mgo& servers,
                                      std::string_view server_id);

// The failed lookup's message: for an id taken from the request, the id follows as received.
inline constexpr std::string_view kServerLookupFailed = "查询服务器信息出现异常";
std::string ServerLookupFailed(std::string_view request_id);

// Unix seconds now, by the context's clock (taken anew for each log).
int64_t StampNow(const Context& ctx);

// A state change the operator asked for: an update the store refused, or could not be asked,
// fails with "操作失败"; one that matched no log is no failure.
Status StateUpdated(const Result<library::mongo::UpdateResult>& update);

// ---- sender results --------------------------------------------------------------------------

inline constexpr std::string_view kResolveFailed = "thrift解析地址时出错";
inline constexpr std::string_view kOpenFailed = "thrift打开服务器socket出错";
// Every other result of a send: the game server refused, or the call failed.
inline constexpr std::string_view kSendFailed = "发送失败";

// Nothing for 0 (accepted); the message of -100 and -101; own_failure for every other result,
// the game server's refusals and the sender's own call failures alike.
std::optional<std::string> SenderFailure(int32_t result, std::string_view own_failure);

// A command addressed to the server record's current GM address, sent over the context's link.
library::netutil::Gmcmd CommandFor(const Context& ctx, const ServerInfo& server, std::string cmd,
                                   std::string user_id, std::string args);

// ---- commands that leave a log -----------------------------------------------------------------

// What became of one command that an operator sent to a game server.
struct SendOutcome {
  enum class Kind {
    NoServer,   // the server lookup failed: nothing sent
    BeingSent,  // the same command is on its way in another request: nothing sent
    Sent,       // handed to the sender; result is its result code
  };
  Kind kind = Kind::Sent;
  int32_t result = 0;

  static SendOutcome Missing() { return {Kind::NoServer, 0}; }
  static SendOutcome Busy() { return {Kind::BeingSent, 0}; }
  static SendOutcome Done(int32_t code) { return {Kind::Sent, code}; }
};

// True when the command reached the game server, whatever it answered: every result but the
// address and connection failures. Such a command leaves its log.
bool Reached(int32_t result);

// The diagnostic line printed before a command goes out: "{address port word player args}".
void PrintCommand(const library::netutil::Gmcmd& command);

// The ERROR line of a sent command whose log the store refused.
void ReportUnlogged(const library::mongo::Mgo& logs, const library::netutil::Gmcmd& command,
                    std::string_view line, std::string_view error);

// Writes the log of a command that reached its game server. The command did go out, so a log the
// store refuses does not change the operator's answer; it must not pass unnoticed either: one
// ERROR line names the command, where it went and why its log is missing.
template <class R>
void LogSent(const library::mongo::Mgo& logs, const R& record,
             const library::netutil::Gmcmd& command, std::string_view line) {
  auto inserted = logs.InsertRecord(record);
  if (!inserted) ReportUnlogged(logs, command, line, inserted.error());
}

// ---- one sender per stored log ----------------------------------------------------------------

// Held while one request sends one stored log (or one payment); a second request asking for the
// same key of the same set (the context's send_claims) while it is held gets nothing. Released
// when destroyed.
class SendClaim {
 public:
  static std::optional<SendClaim> Take(HeldKeys& held, std::string key);
  SendClaim(SendClaim&& other) noexcept;
  SendClaim& operator=(SendClaim&&) = delete;
  SendClaim(const SendClaim&) = delete;
  SendClaim& operator=(const SendClaim&) = delete;
  ~SendClaim();

 private:
  SendClaim(HeldKeys& held, std::string key) : held_by_(&held), key_(std::move(key)) {}
  HeldKeys* held_by_;
  std::string key_;
  bool held_ = true;
};

// The answer to a request that names a log (or a payment) that another request is sending right
// now.
inline constexpr std::string_view kBeingSent = "该数据正在发送中，请稍后再试";

// A stored log that is missing, does not decode, or carries a command word its send does not know.
inline constexpr std::string_view kBadLog = "当前数据有误";

// The member a stored log carries while its command is on its way: the Unix seconds the send began.
// The send writes it before the command goes out and removes it with the state it writes after;
// a log that still carries it was perhaps taken by its game server (the state write failed, or the
// process ended mid-send), so it is not sent again before the operator has checked and set its
// state (UpdateMail, UpdateModifyItem remove it).
inline constexpr const char* kSendStarted = "send_started";
// The answer to a send of such a log.
inline constexpr std::string_view kMaybeSent =
    "该数据上次发送后未能保存结果，可能已到达游戏服务器：请先核对，修改状态后再发送";

// The log's state set to `state` and its send mark removed, printed as InsUpdate prints (a
// malformed id names the all-zero id, which no log has).
Result<library::mongo::UpdateResult> SetLogState(const library::mongo::Mgo& logs,
                                                 std::string_view id, int64_t state);

// The command of a stored log, and the sender that sends it.
struct StoredCommand {
  library::netutil::Gmcmd command;
  int32_t (library::netutil::Gmcmd::*send)() const;
};

// Marks the log as being sent (kSendStarted); false, with an ERROR line, when the store does not
// take the mark: the command must not go out then.
bool MarkSending(const Context& ctx, const library::mongo::Mgo& logs,
                 const platform::mongo::ObjectId& id);

// The state of a log whose command reached its game server (or whose send failed): written, and
// tried twice more when the store refuses it. A state that could not be written leaves the mark
// in place and an ERROR line naming the log, the command and where it went.
void StoreSendState(const library::mongo::Mgo& logs, std::string_view id, int64_t state,
                    const library::netutil::Gmcmd& command);

// Sends the stored log named by id (24 hex digits; any other text names the all-zero id, which no
// log has) to the server its server_id names, and walks its state: 1 (sent) when the game server
// answers 0, 3 (failed) on every failure, the failure's message as the error. A log another
// request is sending right now is left alone (kBeingSent); so is one that still carries the mark
// of a send whose outcome was not stored (kMaybeSent). Otherwise the state the log is in is not
// looked at: a sent or failed log goes again.
//
// command(log, server) builds the log's command, or gives nothing when the log's command word is
// not one it sends (kBadLog; nothing is sent).
template <class R, class Command>
Status SendStoredLog(const Context& ctx, const library::mongo::Mgo& logs,
                     const library::mongo::Mgo& servers, std::string_view id, Command command) {
  const platform::mongo::ObjectId oid = platform::mongo::ObjectId::FromHex(id);
  // The all-zero id names no log, so it needs no claim.
  auto claim =
      oid.IsZero() ? std::optional<SendClaim>() : SendClaim::Take(ctx.send_claims, oid.Hex());
  if (!oid.IsZero() && !claim) return Status::Fail(std::string(kBeingSent));

  auto failed = [&](std::string_view msg) {
    (void)logs.InsUpdate(id, library::mongo::gm::StateFailed);
    return Status::Fail(std::string(msg));
  };
  auto found = logs.FindOne("_id", oid);
  std::optional<R> log;
  if (found.ok()) log = shared::DecodeRecord<R>(*found);
  if (!log) return failed(kBadLog);
  if (found->Has(kSendStarted)) return Status::Fail(std::string(kMaybeSent));

  auto server = FindServer(servers, log->ServerId);
  if (!server) return failed(kServerLookupFailed);
  std::optional<StoredCommand> built = command(*log, *server);
  if (!built) return failed(kBadLog);
  if (!MarkSending(ctx, logs, oid)) return failed(kSendFailed);
  const int32_t result = (built->command.*built->send)();
  if (auto msg = SenderFailure(result, kSendFailed)) {
    StoreSendState(logs, id, library::mongo::gm::StateFailed, built->command);
    return Status::Fail(std::move(*msg));
  }
  StoreSendState(logs, id, library::mongo::gm::StateSent, built->command);
  return Ok();
}

}  // namespace opsdesk::app::service::gm
