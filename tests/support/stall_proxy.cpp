/*
 * Relays TCP between clients on an ephemeral loopback port and a target host and port, on one
 * background thread that the constructor starts. Run polls the listener and every (client, server)
 * pair with a 20 ms timeout. It accepts a new client by opening a matching connection to the
 * target, copies whatever is readable, and drops a pair as soon as either side ends. Stall and
 * Resume flip an atomic flag that Run reads each round; while the flag is set, Run polls nothing
 * and only sleeps out the timeout. The destructor sets stop_, joins the thread, which closes all
 * pairs, and then closes the listener.
 */
#include "support/stall_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace opsdesk::testing {

namespace {

// host must be a numeric IPv4 address, because inet_pton does not resolve names. When parsing or
// connecting fails, the socket is closed and -1 is returned.
int ConnectTo(const std::string& host, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies what one side has to the other; false when either side is done.
bool Pass(int from, int to) {
  // Each call does one recv of at most 16 KiB; the rest is moved on later poll rounds.
  char buf[16384];
  ssize_t n = ::recv(from, buf, sizeof buf, 0);
  // 0 means the peer closed and a negative value means an error; both end the pair.
  if (n <= 0) return false;
  for (ssize_t off = 0; off < n;) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process, and the loop
    // sends until the whole chunk has gone.
    ssize_t w = ::send(to, buf + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
    if (w <= 0) return false;
    off += w;
  }
  return true;
}

}  // namespace

StallProxy::StallProxy(std::string host, int port) : host_(std::move(host)), target_port_(port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a port; getsockname reads back which one it chose.
  addr.sin_port = 0;
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listen_fd_, 64);
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The thread starts only after port_ and the listener are set, since Run uses both.
  thread_ = std::thread([this] { Run(); });
}

StallProxy::~StallProxy() {
  // Run checks stop_ after each poll of up to 20 ms, so the join waits for the current round to
  // end.
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

void StallProxy::Run() {
  // Pairs of (client, server) descriptors; while stalled nothing is accepted or read, so the
  // clients' connections sit in the backlog or wait for bytes that never come.
  std::vector<std::pair<int, int>> pairs;
  while (!stop_) {
    std::vector<pollfd> fds;
    // The flag is read once per round so the poll list and the handling agree. If Stall arrives
    // during the poll, the second check skips this round's events and leaves the data unread.
    const bool relay = !stalled_;
    if (relay) {
      // fds[0] is the listener; pair i sits at 1+2i for the client and 2+2i for the server. The
      // loop below relies on this layout.
      fds.push_back({listen_fd_, POLLIN, 0});
      for (auto& [c, s] : pairs) {
        fds.push_back({c, POLLIN, 0});
        fds.push_back({s, POLLIN, 0});
      }
    }
    ::poll(fds.data(), fds.size(), 20);
    if (!relay || stalled_) continue;
    if (fds[0].revents & POLLIN) {
      int c = ::accept(listen_fd_, nullptr, nullptr);
      if (c >= 0) {
        int s = ConnectTo(host_, target_port_);
        if (s < 0) {
          ::close(c);
        } else {
          pairs.emplace_back(c, s);
        }
      }
    }
    std::vector<std::pair<int, int>> kept;
    // The bound leaves out pairs without a poll entry: those accepted in this round were appended
    // after fds was built.
    for (size_t i = 0; i < pairs.size() && 1 + 2 * i + 1 < fds.size(); ++i) {
      auto [c, s] = pairs[i];
      bool ok = true;
      // POLLHUP and POLLERR also go through Pass; its recv then returns 0 or -1, and the pair is
      // closed.
      if (fds[1 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) ok = Pass(c, s);
      if (ok && (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))) ok = Pass(s, c);
      if (ok) {
        kept.emplace_back(c, s);
      } else {
        ::close(c);
        ::close(s);
      }
    }
    // Connections accepted in this round (no poll entry yet) are kept as they are.
    for (size_t i = (fds.size() - 1) / 2; i < pairs.size(); ++i) kept.push_back(pairs[i]);
    pairs = std::move(kept);
  }
  // Closing every pair on exit lets each client see its connection end.
  for (auto& [c, s] : pairs) {
    ::close(c);
    ::close(s);
  }
}

}  // namespace opsdesk::testing
