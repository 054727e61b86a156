#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/codeutil/codeutil.h"
#include "support/services.h"
#include "support/sink_capture.h"

namespace opsdesk {
namespace {

namespace codeutil = library::codeutil;
namespace fs = std::filesystem;

class TableCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / opsdesk::testing::UniqueName("tables");
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the file with a modification time `age` in the past: a file older than the clock's
  // granularity is trusted between reads, a fresh one is read again each time.
  void Write(const char* file, const std::string& text, std::chrono::seconds age) {
    const fs::path tmp = dir_ / (std::string(file) + ".new");
    std::ofstream(tmp, std::ios::binary) << text;
    fs::last_write_time(tmp, fs::file_time_type::clock::now() - age);
    fs::rename(tmp, dir_ / file);  // a new file at the path, as an editor or a deploy leaves it
  }
  void Overwrite(const char* file, const std::string& text, std::chrono::seconds age) {
    std::ofstream(dir_ / file, std::ios::binary | std::ios::trunc) << text;
    fs::last_write_time(dir_ / file, fs::file_time_type::clock::now() - age);
  }
  std::string dir() const { return dir_.string(); }

  // The names of the item table as a fresh read gives them, and as the cache gives them.
  static std::vector<std::string> Names(const codeutil::Table<std::string>& t) {
    std::vector<std::string> out;
    for (const char* id : {"1", "2", "3"}) out.push_back(t.Get(id) ? *t.Get(id) : "-");
    return out;
  }

  fs::path dir_;
};

constexpr std::chrono::seconds kOld{3600};

TEST_F(TableCacheTest, GivesWhatAFreshReadGivesAcrossEdits) {
  codeutil::TableCache cache(dir());
  struct Step {
    const char* what;
    const char* text;  // nullptr: remove the file
    bool in_place;     // overwrite the same file instead of putting a new one at the path
    std::chrono::seconds age;
  } steps[] = {
      {"first version", "Id,Note\n1,Gold\n2,Gem\n", false, std::chrono::seconds{7200}},
      {"same size, other text, in place", "Id,Note\n1,Gold\n2,Orb\n", true, kOld},
      {"new file at the path", "Id,Note\n1,Gold\n3,Key\n", false, kOld},
      {"written just now", "Id,Note\n1,Sun\n2,Orb\n", true, std::chrono::seconds{0}},
      {"rewritten just now, same size", "Id,Note\n1,Moo\n2,Orb\n", true, std::chrono::seconds{0}},
      {"removed", nullptr, false, kOld},
      {"back again", "Id,Note\n2,Gem\n", false, kOld},
  };
  for (const auto& s : steps) {
    if (!s.text) {
      fs::remove(dir_ / "Item.csv");
    } else if (s.in_place) {
      Overwrite("Item.csv", s.text, s.age);
    } else {
      Write("Item.csv", s.text, s.age);
    }
    testing::CaptureSink();
    auto cached = cache.Items();
    testing::CapturedSink();
    EXPECT_EQ(Names(*cached), Names(codeutil::GetItemConfig(dir()))) << s.what;
  }
}

TEST_F(TableCacheTest, ReadsAnUnchangedFileOnce) {
  Write("Reason.csv", "Id,Name,Notes\n4,gm,Changed by a GM\n", kOld);
  codeutil::TableCache cache(dir());
  auto first = cache.Reasons();
  ASSERT_NE(first->Get("4"), nullptr);
  EXPECT_EQ(first->Get("4")->Notes, "Changed by a GM");
  EXPECT_EQ(cache.Reasons().get(), first.get());  // the same table, not a new read
  Write("Reason.csv", "Id,Name,Notes\n4,gm,Changed by an operator\n", kOld);
  auto second = cache.Reasons();
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(second->Get("4")->Notes, "Changed by an operator");
  // The table handed out before the edit stays as it was while its holder keeps it.
  EXPECT_EQ(first->Get("4")->Notes, "Changed by a GM");
}

TEST_F(TableCacheTest, ATableThatCannotBeReadWarnsOncePerChange) {
  codeutil::TableCache cache(dir());
  auto read = [&] {
    testing::CaptureSink();
    auto t = cache.Commodities();
    return std::make_pair(t, testing::CapturedSink());
  };
  auto [missing, out1] = read();
  EXPECT_TRUE(missing->empty());
  EXPECT_NE(out1.find("[WARN] game table "), std::string::npos) << out1;
  EXPECT_NE(out1.find("RechargeCommodityConfig.csv cannot be read: "), std::string::npos) << out1;
  EXPECT_EQ(read().second, "");  // still missing: no new line

  Write("RechargeCommodityConfig.csv", "Id,Price\n1,2\n3\n", kOld);  // a short record
  auto [broken, out2] = read();
  EXPECT_TRUE(broken->empty());
  EXPECT_EQ(out2.rfind("error: ", 0), 0u) << out2;  // the decoder's own line first
  EXPECT_NE(out2.find("[WARN] game table "), std::string::npos) << out2;
  EXPECT_EQ(read().second, "");

  Write("RechargeCommodityConfig.csv", "Id,Price\n102,30\n", kOld);
  auto [good, out3] = read();
  EXPECT_EQ(out3, "");
  ASSERT_NE(good->Get("102"), nullptr);
  EXPECT_EQ(good->Get("102")->Price, "30");
}

}  // namespace
}  // namespace opsdesk
