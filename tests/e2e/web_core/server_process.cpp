/*
 * Runs the server binary as a child process for end-to-end tests. The constructor writes a TOML
 * configuration into a fresh temporary directory, forks, and execs the binary with its output sent
 * to a log file there. It then polls the port until the server accepts a connection or the child
 * has exited. Send and its wrappers make one HTTP/1.1 request per connection and parse the reply
 * with ParseAnswer; the log readers poll that file, because the server writes it from a background
 * thread. Every instance shares one MySQL schema, made lazily on first use and reached through
 * SchemaLink, and the destructor stops the child and removes its files.
 */
#include "e2e/web_core/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/http_text.h"
#include "support/mysql_fixture.h"
#include "support/services.h"

namespace opsdesk::e2e {

namespace {

using testing::FreePort;

// How long a start or a log line may take: the server writes its log from a background thread,
// and a loaded machine can hold either back for seconds. Only what never comes waits this long.
constexpr std::chrono::seconds kLogPatience{60};

int Connect(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  // A 10-second receive timeout bounds the read loop in Send, so a server that never closes the
  // connection cannot hang a test.
  timeval tv{10, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return s;
}

// Header names are folded with this, so a lookup through HttpAnswer::Header matches whatever case
// the server sent.
std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits the raw reply at the first blank line. A reply without one gives the default answer with
// status 0, the same result as a failed connection.
HttpAnswer ParseAnswer(const std::string& raw) {
  HttpAnswer a;
  auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return a;
  std::istringstream head(raw.substr(0, head_end));
  std::string line;
  std::getline(head, line);
  // The status code starts after "HTTP/1.1 " (nine characters): for "HTTP/1.1 404 Not Found", atoi
  // reads 404 and stops at the blank.
  if (line.size() > 12) a.status = std::atoi(line.c_str() + 9);
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // A header that appears twice keeps its last value.
    a.headers[Lower(line.substr(0, colon))] = value;
  }
  a.body = raw.substr(head_end + 4);
  auto cl = a.headers.find("content-length");
  // The body is cut to Content-Length when that is shorter than what arrived; with no such header
  // the whole rest is kept.
  if (cl != a.headers.end())
    a.body.resize(std::min(a.body.size(), static_cast<size_t>(std::stoul(cl->second))));
  return a;
}

// One schema for the whole run, with the two operators the tests sign in as (passwords "pw" and
// "pw2", stored as the salted digest); dropped when the test program ends.
const testing::MysqlSchema& Schema() {
  // Built on the first call only, as a function-local static, so the schema and its two rows exist
  // once for every server the test program starts.
  static std::unique_ptr<testing::MysqlSchema> schema = [] {
    auto s = std::make_unique<testing::MysqlSchema>("e2e_web");
    s->Exec(
        "INSERT INTO sys_user (id, uuid, username, password, salt, real_name, user_type, enable) "
        "VALUES "
        "(1, 'u-admin', 'admin', MD5(CONCAT('pw', 'salt1')), 'salt1', 'Admin', 1, 1), "
        "(2, 'u-ad_min', 'ad_min', MD5(CONCAT('pw2', 'salt2')), 'salt2', 'Ad Min', 2, 1)");
    return s;
  }();
  return *schema;
}

const std::string& SchemaLink() {
  // Cached, so each ServerProcess writes the same link without asking the fixture again.
  static const std::string link = Schema().Link();
  return link;
}

// The link with its host and port replaced by the loopback port (0: unchanged).
std::string LinkThrough(const std::string& link, int port) {
  auto open = link.find("tcp(");
  auto close = link.find(')', open);
  if (port == 0 || open == std::string::npos || close == std::string::npos) return link;
  return link.substr(0, open + 4) + "127.0.0.1:" + std::to_string(port) + link.substr(close);
}

}  // namespace

void ExecInSchema(const std::string& sql) { Schema().Exec(sql); }

ServerProcess::ServerProcess(const Settings& settings) : prefix_(settings.url_path) {
  const char* binary = std::getenv("OPSDESK_BINARY");
  if (!binary) throw std::runtime_error("OPSDESK_BINARY is not set");
  const auto& svc = testing::services();
  port_ = FreePort();
  redis_db_ = testing::UniqueRedisDb();
  // The Redis setting has the form host:port,db. A test that passes its own string, as the outage
  // test does with port 1, replaces the whole value.
  std::string redis =
      settings.redis.empty()
          ? svc.redis_host + ":" + std::to_string(svc.redis_port) + "," + std::to_string(redis_db_)
          : settings.redis;
  // mkdtemp fills in the XXXXXX of tmpl, so each instance gets a directory of its own.
  char tmpl[] = "/tmp/opsdesk_e2e_XXXXXX";
  dir_ = ::mkdtemp(tmpl);
  std::ofstream cfg(dir_ + "/config.toml");
  // Sections are written in a fixed order. settings.server lands inside [server] and
  // settings.database inside [database] because each is written right after that section's own
  // keys. A key of "-" leaves the encrypt-key line out entirely.
  cfg << settings.top << (settings.top.empty() ? "" : "\n") << "url-path = \"" << settings.url_path
      << "\"\n"
      << "[server]\naddress = \"127.0.0.1:" << port_
      << "\"\nserver-root = \"public\"\nworkers = " << settings.workers << "\n"
      << settings.server << "[redis]\ndefault = \"" << redis << "\"\n"
      << "[logger]\nlevel = \"debug\"\n"
      << "[veskel]\n"
      << (settings.key == "-" ? std::string() : "encrypt-key = \"" + settings.key + "\"\n")
      << "cache-mode = " << settings.cache_mode
      << "\nmulti-login = " << (settings.multi_login ? "true" : "false") << "\n"
      << "[mongo]\ndefault = \"" << svc.mongo_uri << "\"\n"
      << "[database]\nlink = \"" << LinkThrough(SchemaLink(), settings.mysql_port) << "\"\n"
      << settings.database << settings.extra << "\n";
  // Closed before the fork, so the file is complete on disk when the child's server reads it.
  cfg.close();
  std::string log = dir_ + "/out.log";
  pid_ = ::fork();
  if (pid_ == 0) {
    // In the child, standard output and standard error both go to out.log, which Log reads.
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    const std::string workdir = settings.workdir.empty() ? testing::RepoRoot() : settings.workdir;
    // The child uses _exit rather than exit, so it runs none of the test program's static
    // destructors, such as the shared schema's. Exit code 126 marks a bad working directory and
    // 127 a failed exec.
    if (::chdir(workdir.c_str()) != 0) _exit(126);
    std::string config = dir_ + "/config.toml";
    ::execl(binary, binary, "--config", config.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Until it takes connections or exits; a loaded machine can hold its start for long.
  const auto deadline = std::chrono::steady_clock::now() + kLogPatience;
  // Polls every 50 ms for at most kLogPatience. A child that has exited is reaped and pid_ is set
  // to -1, which is how Running reports a refused start.
  while (std::chrono::steady_clock::now() < deadline) {
    int s = Connect(port_);
    if (s >= 0) {
      ::close(s);
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Sends SIGTERM and polls up to 100 times at 50 ms, about five seconds, before sending SIGKILL and
// making a blocking wait that reaps the child.
ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  // Only the two files this class wrote are removed before the directory itself.
  if (!dir_.empty()) {
    std::remove((dir_ + "/config.toml").c_str());
    std::remove((dir_ + "/out.log").c_str());
    ::rmdir(dir_.c_str());
  }
}

bool ServerProcess::TerminateWithin(std::chrono::milliseconds within) {
  // A process that is already gone counts as ended. On success pid_ becomes -1, so the destructor
  // does not signal it again; on timeout pid_ stays set, and the destructor still kills it.
  if (pid_ <= 0) return true;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + within;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  return true;
}

HttpAnswer ServerProcess::Send(const std::string& method, const std::string& target,
                               const std::vector<std::pair<std::string, std::string>>& headers,
                               const std::string& body) const {
  int s = Connect(port_);
  if (s < 0) return {};
  // Connection: close makes the server end the connection after its answer, which is what ends the
  // read loop below.
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  // POST and PUT always carry a Content-Length, even 0, so the server does not wait for a body.
  if (!body.empty() || method == "POST" || method == "PUT")
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // The request goes out in one send. MSG_NOSIGNAL makes a write to a connection the server has
  // closed return an error instead of raising SIGPIPE in the test process.
  req += "\r\n" + body;
  ::send(s, req.data(), req.size(), MSG_NOSIGNAL);
  // The reply is read until the server closes the connection or the receive timeout set in Connect
  // ends recv.
  std::string raw;
  char buf[8192];
  ssize_t n;
  while ((n = ::recv(s, buf, sizeof buf, 0)) > 0) raw.append(buf, static_cast<size_t>(n));
  ::close(s);
  return ParseAnswer(raw);
}

HttpAnswer ServerProcess::Get(const std::string& target, const std::string& token) const {
  // An empty token sends no Authorization header at all.
  if (token.empty()) return Send("GET", target);
  return Send("GET", target, {{"Authorization", "Bearer " + token}});
}

HttpAnswer ServerProcess::PostForm(const std::string& target, const std::string& form,
                                   const std::string& token) const {
  std::vector<std::pair<std::string, std::string>> h{
      {"Content-Type", "application/x-www-form-urlencoded"}};
  if (!token.empty()) h.emplace_back("Authorization", "Bearer " + token);
  return Send("POST", target, h, form);
}

std::string ServerProcess::SignIn(const std::string& user, const std::string& password) const {
  // The path carries the configured url-path prefix, so sign-in follows the pages when a test
  // moves them.
  HttpAnswer a = PostForm(prefix_ + "/login/submit", "username=" + user + "&passwd=" + password);
  auto at = a.body.find("\"token\":\"");
  if (at == std::string::npos) return "";
  // The nine characters skip "token":" itself; for a body holding "token":"abc" the result is abc.
  at += 9;
  return a.body.substr(at, a.body.find('"', at) - at);
}

std::string ServerProcess::Log() const {
  auto read = [&] {
    std::ifstream in(dir_ + "/out.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  // The server's log is written by a background thread just after the answers: wait until it has
  // been still for a moment (at most a second).
  std::string text = read();
  // Re-reads every 50 ms until two reads match, at most 20 times, so a log still being written
  // after a second is returned as it then stands.
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string again = read();
    if (again == text) break;
    text = std::move(again);
  }
  return text;
}

std::vector<std::string> ServerProcess::LogLines(const std::string& needle, size_t at_least) const {
  // Polls every 25 ms; the deadline only guards against a hang, since the lines are expected to
  // arrive.
  const auto deadline = std::chrono::steady_clock::now() + kLogPatience;
  std::vector<std::string> lines = LogLinesNow(needle);
  while (lines.size() < at_least && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    lines = LogLinesNow(needle);
  }
  return lines;
}

std::vector<std::string> ServerProcess::LogLinesNow(const std::string& needle) const {
  std::vector<std::string> out;
  // Reads through Log, so it too waits for the file to be still first.
  std::istringstream in(Log());
  std::string line;
  while (std::getline(in, line))
    if (line.find(needle) != std::string::npos) out.push_back(line);
  return out;
}

Settings ConsoleSettings(const std::string& database) {
  Settings settings;
  // For database "game" this writes core = "game", login = "game" and prefix = "game_".
  settings.extra = "[db]\ncore = \"" + database + "\"\nlogin = \"" + database + "\"\nprefix = \"" +
                   database + "_\"\n[gm]\nconnect-timeout-ms = 2000\ntimeout-ms = 1500\n";
  return settings;
}

int RunConsoleRoad(const ServerProcess& server, const std::string& script, int gm_port) {
  ::setenv("OPSDESK_CONSOLE_BASE", ("http://127.0.0.1:" + std::to_string(server.Port())).c_str(),
           1);
  ::setenv("OPSDESK_CONSOLE_GMPORT", std::to_string(gm_port).c_str(), 1);
  // Port 1 on loopback: nothing listens there, so connecting is refused at once.
  ::setenv("OPSDESK_CONSOLE_DEADPORT", "1", 1);
  ::setenv("OPSDESK_CONSOLE_PASSWORD", "pw", 1);
  // The values reach the script through environment variables set in this test process, which the
  // shell started by std::system and node inherit; they stay set after the call.
  const std::string command =
      "node --test '" + testing::RepoRoot() + "/tests/e2e/browser/" + script + "'";
  return std::system(command.c_str());
}

bool ServerProcess::WaitForLog(const std::string& needle) const {
  // Polls every 25 ms, re-reading the whole log through Log each time.
  const auto deadline = std::chrono::steady_clock::now() + kLogPatience;
  while (Log().find(needle) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return true;
}

}  // namespace opsdesk::e2e
