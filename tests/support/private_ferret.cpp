/*
 * Runs a FerretDB binary from the repository's tools as a child process, on a loopback port and in
 * a data directory that are both chosen once at construction, and drives its life with signals.
 * Start spawns it with its output sent to /dev/null and polls the port until a connection
 * succeeds. Pause sends SIGSTOP and waits until /proc shows every thread stopped. Resume sends
 * SIGCONT, and Kill continues, kills and reaps it. pid_ is the shared state: -1 means there is no
 * child, and Pause, Resume and Kill then do nothing. Start may run again after Kill and reuses the
 * same directory and port.
 */
#include "support/private_ferret.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/http_text.h"
#include "support/services.h"

extern char** environ;

namespace opsdesk::testing {

namespace {

// Probes with a plain blocking connect to the loopback port and closes the socket at once; the
// result is true only when the handshake completed, so a refused connection counts as not
// listening yet.
bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Whether every thread of the process is stopped ('T' in its stat line); a signal is only queued
// when kill returns, and a thread busy on another CPU can still answer a request meanwhile.
bool AllThreadsStopped(pid_t pid) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses may itself hold blanks or ')', so the state letter is found
    // after the last ')'. In "12 (ferretdb) T 1 ...", close points at ')', close+1 is the blank
    // and close+2 is 'T'.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    if (line[close + 2] != 'T' && line[close + 2] != 't') return false;
    any = true;
  }
  // An empty or unreadable task directory yields false, so Pause keeps waiting instead of
  // returning before anything has been seen stopped.
  return any && !ec;
}

}  // namespace

PrivateFerret::PrivateFerret()
    : dir_(std::filesystem::temp_directory_path() / UniqueName("ferret")), port_(FreePort()) {
  std::filesystem::create_directories(dir_);
}

PrivateFerret::~PrivateFerret() {
  // The server is killed first so that nothing is still writing into the directory when it is
  // removed.
  Kill();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string PrivateFerret::Uri() const {
  return "mongodb://127.0.0.1:" + std::to_string(port_) +
         "/?serverSelectionTimeoutMS=500&connectTimeoutMS=500";
}

void PrivateFerret::Start() {
  using namespace std::chrono_literals;
  std::string bin = RepoRoot() + "/tools/bin/ferretdb";
  std::vector<std::string> args = {bin,
                                   "--handler=sqlite",
                                   "--sqlite-url=file:" + dir_.string() + "/",
                                   "--state-dir=" + dir_.string(),
                                   "--listen-addr=127.0.0.1:" + std::to_string(port_),
                                   "--telemetry=disable",
                                   "--debug-addr=-",
                                   "--log-level=error"};
  std::vector<char*> argv;
  // argv points into the strings held by args, so args must outlive the spawn call; data() gives
  // the non-const char* that posix_spawn's argv expects.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr go to /dev/null, so the server's output does not mix with the
  // test's own.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // environ passes the test's own environment to the child, including a TZ pinned by the test.
  ASSERT_EQ(posix_spawn(&pid_, bin.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // A loaded machine can hold its start back for long; the bound only guards against a hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!Accepts(port_) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  // Checked once more after the loop so that a timed-out wait fails the test with a message.
  ASSERT_TRUE(Accepts(port_)) << "private FerretDB did not start";
}

void PrivateFerret::Pause() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGSTOP);
  // kill only queues the stop; this wait is what lets Pause return only once no thread can answer
  // a request any longer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!AllThreadsStopped(pid_)) {
    // On timeout ASSERT_LT fails the test and returns from Pause.
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the test server did not stop";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void PrivateFerret::Resume() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void PrivateFerret::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGCONT);
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace opsdesk::testing
