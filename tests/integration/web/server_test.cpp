// The server over real sockets on 127.0.0.1, port 0: keep-alive, worker pool, limits, timeouts,
// graceful stop, file answers on the wire.
#include "platform/web/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/peer_gate.h"
#include "platform/log/log.h"

namespace opsdesk::platform::web {
namespace {

using namespace std::chrono_literals;

// A blocking test client on one TCP connection.
class Conn {
 public:
  // receive_buffer: the socket's receive room (0: the system's), set before it connects.
  explicit Conn(uint16_t port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Conn() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  bool Send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Reads one answer (headers + Content-Length body); "" when the connection closed or timed out.
  std::string ReadResponse(std::chrono::milliseconds timeout = 5000ms, bool head = false) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      auto end = buf_.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t length = 0;
        std::string lower = buf_.substr(0, end);
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (auto p = lower.find("content-length:"); p != std::string::npos && !head) {
          length = std::stoul(lower.substr(p + 15));
        }
        // Interim answers (100 Continue) are returned like any other.
        if (buf_.size() >= end + 4 + length) {
          std::string out = buf_.substr(0, end + 4 + length);
          buf_.erase(0, end + 4 + length);
          return out;
        }
      }
      if (!Fill(deadline)) return "";
    }
  }
  // One chunked answer: its head and decoded body; complete once the last chunk came (the
  // connection ended or the time ran out before it otherwise).
  struct Chunked {
    std::string head;
    std::string body;
    bool complete = false;
  };
  Chunked ReadChunked(std::chrono::milliseconds timeout = 30000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Chunked out;
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(deadline)) return out;
    }
    out.head = buf_.substr(0, end + 4);
    buf_.erase(0, end + 4);
    while (true) {
      const size_t line = buf_.find("\r\n");
      const size_t size =
          line == std::string::npos ? 0 : std::stoul(buf_.substr(0, line), nullptr, 16);
      if (line == std::string::npos || buf_.size() < line + 2 + size + 2) {
        if (!Fill(deadline)) return out;
        continue;
      }
      if (buf_.compare(line + 2 + size, 2, "\r\n") != 0) return out;  // framing broken
      out.body.append(buf_, line + 2, size);
      buf_.erase(0, line + 2 + size + 2);
      if (size == 0) {
        out.complete = true;
        return out;
      }
    }
  }
  // Everything until the server ends the connection.
  std::string ReadToEnd(std::chrono::milliseconds timeout = 30000ms) {
    ClosedWithin(timeout);
    return std::exchange(buf_, {});
  }
  // Reads a little (at least `bytes`) and then stops reading.
  bool ReadSome(size_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + 30000ms;
    while (buf_.size() < bytes) {
      if (!Fill(deadline)) return false;
    }
    return true;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // True when the server ended the connection with a reset rather than an orderly close.
  bool WasReset() const { return reset_; }

  // True when the server closed the connection within the timeout.
  bool ClosedWithin(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Fill(deadline)) {
    }
    return closed_;
  }

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char tmp[65536];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) {
      closed_ = true;
      reset_ = n < 0 && errno == ECONNRESET;
      return false;
    }
    buf_.append(tmp, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  bool reset_ = false;
  std::string buf_;
};

int StatusOf(const std::string& response) {
  if (response.size() < 12) return 0;
  return std::stoi(response.substr(9, 3));
}
std::string BodyOf(const std::string& response) {
  auto p = response.find("\r\n\r\n");
  return p == std::string::npos ? "" : response.substr(p + 4);
}
std::string Get(const std::string& path, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: t\r\n" + extra + "\r\n";
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("opsdesk-web-server-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "public");
    std::ofstream(root_ / "public" / "big.bin") << std::string(300000, 'x') << "END";

    router_.Use(
        "/*",
        [](Request& r, Next next) {
          r.Response().SetHeader("X-Chain", "1");
          next();
        },
        NeverBlocks);
    router_.Any("/json", [](Request& r) {
      json::Value v = json::Value::object();
      v["code"] = 0;
      v["echo"] = r.Get("v");
      r.Response().WriteJson(v);
    });
    router_.Any("/slow", [this](Request& r) {
      slow_started_ = true;
      if (hold_slow_) {
        // Held until the test lets it go; the bound only keeps a failed test from hanging.
        std::unique_lock lock(slow_mu_);
        slow_cv_.wait_for(lock, 120s, [this] { return slow_released_; });
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(slow_ms_));
      }
      slow_done_ = true;
      r.Response().WriteText("slow done");
    });
    router_.Any("/long", [](Request& r) {
      // Far more than a socket takes at once, in numbered lines: a lost or doubled piece shows.
      std::string body;
      for (int i = 0; i < 1500000; ++i) body += std::to_string(i) + "\n";
      r.Response().WriteText(body);
    });
    router_.Any("/size",
                [](Request& r) { r.Response().WriteText(std::to_string(r.Body().size())); });
    router_.Any("/download", [this](Request& r) {
      auto path = root_ / "CDK_9.txt";
      std::ofstream(path) << "A1\nB2\n";
      r.Response().ServeFileDownload(path.string(), "CDK_9.txt");
      std::filesystem::remove(path);
    });
    router_.Any("/longheader", [](Request& r) {
      // Longer than a header field of the wire message can be.
      r.Response().SetHeader("X-Long", std::string(70000, 'v'));
      r.Response().WriteText("never sent");
    });
    router_.EnableAdmin("/admin");
  }
  void TearDown() override {
    ReleaseSlow();
    server_.reset();
    std::filesystem::remove_all(root_);
  }

  void StartServer(ServerOptions o = {}) {
    o.address = "127.0.0.1";
    o.port = 0;
    o.handle_signals = false;
    o.server_root = (root_ / "public").string();
    o.spool_dir = (root_ / "spool").string();
    o.restart = [this](const std::string& exe) {
      restarted_ = true;
      restart_exe_ = exe;
      events_ += "restart ";
    };
    o.on_stopped = [this](std::chrono::steady_clock::time_point) { events_ += "stopped "; };
    server_ = std::make_unique<Server>(o, router_);
    auto st = server_->Start();
    ASSERT_TRUE(st.ok()) << st.error();
    port_ = server_->Port();
    ASSERT_NE(port_, 0);
  }

  std::filesystem::path root_;
  Router router_;
  std::unique_ptr<Server> server_;
  uint16_t port_ = 0;
  // Lets a held /slow answer.
  void ReleaseSlow() {
    {
      std::lock_guard lock(slow_mu_);
      slow_released_ = true;
    }
    slow_cv_.notify_all();
  }
  // Waits until /slow has begun; the bound only keeps a lost request from hanging the run.
  bool SlowStarted() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!slow_started_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    return slow_started_;
  }

  std::atomic<bool> slow_started_{false};
  std::atomic<bool> slow_done_{false};
  int slow_ms_ = 600;
  bool hold_slow_ = false;  // /slow waits for ReleaseSlow instead of slow_ms_
  std::mutex slow_mu_;
  std::condition_variable slow_cv_;
  bool slow_released_ = false;
  std::atomic<bool> restarted_{false};
  std::string restart_exe_;
  std::string events_;  // written by Run's thread, read once Run has returned
};

TEST_F(ServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  StartServer();
  Conn c(port_);
  ASSERT_TRUE(c.connected());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.Send(Get("/json?v=" + std::to_string(i))));
    auto res = c.ReadResponse();
    EXPECT_EQ(StatusOf(res), 200) << res;
    EXPECT_EQ(BodyOf(res), "{\"code\":0,\"echo\":\"" + std::to_string(i) + "\"}");
    EXPECT_NE(res.find("X-Chain: 1"), std::string::npos);
    EXPECT_NE(res.find("Content-Type: application/json"), std::string::npos);
  }
  ASSERT_TRUE(c.Send(Get("/json", "Connection: close\r\n")));
  EXPECT_EQ(StatusOf(c.ReadResponse()), 200);
  EXPECT_TRUE(c.ClosedWithin(2000ms));
}

// A worker writes a short answer itself; what the socket does not take at once (a long answer to a
// client that reads late) goes on from the connection's loop. Either way the bytes arrive whole and
// in order, and the connection serves the next requests, also when they came in one write.
TEST_F(ServerTest, AnswersArriveWholeWhateverTheSocketTakesAtOnce) {
  StartServer();
  std::string want;
  for (int i = 0; i < 1500000; ++i) want += std::to_string(i) + "\n";
  Conn c(port_);
  ASSERT_TRUE(c.connected());
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(c.Send(Get("/long")));
    std::this_thread::sleep_for(200ms);  // the answer fills the socket before it is read
    auto res = c.ReadResponse(10000ms);
    ASSERT_EQ(StatusOf(res), 200) << res.substr(0, 200);
    EXPECT_TRUE(BodyOf(res) == want) << "round " << round << ": " << BodyOf(res).size() << " bytes";
    ASSERT_TRUE(c.Send(Get("/json?v=after" + std::to_string(round))));
    EXPECT_EQ(BodyOf(c.ReadResponse()),
              "{\"code\":0,\"echo\":\"after" + std::to_string(round) + "\"}");
  }
  ASSERT_TRUE(c.Send(Get("/json?v=a") + Get("/json?v=b") + Get("/json?v=c")));
  for (const char* v : {"a", "b", "c"}) {
    EXPECT_EQ(BodyOf(c.ReadResponse()), std::string("{\"code\":0,\"echo\":\"") + v + "\"}");
  }
}

TEST_F(ServerTest, SlowHandlerDoesNotHoldOtherConnections) {
  StartServer();
  Conn slow(port_);
  ASSERT_TRUE(slow.Send(Get("/slow")));
  while (!slow_started_) std::this_thread::sleep_for(1ms);
  auto t0 = std::chrono::steady_clock::now();
  Conn fast(port_);
  ASSERT_TRUE(fast.Send(Get("/json")));
  EXPECT_EQ(StatusOf(fast.ReadResponse()), 200);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 400ms);
  EXPECT_EQ(BodyOf(slow.ReadResponse()), "slow done");
}

TEST_F(ServerTest, OversizedBodyGets413AndServerGoesOn) {
  ServerOptions o;
  o.body_limit = 1000;
  StartServer(o);
  {
    Conn c(port_);  // declared length over the limit: refused before the body is read
    ASSERT_TRUE(c.Send("POST /size HTTP/1.1\r\nHost: t\r\nContent-Length: 5000\r\n\r\n"));
    EXPECT_EQ(StatusOf(c.ReadResponse()), 413);
    EXPECT_TRUE(c.ClosedWithin(2000ms));
  }
  {
    Conn c(port_);  // chunked body that grows past the limit
    std::string chunk(600, 'a');
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    std::string req = "POST /size HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 3; ++i) req += size_line + chunk + "\r\n";
    req += "0\r\n\r\n";
    c.Send(req);
    EXPECT_EQ(StatusOf(c.ReadResponse()), 413);
  }
  Conn c(port_);
  ASSERT_TRUE(c.Send("POST /size HTTP/1.1\r\nHost: t\r\nContent-Length: 1000\r\n\r\n" +
                     std::string(1000, 'b')));
  auto res = c.ReadResponse();
  EXPECT_EQ(StatusOf(res), 200);
  EXPECT_EQ(BodyOf(res), "1000");
}

TEST_F(ServerTest, ExpectContinueIsAnswered) {
  StartServer();
  Conn c(port_);
  ASSERT_TRUE(c.Send(
      "POST /size HTTP/1.1\r\nHost: t\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n"));
  EXPECT_EQ(StatusOf(c.ReadResponse()), 100);
  ASSERT_TRUE(c.Send("abcd"));
  EXPECT_EQ(BodyOf(c.ReadResponse()), "4");
}

TEST_F(ServerTest, OversizedHeaderGets431) {
  ServerOptions o;
  o.header_limit = 2048;
  StartServer(o);
  Conn c(port_);
  ASSERT_TRUE(c.Send(Get("/json", "X-Big: " + std::string(4000, 'h') + "\r\n")));
  EXPECT_EQ(StatusOf(c.ReadResponse()), 431);
  Conn ok(port_);
  ASSERT_TRUE(ok.Send(Get("/json")));
  EXPECT_EQ(StatusOf(ok.ReadResponse()), 200);
}

TEST_F(ServerTest, BadInputGets400AndServerGoesOn) {
  StartServer();
  struct Case {
    const char* name;
    std::string request;
  } cases[] = {
      {"malformed JSON",
       "POST /json HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: "
       "5\r\n\r\n"
       "{\"a\":"},
      {"bad percent in path", Get("/js%zzon")},
      {"NUL in path", Get("/a%00b")},
      {"garbage request line", "NOT HTTP AT ALL\r\n\r\n"},
      {"bad content length", "POST /size HTTP/1.1\r\nHost: t\r\nContent-Length: x\r\n\r\n"},
  };
  for (const auto& c : cases) {
    Conn conn(port_);
    ASSERT_TRUE(conn.Send(c.request)) << c.name;
    auto res = conn.ReadResponse();
    EXPECT_EQ(StatusOf(res), 400) << c.name << ": " << res;
  }
  Conn conn(port_);
  ASSERT_TRUE(conn.Send(Get("/json")));
  EXPECT_EQ(StatusOf(conn.ReadResponse()), 200);
}

// Framing that a proxy in front could read otherwise is refused, and the connection ends: a
// Transfer-Encoding whose last coding is not chunked leaves the body's length unknown, so what
// follows the head is never taken for a next request; an HTTP/1.1 request names one host.
TEST_F(ServerTest, FramingWithoutAKnownEndOrOneHostGets400AndCloses) {
  StartServer();
  const std::string smuggled = Get("/json?v=smuggled");
  struct Case {
    const char* name;
    std::string head;
  } cases[] = {
      {"gzip", "POST /size HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\n\r\n"},
      {"xchunked", "POST /size HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: xchunked\r\n\r\n"},
      {"chunked, identity",
       "POST /size HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked, identity\r\n\r\n"},
      {"chunked, then gzip in a second field",
       "POST /size HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n"
       "Transfer-Encoding: gzip\r\n\r\n"},
      {"HTTP/1.0 with gzip", "POST /size HTTP/1.0\r\nTransfer-Encoding: gzip\r\n\r\n"},
      {"no Host", "GET /json?v=1 HTTP/1.1\r\n\r\n"},
      {"two Hosts", "GET /json?v=1 HTTP/1.1\r\nHost: t\r\nHost: u\r\n\r\n"},
  };
  for (const auto& c : cases) {
    Conn conn(port_);
    ASSERT_TRUE(conn.Send(c.head + smuggled)) << c.name;
    auto res = conn.ReadResponse();
    EXPECT_EQ(StatusOf(res), 400) << c.name << ": " << res;
    EXPECT_NE(res.find("Connection: close"), std::string::npos) << c.name << ": " << res;
    EXPECT_TRUE(conn.ClosedWithin(5000ms)) << c.name;
    EXPECT_EQ(conn.ReadToEnd(0ms), "") << c.name;  // nothing answered the smuggled request
  }
  // What stays accepted: a chunked body, "gzip, chunked" (chunked last), HTTP/1.0 without a host.
  Conn chunked(port_);
  ASSERT_TRUE(
      chunked.Send("POST /size HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                   "3\r\nabc\r\n0\r\n\r\n"));
  EXPECT_EQ(BodyOf(chunked.ReadResponse()), "3");
  Conn old(port_);
  ASSERT_TRUE(old.Send("GET /json?v=2 HTTP/1.0\r\n\r\n"));
  auto res = old.ReadResponse();
  EXPECT_EQ(StatusOf(res), 200) << res;
  EXPECT_EQ(BodyOf(res), R"({"code":0,"echo":"2"})");
}

TEST_F(ServerTest, IdleAndSlowClientsAreCutOff) {
  ServerOptions o;
  o.idle_timeout = 300ms;
  o.read_timeout = 300ms;
  StartServer(o);
  Conn idle(port_);   // sends nothing at all
  Conn after(port_);  // idle after one answer on a keep-alive connection
  ASSERT_TRUE(after.Send(Get("/json")));
  EXPECT_EQ(StatusOf(after.ReadResponse()), 200);
  Conn slow(port_);  // half a request line, then silence
  ASSERT_TRUE(slow.Send("GET /json HT"));
  Conn trickle(port_);  // a header, byte by byte, slower than the read timeout allows
  auto t0 = std::chrono::steady_clock::now();
  std::string req = Get("/json");
  bool cut = false;
  for (char ch : req) {
    if (!trickle.Send(std::string(1, ch))) {
      cut = true;
      break;
    }
    if (trickle.ClosedWithin(60ms)) {
      cut = true;
      break;
    }
  }
  EXPECT_TRUE(cut);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
  EXPECT_TRUE(idle.ClosedWithin(2000ms));
  EXPECT_TRUE(after.ClosedWithin(2000ms));
  EXPECT_TRUE(slow.ClosedWithin(2000ms));
  // Still serving.
  Conn c(port_);
  ASSERT_TRUE(c.Send(Get("/json")));
  EXPECT_EQ(StatusOf(c.ReadResponse()), 200);
}

TEST_F(ServerTest, FilesOnTheWire) {
  StartServer();
  Conn c(port_);
  ASSERT_TRUE(c.Send(Get("/big.bin")));
  auto res = c.ReadResponse();
  EXPECT_EQ(StatusOf(res), 200);
  EXPECT_EQ(BodyOf(res).size(), 300003u);
  EXPECT_EQ(res.find("X-Chain"), std::string::npos);  // static files skip the chain
  ASSERT_TRUE(c.Send(Get("/big.bin", "Range: bytes=299998-\r\n")));
  res = c.ReadResponse();
  EXPECT_EQ(StatusOf(res), 206);
  EXPECT_EQ(BodyOf(res), "xxEND");
  ASSERT_TRUE(c.Send("HEAD /big.bin HTTP/1.1\r\nHost: t\r\n\r\n"));
  res = c.ReadResponse(5000ms, true);
  EXPECT_EQ(StatusOf(res), 200);
  EXPECT_NE(res.find("Content-Length: 300003"), std::string::npos);
  ASSERT_TRUE(c.Send(Get("/download")));  // the file is deleted inside the handler
  res = c.ReadResponse();
  EXPECT_EQ(StatusOf(res), 200);
  EXPECT_EQ(BodyOf(res), "A1\nB2\n");
  EXPECT_NE(res.find("Content-Disposition: attachment;filename=\"CDK_9.txt\""), std::string::npos);
  ASSERT_TRUE(c.Send(Get("/big.bin", "Range: bytes=999999-\r\n")));
  EXPECT_EQ(StatusOf(c.ReadResponse()), 416);
  ASSERT_TRUE(c.Send(Get("/json")));  // the connection is still good
  EXPECT_EQ(StatusOf(c.ReadResponse()), 200);
}

// A file far larger than the socket buffers (numbered lines: a piece lost or doubled shows) goes
// out whole while the client reads it, a large range of it too, and the connection goes on.
TEST_F(ServerTest, LargeFilesArriveWhole) {
  std::string content;
  for (int i = 0; content.size() < 16 * 1024 * 1024; ++i) content += std::to_string(i) + "\n";
  std::ofstream(root_ / "public" / "huge.txt") << content;
  StartServer();
  Conn c(port_);
  ASSERT_TRUE(c.Send(Get("/huge.txt")));
  auto res = c.ReadResponse(60000ms);
  EXPECT_EQ(StatusOf(res), 200);
  EXPECT_TRUE(BodyOf(res) == content) << BodyOf(res).size() << " of " << content.size();
  ASSERT_TRUE(c.Send(Get("/huge.txt", "Range: bytes=1000-9000999\r\n")));
  res = c.ReadResponse(60000ms);
  EXPECT_EQ(StatusOf(res), 206);
  EXPECT_TRUE(BodyOf(res) == content.substr(1000, 9000000)) << BodyOf(res).size();
  ASSERT_TRUE(c.Send(Get("/json?v=after")));
  EXPECT_EQ(BodyOf(c.ReadResponse()), "{\"code\":0,\"echo\":\"after\"}");
}

// A static file edited between two requests: the second answer carries the new bytes and
// validators, conditional and Range requests included.
TEST_F(ServerTest, FileChangedOnDiskIsServedNew) {
  const auto page = root_ / "public" / "page.css";
  const auto stamp = [&](std::time_t t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, page.c_str(), times, 0), 0);
  };
  std::ofstream(page) << "body{}";
  stamp(1'700'000'000);
  StartServer();
  Conn c(port_);
  ASSERT_TRUE(c.Send(Get("/page.css")));
  auto res = c.ReadResponse();
  EXPECT_EQ(BodyOf(res), "body{}");
  EXPECT_NE(res.find("Last-Modified: Tue, 14 Nov 2023 22:13:20 GMT\r\n"), std::string::npos) << res;
  std::ofstream(page) << "body{color:red}";
  stamp(1'700'000'100);
  ASSERT_TRUE(c.Send(Get("/page.css")));
  res = c.ReadResponse();
  EXPECT_EQ(BodyOf(res), "body{color:red}");
  EXPECT_NE(res.find("Content-Length: 15\r\n"), std::string::npos) << res;
  EXPECT_NE(res.find("Last-Modified: Tue, 14 Nov 2023 22:15:00 GMT\r\n"), std::string::npos) << res;
  ASSERT_TRUE(c.Send(Get("/page.css", "If-Modified-Since: Tue, 14 Nov 2023 22:13:20 GMT\r\n")));
  EXPECT_EQ(StatusOf(c.ReadResponse()), 200);
  ASSERT_TRUE(c.Send(Get("/page.css", "If-Modified-Since: Tue, 14 Nov 2023 22:15:00 GMT\r\n")));
  EXPECT_EQ(StatusOf(c.ReadResponse()), 304);
  ASSERT_TRUE(c.Send(Get("/page.css", "Range: bytes=5-9\r\n")));
  res = c.ReadResponse();
  EXPECT_EQ(StatusOf(res), 206);
  EXPECT_EQ(BodyOf(res), "color");
  EXPECT_NE(res.find("Content-Range: bytes 5-9/15\r\n"), std::string::npos) << res;
  std::filesystem::remove(page);
  ASSERT_TRUE(c.Send(Get("/page.css")));
  EXPECT_EQ(StatusOf(c.ReadResponse()), 404);
}

TEST_F(ServerTest, StopIsGracefulAndRunReturns) {
  StartServer();
  auto run = std::async(std::launch::async, [this] { return server_->Run(); });
  Conn idle(port_);
  ASSERT_TRUE(idle.Send(Get("/json")));
  EXPECT_EQ(StatusOf(idle.ReadResponse()), 200);
  Conn busy(port_);
  ASSERT_TRUE(busy.Send(Get("/slow")));
  while (!slow_started_) std::this_thread::sleep_for(1ms);
  server_->Stop();
  auto res = busy.ReadResponse();  // the running request is still answered
  EXPECT_EQ(BodyOf(res), "slow done");
  EXPECT_NE(res.find("Connection: close"), std::string::npos);
  ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(run.get().ok());
  EXPECT_TRUE(idle.ClosedWithin(1000ms));
  Conn late(port_);
  EXPECT_FALSE(late.connected() && late.Send(Get("/json")) && !late.ReadResponse(500ms).empty());
}

TEST_F(ServerTest, AdminShutdownAndRestartPages) {
  StartServer();
  {
    auto run = std::async(std::launch::async, [this] { return server_->Run(); });
    Conn c(port_);
    ASSERT_TRUE(c.Send(Get("/admin/shutdown")));
    EXPECT_EQ(BodyOf(c.ReadResponse()), "server shutdown");
    ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(restarted_);
    EXPECT_EQ(events_, "stopped ");
  }
  StartServer();
  {
    auto run = std::async(std::launch::async, [this] { return server_->Run(); });
    Conn c(port_);
    ASSERT_TRUE(c.Send(Get("/admin/restart")));
    EXPECT_EQ(BodyOf(c.ReadResponse()), "server restarted");
    ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(restarted_);
    EXPECT_EQ(restart_exe_, "");  // this program again
    // What must end before the process is replaced (the scheduler) ends before the restart.
    EXPECT_EQ(events_, "stopped stopped restart ");
  }
  // An executable named by the query: only the program's own file is taken; a missing file and
  // any other program are refused with the reason and the server goes on.
  restarted_ = false;
  StartServer();
  auto run = std::async(std::launch::async, [this] { return server_->Run(); });
  Conn c(port_);
  const std::string missing = (root_ / "no-such-exe").string();
  const std::string own = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string own_link = (root_ / "own-exe").string();
  std::filesystem::create_symlink(own, own_link);
  const struct {
    std::string exe;
    std::string reason;
  } refused[] = {{missing, "No such file or directory"},
                 {"/bin/true", "not this server's program"},
                 {"/bin/echo", "not this server's program"},
                 {root_.string(), "not an executable file"}};
  for (const auto& r : refused) {
    ASSERT_TRUE(c.Send(Get("/admin/restart?newExeFilePath=" + r.exe)));
    auto res = c.ReadResponse();
    EXPECT_EQ(BodyOf(res), "cannot restart from " + r.exe + ": " + r.reason) << res;
    EXPECT_EQ(run.wait_for(100ms), std::future_status::timeout) << r.exe;
    EXPECT_FALSE(restarted_) << r.exe;
  }
  // A link to the program's file names it too.
  ASSERT_TRUE(c.Send(Get("/admin/restart?newExeFilePath=" + own_link)));
  EXPECT_EQ(BodyOf(c.ReadResponse()), "server restarted");
  ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(restarted_);
  EXPECT_EQ(restart_exe_, own_link);
}

// Request bodies held at once are bounded across all connections: a request beyond the budget is
// answered 503 at its header, before its body is read, and the server answers on; once the held
// body is done with, the budget is free again.
TEST_F(ServerTest, BodiesBeyondTheBudgetAre503AndTheServerAnswersOn) {
  ServerOptions o;
  o.body_budget = 100000;
  hold_slow_ = true;  // the held body stays held however long the requests below take
  StartServer(o);
  auto post = [](const std::string& path, size_t n, const std::string& extra = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(n) +
           "\r\n" + extra + "\r\n";
  };
  Conn held(port_);  // 60000 bytes held while /slow runs
  ASSERT_TRUE(held.Send(post("/slow", 60000) + std::string(60000, 'a')));
  ASSERT_TRUE(SlowStarted());

  // The budget counts what arrives: a body is refused once its bytes would pass it.
  Conn over(port_);
  ASSERT_TRUE(over.Send(post("/size", 60000)));
  over.Send(std::string(60000, 'o'));  // the refusal may close the connection before all of it
  auto refused = over.ReadResponse(30000ms);
  EXPECT_EQ(StatusOf(refused), 503) << refused;
  EXPECT_EQ(BodyOf(refused), "server busy\n");
  Conn chunked(port_);  // no length: counted as its chunks arrive
  ASSERT_TRUE(
      chunked.Send("POST /size HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "ea60\r\n"));
  chunked.Send(std::string(60000, 'c'));
  EXPECT_EQ(StatusOf(chunked.ReadResponse(30000ms)), 503);

  Conn small(port_);
  ASSERT_TRUE(small.Send(post("/size", 30000) + std::string(30000, 'b')));
  EXPECT_EQ(BodyOf(small.ReadResponse(30000ms)), "30000");
  ASSERT_TRUE(small.Send(Get("/json?v=1")));
  EXPECT_EQ(StatusOf(small.ReadResponse(30000ms)), 200);

  ReleaseSlow();
  EXPECT_EQ(BodyOf(held.ReadResponse(30000ms)), "slow done");
  Conn after(port_);
  ASSERT_TRUE(after.Send(post("/size", 90000) + std::string(90000, 'c')));
  EXPECT_EQ(BodyOf(after.ReadResponse(30000ms)), "90000");
  ASSERT_TRUE(
      after.Send("POST /size HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
                 "3\r\nabc\r\n0\r\n\r\n"));
  EXPECT_EQ(BodyOf(after.ReadResponse(30000ms)), "3");
}

// Declared lengths that never arrive hold nothing of the budget: bodies sent beside them are read
// and answered (their headers were taken: each got its 100 Continue).
TEST_F(ServerTest, DeclaredBodiesThatNeverArriveDoNotStarveOthers) {
  ServerOptions o;
  o.body_budget = 100000;
  StartServer(o);
  std::vector<std::unique_ptr<Conn>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<Conn>(port_));
    ASSERT_TRUE(idle.back()->Send(
        "POST /size HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 90000\r\n\r\n"));
    EXPECT_EQ(StatusOf(idle.back()->ReadResponse(30000ms)), 100);
  }
  for (size_t n : {30000u, 90000u}) {
    Conn small(port_);
    ASSERT_TRUE(small.Send("POST /size HTTP/1.1\r\nHost: t\r\nContent-Length: " +
                           std::to_string(n) + "\r\n\r\n" + std::string(n, 'b')));
    auto answer = small.ReadResponse(30000ms);
    EXPECT_EQ(StatusOf(answer), 200) << answer;
    EXPECT_EQ(BodyOf(answer), std::to_string(n));
  }
  // One of them sending its body now is answered as well.
  ASSERT_TRUE(idle[0]->Send(std::string(90000, 'i')));
  EXPECT_EQ(BodyOf(idle[0]->ReadResponse(30000ms)), "90000");
}

// A sender the router does not trust with large bodies (here: one without "X-Trusted: yes"; in
// the program, one without a token of its key) sends a small body at most, 413 beyond, and all
// such bodies share a small part of the budget, 503 beyond it; a trusted sender still gets the
// rest of the budget while they hold theirs.
TEST_F(ServerTest, UntrustedSendersHoldASmallShareOfTheBudget) {
  router_.TrustBodiesOf([](const RequestHead& head) { return head.Header("X-Trusted") == "yes"; });
  ServerOptions o;
  o.body_budget = 100000;
  o.untrusted_body_limit = 1000;
  o.untrusted_body_budget = 2500;
  hold_slow_ = true;
  StartServer(o);
  auto post = [](const std::string& path, size_t n, const std::string& extra = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(n) +
           "\r\n" + extra + "\r\n" + std::string(n, 'a');
  };
  const std::string trusted = "X-Trusted: yes\r\n";
  {
    Conn declared(port_);  // refused at its head, before a byte of its body
    ASSERT_TRUE(
        declared.Send("POST /size HTTP/1.1\r\nHost: t\r\nContent-Length: 16777215\r\n\r\n"));
    EXPECT_EQ(StatusOf(declared.ReadResponse(30000ms)), 413);
    Conn chunked(port_);
    chunked.Send(
        "POST /size HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
        "7d0\r\n" +
        std::string(2000, 'c') + "\r\n0\r\n\r\n");
    EXPECT_EQ(StatusOf(chunked.ReadResponse(30000ms)), 413);
  }
  Conn big(port_);
  ASSERT_TRUE(big.Send(post("/size", 50000, trusted)));
  EXPECT_EQ(BodyOf(big.ReadResponse(30000ms)), "50000");

  // Two untrusted bodies held by handlers fill the share (2 x 1000 of 2500) ...
  Conn held1(port_), held2(port_);
  ASSERT_TRUE(held1.Send(post("/slow", 1000)));
  ASSERT_TRUE(SlowStarted());
  ASSERT_TRUE(held2.Send(post("/slow", 1000)));
  std::this_thread::sleep_for(300ms);  // the second is read and waits for its turn
  // ... so a third gets 503, while a trusted one of the same size is read.
  Conn third(port_);
  ASSERT_TRUE(third.Send(post("/size", 1000)));
  EXPECT_EQ(StatusOf(third.ReadResponse(30000ms)), 503);
  Conn small(port_);
  ASSERT_TRUE(small.Send(post("/size", 400)));
  EXPECT_EQ(BodyOf(small.ReadResponse(30000ms)), "400");
  Conn signed_in(port_);
  ASSERT_TRUE(signed_in.Send(post("/size", 1000, trusted)));
  EXPECT_EQ(BodyOf(signed_in.ReadResponse(30000ms)), "1000");
  ReleaseSlow();
  EXPECT_EQ(BodyOf(held1.ReadResponse(30000ms)), "slow done");
  EXPECT_EQ(BodyOf(held2.ReadResponse(30000ms)), "slow done");
}

// What parsing holds beside a body (each field and value a copy of its bytes) counts against the
// budget before the parse: a form that fits the budget as bytes but not with its parse is answered
// 503 unparsed; one that fits with it is parsed, and gives up its bytes once they stand in its
// values.
TEST_F(ServerTest, WhatParsingHoldsCountsAgainstTheBudget) {
  router_.Any("/form", [](Request& r) {
    r.Response().WriteText(std::to_string(r.FormValue("a").size()) + " " +
                           std::to_string(r.Body().size()));
  });
  ServerOptions o;
  o.body_budget = 1000000;
  StartServer(o);
  auto form = [](size_t n) {
    const std::string body = "a=" + std::string(n - 2, 'f');
    return "POST /form HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded"
           "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  Conn over(port_);  // 400,000 bytes and their two copies pass 1,000,000
  ASSERT_TRUE(over.Send(form(400000)));
  EXPECT_EQ(StatusOf(over.ReadResponse(30000ms)), 503);
  Conn fits(port_);  // 300,000 and their copies do not
  ASSERT_TRUE(fits.Send(form(300000)));
  auto res = fits.ReadResponse(30000ms);
  EXPECT_EQ(StatusOf(res), 200) << res.substr(0, 200);
  EXPECT_EQ(BodyOf(res), "299998 0");
  // An unparsed body (no form type) holds its bytes alone.
  Conn raw(port_);
  ASSERT_TRUE(raw.Send("POST /size HTTP/1.1\r\nHost: t\r\nContent-Length: 900000\r\n\r\n" +
                       std::string(900000, 'r')));
  EXPECT_EQ(BodyOf(raw.ReadResponse(30000ms)), "900000");
}

// Fields beyond the limit, in any of the forms a request carries them, are refused with 413 before
// they are built; at the limit they are read. A request whose way reads no body parses none.
TEST_F(ServerTest, FieldsBeyondTheLimitGet413) {
  router_.AnyNeverBlocks("/page", [](Request& r) { r.Response().WriteText(r.Get("a").dump()); });
  ServerOptions o;
  o.field_limit = 50;
  StartServer(o);
  auto fields = [](int n, const std::string& sep) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? sep : "") + "f" + std::to_string(i) + "=1";
    return out;
  };
  auto multipart = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
      out +=
          "--b\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\n1\r\n";
    return out + "--b--\r\n";
  };
  auto json_array = [](int n) {
    std::string out = "{\"v\":[";
    for (int i = 0; i < n; ++i) out += (i ? ",1" : "1");
    return out + "]}";
  };
  struct Case {
    const char* name;
    std::string target, type, body;
    int status;
  };
  const std::vector<Case> cases = {
      {"query at the limit", "/json?" + fields(50, "&"), "", "", 200},
      {"query beyond", "/json?" + fields(51, "&"), "", "", 413},
      {"form at the limit", "/json", "application/x-www-form-urlencoded", fields(50, "&"), 200},
      {"form beyond", "/json", "application/x-www-form-urlencoded", fields(51, "&"), 413},
      {"query and form together beyond", "/json?" + fields(30, "&"),
       "application/x-www-form-urlencoded", fields(30, "&"), 413},
      {"multipart at the limit", "/json", "multipart/form-data; boundary=b", multipart(50), 200},
      {"multipart beyond", "/json", "multipart/form-data; boundary=b", multipart(51), 413},
      {"json within", "/json", "application/json", json_array(40), 200},
      {"json beyond", "/json", "application/json", json_array(60), 413},
      // Nothing reads the body of a path without a route or of a static file: it is not parsed.
      {"no route, fields beyond", "/nothing", "application/x-www-form-urlencoded", fields(51, "&"),
       404},
      {"no route, malformed json", "/nothing", "application/json", "{\"a\":", 404},
      {"GET static file, fields beyond", "/big.bin", "application/x-www-form-urlencoded",
       fields(51, "&"), 200},
      {"GET static file, malformed json", "/big.bin", "application/json", "{\"a\":", 200},
      // A route that never blocks reads its body like any other.
      {"page, malformed json", "/page", "application/json", "{\"a\":", 400},
  };
  for (const auto& c : cases) {
    Conn conn(port_);
    const char* method = c.target == "/big.bin" ? "GET " : "POST ";
    std::string head = method + c.target + " HTTP/1.1\r\nHost: t\r\n";
    if (!c.type.empty()) head += "Content-Type: " + c.type + "\r\n";
    ASSERT_TRUE(
        conn.Send(head + "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body));
    auto answer = conn.ReadResponse();
    EXPECT_EQ(StatusOf(answer), c.status) << c.name << ": " << answer;
    if (c.status == 413) {
      EXPECT_EQ(BodyOf(answer), "request too large: too many fields in query or body\n") << c.name;
    }
  }
}

// A route that waits on nothing (a page) is answered on the network thread: it never waits behind
// the handlers that hold every worker.
TEST_F(ServerTest, PagesThatNeverBlockDoNotWaitForAWorker) {
  router_.AnyNeverBlocks("/page", [](Request& r) { r.Response().WriteText("page"); });
  ServerOptions o;
  o.workers = 1;
  slow_ms_ = 1500;
  StartServer(o);
  Conn slow(port_);
  ASSERT_TRUE(slow.Send(Get("/slow")));
  while (!slow_started_) std::this_thread::sleep_for(1ms);
  Conn queued(port_);  // an ordinary route waits for the one worker
  ASSERT_TRUE(queued.Send(Get("/json")));
  Conn page(port_);
  ASSERT_TRUE(page.Send(Get("/page")));
  EXPECT_EQ(BodyOf(page.ReadResponse(1000ms)), "page");
  EXPECT_FALSE(slow_done_);
  EXPECT_EQ(BodyOf(slow.ReadResponse()), "slow done");
  EXPECT_EQ(StatusOf(queued.ReadResponse()), 200);
}

// A handler that waits past the shutdown grace (on a stalled peer) does not hold the stop: Run
// returns once the grace is over and tells how many requests it left running; only the server
// object waits for them when it goes.
TEST_F(ServerTest, StopEndsAfterTheGraceWhileAHandlerStillWaits) {
  ServerOptions o;
  o.shutdown_grace = 300ms;
  slow_ms_ = 3000;
  StartServer(o);
  auto run = std::async(std::launch::async, [this] { return server_->Run(); });
  Conn busy(port_);
  ASSERT_TRUE(busy.Send(Get("/slow")));
  while (!slow_started_) std::this_thread::sleep_for(1ms);
  server_->Stop();
  ASSERT_EQ(run.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(run.get().ok());
  EXPECT_EQ(server_->LeftRunning(), 1u);
  EXPECT_FALSE(slow_done_);
  server_.reset();  // waits for the handler
  EXPECT_TRUE(slow_done_);
}

// Handlers beyond a peer's limit wait for their turn without holding a worker: with one handler
// at the peer and more waiting for it than there are workers, other requests are still answered,
// and the waiting ones all get their turn.
TEST_F(ServerTest, HandlersWaitingForAPeerLeaveTheWorkersToOthers) {
  // A peer's gate of the test's own, kept by the route as long as it may run.
  auto kept_gate = std::make_shared<PeerGate>();
  PeerGate& gate = *kept_gate;
  const GateLimits before = gate.Limits();
  gate.SetLimits({1, 60s});
  std::latch release(1);
  router_.Any("/peer", [&, kept_gate](Request& r) {
    auto pass = gate.Enter();
    if (pass && r.RawQuery() == "hold=1") release.wait();
    r.Response().WriteText(pass ? "served" : "refused");
  });
  ServerOptions o;
  o.workers = 3;
  StartServer(o);
  std::vector<std::unique_ptr<Conn>> conns;
  auto send = [&](const std::string& target) {
    conns.push_back(std::make_unique<Conn>(port_));
    EXPECT_TRUE(conns.back()->Send(Get(target)));
    return conns.back().get();
  };
  Conn* holder = send("/peer?hold=1");
  while (gate.Inside() < 1) std::this_thread::yield();
  std::vector<Conn*> waiters;
  for (size_t n = 1; n <= 3; ++n) {
    waiters.push_back(send("/peer"));
    while (gate.Waiting() < n) std::this_thread::yield();
  }
  // Three workers: one at the peer, three waiting without holding one.
  Conn* other = send("/json?v=1");
  EXPECT_EQ(BodyOf(other->ReadResponse(30000ms)), "{\"code\":0,\"echo\":\"1\"}");
  release.count_down();
  EXPECT_EQ(BodyOf(holder->ReadResponse()), "served");
  for (Conn* w : waiters) EXPECT_EQ(BodyOf(w->ReadResponse()), "served");
  gate.SetLimits(before);
}

// An answer the wire cannot carry (a header field over 64 KiB) is a failure of this request only:
// it gets a 500 and the process goes on serving.
TEST_F(ServerTest, AnswerThatCannotBeWrittenGets500) {
  StartServer();
  Conn c(port_);
  ASSERT_TRUE(c.Send(Get("/longheader")));
  auto res = c.ReadResponse();
  EXPECT_EQ(StatusOf(res), 500) << res.substr(0, 200);
  EXPECT_EQ(BodyOf(res).find("never sent"), std::string::npos);
  Conn ok(port_);
  ASSERT_TRUE(ok.Send(Get("/json")));
  EXPECT_EQ(StatusOf(ok.ReadResponse()), 200);
}

// A chunk-size line (or trailer) that never ends must not make the connection's buffer grow
// without bound: the request is refused once the line outgrows the header limit.
TEST_F(ServerTest, EndlessChunkLineIsRefused) {
  ServerOptions o;
  o.header_limit = 2048;
  o.read_timeout = 20s;
  StartServer(o);
  Conn c(port_);
  ASSERT_TRUE(c.Send("POST /size HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n1;ext="));
  // Enough to pass every sensible bound, yet little enough for the socket buffers to take it all
  // if the server kept reading.
  c.Send(std::string(512 * 1024, 'e'));
  auto res = c.ReadResponse(3000ms);
  EXPECT_TRUE(StatusOf(res) == 400 || (res.empty() && c.ClosedWithin(100ms))) << res;
  Conn ok(port_);
  ASSERT_TRUE(ok.Send(Get("/json")));
  EXPECT_EQ(StatusOf(ok.ReadResponse()), 200);
}

// A trailer is a head of its own: beyond the header limit it is refused like one, and a field
// longer than the library's fields can hold (64 KiB) is refused too, in a head or a trailer, also
// when the header limit is set above it. Each connection ends; the server answers on.
TEST_F(ServerTest, LongTrailersAndFieldsAreRefusedAndTheServerAnswersOn) {
  const std::string a(65535, 'a');
  const std::string chunked = " HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    size_t header_limit;
    std::string request;
  } cases[] = {
      {"trailer value of 65,535 bytes", 16384,
       "POST /size" + chunked + "0\r\nX: " + a + "\r\n\r\n"},
      {"trailer name of 65,536 bytes", 16384,
       "POST /size" + chunked + "0\r\n" + a + "n: v\r\n\r\n"},
      {"trailer after a chunk", 16384,
       "POST /size" + chunked + "3\r\nabc\r\n0\r\nX: " + a + "\r\n\r\n"},
      {"trailer on a static file", 16384, "GET /big.bin" + chunked + "0\r\nX: " + a + "\r\n\r\n"},
      {"trailer just past the header limit", 2048,
       "POST /size" + chunked + "0\r\nX: " + std::string(2100, 't') + "\r\n\r\n"},
      {"trailer field past 64 KiB under a larger limit", 200000,
       "POST /size" + chunked + "0\r\nX: " + a + a + "\r\n\r\n"},
      {"head field past 64 KiB under a larger limit", 200000, Get("/json", "X-Big: " + a + "\r\n")},
  };
  for (const auto& c : cases) {
    ServerOptions o;
    o.header_limit = c.header_limit;
    server_.reset();
    StartServer(o);
    Conn conn(port_);
    ASSERT_TRUE(conn.Send(c.request)) << c.name;
    auto res = conn.ReadResponse(5000ms);
    EXPECT_TRUE(StatusOf(res) == 431 || StatusOf(res) == 400) << c.name << ": " << res;
    EXPECT_TRUE(conn.ClosedWithin(5000ms)) << c.name;
    Conn ok(port_);
    ASSERT_TRUE(ok.Send(Get("/json?v=on"))) << c.name;
    EXPECT_EQ(BodyOf(ok.ReadResponse()), R"({"code":0,"echo":"on"})") << c.name;
  }
  // A trailer within the limit is read as before, and the connection goes on.
  Conn conn(port_);
  ASSERT_TRUE(conn.Send("POST /size" + chunked + "3\r\nabc\r\n0\r\nX: " + std::string(1000, 'y') +
                        "\r\n\r\n" + Get("/json?v=next")));
  EXPECT_EQ(BodyOf(conn.ReadResponse()), "3");
  EXPECT_EQ(BodyOf(conn.ReadResponse()), R"({"code":0,"echo":"next"})");
}

// Connections that send nothing cannot take the descriptors: at the bound the oldest silent ones
// end for the new ones, a connection in the middle of a request is never ended for it, and a new
// connection waits less long for its first byte than a kept-alive one for its next request.
TEST_F(ServerTest, SilentConnectionsEndOldestFirstAtTheBound) {
  ServerOptions o;
  o.max_connections = 40;
  o.first_byte_timeout = 60s;
  StartServer(o);
  Conn busy(port_);  // in the middle of a head, older than every silent one
  ASSERT_TRUE(busy.Send("GET /json?v=busy HTTP/1.1\r\nHost: t\r\n"));
  Conn kept(port_);  // kept alive after an answer
  ASSERT_TRUE(kept.Send(Get("/json?v=kept")));
  EXPECT_EQ(StatusOf(kept.ReadResponse()), 200);
  std::vector<std::unique_ptr<Conn>> silent;
  for (int i = 0; i < 200; ++i) {
    silent.push_back(std::make_unique<Conn>(port_));
    ASSERT_TRUE(silent.back()->connected()) << i;
  }
  // A sign-in-like request on a new connection answers at once.
  const auto t0 = std::chrono::steady_clock::now();
  Conn now(port_);
  ASSERT_TRUE(now.Send(Get("/json?v=now")));
  EXPECT_EQ(BodyOf(now.ReadResponse(2000ms)), R"({"code":0,"echo":"now"})");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
  // The oldest silent ones were ended; the newest are still open.
  EXPECT_TRUE(silent.front()->ClosedWithin(2000ms));
  EXPECT_FALSE(silent.back()->ClosedWithin(200ms));
  // The one in a request and the kept-alive one were left alone.
  ASSERT_TRUE(busy.Send("\r\n"));
  EXPECT_EQ(BodyOf(busy.ReadResponse()), R"({"code":0,"echo":"busy"})");
  ASSERT_TRUE(kept.Send(Get("/json?v=again")));
  EXPECT_EQ(BodyOf(kept.ReadResponse()), R"({"code":0,"echo":"again"})");
}

// The step around ending silent connections: one cheap request on each connection, then all of
// them left idle on keep-alive. At the bound the one idle longest ends for a new connection.
TEST_F(ServerTest, KeptAliveIdleConnectionsEndLongestWaitingFirstAtTheBound) {
  ServerOptions o;
  o.max_connections = 40;
  o.idle_timeout = 60s;
  StartServer(o);
  Conn busy(port_);  // in the middle of a head: never ended for this
  ASSERT_TRUE(busy.Send("GET /json?v=busy HTTP/1.1\r\nHost: t\r\n"));
  std::vector<std::unique_ptr<Conn>> kept;
  for (int i = 0; i < 39; ++i) {
    kept.push_back(std::make_unique<Conn>(port_));
    ASSERT_TRUE(kept.back()->Send(Get("/json"))) << i;
    ASSERT_EQ(StatusOf(kept.back()->ReadResponse()), 200) << i;
  }
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    Conn now(port_);
    ASSERT_TRUE(now.Send(Get("/json?v=now")));
    EXPECT_EQ(BodyOf(now.ReadResponse(2000ms)), R"({"code":0,"echo":"now"})") << i;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms) << i;
  }
  // The longest idle went first; the newest still answer.
  EXPECT_TRUE(kept.front()->ClosedWithin(2000ms));
  ASSERT_TRUE(kept.back()->Send(Get("/json?v=last")));
  EXPECT_EQ(BodyOf(kept.back()->ReadResponse()), R"({"code":0,"echo":"last"})");
  ASSERT_TRUE(busy.Send("\r\n"));
  EXPECT_EQ(BodyOf(busy.ReadResponse()), R"({"code":0,"echo":"busy"})");
}

TEST_F(ServerTest, ANewConnectionWaitsLessForItsFirstByte) {
  ServerOptions o;
  o.first_byte_timeout = 300ms;
  o.idle_timeout = 20s;
  StartServer(o);
  Conn kept(port_);
  ASSERT_TRUE(kept.Send(Get("/json")));
  EXPECT_EQ(StatusOf(kept.ReadResponse()), 200);
  Conn silent(port_);
  EXPECT_TRUE(silent.ClosedWithin(3000ms));
  ASSERT_TRUE(kept.Send(Get("/json?v=kept")));
  EXPECT_EQ(BodyOf(kept.ReadResponse()), R"({"code":0,"echo":"kept"})");
}

TEST(ConnectionBound, TheDescriptorLimitLessItsReserve) {
  struct Case {
    const char* name;
    size_t max_connections, reserve, descriptors, want;
  } cases[] = {
      {"limit less reserve", 0, 1024, 20000, 18976},
      {"setting below it", 500, 1024, 20000, 500},
      {"setting above it", 50000, 1024, 20000, 18976},
      {"limit without room for the reserve", 0, 1024, 1024, 512},
      {"no limit", 0, 1024, SIZE_MAX, SIZE_MAX - 1024},
  };
  for (const auto& c : cases) {
    ServerOptions o;
    o.max_connections = c.max_connections;
    o.descriptor_reserve = c.reserve;
    EXPECT_EQ(ConnectionBound(o, c.descriptors), c.want) << c.name;
  }
}

// Spooled answers: a producer writes the body into the answer's spool at its own pace, before the
// client reads a byte; the server then sends it at the client's. The pieces vary in size (many
// small ones, large ones alone) and the numbered lines show any piece lost or doubled.
class StreamTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    for (int i = 0; i < 600000; ++i) {
      pieces_.push_back(std::to_string(i) + "\n");
      if (i % 100000 == 7) pieces_.push_back(std::string(300000, static_cast<char>('a' + i % 26)));
    }
    for (const auto& p : pieces_) want_ += p;
    // The first pieces are the answer's first bytes, held; the producer writes the rest.
    router_.Any("/stream", [this](Request& r) {
      r.Response().SetHeader("Content-Type", "text/plain; charset=utf-8");
      r.Response().SetHeader("Content-Length", "5");  // the framing is the server's
      std::string first;
      for (size_t i = 0; i < kFirstPieces; ++i) first += pieces_[i];
      Answer(r, r.Response().SpoolBody(std::move(first), [this](BodySink& sink) {
        produced_ = true;
        for (size_t i = kFirstPieces; i < pieces_.size(); ++i) {
          if (!sink.Write(pieces_[i])) return Status::Fail("refused");
        }
        return Ok();
      }));
      first_bytes_ = r.Response().Body().size();
    });
    router_.Any("/stream-fails", [](Request& r) {
      Answer(r, r.Response().SpoolBody("a beginning that never left", [](BodySink& sink) {
        for (int i = 0; i < 100; ++i) {
          if (!sink.Write(std::string(10000, 'f'))) return Status::Fail("refused");
        }
        return Status::Fail("the rows stopped coming");
      }));
    });
    // 64 MiB: far more than the sockets between the server and a client hold.
    router_.Any("/big", [](Request& r) {
      Answer(r, r.Response().SpoolBody("", [](BodySink& sink) {
        const std::string piece(64 * 1024, 'b');
        for (int i = 0; i < 1024; ++i) {
          if (!sink.Write(piece)) return Status::Fail("refused");
        }
        return Ok();
      }));
    });
  }
  // What a handler answers when its spool could not be written.
  static void Answer(Request& r, const Status& spooled) {
    if (spooled) return;
    r.Response().SetStatus(500);
    r.Response().WriteText("not spooled: " + spooled.error());
  }
  // Spool files still open in this process: their names go once written, their descriptors with
  // the answer.
  size_t SpoolsOpen() const {
    const std::string dir = (root_ / "spool").string() + "/";
    size_t n = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const auto target = std::filesystem::read_symlink(fd.path(), ec).string();
      if (!ec && target.rfind(dir, 0) == 0) ++n;
    }
    return n;
  }
  // Waits until no spool is open and none has a name; the bound only keeps a failed test short.
  bool SpoolsLetGo() const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto dir = root_ / "spool";
      if (SpoolsOpen() == 0 && (!std::filesystem::exists(dir) || std::filesystem::is_empty(dir)))
        return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // A client whose socket takes little, so that a long answer stays mostly on the server's side.
  static std::unique_ptr<Conn> SlowReader(uint16_t port) {
    return std::make_unique<Conn>(port, 4096);
  }

  static constexpr size_t kFirstPieces = 1000;
  std::vector<std::string> pieces_;
  std::string want_;
  std::atomic<bool> produced_{false};
  std::atomic<size_t> first_bytes_{0};
};

TEST_F(StreamTest, ArrivesByteForByteChunkedAndTheConnectionGoesOn) {
  StartServer();
  Conn c(port_);
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(c.Send(Get("/stream")));
    auto res = c.ReadChunked();
    ASSERT_TRUE(res.complete) << res.head << res.body.size() << " bytes";
    EXPECT_EQ(StatusOf(res.head), 200);
    EXPECT_NE(res.head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << res.head;
    EXPECT_EQ(res.head.find("Content-Length"), std::string::npos) << res.head;
    EXPECT_NE(res.head.find("X-Chain: 1"), std::string::npos);
    EXPECT_TRUE(res.body == want_) << res.body.size() << " of " << want_.size() << " bytes";
    ASSERT_TRUE(c.Send(Get("/json?v=after")));
    EXPECT_EQ(BodyOf(c.ReadResponse()), "{\"code\":0,\"echo\":\"after\"}");
  }
  // The answer shows its first bytes to what runs after the handler (the request log).
  EXPECT_GT(first_bytes_.load(), 0u);
  EXPECT_TRUE(SpoolsLetGo());
}

TEST_F(StreamTest, Http10GetsTheBodyUntilTheConnectionEnds) {
  StartServer();
  Conn c(port_);
  ASSERT_TRUE(c.Send("GET /stream HTTP/1.0\r\n\r\n"));
  const std::string all = c.ReadToEnd();
  EXPECT_FALSE(c.WasReset());
  const size_t end = all.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos);
  const std::string head = all.substr(0, end + 4);
  EXPECT_EQ(StatusOf(head), 200);
  EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
  EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
  EXPECT_NE(head.find("Connection: close"), std::string::npos) << head;
  EXPECT_TRUE(all.compare(end + 4, std::string::npos, want_) == 0)
      << all.size() - end - 4 << " of " << want_.size() << " bytes";
  EXPECT_TRUE(SpoolsLetGo());
}

TEST_F(StreamTest, HeadGetsTheHeadAlone) {
  StartServer();
  Conn c(port_);
  ASSERT_TRUE(c.Send("HEAD /stream HTTP/1.1\r\nHost: t\r\n\r\n"));
  auto res = c.ReadResponse(5000ms, true);
  EXPECT_EQ(StatusOf(res), 200);
  EXPECT_NE(res.find("Transfer-Encoding: chunked"), std::string::npos) << res;
  ASSERT_TRUE(c.Send(Get("/json?v=next")));  // nothing of a body came before this answer
  EXPECT_EQ(BodyOf(c.ReadResponse()), "{\"code\":0,\"echo\":\"next\"}");
  EXPECT_FALSE(produced_);
  EXPECT_TRUE(SpoolsLetGo());
}

// A producer that cannot finish leaves the answer to its handler, which answers the failure
// whole; nothing of what it wrote leaves, and its spool goes.
TEST_F(StreamTest, ProducerFailingLeavesTheAnswerToItsHandler) {
  StartServer();
  Conn c(port_);
  ASSERT_TRUE(c.Send(Get("/stream-fails")));
  auto res = c.ReadResponse();
  EXPECT_EQ(StatusOf(res), 500) << res;
  EXPECT_EQ(BodyOf(res), "not spooled: the rows stopped coming");
  ASSERT_TRUE(c.Send(Get("/json?v=on")));
  EXPECT_EQ(BodyOf(c.ReadResponse()), "{\"code\":0,\"echo\":\"on\"}");
  EXPECT_TRUE(SpoolsLetGo());
}

// The spools held at once are bounded: a spool that would pass the bound is refused (its handler
// answers), and once the answers that held the room are out, the same answer spools again.
TEST_F(StreamTest, SpoolsPastTheirBoundAreRefused) {
  ServerOptions o;
  o.spool_budget = want_.size() + want_.size() / 2;
  StartServer(o);
  auto holder = SlowReader(port_);  // holds its whole answer's room while it does not read
  ASSERT_TRUE(holder->Send(Get("/stream")));
  ASSERT_TRUE(holder->ReadSome(1));
  Conn second(port_);
  ASSERT_TRUE(second.Send(Get("/stream")));
  auto refused = second.ReadResponse();
  EXPECT_EQ(StatusOf(refused), 500) << refused.substr(0, 300);
  EXPECT_EQ(BodyOf(refused), std::string("not spooled: ") + kSpoolFull);
  EXPECT_TRUE(SpoolsOpen() == 1) << SpoolsOpen();
  auto whole = holder->ReadChunked();
  EXPECT_TRUE(whole.complete && whole.body == want_);
  ASSERT_TRUE(second.Send(Get("/stream")));
  auto again = second.ReadChunked();
  EXPECT_TRUE(again.complete && again.body == want_) << again.head;
  EXPECT_TRUE(SpoolsLetGo());
}

// However the client ends an answer, its spool goes: the client goes away, stops reading until
// the write time-out, or is still reading when the shutdown grace ends (then the connection is
// reset: a body that ends with its connection must not look whole).
TEST_F(StreamTest, ClientThatGoesAwayLetsTheSpoolGo) {
  StartServer();
  auto c = SlowReader(port_);
  ASSERT_TRUE(c->Send(Get("/big")));
  ASSERT_TRUE(c->ReadSome(100000));
  EXPECT_EQ(SpoolsOpen(), 1u);
  c->Close();
  EXPECT_TRUE(SpoolsLetGo());
  Conn next(port_);
  ASSERT_TRUE(next.Send(Get("/json")));
  EXPECT_EQ(StatusOf(next.ReadResponse()), 200);
}

TEST_F(StreamTest, ClientThatStopsReadingMeetsTheWriteTimeout) {
  ServerOptions o;
  o.write_timeout = 300ms;
  StartServer(o);
  auto c = SlowReader(port_);
  ASSERT_TRUE(c->Send("GET /big HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(c->ReadSome(1));
  EXPECT_TRUE(SpoolsLetGo());
  c->ReadToEnd(10000ms);
  EXPECT_TRUE(c->WasReset());
}

TEST_F(StreamTest, StopCutsOffASpooledAnswerAtTheEndOfTheGrace) {
  ServerOptions o;
  o.shutdown_grace = 300ms;
  StartServer(o);
  auto run = std::async(std::launch::async, [this] { return server_->Run(); });
  auto c = SlowReader(port_);  // never reads past its first bytes
  ASSERT_TRUE(c->Send("GET /big HTTP/1.0\r\n\r\n"));
  ASSERT_TRUE(c->ReadSome(1));
  server_->Stop();
  ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(run.get().ok());
  c->ReadToEnd(10000ms);
  EXPECT_TRUE(c->WasReset());
  server_.reset();
  EXPECT_TRUE(SpoolsLetGo());
}

// A failure after the first bytes have left (here the spool shrinks under the answer) ends the
// connection without the last chunk, and over HTTP/1.0 with a reset; each is one line of the log.
TEST_F(StreamTest, AFailureAfterTheFirstBytesEndsTheConnection) {
  log::Capture capture;
  StartServer();
  for (const char* version : {"1.1", "1.0"}) {
    auto c = SlowReader(port_);
    ASSERT_TRUE(c->Send(std::string("GET /big HTTP/") + version + "\r\nHost: t\r\n\r\n"));
    ASSERT_TRUE(c->ReadSome(1));
    // The spool, reached through its descriptor (its name is gone), loses its bytes.
    const std::string dir = (root_ / "spool").string() + "/";
    int cut = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(fd.path(), ec).string().rfind(dir, 0) != 0) continue;
      const int w = ::open(fd.path().c_str(), O_WRONLY | O_CLOEXEC);
      if (w >= 0 && ::ftruncate(w, 0) == 0) ++cut;
      if (w >= 0) ::close(w);
    }
    ASSERT_EQ(cut, 1) << version;
    if (std::string(version) == "1.1") {
      auto res = c->ReadChunked();
      EXPECT_FALSE(res.complete);
      EXPECT_LT(res.body.size(), 64u * 1024 * 1024);
    } else {
      c->ReadToEnd();
      EXPECT_TRUE(c->WasReset());
    }
    EXPECT_TRUE(SpoolsLetGo()) << version;
  }
  server_.reset();  // every line is out
  size_t lines = 0;
  for (const auto& line : capture.Lines()) {
    if (line.find("answer to GET /big not sent whole: its file shrank") != std::string::npos) {
      ++lines;
    }
  }
  EXPECT_EQ(lines, 2u) << capture.Text();
}

TEST_F(ServerTest, AddressInUseIsAnError) {
  StartServer();
  ServerOptions o;
  o.address = "127.0.0.1";
  o.port = port_;
  o.handle_signals = false;
  Router other;
  Server second(o, other);
  EXPECT_FALSE(second.Start().ok());
  ServerOptions bad;
  bad.address = "not-an-address";
  Server third(bad, other);
  EXPECT_FALSE(third.Start().ok());
}

}  // namespace
}  // namespace opsdesk::platform::web
