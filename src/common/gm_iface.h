#pragma once
// Client of the game servers' GM interface: service RPCRequestGMIFace, method idipGm, spoken in
// Thrift's binary protocol over one plain TCP connection (unframed, unbuffered, strict write).
// Only our own types appear here; Thrift stays inside gm_iface.cpp.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/result.h"

struct addrinfo;  // <netdb.h>

namespace opsdesk::common {

// Replies are bounded: a string longer than this, or a container with more elements, ends the call
// as a failure before anything of that size is allocated.
inline constexpr int32_t kGmReplyLimit = 1 << 20;

// The outcome of one command. Both fields are optional on the wire and absent unless set or read.
struct Result {
  std::optional<int32_t> resultCode;
  std::optional<std::string> resultMsg;

  int32_t GetResultCode() const { return resultCode.value_or(0); }
  std::string GetResultMsg() const { return resultMsg.value_or(""); }
  bool IsSetResultCode() const { return resultCode.has_value(); }
  bool IsSetResultMsg() const { return resultMsg.has_value(); }
  // "Result_({ResultCode:0x... ResultMsg:<nil>})": present fields show the address of their value.
  std::string String() const;
};

// The declared exception of idipGm.
struct InvalidOperException {
  int32_t errorCode = 0;
  std::string errorMessage;

  int32_t GetErrorCode() const { return errorCode; }
  const std::string& GetErrorMessage() const { return errorMessage; }
  // "InvalidOperException({ErrorCode:3 ErrorMessage:text})"
  std::string String() const;
  std::string Error() const { return String(); }
};

// The arguments of one call.
struct IdipGmArgs {
  std::string reserved;
  std::string cmd;

  const std::string& GetReserved() const { return reserved; }
  const std::string& GetCmd() const { return cmd; }
  std::string String() const;  // "IdipGmArgs({Reserved:pay Cmd:pay 1 2})"
};

// The reply record of one call.
struct IdipGmResult {
  std::optional<Result> success;
  std::optional<InvalidOperException> ouch;

  const Result* GetSuccess() const { return success ? &*success : nullptr; }
  const InvalidOperException* GetOuch() const { return ouch ? &*ouch : nullptr; }
  bool IsSetSuccess() const { return success.has_value(); }
  bool IsSetOuch() const { return ouch.has_value(); }
  std::string String() const;  // "IdipGmResult({Success:Result_(...) Ouch:<nil>})"
};

// The text form of a record that may be absent ("<nil>" when it is).
std::string String(const Result* result);

// Why a call failed. `text` is what the sender prints; for an InvalidOperException it is its text
// form, for an application exception its message.
struct GmError {
  enum class Kind {
    Transport,    // the connection failed, closed early or timed out
    Protocol,     // the reply is not well formed (bad version, negative or oversized length, ...)
    Application,  // an exception message, or a reply out of sequence
    Oper,         // the game server answered its declared InvalidOperException
  };
  Kind kind = Kind::Transport;
  std::string text;
  int32_t appType = 0;  // the application exception's type (4: bad sequence id)
  std::optional<InvalidOperException> ouch;
};

// What idipGm gives back: exactly one of a Result, nothing (a reply without success and without
// ouch), or an error.
struct CallOutcome {
  std::optional<Result> result;
  std::optional<GmError> error;
};

// A TCP address that resolved; `text` is "host:port" ("[host]:port" for IPv6) for messages.
struct GmAddress {
  std::string numericHost;
  uint16_t port = 0;
  std::string text;
};

// The lookup of names: the system's getaddrinfo, or a stand-in that a test puts in its place. A
// stand-in's list must come from getaddrinfo.
using GmAddressLookup = int (*)(const char* host, const char* service, const ::addrinfo* hints,
                                ::addrinfo** out);

// Resolves game server addresses with one lookup of names, and bounds the lookups of its own that
// are still under way. The GM link owns one; each resolver counts only its own lookups.
class GmResolver {
 public:
  // nullptr: the system's getaddrinfo.
  explicit GmResolver(GmAddressLookup lookup = nullptr);
  GmResolver(const GmResolver&) = delete;
  GmResolver& operator=(const GmResolver&) = delete;

  // Resolves host and port as a TCP address. The host may be a name, an IPv4 or IPv6 address
  // (without brackets) or empty (this machine); the port a number, a service name, or empty (port
  // 0). When a name has addresses of both families the first IPv4 one is taken. The error is the
  // lookup's text. A name whose lookup does not answer within `timeout` (0: no limit) fails with
  // "i/o timeout"; its lookup finishes on a thread of its own (at most 16 such at once per
  // resolver, then "too many lookups waiting").
  ::opsdesk::Result<GmAddress> Resolve(const std::string& host, const std::string& port,
                                       std::chrono::milliseconds timeout = {}) const;

 private:
  GmAddressLookup lookup_;
  // Shared with the lookup threads, which may outlive the resolver.
  std::shared_ptr<std::atomic<int>> pending_;
};

// One open TCP connection to a game server's GM interface; closed when destroyed.
class GmConnection {
 public:
  // Connects within `connect_timeout` (0: as long as the system keeps trying). The error is the
  // connect's text.
  static ::opsdesk::Result<std::unique_ptr<GmConnection>> Open(
      const GmAddress& address, std::chrono::milliseconds connect_timeout);
  ~GmConnection();
  GmConnection(const GmConnection&) = delete;
  GmConnection& operator=(const GmConnection&) = delete;

  // Sending one call, and receiving its whole reply, must each finish within this time (0: no
  // limit). Set before the call.
  void SetCallTimeout(std::chrono::milliseconds timeout);
  void Close();  // errors of the close are ignored

  struct Impl;

 private:
  explicit GmConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend class RPCRequestGMIFaceClient;
};

// The client of one connection: one caller at a time, no lock. Each call's sequence id is one more
// than the last (a new client sends 1); the connection is not opened or closed by the client.
class RPCRequestGMIFaceClient {
 public:
  explicit RPCRequestGMIFaceClient(GmConnection& connection);
  ~RPCRequestGMIFaceClient();
  RPCRequestGMIFaceClient(const RPCRequestGMIFaceClient&) = delete;
  RPCRequestGMIFaceClient& operator=(const RPCRequestGMIFaceClient&) = delete;

  // Sends one call and reads its reply. After an error the connection's position in the data is
  // undefined: close it.
  CallOutcome IdipGm(std::string_view reserved, std::string_view cmd);
  int32_t SeqId() const { return seqId_; }

  struct Protocols;

 private:
  GmConnection& connection_;
  std::unique_ptr<Protocols> protocols_;
  int32_t seqId_ = 0;
};

}  // namespace opsdesk::common
