// Files put in place whole: the temporary name beside the final one, the rename over the previous
// file, the previous file untouched by a file that is dropped or cannot be put in place, buffered
// writes, and the names that may stand in a file name.
#include "platform/file/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file/private_file.h"
#include "support/services.h"

namespace opsdesk {
namespace {

namespace fs = std::filesystem;
using platform::file::IsSafeNamePart;
using platform::file::ReplacingFile;

class ReplacingFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / testing::UniqueName("replace");
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  void Write(const char* name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

TEST_F(ReplacingFiles, ReplaceThePreviousFileOnlyWhenCommitted) {
  Write("out.txt", "previous\n");
  const mode_t old = ::umask(027);
  auto file = ReplacingFile::Create(dir_.string(), "out.txt");
  ::umask(old);
  ASSERT_TRUE(file.ok()) << file.error();
  const std::string temp = file->temp_path();
  EXPECT_EQ(fs::path(temp).parent_path(), dir_);
  EXPECT_EQ(fs::path(temp).filename().string().rfind(".out.txt.", 0), 0u) << temp;
  ASSERT_TRUE(file->Append("new line 1\n").ok());
  ASSERT_TRUE(file->Append("new line 2\n").ok());
  // Until the commit, readers of the name see the previous file.
  EXPECT_EQ(Read(Path("out.txt")), "previous\n");
  ASSERT_TRUE(file->Commit().ok());
  EXPECT_EQ(Read(Path("out.txt")), "new line 1\nnew line 2\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
  struct stat st {};
  ASSERT_EQ(::stat(Path("out.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // rw-rw-rw- less the mask
}

TEST_F(ReplacingFiles, ADroppedOrFailedFileLeavesThePreviousOneAndNoTemporary) {
  Write("kept.txt", "good\n");
  {
    auto dropped = ReplacingFile::Create(dir_.string(), "kept.txt");
    ASSERT_TRUE(dropped.ok());
    ASSERT_TRUE(dropped->Append("half").ok());
  }
  EXPECT_EQ(Read(Path("kept.txt")), "good\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"kept.txt"});

  // A name that cannot be replaced (a directory that is not empty): the commit fails and cleans
  // up after itself.
  fs::create_directories(dir_ / "busy" / "inside");
  auto blocked = ReplacingFile::Create(dir_.string(), "busy");
  ASSERT_TRUE(blocked.ok());
  ASSERT_TRUE(blocked->Append("x").ok());
  Status st = blocked->Commit();
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().find("rename"), std::string::npos) << st.error();
  EXPECT_EQ(Names(), (std::vector<std::string>{"busy", "kept.txt"}));

  // Leftovers of a process stopped half-way are found by their prefix.
  Write(".log_x_1.txt.abcdef", "half");
  auto removed =
      platform::file::RemoveLeftovers(dir_.string(), platform::file::TemporaryPrefix("log_x_"));
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, 1u);
}

// Many small appends reach the disk in a few large writes, with the same bytes.
TEST_F(ReplacingFiles, AppendsAreBuffered) {
  const auto writes = [] {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
      if (key == "syscw:") return value;
    }
    return -1LL;
  };
  auto file = ReplacingFile::Create(dir_.string(), "lines.txt");
  ASSERT_TRUE(file.ok());
  std::string want;
  const long long before = writes();
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";
    want += line;
    ASSERT_TRUE(file->Append(line).ok());
  }
  ASSERT_TRUE(file->Commit().ok());
  const long long after = writes();
  ASSERT_GE(before, 0) << "no write count in /proc/self/io";
  EXPECT_LE(after - before, 4) << "write calls for 20000 lines";
  EXPECT_EQ(Read(Path("lines.txt")), want);
}

TEST(FileNameParts, RefuseWhatLeavesTheDirectory) {
  struct Case {
    std::string part;
    bool safe;
  } cases[] = {
      {"", true},      {"7", true},     {"demo-game_2", true}, {"服务器", true},
      {"a.b", true},   {"..", false},   {"../7", false},       {"7..", false},
      {"a/b", false},  {"/etc", false}, {"a\\b", false},       {std::string("a\0b", 3), false},
      {"a\tb", false}, {"a\nb", false}, {"\x1b[1m", false},    {"a\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeNamePart(c.part), c.safe) << c.part;
  const char* refused[] = {"", ".", "..", "a/b"};
  for (const char* name : refused) {
    auto file = ReplacingFile::Create(fs::temp_directory_path().string(), name);
    EXPECT_FALSE(file.ok()) << name;
  }
}

}  // namespace
}  // namespace opsdesk
