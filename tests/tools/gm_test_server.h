#pragma once
// A game server's GM interface for tests: it listens on a loopback address, records every call it
// receives and answers what the test scripted for the call's command word.
//
//   opsdesk::testing::GmTestServer gm;            // 127.0.0.1, a free port
//   ASSERT_TRUE(gm.Start().ok());
//   gm.Script("pay", GmReply::Code(5));           // "default" scripts every other word
//   ... send to "127.0.0.1", std::to_string(gm.port()) ...
//   EXPECT_EQ(gm.Lines(), std::vector<std::string>{"pay 1001 30"});
//
// Unscripted words are answered with result code 0. The same server runs as a program
// (gm_test_server --help) for a local set-up.
//
// Given a store, it also plays the game's part in the gift-code road: a "creatcdk" answered 0
// files its batch definition in "cdk_add_info", a "creatcdkcode" answered 0 files its codes in
// "cdk_info" under the order's tick, both before the answer goes out, as the game does.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/result.h"
#include "platform/mongo/client.h"

namespace opsdesk::testing {

// How the server answers one call.
struct GmReply {
  enum class Kind {
    Code,   // a reply whose Result holds resultCode `code`
    Raw,    // exactly the bytes `raw` as the whole reply; then the connection stays open, or is
            // closed with `closeAfter` (a reply cut short)
    Stall,  // no answer; the connection stays open until the client or Stop closes it
    Close,  // the connection is closed right after the call was read
  };
  Kind kind = Kind::Code;
  int32_t code = 0;
  std::string raw;
  bool closeAfter = false;

  static GmReply Code(int32_t code) { return {Kind::Code, code, {}, false}; }
  static GmReply Raw(std::string bytes) { return {Kind::Raw, 0, std::move(bytes), false}; }
  static GmReply RawThenClose(std::string bytes) { return {Kind::Raw, 0, std::move(bytes), true}; }
  static GmReply Stall() { return {Kind::Stall, 0, {}, false}; }
  static GmReply Close() { return {Kind::Close, 0, {}, false}; }
};

// One call as received.
struct GmCall {
  std::string reserved;  // the command word
  std::string cmd;       // the command line
  int32_t seqId = 0;
  std::string raw;  // the call's bytes exactly as they came
};

class GmTestServer {
 public:
  struct Options {
    std::string host = "127.0.0.1";  // a numeric loopback address ("::1" for IPv6)
    uint16_t port = 0;               // 0: a free port, see port()
    std::string recordFile;          // when set, each command line is appended as one line
    bool print = false;              // also print each command line to standard output
  };

  GmTestServer();
  explicit GmTestServer(Options options);
  ~GmTestServer();  // stops
  GmTestServer(const GmTestServer&) = delete;
  GmTestServer& operator=(const GmTestServer&) = delete;

  Status Start();
  void Stop();  // closes every connection, stalled ones included, and joins the threads
  uint16_t port() const { return port_; }
  const std::string& host() const { return options_.host; }

  void Script(const std::string& word, GmReply reply);  // "default": every unscripted word
  // Runs on the call's thread once a call is recorded and before it is answered (a test that takes
  // a store away at that moment); none by default.
  void BeforeAnswer(std::function<void(const GmCall&)> hook);
  // Files the gift-code records in the game's central database `db` of `store` (before Start).
  void FileGiftCodesIn(std::shared_ptr<platform::mongo::Pool> store, std::string db);

  std::vector<std::string> Lines() const;  // the command lines received, in order
  std::vector<GmCall> Calls() const;
  // Waits until at least `count` calls were received; false on time-out.
  bool WaitForCalls(size_t count, std::chrono::milliseconds timeout) const;
  void Clear();

  // A line of the record file: backslash, CR and LF written as \\, \r and \n.
  static std::string RecordLine(const std::string& cmd);

 private:
  void AcceptLoop();
  void Serve(int fd);
  GmReply ReplyFor(const std::string& word) const;
  void Record(GmCall call);
  void Forget(int fd);
  void FileGiftCodes(const std::string& word, const std::string& cmd) const;

  Options options_;
  std::shared_ptr<platform::mongo::Pool> store_;
  std::string storeDb_;
  uint16_t port_ = 0;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread acceptThread_;

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  std::map<std::string, GmReply> script_;
  std::function<void(const GmCall&)> before_answer_;
  std::vector<GmCall> calls_;
  std::vector<int> liveFds_;
  // Connection threads by number; those that ended are joined at the next accept, so a server
  // that runs for long keeps no thread of a finished connection.
  std::map<uint64_t, std::thread> connThreads_;
  std::vector<uint64_t> finished_;
  uint64_t nextConn_ = 0;
  bool stopping_ = false;
};

// The client of the MongoDB server that OPSDESK_MONGO_URI names, for the tools of a local set-up
// (the URI stays out of every message).
Result<std::shared_ptr<platform::mongo::Pool>> StoreFromEnvironment();

// The most codes one "creatcdkcode" files; a larger order files this many.
inline constexpr int64_t kMaxFiledCodes = 10000;

// Bytes from hex text: pairs of hex digits; blanks, commas and line breaks between pairs ignored.
std::string HexBytes(const std::string& hex);

}  // namespace opsdesk::testing
