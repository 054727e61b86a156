// The running process as an operator's machine sees it: pages served from the template files as
// they are now, and threads that say what they are for.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/web_core/server_process.h"
#include "support/services.h"

namespace opsdesk::e2e {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A server that runs in a directory of its own, with a copy of the page templates, so that the
// test may edit them.
class OwnTemplates : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / testing::UniqueName("opsdesk_pages");
    fs::create_directories(dir_);
    fs::copy(fs::path(testing::RepoRoot()) / "template", dir_ / "template",
             fs::copy_options::recursive);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Write(const std::string& rel, const std::string& text) {
    std::ofstream(dir_ / "template" / rel, std::ios::binary | std::ios::trunc) << text;
  }
  fs::path dir_;
};

TEST_F(OwnTemplates, AnEditedTemplateIsServedNewAtTheNextRequest) {
  Settings settings;
  settings.workdir = dir_.string();
  ServerProcess server(settings);
  ASSERT_TRUE(server.Running()) << server.Log();

  struct Case {
    const char* path;
    const char* file;
    int status;
  };
  for (const Case& c : {Case{"/login", "pages/login.html", 200}, Case{"/", "pages/login.html", 200},
                        Case{"/welcome", "pages/welcome.html", 200},
                        Case{"/nothing.html", "error/404.html", 404}}) {
    SCOPED_TRACE(c.path);
    const std::string original = ReadFile(dir_ / "template" / c.file);
    HttpAnswer first = server.Get(c.path);
    EXPECT_EQ(first.status, c.status);
    if (std::string(c.file) != "error/404.html") {
      EXPECT_EQ(first.body, original);
    }
    EXPECT_EQ(server.Get(c.path).body, first.body);  // the kept form answers the same

    Write(c.file, "edited " + std::string(c.path));  // in place, a new size
    EXPECT_EQ(server.Get(c.path).body, "edited " + std::string(c.path));
    Write(c.file, "again! " + std::string(c.path));  // in place, the same size
    EXPECT_EQ(server.Get(c.path).body, "again! " + std::string(c.path));
    Write(c.file, original);
    EXPECT_EQ(server.Get(c.path).body, first.body);
  }
  // A template that is gone answers the renderer's error, and its return serves it again.
  fs::rename(dir_ / "template/pages/welcome.html", dir_ / "welcome.html");
  EXPECT_NE(server.Get("/welcome").body.find("not found"), std::string::npos);
  fs::rename(dir_ / "welcome.html", dir_ / "template/pages/welcome.html");
  EXPECT_EQ(server.Get("/welcome").body, ReadFile(dir_ / "template/pages/welcome.html"));
}

// Every thread the server starts carries the name of its role; only the main thread keeps the
// program's name (ps and the service scripts find the process by it).
TEST(ThreadNames, EveryThreadIsNamedByItsRole) {
  ServerProcess server(Settings{});
  ASSERT_TRUE(server.Running()) << server.Log();
  // A request on the workers and the stores first: the store clients' own threads are there too.
  ASSERT_FALSE(server.SignIn().empty()) << server.Log();

  std::map<std::string, int> names;
  std::string main_name;
  const std::string tasks = "/proc/" + std::to_string(server.Pid()) + "/task";
  // A thread names itself as its first step; on a loaded machine one just started may not have
  // run that step yet and still carries its starter's name: look again for a while.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    names.clear();
    for (const auto& task : fs::directory_iterator(tasks)) {
      std::string name = ReadFile(task.path() / "comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      if (task.path().filename() == std::to_string(server.Pid())) {
        main_name = name;
      } else {
        ++names[name];
      }
    }
    if (names.count("opsdesk") == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < until);
  EXPECT_EQ(main_name, "opsdesk");
  std::string all;
  for (const auto& [name, count] : names) all += name + " x" + std::to_string(count) + "; ";
  EXPECT_EQ(names.count("opsdesk"), 0u) << all;
  for (const char* role : {"io", "worker", "log-writer", "config-watch", "cron"}) {
    EXPECT_GE(names[role], 1) << role << " in " << all;
  }
}

}  // namespace
}  // namespace opsdesk::e2e
