// Private one-use files: exclusive creation, mode 0600, unique names, removal on every way out,
// and the clean-up of files that an ended process left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/file/private_file.h"
#include "support/services.h"

namespace opsdesk {
namespace {

namespace fs = std::filesystem;
using platform::file::EnsurePrivateDirectory;
using platform::file::PrivateFile;
using platform::file::RemoveLeftovers;

// root_ is created per test; dir_ names a downloads directory that does not exist yet, so Create
// and EnsurePrivateDirectory must make it.
class PrivateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / testing::UniqueName("file");
    fs::create_directories(root_);
    dir_ = (root_ / "downloads").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // lstat reports a symbolic link's own mode; masking with 07777 keeps permission, set-id and
  // sticky bits only.
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  fs::path root_;
  std::string dir_;
};

TEST_F(PrivateFiles, AreCreatedExclusivelyWithMode0600InADirectoryOfTheirOwn) {
  // Even a process that lets everyone read and write what it creates gets 0600.
  const mode_t old = ::umask(0);
  auto file = PrivateFile::Create(dir_, "CDK_1700000000_", ".txt");
  ::umask(old);
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(Mode(dir_), 0700u);
  const std::string path = file->path();
  EXPECT_EQ(Mode(path), 0600u);
  const std::string name = fs::path(path).filename().string();
  EXPECT_EQ(fs::path(path).parent_path().string(), dir_);
  // Prefix, six random characters, then the suffix: 15 + 6 + 4 = 25.
  ASSERT_EQ(name.size(), std::string("CDK_1700000000_").size() + 6 + 4) << name;
  EXPECT_EQ(name.substr(0, 15), "CDK_1700000000_");
  EXPECT_EQ(name.substr(name.size() - 4), ".txt");
}

TEST_F(PrivateFiles, NeverShareANameAndHoldWhatWasAppended) {
  std::set<std::string> names;
  std::vector<PrivateFile> files;
  for (int i = 0; i < 200; ++i) {
    auto f = PrivateFile::Create(dir_, "CDK_1700000000_", ".txt");
    ASSERT_TRUE(f.ok()) << f.error();
    // Flush makes the bytes readable through another stream while the file stays open.
    ASSERT_TRUE(f->Append("file " + std::to_string(i)).ok());
    ASSERT_TRUE(f->Flush().ok());
    names.insert(f->path());
    files.push_back(std::move(f.value()));
  }
  EXPECT_EQ(names.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(Read(files[i].path()), "file " + std::to_string(i));

  // More than the buffer holds, in pieces small and large.
  auto big = PrivateFile::Create(dir_, "big_", ".bin");
  ASSERT_TRUE(big.ok()) << big.error();
  std::string want;
  for (int i = 0; i < 30000; ++i) {
    std::string line = "code-" + std::to_string(i) + "\n";
    want += line;
    ASSERT_TRUE(big->Append(line).ok());
  }
  // A 200 KiB block after 30000 short lines passes the buffer both in small pieces and in one
  // large write; Close writes out the rest and keeps the file.
  const std::string block(200 * 1024, 'x');
  want += block;
  ASSERT_TRUE(big->Append(block).ok());
  ASSERT_TRUE(big->Append("end").ok());
  want += "end";
  ASSERT_TRUE(big->Close().ok());
  EXPECT_EQ(Read(big->path()), want);
}

TEST_F(PrivateFiles, AreRemovedOnEveryWayOut) {
  std::string kept_open, closed, moved_to;
  {
    auto f = PrivateFile::Create(dir_, "a_", ".txt");
    ASSERT_TRUE(f.ok());
    kept_open = f->path();
    ASSERT_TRUE(f->Append("unflushed").ok());  // dropped, as when the writer gave up half-way
    auto g = PrivateFile::Create(dir_, "b_", ".txt");
    ASSERT_TRUE(g.ok());
    closed = g->path();
    ASSERT_TRUE(g->Close().ok());
    EXPECT_TRUE(fs::exists(closed));  // closing keeps it for the reader
    // Moving hands over the path and the duty to remove, so the file goes when h leaves scope.
    PrivateFile h = std::move(f.value());
    moved_to = h.path();
    EXPECT_EQ(moved_to, kept_open);
    EXPECT_TRUE(f->path().empty());  // the moved-from object owns nothing
  }
  EXPECT_FALSE(fs::exists(kept_open));
  // A closed file stays until its object is destroyed.
  EXPECT_FALSE(fs::exists(closed));

  auto f = PrivateFile::Create(dir_, "c_", ".txt");
  ASSERT_TRUE(f.ok());
  const std::string path = f->path();
  f->Remove();
  f->Remove();  // twice is harmless
  EXPECT_FALSE(fs::exists(path));
  // After Remove, appending fails.
  EXPECT_FALSE(f->Append("x").ok());
}

TEST_F(PrivateFiles, RefuseWhatIsNotAPrivateDirectoryOrAName) {
  // A symbolic link where the directory should be is not followed.
  fs::create_directories(root_ / "elsewhere");
  // A symbolic link stands where the directory should be; it must be refused and its target left
  // empty.
  fs::create_symlink(root_ / "elsewhere", dir_);
  auto f = PrivateFile::Create(dir_, "CDK_", ".txt");
  ASSERT_FALSE(f.ok());
  EXPECT_NE(f.error().find("not a directory"), std::string::npos) << f.error();
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
  fs::remove(dir_);

  std::ofstream(dir_) << "a plain file";
  EXPECT_FALSE(EnsurePrivateDirectory(dir_).ok());
  fs::remove(dir_);

  for (const char* prefix : {"../CDK_", "a\\b", "sub/"}) {
    auto bad = PrivateFile::Create(dir_, prefix, ".txt");
    EXPECT_FALSE(bad.ok()) << prefix;
  }
  // The suffix holds a NUL, built with an explicit length so the literal is not cut short.
  EXPECT_FALSE(PrivateFile::Create(dir_, "CDK_", std::string("\0.txt", 5)).ok());

  // A directory that cannot be made: the error names the path.
  auto none = PrivateFile::Create((root_ / "missing" / "deeper").string(), "CDK_", ".txt");
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().find("missing/deeper"), std::string::npos) << none.error();
}

TEST_F(PrivateFiles, LeftoversOfAnEndedProcessAreRemoved) {
  // A directory that does not exist yet counts as zero leftovers; value_or(99) makes an error
  // visible.
  EXPECT_EQ(RemoveLeftovers(dir_, "CDK_").value_or(99), 0u);  // no directory yet
  ASSERT_TRUE(EnsurePrivateDirectory(dir_).ok());
  for (const char* name : {"CDK_1_aaaaaa.txt", "CDK_2_bbbbbb.txt", "other.txt"})
    std::ofstream(dir_ + "/" + name) << "x";
  fs::create_directories(dir_ + "/CDK_dir");
  std::ofstream(root_ / "target.txt") << "keep";
  fs::create_symlink(root_ / "target.txt", dir_ + "/CDK_link.txt");

  // Only regular files with the prefix go: other.txt lacks it, and CDK_dir and the link
  // CDK_link.txt are kept, with the link's target untouched.
  auto removed = RemoveLeftovers(dir_, "CDK_");
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_EQ(removed.value(), 2u);
  EXPECT_FALSE(fs::exists(dir_ + "/CDK_1_aaaaaa.txt"));
  EXPECT_FALSE(fs::exists(dir_ + "/CDK_2_bbbbbb.txt"));
  EXPECT_TRUE(fs::exists(dir_ + "/other.txt"));
  EXPECT_TRUE(fs::is_directory(dir_ + "/CDK_dir"));
  EXPECT_TRUE(fs::is_symlink(dir_ + "/CDK_link.txt"));
  EXPECT_EQ(Read((root_ / "target.txt").string()), "keep");
}

}  // namespace
}  // namespace opsdesk
