#pragma once
// One GM command for one game server, and its three senders. Each sender builds the command line,
// opens a connection of its own to ServerIp:ServerPort, calls idipGm once, closes the connection
// and returns the game server's result code or one of the codes below.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/gm_iface.h"
#include "platform/config/config.h"
#include "platform/core/peer_gate.h"

namespace opsdesk::library::netutil {

// The address does not resolve, or its lookup does not answer within the connect time-out; nothing
// was opened or sent.
inline constexpr int32_t GmcmdResolveFailed = -100;
// The connection cannot be opened (refused, unreachable, port 0, connect time-out), or too many
// sends already wait on game servers; nothing sent.
inline constexpr int32_t GmcmdOpenFailed = -101;
// The call failed (send, early close, time-out, out of sequence, exception reply,
// InvalidOperException), or the reply carried no result code.
inline constexpr int32_t GmcmdCallFailed = -102;
// The command word or the player id holds a blank or a control character: it would not stay one
// token of the line, so nothing was resolved, opened or sent.
inline constexpr int32_t GmcmdBadToken = -103;

// Connecting (a time-out is reported as GmcmdOpenFailed) and the call (sending the line, and
// receiving the whole reply, each within `call`; a time-out is GmcmdCallFailed). 0: no limit.
struct GmcmdTimeouts {
  std::chrono::milliseconds connect{5000};
  std::chrono::milliseconds call{30000};
};

// The process's link to the game servers: the gate of the handlers that wait on game servers at
// once, the resolver of their addresses, and the configuration its senders read at every call
// ("userId" and the time-outs follow a reload).
class GmLink {
 public:
  // No source: the empty configuration (the default time-outs, an empty "userId"). No lookup: the
  // system's (a test hands in a stand-in).
  explicit GmLink(std::shared_ptr<const platform::config::Source> config = nullptr,
                  common::GmAddressLookup lookup = nullptr)
      : config_(std::move(config)), resolver_(lookup) {}
  GmLink(const GmLink&) = delete;
  GmLink& operator=(const GmLink&) = delete;

  platform::PeerGate& Gate() const { return gate_; }
  const common::GmResolver& Resolver() const { return resolver_; }
  // The configuration in force; null without a source.
  std::shared_ptr<const platform::config::Snapshot> Config() const;
  // The time-outs a sender uses when the command sets none: the configuration keys
  // "gm.connect-timeout-ms" and "gm.timeout-ms" (read at every call), each 5000 / 30000 when
  // absent or not positive.
  GmcmdTimeouts Timeouts() const;

 private:
  std::shared_ptr<const platform::config::Source> config_;
  mutable platform::PeerGate gate_;
  common::GmResolver resolver_;
};

// True when the text can stand as one token of a command line: no blank (space) and no control
// character (bytes 0x00-0x1F and 0x7F). The empty text passes: it leaves two blanks side by side.
bool IsGmcmdToken(std::string_view text);

struct Gmcmd {
  std::string ServerIp;    // IPv4, IPv6 (without brackets) or host name; empty: this machine
  std::string ServerPort;  // a number or a service name; empty is port 0
  std::string Cmd;         // the command word, also sent as idipGm's `reserved`
  std::string UserId;      // the player id; read only by SendGM
  std::string Args;        // the arguments, already joined by the caller
  std::optional<GmcmdTimeouts> Timeouts;  // unset: Link->Timeouts()
  // The link it is sent over (its gate, resolver and configuration); null: no gate, a resolver of
  // the send's own and the empty configuration (tools).
  const GmLink* Link = nullptr;

  // Cmd UserId Args; for "sendmail" and "modifyitem" (any letter case) Cmd UserId UserId Args.
  // Prints "cmd <line>" to standard output before the call.
  int32_t SendGM() const;
  // Cmd, the configuration value of "userId" (read at every call; absent is empty), Args.
  int32_t SendGMAll() const;
  // Cmd Args.
  int32_t Creatcdk() const;
};

}  // namespace opsdesk::library::netutil
