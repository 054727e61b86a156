#pragma once
// A TCP relay on a free loopback port in front of a real server, that can stall as a stopped
// server does (SIGSTOP): while stalled it still accepts connections (the kernel completes them)
// but passes no byte either way, so clients wait out their own time-outs. Safe for the shared
// test servers: nothing is done to the server itself.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace opsdesk::testing {

class StallProxy {
 public:
  StallProxy(std::string host, int port);
  ~StallProxy();  // closes every relayed connection and stops
  StallProxy(const StallProxy&) = delete;
  StallProxy& operator=(const StallProxy&) = delete;

  int port() const { return port_; }
  void Stall() { stalled_ = true; }
  void Resume() { stalled_ = false; }

 private:
  void Run();
  std::string host_;
  int target_port_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stalled_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace opsdesk::testing
