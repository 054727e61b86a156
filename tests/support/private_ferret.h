#pragma once
// A private FerretDB (the MongoDB-wire test server) on a random loopback port, with its SQLite
// data in a temporary directory: for tests that take the store away mid-run and bring it back.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace opsdesk::testing {

class PrivateFerret {
 public:
  PrivateFerret();
  ~PrivateFerret();  // kills the server and removes its data
  PrivateFerret(const PrivateFerret&) = delete;
  PrivateFerret& operator=(const PrivateFerret&) = delete;

  int port() const { return port_; }
  // A URI with short selection and connect deadlines, so that operations fail fast while it is
  // down.
  std::string Uri() const;

  // Starts it (again, on the same data) and waits until it accepts connections; a failure to
  // start fails the calling test.
  void Start();
  // Kills it at once (SIGKILL), as a crash or a lost host would.
  void Kill();
  // Stops it (SIGSTOP) as a hung server or host would: connections stay open, nothing answers.
  // Returns once every thread of it has stopped.
  void Pause();
  void Resume();  // SIGCONT

 private:
  std::filesystem::path dir_;
  int port_;
  pid_t pid_ = -1;
};

}  // namespace opsdesk::testing
