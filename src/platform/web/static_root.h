#pragma once
// The server root of the static files: opens the file a request path names, never leaving the root.
#include <string>

namespace opsdesk::platform::web {

class StaticRoot {
 public:
  StaticRoot() = default;
  ~StaticRoot();
  StaticRoot(const StaticRoot&) = delete;
  StaticRoot& operator=(const StaticRoot&) = delete;

  // Serves the files under root from now on ("" or a root that is not found: none).
  void Reset(const std::string& root);
  bool Enabled() const { return !real_root_.empty(); }

  // The static file for a normalised request path, opened, or -1; its content type by the name of
  // the file itself.
  int Open(const std::string& path, std::string& content_type) const;

 private:
  std::string real_root_;  // resolved server root, "" when none
  int root_fd_ = -1;       // the server root, opened once
};

}  // namespace opsdesk::platform::web
