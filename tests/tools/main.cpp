// gm_test_server: a stand-in game server for local runs and end-to-end tests.
#include <signal.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/gm_test_server.h"

namespace {

constexpr const char* kUsage =
    "usage: gm_test_server [--host 127.0.0.1] [--port N] [--port-file FILE] [--record FILE]\n"
    "                      [--quiet] [--code WORD=N] [--stall WORD] [--close WORD]\n"
    "                      [--raw WORD=HEX] [--core DB]\n"
    "Answers every idipGm call with the code scripted for its command word (WORD \"default\":\n"
    "every other word; unscripted: 0). --stall never answers, --close closes without answering,\n"
    "--raw sends the hex bytes as the whole reply. Each command line received is printed (unless\n"
    "--quiet) and appended to the record file. With --core, the gift-code orders answered 0 file\n"
    "their batch (cdk_add_info) and codes (cdk_info) in that database of the MongoDB server that\n"
    "OPSDESK_MONGO_URI names, as the game does. Runs until SIGINT or SIGTERM.\n";

// The whole text as a decimal integer; anything left over is an error, not ignored.
long WholeNumber(const std::string& text) {
  // std::stol skips leading blanks and throws invalid_argument when no digits start the text (an
  // empty rest included) and out_of_range on overflow; "12x" stops at used = 2 of 3 and is
  // rejected here.
  size_t used = 0;
  const long value = std::stol(text, &used);
  if (used != text.size()) throw std::invalid_argument(text);
  return value;
}

// Splits at the first '=': "pay=5" gives word "pay" and rest "5", while "pay" and "=5" return
// false, so the flag falls through to the bad-argument branch.
bool SplitWord(const std::string& value, std::string& word, std::string& rest) {
  const auto eq = value.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  word = value.substr(0, eq);
  rest = value.substr(eq + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using opsdesk::testing::GmReply;
  opsdesk::testing::GmTestServer::Options options;
  // Command lines are printed unless --quiet turns it off.
  options.print = true;
  std::string port_file;
  std::string store_db;
  // Replies are kept in flag order and handed to the server only after it is constructed from the
  // finished options.
  std::vector<std::pair<std::string, GmReply>> script;

  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (flag == "--quiet") {
      options.print = false;
      continue;
    }
    // Every flag but --help and --quiet takes the next argument; the check comes before ++i, so
    // argv is never read past argc.
    if (i + 1 >= argc) {
      std::cerr << "gm_test_server: " << flag << " needs a value\n" << kUsage;
      return 2;
    }
    const std::string value = argv[++i];
    std::string word, rest;
    try {
      if (flag == "--host") {
        options.host = value;
      } else if (flag == "--port") {
        const long port = WholeNumber(value);
        if (port < 0 || port > 65535) throw std::out_of_range("port");
        options.port = static_cast<uint16_t>(port);
      } else if (flag == "--port-file") {
        port_file = value;
      } else if (flag == "--core") {
        store_db = value;
      } else if (flag == "--record") {
        options.recordFile = value;
      } else if (flag == "--code" && SplitWord(value, word, rest)) {
        const long code = WholeNumber(rest);
        // long may be wider than int32_t, so the range is checked before narrowing, e.g.
        // 3000000000 is refused.
        if (code < INT32_MIN || code > INT32_MAX) throw std::out_of_range("code");
        script.emplace_back(word, GmReply::Code(static_cast<int32_t>(code)));
      } else if (flag == "--raw" && SplitWord(value, word, rest)) {
        script.emplace_back(word, GmReply::Raw(opsdesk::testing::HexBytes(rest)));
      } else if (flag == "--stall") {
        script.emplace_back(value, GmReply::Stall());
      } else if (flag == "--close") {
        script.emplace_back(value, GmReply::Close());
      } else {
        std::cerr << "gm_test_server: bad argument " << flag << " " << value << "\n" << kUsage;
        return 2;
      }
    } catch (const std::exception&) {
      std::cerr << "gm_test_server: bad value for " << flag << ": " << value << "\n";
      return 2;
    }
  }

  // Signals are taken by sigwait below, not by the server's threads.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // The mask is set before the server starts any thread; new threads inherit it, so only sigwait
  // receives SIGINT and SIGTERM and Stop always runs instead of a thread taking the default
  // action.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  opsdesk::testing::GmTestServer server(options);
  // The store is opened only with --core and registered before Start.
  if (!store_db.empty()) {
    auto pool = opsdesk::testing::StoreFromEnvironment();
    if (!pool.ok()) {
      std::cerr << "gm_test_server: " << pool.error() << "\n";
      return 1;
    }
    server.FileGiftCodesIn(*pool, store_db);
  }
  for (auto& [w, reply] : script) server.Script(w, reply);
  const auto started = server.Start();
  if (!started) {
    std::cerr << "gm_test_server: " << started.error() << "\n";
    return 1;
  }
  if (!port_file.empty()) {
    // Written after Start so a --port of 0 yields the port actually bound.
    std::ofstream(port_file) << server.port() << "\n";
  }
  const std::string shown =
      options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
  std::cout << "gm_test_server listening on " << shown << ":" << server.port() << std::endl;

  int received = 0;
  // Blocks until SIGINT or SIGTERM arrives; Stop then closes every connection and joins the
  // threads before exit.
  sigwait(&signals, &received);
  server.Stop();
  return 0;
}
