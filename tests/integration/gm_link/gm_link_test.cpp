// The GM link against the GM test server: bytes on the wire, every reply form, the senders'
// command lines, printed lines and result codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/gm_iface.h"
#include "library/netutil/gmcmd.h"
#include "platform/config/config.h"
#include "platform/core/peer_gate.h"
#include "platform/json/writer.h"
#include "platform/mongo/client.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"
#include "support/services.h"
#include "tools/gm_test_server.h"

namespace {

using namespace std::chrono_literals;
using opsdesk::common::CallOutcome;
using opsdesk::common::GmConnection;
using opsdesk::common::GmError;
using opsdesk::common::RPCRequestGMIFaceClient;
using opsdesk::library::netutil::Gmcmd;
using opsdesk::library::netutil::GmcmdBadToken;
using opsdesk::library::netutil::GmcmdCallFailed;
using opsdesk::library::netutil::GmcmdOpenFailed;
using opsdesk::library::netutil::GmcmdResolveFailed;
using opsdesk::testing::ClosedPort;
using opsdesk::testing::GmReply;
using opsdesk::testing::GmTestServer;
using opsdesk::testing::HexBytes;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// ---- building replies byte by byte

std::string I32(int64_t v) {
  // Writes the low 32 bits of v big-endian. For example, 6 becomes 00 00 00 06, and -1 wraps
  // through uint32_t to ff ff ff ff.
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
          static_cast<char>(u)};
}
// A text with a four-byte big-endian length in front and no terminator, so "ok" becomes 00 00 00
// 02 followed by the two letters.
std::string Str(const std::string& s) { return I32(static_cast<int64_t>(s.size())) + s; }
// A field header: one type byte, then the id as two big-endian bytes. Only the low 16 bits of id
// are kept.
std::string Field(int type, int id) {
  return {static_cast<char>(type), static_cast<char>(id >> 8), static_cast<char>(id)};
}
// The zero byte that ends a struct's field list. Every struct, nested or outer, needs its own.
const std::string kStop(1, '\0');
// The version word carries the message type in its low byte. Type 2 gives 0x80010002, so the bytes
// 80 01 00 02. The method name and the sequence id follow it.
std::string Header(int type, int32_t seq, const std::string& name = "idipGm") {
  return I32(static_cast<int64_t>(0x80010000u | static_cast<uint32_t>(type))) + Str(name) +
         I32(seq);
}
// Field 1 with type byte 8, a four-byte integer. The cases read it back as the Result's
// resultCode.
std::string Code(int32_t code) { return Field(8, 1) + I32(code); }
// Field 2 with type byte 11, a length-prefixed text. The cases read it back as the Result's
// message.
std::string Msg(const std::string& m) { return Field(11, 2) + Str(m); }
// Field 0 with type byte 12, a nested struct holding the given fields and closed by its own stop
// byte. Reply then adds the stop byte of the outer message.
std::string Success(const std::string& fields) { return Field(12, 0) + fields + kStop; }
// Field 1 with type byte 12, the declared exception, carrying a code and a message. The client
// reports it as InvalidOperException({ErrorCode:… ErrorMessage:…}).
std::string Ouch(int32_t code, const std::string& msg) {
  return Field(12, 1) + Field(8, 1) + I32(code) + Field(11, 2) + Str(msg) + kStop;
}
// Field 7, a list of two strings: no record knows it.
std::string Unknown() { return Field(15, 7) + std::string(1, 11) + I32(2) + Str("x") + Str("yz"); }
// A whole reply with message type 2. The default sequence id of 1 matches a fresh client's first
// call. EveryReplyForm passes 2 to break that match on purpose.
std::string Reply(const std::string& fields, int32_t seq = 1) {
  return Header(2, seq) + fields + kStop;
}

// A fresh GmTestServer is started for each test. Command drives the senders and Printed keeps what
// they print, while Call goes straight to the client and returns the CallOutcome. Tests change
// link_'s behaviour by calling settings_->Set.
class GmLink : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start().ok()); }

  // Points a sender at this test's server with 2 s for both connect and call, so a stalled case
  // ends in seconds. Tests that want the configured time-outs reset Timeouts themselves.
  Gmcmd Command(const std::string& cmd, const std::string& user, const std::string& args) {
    Gmcmd c;
    c.ServerIp = "127.0.0.1";
    c.ServerPort = std::to_string(server_.port());
    c.Cmd = cmd;
    c.UserId = user;
    c.Args = args;
    // The first value is the connect time-out and the second the call time-out, as the stall and
    // connect tests show.
    c.Timeouts = opsdesk::library::netutil::GmcmdTimeouts{2s, 2s};
    c.Link = &link_;
    return c;
  }

  // One call through the client, the server answering `reply`.
  CallOutcome Call(const GmReply& reply, std::chrono::milliseconds timeout = 2s) {
    // Scripting "default" makes the server give this reply whatever method name arrives. The call
    // then bypasses Gmcmd, so the test sees the raw CallOutcome instead of printed text and a
    // code.
    server_.Script("default", reply);
    auto address =
        opsdesk::common::GmResolver().Resolve("127.0.0.1", std::to_string(server_.port()));
    // EXPECT rather than ASSERT, because gtest's ASSERT_* macros only compile in functions that
    // return void.
    EXPECT_TRUE(address.ok());
    auto connection = GmConnection::Open(*address, 2s);
    EXPECT_TRUE(connection.ok()) << connection.error();
    (*connection)->SetCallTimeout(timeout);
    RPCRequestGMIFaceClient client(**connection);
    // The first argument is the bare command word (the server records it as reserved). The second
    // is the whole command line.
    return client.IdipGm("pay", "pay 1 2");
  }

  // Runs a sender and keeps what it printed.
  template <typename F>
  int32_t Printed(F&& send, std::string* out, std::string* err) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both streams are captured only around send, so what the sender printed is separated from the
    // test's own output.
    const int32_t code = send();
    *out = ::testing::internal::GetCapturedStdout();
    *err = ::testing::internal::GetCapturedStderr();
    return code;
  }

  GmTestServer server_;
  // The link the commands go over, and the configuration in force it reads.
  std::shared_ptr<opsdesk::platform::config::Source> settings_ =
      std::make_shared<opsdesk::platform::config::Source>();
  // Declared after settings_, so settings_ is already built when link_ is initialised from it.
  // Swapping the two members would hand link_ an empty pointer.
  opsdesk::library::netutil::GmLink link_{settings_};
};

// Pins the exact bytes that one SendGM puts on the wire for pay, player 1 and argument 2. Any
// change to the header, field ids, field order or length prefixes breaks this comparison. Calls()
// holds each request the server received, with its raw bytes.
TEST_F(GmLink, OneCallIsExactlyTheseBytes) {
  std::string out, err;
  EXPECT_EQ(Printed([&] { return Command("pay", "1", "2").SendGM(); }, &out, &err), 0);
  const auto calls = server_.Calls();
  // Exactly one request: the sender makes one call and does not retry or send anything else.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].raw, HexBytes("80 01 00 01  00 00 00 06 69 64 69 70 47 6d  00 00 00 01"
                                   "0b 00 01 00 00 00 03 70 61 79"
                                   "0b 00 02 00 00 00 07 70 61 79 20 31 20 32  00"));
}

// Empty word and line. Each text field is still written with its four-byte length, zero here, and
// no bytes follow it.
TEST_F(GmLink, EmptyTextsAreWrittenWithLengthZero) {
  server_.Script("", GmReply::Code(0));
  auto address = opsdesk::common::GmResolver().Resolve("127.0.0.1", std::to_string(server_.port()));
  ASSERT_TRUE(address.ok());
  auto connection = GmConnection::Open(*address, 2s);
  ASSERT_TRUE(connection.ok());
  RPCRequestGMIFaceClient client(**connection);
  const CallOutcome first = client.IdipGm("", "");
  ASSERT_TRUE(first.result && !first.error);
  // A fresh client's first call carries sequence id 1.
  EXPECT_EQ(client.SeqId(), 1);
  // The server records calls on its own thread. Without this wait, Calls() may still be empty when
  // read.
  ASSERT_TRUE(server_.WaitForCalls(1, 2s));
  EXPECT_EQ(server_.Calls()[0].raw,
            Header(1, 1) + Field(11, 1) + I32(0) + Field(11, 2) + I32(0) + kStop);
  // The next call on the same client carries the next sequence id.
  EXPECT_TRUE(client.IdipGm("", "").result);
  ASSERT_TRUE(server_.WaitForCalls(2, 2s));
  // A second call on the same client gets id 2, one higher than the first.
  EXPECT_EQ(server_.Calls()[1].seqId, 2);
}

struct ReplyCase {
  const char* name;
  GmReply reply;
  std::optional<int32_t> code;       // the Result's resultCode, when a Result comes back
  bool result;                       // a Result comes back
  std::optional<std::string> error;  // the error text, when the call fails (a prefix match)
  // Compared only when an error is expected.
  GmError::Kind kind = GmError::Kind::Transport;
};

TEST_F(GmLink, EveryReplyForm) {
  // A length of 0x7fffffff, far more than the bytes that follow. Used as a string or list length,
  // it must be refused as a Protocol error rather than waited on.
  const std::string big = I32(0x7fffffff);
  // Points worth noting in these cases. A Result may come back without a code. A reply with
  // neither a Result nor an exception gives neither a result nor an error. When both come back,
  // the exception wins. Message type 3 is an application exception whatever its sequence id. The
  // form without a version word (name, type byte, id) is still read. A field with a known id is
  // read by its id even under a different type byte. The later of two duplicate fields is kept.
  const std::vector<ReplyCase> cases = {
      {"result code", GmReply::Raw(Reply(Success(Code(7) + Msg("ok")))), 7, true, {}},
      {"negative code", GmReply::Raw(Reply(Success(Code(-101)))), -101, true, {}},
      {"message only", GmReply::Raw(Reply(Success(Msg("ok")))), {}, true, {}},
      {"empty result record", GmReply::Raw(Reply(Success(""))), {}, true, {}},
      {"neither success nor ouch", GmReply::Raw(Reply("")), {}, false, {}},
      {"declared exception",
       GmReply::Raw(Reply(Ouch(3, "bad"))),
       {},
       false,
       "InvalidOperException({ErrorCode:3 ErrorMessage:bad})",
       GmError::Kind::Oper},
      {"success and exception",
       GmReply::Raw(Reply(Success(Code(0)) + Ouch(4, "both"))),
       {},
       false,
       "InvalidOperException({ErrorCode:4 ErrorMessage:both})",
       GmError::Kind::Oper},
      {"application exception, any sequence id",
       GmReply::Raw(Header(3, 99) + Field(11, 1) + Str("boom") + Field(8, 2) + I32(6) + kStop),
       {},
       false,
       "boom",
       GmError::Kind::Application},
      {"application exception without message",
       GmReply::Raw(Header(3, 1) + Field(8, 2) + I32(6) + kStop),
       {},
       false,
       "",
       GmError::Kind::Application},
      {"wrong sequence id",
       GmReply::Raw(Reply(Success(Code(0)), 2)),
       {},
       false,
       "idipGm failed: out of sequence response",
       GmError::Kind::Application},
      {"other method name and message type",
       GmReply::Raw(Header(1, 1, "other") + Success(Code(9)) + kStop),
       9,
       true,
       {}},
      {"old header form",
       GmReply::Raw(Str("idipGm") + std::string(1, 2) + I32(1) + Success(Code(8)) + kStop),
       8,
       true,
       {}},
      {"bad version",
       GmReply::Raw(I32(0x80020002) + Str("idipGm") + I32(1) + kStop),
       {},
       false,
       "Bad version in ReadMessageBegin",
       GmError::Kind::Protocol},
      {"unknown fields skipped",
       GmReply::Raw(Reply(Unknown() + Success(Unknown() + Code(11)))),
       11,
       true,
       {}},
      {"known id read whatever its type byte",
       GmReply::Raw(Reply(Success(Field(11, 1) + I32(12)))),
       12,
       true,
       {}},
      {"field twice keeps the later", GmReply::Raw(Reply(Success(Code(1) + Code(2)))), 2, true, {}},
      {"early close", GmReply::Close(), {}, false, "", GmError::Kind::Transport},
      {"truncated result",
       GmReply::RawThenClose(Header(2, 1) + Field(12, 0) + Field(8, 1) + "\x01"),
       {},
       false,
       "common.Result_ error reading struct: error reading field 1: ",
       GmError::Kind::Transport},
      {"oversized message",
       GmReply::Raw(Reply(Success(Field(11, 2) + big))),
       {},
       false,
       "common.Result_ error reading struct: error reading field 2: ",
       GmError::Kind::Protocol},
      {"oversized method name",
       GmReply::Raw(I32(0x80010002) + big),
       {},
       false,
       "",
       GmError::Kind::Protocol},
      {"oversized old-form name", GmReply::Raw(big), {}, false, "", GmError::Kind::Protocol},
      {"oversized unknown list",
       GmReply::Raw(Reply(Field(15, 7) + std::string(1, 8) + big)),
       {},
       false,
       "",
       GmError::Kind::Protocol},
      {"negative string length",
       GmReply::Raw(Reply(Success(Field(11, 2) + I32(-1)))),
       {},
       false,
       "common.Result_ error reading struct: error reading field 2: ",
       GmError::Kind::Protocol},
  };
  // Each case opens its own connection through Call, so bytes left over from one case never reach
  // the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A short call time-out: a reply that is read too far waits for bytes that never come.
    const CallOutcome got = Call(c.reply, 3s);
    EXPECT_EQ(got.result.has_value(), c.result);
    if (got.result) {
      // Compares the optionals directly, so a Result without a code field must be expected as
      // nullopt.
      EXPECT_EQ(got.result->resultCode, c.code);
    }
    // Presence of an error must match before its text is compared. The streamed text shows what
    // actually came back.
    ASSERT_EQ(got.error.has_value(), c.error.has_value()) << (got.error ? got.error->text : "");
    if (got.error) {
      // A prefix match, so an expected text of "" accepts any text for the close and oversized
      // cases.
      EXPECT_THAT(got.error->text, StartsWith(*c.error));
      EXPECT_EQ(got.error->kind, c.kind) << got.error->text;
    }
  }
}

TEST_F(GmLink, ApplicationExceptionKeepsItsType) {
  // Field 2, the four-byte value 6, of a message-type-3 reply becomes appType.
  const CallOutcome got = Call(GmReply::Raw(Header(3, 1) + Field(8, 2) + I32(6) + kStop));
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->appType, 6);
  // A new connection and client, whose first id is 1, so the reply's id of 2 is out of sequence.
  // The client reports it with appType 4.
  const CallOutcome seq = Call(GmReply::Raw(Reply(Success(Code(0)), 2)));
  ASSERT_TRUE(seq.error);
  EXPECT_EQ(seq.error->appType, 4);
}

TEST_F(GmLink, NoAnswerEndsAtTheCallTimeout) {
  const auto start = std::chrono::steady_clock::now();
  // Stall keeps the connection open and never answers, so only the 300 ms call time-out can end
  // the call.
  const CallOutcome got = Call(GmReply::Stall(), 300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->kind, GmError::Kind::Transport);
  // 250 ms rather than 300 ms leaves room for clock slack. The 5 s upper bound shows the call did
  // not fall back to some longer wait.
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 5s);
}

// ---- the senders

struct LineCase {
  const char* name;
  int sender;  // 0 SendGM, 1 SendGMAll, 2 Creatcdk
  // config is parsed into settings_ before the send. Only the SendGMAll cases read a value from
  // it: userId.
  std::string cmd, user, args, config;
  // The one line the server must record.
  std::string line;
};

// From these cases: SendGM sends "cmd user user args" for sendmail and MODIFYITEM in any letter
// case, and "cmd user args" otherwise, so an empty user leaves two blanks. SendGMAll takes userId
// from the configuration, string or number, and leaves a blank when it is unset. Creatcdk sends
// "cmd args" and drops the user. Args pass as they are, including doubled blanks and line feeds.
TEST_F(GmLink, CommandLines) {
  const std::vector<LineCase> cases = {
      {"mail repeats the player", 0, "sendmail", "1001", "a@#b@#c", "",
       "sendmail 1001 1001 a@#b@#c"},
      {"any letter case", 0, "SendMail", "7", "x", "", "SendMail 7 7 x"},
      {"item modification", 0, "MODIFYITEM", "7", "1 10001,5", "", "MODIFYITEM 7 7 1 10001,5"},
      {"payment", 0, "pay", "1001", "30", "", "pay 1001 30"},
      {"free text passes", 0, "pay", "1", "a  b\nc", "", "pay 1 a  b\nc"},
      {"empty player", 0, "pay", "", "30", "", "pay  30"},
      {"all players, no userId", 1, "sendmailall", "9", "p@#t@#c", "", "sendmailall  p@#t@#c"},
      {"all players, userId", 1, "sendmailall", "9", "p@#t@#c", "userId = \"42\"",
       "sendmailall 42 p@#t@#c"},
      {"all players, numeric userId", 1, "sendmailall", "", "x", "userId = 43", "sendmailall 43 x"},
      {"chat ban ignores the player", 2, "silence", "9", "1001 2", "", "silence 1001 2"},
      {"gift codes", 2, "creatcdkcode", "", "5 100 1700000000", "",
       "creatcdkcode 5 100 1700000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clear() empties the record so Lines() holds only this case's line.
    server_.Clear();
    settings_->Set(*opsdesk::platform::config::Parse(c.config));
    const Gmcmd command = Command(c.cmd, c.user, c.args);
    std::string out, err;
    const int32_t code = Printed(
        [&] {
          return c.sender == 0   ? command.SendGM()
                 : c.sender == 1 ? command.SendGMAll()
                                 : command.Creatcdk();
        },
        &out, &err);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(server_.Lines(), std::vector<std::string>{c.line});
    // The bare command word travels separately in the call's reserved field.
    EXPECT_EQ(server_.Calls()[0].reserved, c.cmd);
    // The code prints as a 0x… address rather than as its value, so the regex accepts any hex
    // digits. The absent message prints as <nil>.
    const std::string call_line =
        "Call-> Result_\\(\\{ResultCode:0x[0-9a-f]+ ResultMsg:<nil>\\}\\) <nil>\n";
    EXPECT_THAT(out,
                MatchesRegex((c.sender == 0 ? "cmd " + c.line + "\n" : std::string()) + call_line))
        << out;
    EXPECT_EQ(err, "");
  }
}

struct CodeCase {
  const char* name;
  GmReply reply;
  int32_t code;
  std::string call_line;  // a regex
};

// SendGM returns the server's resultCode unchanged, negatives included. Each other outcome is
// GmcmdCallFailed: a Result without a code, a declared exception, no Result, a wrong sequence id,
// or an early close. The Call-> line prints the result, then the error, with <nil> for whichever
// is absent.
TEST_F(GmLink, ResultCodesAndCallLines) {
  // The printed form of a present field, an address in hex.
  const std::string addr = "0x[0-9a-f]+";
  const std::vector<CodeCase> cases = {
      {"accepted", GmReply::Code(0), 0,
       "Result_\\(\\{ResultCode:" + addr + " ResultMsg:<nil>\\}\\) <nil>"},
      {"refused", GmReply::Code(5), 5,
       "Result_\\(\\{ResultCode:" + addr + " ResultMsg:<nil>\\}\\) <nil>"},
      {"server's own -100", GmReply::Code(-100), -100, "Result_.* <nil>"},
      {"declared exception", GmReply::Raw(Reply(Ouch(3, "bad"))), GmcmdCallFailed,
       "<nil> InvalidOperException\\(\\{ErrorCode:3 ErrorMessage:bad\\}\\)"},
      {"message only", GmReply::Raw(Reply(Success(Msg("m")))), GmcmdCallFailed,
       "Result_\\(\\{ResultCode:<nil> ResultMsg:" + addr + "\\}\\) <nil>"},
      {"no result", GmReply::Raw(Reply("")), GmcmdCallFailed, "<nil> <nil>"},
      {"out of sequence", GmReply::Raw(Reply(Success(Code(0)), 5)), GmcmdCallFailed,
       "<nil> idipGm failed: out of sequence response"},
      {"early close", GmReply::Close(), GmcmdCallFailed, "<nil> .+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case scripts pay again before its send.
    server_.Script("pay", c.reply);
    std::string out, err;
    const int32_t code = Printed([&] { return Command("pay", "1", "2").SendGM(); }, &out, &err);
    EXPECT_EQ(code, c.code);
    EXPECT_THAT(out, MatchesRegex("cmd pay 1 2\nCall-> " + c.call_line + "\n")) << out;
    EXPECT_EQ(err, "");
  }
}

TEST_F(GmLink, NoAnswerIsAFailureAfterTheTimeout) {
  server_.Script("pay", GmReply::Stall());
  Gmcmd command = Command("pay", "1", "2");
  // Only the call time-out is short here; 300 ms against a server that never answers.
  command.Timeouts = opsdesk::library::netutil::GmcmdTimeouts{2s, 300ms};
  std::string out, err;
  EXPECT_EQ(Printed([&] { return command.SendGM(); }, &out, &err), GmcmdCallFailed);
  // No result, so <nil> comes first, followed by the error text.
  EXPECT_THAT(out, HasSubstr("Call-> <nil> "));
}

TEST_F(GmLink, TimeoutsComeFromTheConfigurationWhenTheCommandSetsNone) {
  // The [gm] keys connect-timeout-ms and timeout-ms are read by link_.Timeouts(), which a command
  // uses once its own Timeouts is reset.
  settings_->Set(
      *opsdesk::platform::config::Parse("[gm]\nconnect-timeout-ms = 1000\ntimeout-ms = 300\n"));
  const auto configured = link_.Timeouts();
  EXPECT_EQ(configured.connect, 1000ms);
  EXPECT_EQ(configured.call, 300ms);
  server_.Script("pay", GmReply::Stall());
  Gmcmd command = Command("pay", "1", "2");
  command.Timeouts.reset();
  std::string out, err;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Printed([&] { return command.SendGM(); }, &out, &err), GmcmdCallFailed);
  // Ending well under 3 s shows the configured 300 ms was used, not the 30000 ms fallback.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  // timeout-ms = 0 falls back to 30000 ms. connect-timeout-ms is absent from this text, and
  // connect is back to 5000 ms, so Set replaces the earlier configuration rather than merging with
  // it.
  settings_->Set(*opsdesk::platform::config::Parse("[gm]\ntimeout-ms = 0\n"));
  EXPECT_EQ(link_.Timeouts().call, 30000ms);
  EXPECT_EQ(link_.Timeouts().connect, 5000ms);
}

// A peer that takes the call a trickle at a time: the whole send must still end at the call
// time-out, not after one time-out per piece that the socket accepts.
TEST_F(GmLink, SlowReaderEndsTheSendAtTheCallTimeout) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // Set on the listener before listen, so the accepted socket starts with a small receive buffer
  // and the sender's writes block often.
  const int small = 4096;
  ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  // Port 0 from the zeroed address lets the kernel pick a free port, which getsockname reads back
  // below.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  // Reads 64 KiB every 50 ms, for at most 15 s, until the sender is done.
  std::atomic<bool> done{false};
  std::thread reader([listener, &done] {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    std::vector<char> buf(64 * 1024);
    // A cap of 15 s, so the reader ends even if done is never set.
    const auto until = std::chrono::steady_clock::now() + 15s;
    // The loop stops when the sender is done, at the deadline, or when recv returns 0 or an error.
    while (!done && std::chrono::steady_clock::now() < until &&
           ::recv(fd, buf.data(), buf.size(), 0) > 0) {
      std::this_thread::sleep_for(50ms);
    }
    ::close(fd);
  });
  // 16 << 20 is 16777216 bytes of argument, far more than the small buffers hold, so the send
  // needs many partial writes.
  Gmcmd command = Command("pay", "1", std::string(16 << 20, 'x'));
  command.ServerPort = std::to_string(ntohs(a.sin_port));
  command.Timeouts = opsdesk::library::netutil::GmcmdTimeouts{2s, 500ms};
  std::string out, err;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Printed([&] { return command.SendGM(); }, &out, &err), GmcmdCallFailed);
  const auto took = std::chrono::steady_clock::now() - start;
  // Lets the reader stop once the send has returned. join below waits for it.
  done = true;
  // If each blocked write got its own 500 ms, 16 MiB read at 64 KiB per 50 ms would take seconds
  // longer than this bound.
  EXPECT_LT(took, 4s);
  EXPECT_THAT(out, HasSubstr("Call-> <nil> "));
  reader.join();
  ::close(listener);
}

// A game server that has already closed: the send meets a broken pipe, which must come back as a
// failed call, not as a signal that ends the process.
TEST_F(GmLink, WritingToAClosedPeerIsAFailureNotASignal) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  auto address =
      opsdesk::common::GmResolver().Resolve("127.0.0.1", std::to_string(ntohs(a.sin_port)));
  ASSERT_TRUE(address.ok());
  auto connection = GmConnection::Open(*address, 2s);
  ASSERT_TRUE(connection.ok());
  ::close(::accept(listener, nullptr, nullptr));
  // Gives the peer's close time to reach the client before the write.
  std::this_thread::sleep_for(50ms);
  RPCRequestGMIFaceClient client(**connection);
  // 1 << 20 is 1 MiB, enough for the writes to continue after the peer's reset arrives, so a later
  // write fails with EPIPE.
  const CallOutcome got = client.IdipGm("pay", std::string(1 << 20, 'x'));
  ASSERT_TRUE(got.error);
  EXPECT_EQ(got.error->kind, GmError::Kind::Transport);
  // "Broken pipe" is the system's text for EPIPE. The test gets here at all only if SIGPIPE did
  // not end the process.
  EXPECT_THAT(got.error->text, HasSubstr("Broken pipe")) << "the peer's close was not met";
  ::close(listener);
}

TEST_F(GmLink, AddressFailures) {
  struct Case {
    const char* name;
    std::string host, port;
    int32_t code;
    std::string err;  // prefix of standard error
  };
  // Resolve-stage failures return GmcmdResolveFailed with "error resolving address: ".
  // Connect-stage failures return GmcmdOpenFailed with "Error opening socket to server " followed
  // by three blanks. An empty port is taken as port 0, where nothing listens.
  const std::vector<Case> cases = {
      {"unknown service", "127.0.0.1", "no-such-gm-service", GmcmdResolveFailed,
       "error resolving address: "},
      {"port past 65535", "127.0.0.1", "70000", GmcmdResolveFailed, "error resolving address: "},
      {"negative port", "127.0.0.1", "-1", GmcmdResolveFailed, "error resolving address: "},
      // The system resolver reads these as numbers and keeps 16 bits, or skips the blank.
      {"sign and a port past 65535", "127.0.0.1", "+70000", GmcmdResolveFailed,
       "error resolving address: "},
      {"blank before the port", "127.0.0.1", " " + std::to_string(server_.port()),
       GmcmdResolveFailed, "error resolving address: "},
      {"NUL in the host", std::string("127.0.0.1\0x", 11), std::to_string(server_.port()),
       GmcmdResolveFailed, "error resolving address: "},
      {"nothing listens", "127.0.0.1", ClosedPort(), GmcmdOpenFailed,
       "Error opening socket to server   "},
      {"empty port is port 0", "127.0.0.1", "", GmcmdOpenFailed,
       "Error opening socket to server   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Gmcmd command = Command("pay", "1", "2");
    command.ServerIp = c.host;
    command.ServerPort = c.port;
    std::string out, err;
    EXPECT_EQ(Printed([&] { return command.SendGM(); }, &out, &err), c.code);
    EXPECT_THAT(err, StartsWith(c.err));
    // Each failure prints exactly one line on standard error.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(out, "") << "nothing is sent, so no cmd line";
  }
  // No case reached the server, so nothing was recorded.
  EXPECT_TRUE(server_.Lines().empty());
}

// A stand-in for the system's lookup of names: it counts its calls and, while `stall` is set,
// answers only once the test lets it go, as a resolver that does not answer. Commands go over
// `link`, whose resolver uses it.
struct StallingLookup {
  // Static, so the stateless function pointer Lookup can reach the count and the stall flag.
  static inline std::atomic<int> calls{0};
  static inline std::atomic<bool> stall{false};
  static inline std::mutex mu;
  static inline std::condition_variable cv;
  // Has getaddrinfo's signature. It returns EAI_NONAME once released, so no lookup through it ever
  // succeeds.
  static int Lookup(const char*, const char*, const addrinfo*, addrinfo**) {
    ++calls;
    std::unique_lock lock(mu);
    // Blocks while stall is set. The predicate is checked again on every wake.
    cv.wait(lock, [] { return !stall.load(); });
    return EAI_NONAME;
  }
  // Clears stall under the mutex, so a waiter cannot check the predicate and then miss the notify.
  static void Release() {
    {
      std::lock_guard lock(mu);
      stall = false;
    }
    cv.notify_all();
  }
  StallingLookup(bool stalls, std::shared_ptr<const opsdesk::platform::config::Source> settings)
      : link(std::move(settings), &Lookup) {
    // Resets the statics, which all instances share, so only one StallingLookup can be in use at a
    // time.
    calls = 0;
    stall = stalls;
  }
  // Releases any lookup still blocked, so no thread stays parked after the test.
  ~StallingLookup() { Release(); }
  opsdesk::library::netutil::GmLink link;
};

// A name whose lookup does not answer is a resolve failure once the connect time-out is over: the
// send does not wait for the resolver (which has no time-out of its own).
TEST_F(GmLink, AStalledLookupEndsAtTheConnectTimeout) {
  StallingLookup lookup(/*stalls=*/true, settings_);
  Gmcmd command = Command("pay", "1", "2");
  command.Link = &lookup.link;
  command.ServerIp = "stalls.example";
  // The 200 ms connect time-out is what must bound the stalled lookup.
  command.Timeouts = opsdesk::library::netutil::GmcmdTimeouts{200ms, 2s};
  std::string out, err;
  // Run on another thread, so the test can give up after 10 s instead of hanging with the send.
  auto sent = std::async(std::launch::async,
                         [&] { return Printed([&] { return command.SendGM(); }, &out, &err); });
  const bool ended = sent.wait_for(10s) == std::future_status::ready;
  // Released before the asserts, so the blocked lookup ends whichever way the wait went.
  lookup.Release();
  ASSERT_TRUE(ended) << "the send waited for the stalled lookup";
  EXPECT_EQ(sent.get(), GmcmdResolveFailed);
  // The form is "lookup host:port: i/o timeout" behind the resolve-failure prefix.
  EXPECT_EQ(err, "error resolving address: lookup stalls.example:" +
                     std::to_string(server_.port()) + ": i/o timeout\n");
  // One call: the send does not retry the lookup.
  EXPECT_EQ(lookup.calls, 1);
  EXPECT_TRUE(server_.Lines().empty());
}

// The lookup waits on the game server's side, so it is bounded like the connection: with the GM
// gate full, a send fails at once and its name is not even looked up.
TEST_F(GmLink, TheLookupRunsInsideTheGmGate) {
  StallingLookup lookup(/*stalls=*/false, settings_);
  opsdesk::platform::PeerGate& gate = lookup.link.Gate();
  // Saved, so the link's gate gets its limits back at the end.
  const opsdesk::platform::GateLimits before = gate.Limits();
  // With these limits and the one pass the holder takes, the sender's entry is refused at once.
  gate.SetLimits({1, 0ms});
  std::mutex mu;
  std::condition_variable cv;
  bool holding = false, done = false;
  std::thread holder([&] {
    opsdesk::platform::MarkHandlerThread();
    // The pass is held until this thread returns.
    auto pass = gate.Enter();
    std::unique_lock lock(mu);
    holding = true;
    cv.notify_all();
    cv.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock lock(mu);
    // Waits until the holder has its pass, so the sender always meets a full gate.
    cv.wait(lock, [&] { return holding; });
  }
  Gmcmd command = Command("pay", "1", "2");
  command.Link = &lookup.link;
  command.ServerIp = "a-name.example";
  int32_t code = 0;
  std::string out, err;
  std::thread sender([&] {
    opsdesk::platform::MarkHandlerThread();
    code = Printed([&] { return command.SendGM(); }, &out, &err);
  });
  // The sender finishes before the holder lets go, so the gate is still full throughout the send.
  sender.join();
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_all();
  holder.join();
  gate.SetLimits(before);
  EXPECT_EQ(code, GmcmdOpenFailed);
  EXPECT_EQ(err, "Error opening socket to server   too many sends are waiting\n");
  // No lookup was made: the refusal came before the name lookup.
  EXPECT_EQ(lookup.calls, 0);
}

// Lookups that do not answer are bounded per resolver: the 17th waiting one fails at once, while
// another link's resolver still looks up; once they answer, the resolver looks up again.
TEST_F(GmLink, WaitingLookupsAreBoundedPerResolver) {
  StallingLookup lookup(/*stalls=*/true, settings_);
  const opsdesk::common::GmResolver& resolver = lookup.link.Resolver();
  // Each lookup gives up after 20 ms, but its call stays blocked in Lookup and keeps counting
  // against this resolver's limit of waiting lookups.
  for (int i = 0; i < 16; ++i) {
    auto address = resolver.Resolve("stalls.example", "1", 20ms);
    ASSERT_FALSE(address.ok());
    EXPECT_EQ(address.error(), "lookup stalls.example:1: i/o timeout") << i;
  }
  // The 17th is refused without calling Lookup, so calls stays at 16.
  auto refused = resolver.Resolve("stalls.example", "1", 20ms);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "lookup stalls.example:1: too many lookups waiting");
  EXPECT_EQ(lookup.calls, 16);

  // A separate resolver keeps a separate count, so its lookup still reaches Lookup and calls
  // becomes 17.
  opsdesk::common::GmResolver other(&StallingLookup::Lookup);
  auto elsewhere = other.Resolve("stalls.example", "1", 20ms);
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_EQ(elsewhere.error(), "lookup stalls.example:1: i/o timeout");
  EXPECT_EQ(lookup.calls, 17);

  // The blocked lookups finish at their own pace, so the loop retries for up to 10 s until the
  // count has dropped.
  lookup.Release();
  std::string last;
  for (auto until = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < until;) {
    // Lookup always returns EAI_NONAME, so the result is never ok. Only the error text changes.
    auto again = resolver.Resolve("stalls.example", "1", 2s);
    ASSERT_FALSE(again.ok());
    last = again.error();
    // The count has dropped once the refusal text is gone.
    if (last.find("too many") == std::string::npos) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(last.find("too many"), std::string::npos)
      << "the finished lookups were not counted off";
}

// A listener whose accept queue is full drops new handshakes, so a connect waits: the
// connect time-out must end it as an open failure.
TEST_F(GmLink, ConnectTimeoutIsOpenFailure) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // A backlog of 0 leaves only a minimal accept queue.
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> fillers;
  // Three non-blocking connects that are never accepted fill the queue, so later handshakes are
  // dropped and a connect waits.
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  Gmcmd command = Command("pay", "1", "2");
  command.ServerPort = std::to_string(ntohs(a.sin_port));
  // The 300 ms connect time-out is what has to end the connect.
  command.Timeouts = opsdesk::library::netutil::GmcmdTimeouts{300ms, 2s};
  std::string out, err;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Printed([&] { return command.SendGM(); }, &out, &err), GmcmdOpenFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The failure is reported with the address dialled and "connect: timed out".
  EXPECT_THAT(err, MatchesRegex("Error opening socket to server   dial tcp 127.0.0.1:[0-9]+: "
                                "connect: timed out\n"));
  EXPECT_EQ(out, "");
  for (const int fd : fillers) ::close(fd);
  ::close(listener);
}

// Senders share nothing: many at once, each over its own connection, every line arrives whole.
TEST_F(GmLink, ConcurrentSendersEachGetTheirOwnAnswer) {
  server_.Script("pay", GmReply::Code(0));
  // Any other method gets 9, so each sender's code shows which script answered it.
  server_.Script("default", GmReply::Code(9));
  std::vector<std::thread> threads;
  // -1 marks a slot that no thread wrote.
  std::vector<int32_t> codes(16, -1);
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back(
        [&, i] { codes[i] = Command(i % 2 ? "pay" : "other", std::to_string(i), "30").SendGM(); });
  }
  for (auto& t : threads) t.join();
  const std::string out = ::testing::internal::GetCapturedStdout();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(codes[i], i % 2 ? 0 : 9) << i;
  auto lines = server_.Lines();
  // The order of arrival varies, so both lists are sorted before comparing.
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (int i = 0; i < 16; ++i) {
    expected.push_back((i % 2 ? "pay " : "other ") + std::to_string(i) + " 30");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  // Each SendGM prints two lines, cmd and Call->, so 16 senders give 32.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 32);
}

TEST_F(GmLink, LocalMachineAndIpv6Hosts) {
  Gmcmd empty_host = Command("pay", "1", "2");
  // An empty host reaches the local server, and the send succeeds.
  empty_host.ServerIp = "";
  std::string out, err;
  EXPECT_EQ(Printed([&] { return empty_host.SendGM(); }, &out, &err), 0) << err;

  // A number is a number whatever zeros lead it, and may carry a plus sign.
  for (const std::string prefix : {"000", "+"}) {
    Gmcmd padded = Command("pay", "1", "2");
    // For example, a port of 5000 becomes "0005000" or "+5000". Compare AddressFailures, where
    // "+70000" and a leading blank are refused.
    padded.ServerPort = prefix + std::to_string(server_.port());
    EXPECT_EQ(Printed([&] { return padded.SendGM(); }, &out, &err), 0) << prefix << err;
  }

  // A second server on the IPv6 loopback; its port is read back with port().
  GmTestServer v6(GmTestServer::Options{"::1", 0, "", false});
  ASSERT_TRUE(v6.Start().ok());
  v6.Script("pay", GmReply::Code(3));
  Gmcmd command = Command("pay", "1", "2");
  command.ServerIp = "::1";
  command.ServerPort = std::to_string(v6.port());
  // The server's code 3 comes back unchanged.
  EXPECT_EQ(Printed([&] { return command.SendGM(); }, &out, &err), 3) << err;
  EXPECT_EQ(v6.Lines(), std::vector<std::string>{"pay 1 2"});
}

TEST_F(GmLink, TokensWithBlanksOrControlsAreRefusedBeforeSending) {
  struct Case {
    const char* name;
    int sender;
    std::string cmd, user;
  };
  // A blank, tab, line feed, NUL, DEL or carriage return in any token is refused with
  // GmcmdBadToken before anything is sent, so nothing is printed on standard output.
  const std::vector<Case> cases = {
      {"blank in word", 0, "pay 1", "2"},
      {"blank in player", 0, "pay", "1 2"},
      {"tab in player", 0, "pay", "1\t2"},
      {"line feed in player", 0, "pay", "1\n2"},
      {"NUL in player", 0, "pay", std::string("1\0", 2)},
      {"DEL in word", 0, "pa\x7fy", "1"},
      {"blank in word, all", 1, "send all", ""},
      {"control in word, cdk", 2, "silence\r", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Gmcmd command = Command(c.cmd, c.user, "x");
    std::string out, err;
    const int32_t code = Printed(
        [&] {
          return c.sender == 0   ? command.SendGM()
                 : c.sender == 1 ? command.SendGMAll()
                                 : command.Creatcdk();
        },
        &out, &err);
    EXPECT_EQ(code, GmcmdBadToken);
    EXPECT_EQ(out, "");
    EXPECT_THAT(err, StartsWith("GM command refused: "));
  }
  // The player id is no token of the other two senders' lines.
  std::string out, err;
  // Creatcdk drops the player id, so blanks in it are not checked.
  EXPECT_EQ(Printed([&] { return Command("silence", "a b", "1001 2").Creatcdk(); }, &out, &err), 0);
  EXPECT_EQ(server_.Lines(), std::vector<std::string>{"silence 1001 2"});
}

// The test server also runs for long as a local game server: the threads of finished
// connections must not pile up (each keeps its stack until it is joined).
TEST_F(GmLink, TestServerJoinsFinishedConnections) {
  // Reads the VmSize figure, in KiB, from /proc/self/status.
  const auto vm_kib = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      // rfind with position 0 tests for the prefix only. stol skips the blanks before the number.
      if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
    }
    // 0 if the line is missing.
    return 0L;
  };
  ::testing::internal::CaptureStdout();
  // Warm-up sends, so one-time allocations happen before the baseline is taken.
  for (int i = 0; i < 5; ++i) Command("pay", "1", "2").SendGM();
  const long before = vm_kib();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Command("pay", "1", "2").SendGM(), 0);
  const long after = vm_kib();
  ::testing::internal::GetCapturedStdout();
  // 100 kept thread stacks would be some 800 MiB.
  EXPECT_LT(after - before, 200L * 1024) << before << " KiB before, " << after << " KiB after";
}

// Every way out of a sender closes what it opened.
TEST_F(GmLink, NoDescriptorOutlivesASender) {
  // Counts the entries in /proc/self/fd. The iterator's own descriptor is counted in every
  // measurement, so it cancels out.
  const auto open_fds = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  // The test server closes its side when it sees the client's close: wait for that.
  const auto settled = [&](long target) {
    // Polls for up to 3 s for the count to fall to target, then returns whatever count remains.
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (open_fds() > target && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    return open_fds();
  };
  // Covers a success, a declared exception, a wrong sequence id, a bad version, an early close and
  // a stall.
  const std::vector<GmReply> replies = {
      GmReply::Code(0),
      GmReply::Raw(Reply(Ouch(3, "bad"))),
      GmReply::Raw(Reply(Success(Code(0)), 5)),
      GmReply::Raw(I32(0x80020002)),
      GmReply::Close(),
      GmReply::Stall(),
  };
  std::string out, err;
  // A warm-up send, so descriptors opened on first use exist before the baseline. The sleep lets
  // the server close its side.
  Printed([&] { return Command("pay", "1", "2").SendGM(); }, &out, &err);
  std::this_thread::sleep_for(200ms);
  const long before = open_fds();
  Printed(
      [&] {
        for (int round = 0; round < 3; ++round) {
          for (const auto& reply : replies) {
            server_.Script("pay", reply);
            Gmcmd command = Command("pay", "1", "2");
            // A 100 ms call time-out, so the stall case ends quickly.
            command.Timeouts = opsdesk::library::netutil::GmcmdTimeouts{2s, 100ms};
            command.SendGM();
          }
          // The open failure and the resolve failure are checked for leaks too, in every round.
          Gmcmd refused = Command("pay", "1", "2");
          refused.ServerPort = ClosedPort();
          refused.SendGM();
          refused.ServerPort = "no-such-gm-service";
          refused.SendGM();
        }
        return 0;
      },
      &out, &err);
  // Back to the baseline, even after three rounds of every outcome.
  EXPECT_EQ(settled(before), before);
}

TEST(GmTestServerRecord, OneLinePerCommandInTheFile) {
  // A unique path, so runs do not share a record file.
  const std::string path = "/tmp/" + opsdesk::testing::UniqueName("gm_record") + ".log";
  {
    // The server is scoped, so it is destroyed before the file is read.
    GmTestServer server(GmTestServer::Options{"127.0.0.1", 0, path, false});
    ASSERT_TRUE(server.Start().ok());
    Gmcmd command;
    command.ServerIp = "127.0.0.1";
    command.ServerPort = std::to_string(server.port());
    command.Cmd = "sendmail";
    command.UserId = "7";
    // The argument holds a line feed and a backslash, to check how the record escapes them.
    command.Args = "p@#t@#a\nb\\";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(command.SendGM(), 0);
    command.Cmd = "pay";
    EXPECT_EQ(command.SendGM(), 0);
    ::testing::internal::GetCapturedStdout();
  }
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  // The line feed is written as \n and the backslash doubled, one line per command. sendmail
  // repeats the player; pay does not.
  EXPECT_EQ(text.str(), "sendmail 7 7 p@#t@#a\\nb\\\\\npay 7 p@#t@#a\\nb\\\\\n");
  std::remove(path.c_str());
}

}  // namespace

// With a store, the test server files what the game files for the gift-code orders it accepts,
// before it answers: a sender that looks right after its call finds them.
TEST(GmTestServerGiftCodes, FilesTheOrdersItAccepts) {
  // A store set up for this test under the name "gmcdk".
  opsdesk::testing::MongoDatabase mongo("gmcdk");
  GmTestServer server;
  // Set up before Start, so the server files accepted gift-code orders in this store.
  server.FileGiftCodesIn(mongo.pool(), mongo.name());
  server.Script("creatcdkcode", opsdesk::testing::GmReply::Code(0));
  ASSERT_TRUE(server.Start().ok());
  auto send = [&](const std::string& word, const std::string& args) {
    Gmcmd command;
    command.ServerIp = "127.0.0.1";
    command.ServerPort = std::to_string(server.port());
    command.Cmd = word;
    command.Args = args;
    // Creatcdk sends the word and the args; no player is set.
    return command.Creatcdk();
  };
  // Lists a collection sorted by _id, printing each _id as JSON next to one text field.
  auto filed = [&](const char* coll) {
    std::vector<std::string> out;
    opsdesk::platform::mongo::FindOptions by_id;
    by_id.sort = opsdesk::platform::mongo::Document{{"_id", 1}};
    auto cursor = mongo.pool()->Find(mongo.name(), coll, {}, by_id);
    opsdesk::platform::mongo::Document doc;
    while (cursor.Next(doc)) {
      // cdk_add_info keeps goods_channel; cdk_info keeps ticke.
      const char* key = std::string(coll) == "cdk_add_info" ? "goods_channel" : "ticke";
      out.push_back(opsdesk::platform::json::Write(doc.Find("_id")->ToJson()) + " " +
                    *doc.Find(key)->GetString());
    }
    EXPECT_TRUE(cursor.error().empty()) << cursor.error();
    return out;
  };
  ::testing::internal::CaptureStdout();
  struct Order {
    const char* word;
    std::string args;
    int32_t answer;  // what the test server answers
  } orders[] = {
      {"creatcdk", "1 1001#10 title content ABC", 0},
      {"creatcdk", "1 1001#10 兑 换 奖励 请 查收 XYZ", 0},  // blanks in title and content
      {"creatcdk", "1 1001#10 title content NOP", 5},       // refused: nothing filed
      {"creatcdk", "too few", 0},                           // not an order: nothing filed
      {"creatcdkcode", "2 3 1700000000", 0},
  };
  for (const auto& o : orders) {
    // A refusal is scripted only for its own order and is reset to 0 right after the send.
    if (o.answer != 0) server.Script(o.word, opsdesk::testing::GmReply::Code(o.answer));
    EXPECT_EQ(send(o.word, o.args), o.answer) << o.args;
    server.Script(o.word, opsdesk::testing::GmReply::Code(0));
  }
  ::testing::internal::GetCapturedStdout();
  // Only the two accepted, well-formed creatcdk orders are filed, numbered 1 and 2 in the order
  // they were accepted, each with its last token as goods_channel. The refused order and the
  // malformed one add nothing.
  EXPECT_EQ(filed("cdk_add_info"), (std::vector<std::string>{"1 ABC", "2 XYZ"}));
  // "2 3 1700000000" files three documents, one for each of the count 3. Each _id joins the first
  // token, the last token and an index from 1 to 3.
  EXPECT_EQ(filed("cdk_info"), (std::vector<std::string>{"\"2-1700000000-1\" 1700000000",
                                                         "\"2-1700000000-2\" 1700000000",
                                                         "\"2-1700000000-3\" 1700000000"}));
}
