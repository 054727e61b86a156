/*
 * Sends GM commands to a game server as one text line over an RPC call and maps the reply to a
 * result code. Each entry point (SendGM, SendGMAll, Creatcdk) first refuses a command word, and
 * for SendGM a player id, holding a blank or a control character, then builds its line and hands
 * it to Send. Send picks time-outs, passes the link's gate, resolves the address, connects within
 * what remains of the connect time-out, calls IdipGm and logs the outcome. GmLink rereads its
 * config snapshot on every call, so time-out changes apply to the next send.
 */
#include "library/netutil/gmcmd.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "common/gm_iface.h"
#include "platform/config/config.h"
#include "platform/core/peer_gate.h"
#include "platform/log/log.h"

namespace opsdesk::library::netutil {
namespace {

// Used when the config lacks the key or gives a value of 0 or below.
constexpr int64_t kDefaultConnectMs = 5000;
constexpr int64_t kDefaultCallMs = 30000;

// ASCII-only fold: adding 32 maps 'A'..'Z' onto 'a'..'z', and other bytes compare unchanged.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

using platform::log::Stream;

// The lines keep the command text as received (no escaping).
void PrintLine(Stream stream, const std::string& text) { platform::log::Line(stream, text); }

int32_t Send(const Gmcmd& command, const std::string& line, bool print_cmd) {
  // A command's own time-outs win, then the link's, which come from config, then GmcmdTimeouts
  // defaults.
  const GmcmdTimeouts timeouts = command.Timeouts ? *command.Timeouts
                                 : command.Link   ? command.Link->Timeouts()
                                                  : GmcmdTimeouts{};

  // Handlers beyond the bound of those that wait on game servers at once send nothing. The name
  // lookup waits on the game server's side too (its DNS), so it runs inside the gate.
  platform::PeerGate::Pass pass;
  // Without a Link there is no gate and the send always proceeds.
  if (command.Link) pass = command.Link->Gate().Enter();
  if (command.Link && !pass) {
    PrintLine(Stream::Err, "Error opening socket to server   too many sends are waiting");
    return GmcmdOpenFailed;
  }
  // The lookup and the connect share the connect time-out.
  const auto start = std::chrono::steady_clock::now();
  // Built only when there is no Link, and kept alive until Send returns so that the reference
  // below stays valid.
  std::optional<common::GmResolver> own_resolver;
  const common::GmResolver& resolver =
      command.Link ? command.Link->Resolver() : own_resolver.emplace();
  auto address = resolver.Resolve(command.ServerIp, command.ServerPort, timeouts.connect);
  if (!address) {
    PrintLine(Stream::Err, "error resolving address: " + address.error());
    return GmcmdResolveFailed;
  }
  // Remaining connect budget: with 5000 ms and a 1200 ms lookup, the connect gets 3800 ms. The 1
  // ms floor keeps a spent budget positive; a budget of 0 or below passes unchanged.
  std::chrono::milliseconds connect = timeouts.connect;
  if (connect.count() > 0) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    connect = std::max(connect - spent, std::chrono::milliseconds(1));
  }
  auto connection = common::GmConnection::Open(*address, connect);
  if (!connection) {
    PrintLine(Stream::Err, "Error opening socket to server   " + connection.error());
    return GmcmdOpenFailed;
  }
  // The connection closes on every way out from here (its destructor).
  (*connection)->SetCallTimeout(timeouts.call);
  common::RPCRequestGMIFaceClient client(**connection);

  if (print_cmd) PrintLine(Stream::Out, "cmd " + line);
  const common::CallOutcome outcome = client.IdipGm(command.Cmd, line);
  PrintLine(Stream::Out, "Call-> " + common::String(outcome.result ? &*outcome.result : nullptr) +
                             " " + (outcome.error ? outcome.error->text : std::string("<nil>")));
  (*connection)->Close();

  // The server's code is returned only with no error, a result present and its code set;
  // everything else is GmcmdCallFailed.
  if (!outcome.error && outcome.result && outcome.result->IsSetResultCode()) {
    return outcome.result->GetResultCode();
  }
  return GmcmdCallFailed;
}

// Always true, so in `!IsGmcmdToken(x) && Refuse(...)` it logs only when the check has failed.
bool Refuse(std::string_view what) {
  PrintLine(Stream::Err, "GM command refused: the " + std::string(what) +
                             " holds a blank or a control character");
  return true;
}

}  // namespace

std::shared_ptr<const platform::config::Snapshot> GmLink::Config() const {
  return config_ ? config_->Current() : nullptr;
}

GmcmdTimeouts GmLink::Timeouts() const {
  GmcmdTimeouts t;
  if (auto config = Config()) {
    const int64_t connect = config->Int("gm.connect-timeout-ms", kDefaultConnectMs);
    const int64_t call = config->Int("gm.timeout-ms", kDefaultCallMs);
    t.connect = std::chrono::milliseconds(connect > 0 ? connect : kDefaultConnectMs);
    t.call = std::chrono::milliseconds(call > 0 ? call : kDefaultCallMs);
  }
  return t;
}

// Rejects bytes 0x00 to 0x20 (controls and space) and 0x7f; empty text passes.
bool IsGmcmdToken(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7f) return false;
  }
  return true;
}

int32_t Gmcmd::SendGM() const {
  if (!IsGmcmdToken(Cmd) && Refuse("command word")) return GmcmdBadToken;
  if (!IsGmcmdToken(UserId) && Refuse("player id")) return GmcmdBadToken;
  // These commands carry the player id twice: Cmd "SendMail", UserId "42", Args "a b" gives
  // "SendMail 42 42 a b".
  const bool repeats_player =
      EqualsIgnoreCase(Cmd, "sendmail") || EqualsIgnoreCase(Cmd, "modifyitem");
  const std::string args = repeats_player ? UserId + " " + Args : Args;
  return Send(*this, Cmd + " " + UserId + " " + args, /*print_cmd=*/true);
}

int32_t Gmcmd::SendGMAll() const {
  if (!IsGmcmdToken(Cmd) && Refuse("command word")) return GmcmdBadToken;
  const auto config = Link ? Link->Config() : nullptr;
  // The player id comes from config "userId"; with no link or snapshot it is empty, so the line
  // has two spaces in a row.
  const std::string user_id = config ? config->String("userId") : std::string();
  return Send(*this, Cmd + " " + user_id + " " + Args, /*print_cmd=*/false);
}

// The line carries no player id: Cmd followed by Args.
int32_t Gmcmd::Creatcdk() const {
  if (!IsGmcmdToken(Cmd) && Refuse("command word")) return GmcmdBadToken;
  return Send(*this, Cmd + " " + Args, /*print_cmd=*/false);
}

}  // namespace opsdesk::library::netutil
