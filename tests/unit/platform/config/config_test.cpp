#include "platform/config/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "platform/log/log.h"
#include "support/services.h"

namespace opsdesk::platform::config {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

// A scratch directory that is removed afterwards.
struct TempDir {
  fs::path path = fs::temp_directory_path() / testing::UniqueName("opsdesk_config");
  TempDir() { fs::create_directories(path); }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Runs the test body with another working directory.
struct ChangeDir {
  fs::path old = fs::current_path();
  explicit ChangeDir(const fs::path& to) { fs::current_path(to); }
  ~ChangeDir() { fs::current_path(old); }
};

TEST(Config, DottedKeysAndKinds) {
  auto parsed = Parse(R"(
url-path = "/back"
userId = 10001
startday = "2026-01-05"
[veskel]
cache-mode = 2
multi-login = true
[game]
export = 1
rate = 2.5
whole = 3.0
text-number = "010"
flag-text = "1"
[server]
address = ":8080"
ports = [1, 2]
)");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const Snapshot& s = **parsed;
  EXPECT_EQ(s.String("url-path"), "/back");
  EXPECT_EQ(s.String("server.address"), ":8080");
  EXPECT_EQ(s.Int("veskel.cache-mode"), 2);
  EXPECT_TRUE(s.Bool("veskel.multi-login"));
  EXPECT_EQ(s.String("game.export"), "1");  // an integer read as text gives its digits
  EXPECT_EQ(s.String("game.rate"), "2.5");
  EXPECT_EQ(s.String("game.whole"), "3");
  EXPECT_EQ(s.Int("game.rate"), 2);
  EXPECT_EQ(s.Int("game.text-number"), 8);  // texts read as numbers go by the lenient rule
  EXPECT_TRUE(s.Bool("game.flag-text"));
  EXPECT_EQ(s.Int("userId"), 10001);
  EXPECT_EQ(s.String("startday"), "2026-01-05");
  EXPECT_TRUE(s.Has("server"));
  EXPECT_TRUE(s.Has("server.ports"));
  EXPECT_FALSE(s.Has("server.nothing"));
  // absent keys and kinds without a text form give the fallback
  EXPECT_EQ(s.String("absent", "dflt"), "dflt");
  EXPECT_EQ(s.String("server.ports", "dflt"), "dflt");
  EXPECT_EQ(s.String("server", "dflt"), "dflt");
  EXPECT_EQ(s.Int("veskel.absent", 7), 7);
  EXPECT_FALSE(s.Bool("veskel.absent"));
  EXPECT_TRUE(s.Bool("veskel.absent", true));
  EXPECT_EQ(s.Path(), "");
}

TEST(Config, ParseErrorIsAValue) {
  auto r = Parse("a = \n[b");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("line"), std::string::npos) << r.error();
  auto f = ParseFile("/nonexistent/config.toml");
  ASSERT_FALSE(f.ok());
  EXPECT_NE(f.error().find("/nonexistent/config.toml"), std::string::npos);
}

TEST(Config, SearchPathOrder) {
  Source source;  // the configuration in force, of this test alone
  TempDir tmp;
  const fs::path work = tmp.path / "work";
  const fs::path prog = tmp.path / "prog";
  fs::create_directories(work / "config" / "config");
  fs::create_directories(prog / "config");
  ChangeDir cd(work);

  EXPECT_FALSE(Find(prog.string()).has_value());

  // The deepest candidate alone: config/config/config.toml below the working directory.
  WriteFile(work / "config" / "config" / "config.toml", "k = 6\n");
  EXPECT_EQ(Find(prog.string()), "config/config/config.toml");
  // The program directory's config/ subdirectory comes before the working directory's config/.
  WriteFile(prog / "config" / "config.toml", "k = 4\n");
  EXPECT_EQ(Find(prog.string()), (prog / "config" / "config.toml").string());
  WriteFile(prog / "config.toml", "k = 3\n");
  EXPECT_EQ(Find(prog.string()), (prog / "config.toml").string());
  // The working directory's config/ subdirectory, then the working directory itself.
  WriteFile(work / "config" / "config.toml", "k = 2\n");
  EXPECT_EQ(Find(prog.string()), "config/config.toml");
  WriteFile(work / "config.toml", "k = 1\n");
  EXPECT_EQ(Find(prog.string()), "config.toml");

  ASSERT_TRUE(source.Load(std::nullopt, prog.string()).ok());
  EXPECT_EQ(source.Current()->Int("k"), 1);
  EXPECT_EQ(source.Current()->Path(), (work / "config.toml").string());
  EXPECT_EQ(source.LoadedPath(), (work / "config.toml").string());

  // An explicit path wins over the search path; a missing one is an error.
  ASSERT_TRUE(source.Load((prog / "config" / "config.toml").string(), prog.string()).ok());
  EXPECT_EQ(source.Current()->Int("k"), 4);
  EXPECT_FALSE(source.Load((tmp.path / "missing.toml").string(), prog.string()).ok());
  EXPECT_EQ(source.Current()->Int("k"), 4);  // a failed Load keeps the settings in force
}

std::string Generation(int n) {
  // Large enough that a half-written file would be visible, and with two keys that must agree.
  std::string text = "[gen]\nfirst = " + std::to_string(n) + "\n";
  for (int i = 0; i < 200; ++i)
    text += "pad" + std::to_string(i) + " = \"" + std::string(40, 'x') + "\"\n";
  text += "[tail]\nlast = " + std::to_string(n) + "\n";
  return text;
}

// Waits until `done` holds. The watcher thread can be starved for long on a loaded machine, so the
// bound only keeps a lost reload from hanging the run.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Whether a line holding `needle` was taken by the capture.
bool Logged(const platform::log::Capture& capture, const std::string& needle) {
  for (const auto& line : capture.Lines())
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

TEST(Config, ReloadWhileReadersRunNeverShowsATornSnapshot) {
  Source source;  // the configuration in force, of this test alone
  TempDir tmp;
  const fs::path file = tmp.path / "config.toml";
  WriteFile(file, Generation(0));
  ASSERT_TRUE(source.Load(file.string(), "").ok());
  source.Watch(std::chrono::milliseconds(5), std::chrono::milliseconds(100));

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<int> backwards{0};
  std::atomic<int64_t> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      int64_t seen = 0;
      while (!stop.load()) {
        auto s = source.Current();
        const int64_t first = s->Int("gen.first", -1);
        const int64_t last = s->Int("tail.last", -2);
        if (first != last) ++torn;
        if (first < seen) ++backwards;
        seen = first;
        ++reads;
      }
    });
  }
  constexpr int kGenerations = 15;
  for (int n = 1; n <= kGenerations; ++n) {
    WriteFile(file, Generation(n));  // rewritten in place: truncated, then written
    ASSERT_TRUE(WaitFor([&] { return source.Current()->Int("gen.first") == n; }))
        << "generation " << n;
  }
  stop = true;
  for (auto& t : readers) t.join();
  source.StopWatching();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(backwards.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

TEST(Config, BrokenRewriteKeepsOldSettingsAndLogsNoValues) {
  Source source;  // the configuration in force, of this test alone
  TempDir tmp;
  const fs::path file = tmp.path / "config.toml";
  WriteFile(file, "[veskel]\nencrypt-key = \"k3Yk3Yk3Yk3Yk3Yk3Yk3Yk3Yk3Yk3Yk3Y\"\nround = 1\n");
  ASSERT_TRUE(source.Load(file.string(), "").ok());
  std::optional<platform::log::Capture> capture(std::in_place);
  source.Watch(std::chrono::milliseconds(5), std::chrono::milliseconds(100));
  // A rewrite that does not parse: the secret value sits right at the fault.
  WriteFile(file, "[veskel]\nencrypt-key = \"k3Yk3Yk3Yk3Yk3Yk3Yk3Yk3Yk3Yk3Yk3Y\nround = 2\n");
  // The watcher has taken the broken file once it says so.
  const bool refused = WaitFor([&] { return Logged(*capture, "config reload failed"); });
  EXPECT_TRUE(refused);
  EXPECT_EQ(source.Current()->Int("veskel.round"), 1);
  WriteFile(file, "[veskel]\nencrypt-key = \"k3Yk3Yk3Yk3Yk3Yk3Yk3Yk3Yk3Yk3Yk3Y\"\nround = 3\n");
  const bool reloaded = WaitFor([&] { return source.Current()->Int("veskel.round") == 3; });
  source.StopWatching();
  const std::string out = capture->Text();
  capture.reset();
  EXPECT_TRUE(reloaded);
  EXPECT_NE(out.find("[WARN] config reload failed"), std::string::npos) << out;
  EXPECT_NE(out.find("[INFO] config reloaded"), std::string::npos) << out;
  EXPECT_EQ(out.find("k3Y"), std::string::npos) << out;
}

}  // namespace
}  // namespace opsdesk::platform::config
