// The static files' cache: a file kept from one request to the next is never served once it was
// edited, replaced, removed or turned into a link out of the root.
#include "platform/web/static_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/web/internal.h"

namespace opsdesk::platform::web {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StaticRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("opsdesk-static-root-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_ / "public" / "css");
    Write(base_ / "secret.txt", "outside");
    Write(Page(), "one");
    SetMtime(Page(), 1'700'000'000);
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path Page() const { return base_ / "public" / "css" / "page.css"; }
  static void Write(const fs::path& p, const std::string& s) { std::ofstream(p) << s; }
  static void SetMtime(const fs::path& p, std::time_t t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
  // What an answer would send: the kept content, or the file read now.
  static std::string Content(const StaticFile& f) {
    if (f.has_bytes) return f.bytes;
    std::string out(f.size, '\0');
    const ssize_t n = ::pread(f.fd, out.data(), out.size(), 0);
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
  }

  fs::path base_;
};

TEST_F(StaticRootTest, ChangesOnDiskAreSeenByTheNextRequest) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::string content;  // "" when the path must no longer be served
    std::time_t mtime;
  };
  const auto rename_over = [&](const fs::path& p) {
    Write(base_ / "public" / "new.tmp", "two");
    SetMtime(base_ / "public" / "new.tmp", 1'700'000'100);
    fs::rename(base_ / "public" / "new.tmp", p);
  };
  const std::vector<Case> cases = {
      {"edited in place, same size",
       [](const fs::path& p) {
         Write(p, "two");
         SetMtime(p, 1'700'000'100);
       },
       "two", 1'700'000'100},
      {"replaced by a rename", rename_over, "two", 1'700'000'100},
      {"grown", [](const fs::path& p) { std::ofstream(p, std::ios::app) << " more"; }, "one more",
       0},
      {"removed", [](const fs::path& p) { fs::remove(p); }, "", 0},
      {"now a link out of the root",
       [&](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink(base_ / "secret.txt", p);
       },
       "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(Page(), "one");
    SetMtime(Page(), 1'700'000'000);
    StaticRoot root(0s);  // content kept at once
    root.Reset((base_ / "public").string());
    auto first = root.Open("/css/page.css");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->has_bytes);
    EXPECT_EQ(Content(*first), "one");
    EXPECT_EQ(root.Open("/css/page.css"), first);  // kept while nothing changed
    c.change(Page());
    auto second = root.Open("/css/page.css");
    if (c.content.empty()) {
      EXPECT_FALSE(second);
      continue;
    }
    ASSERT_TRUE(second);
    EXPECT_EQ(Content(*second), c.content);
    EXPECT_EQ(second->size, c.content.size());
    if (c.mtime != 0) {
      EXPECT_EQ(second->mtime, c.mtime);
      EXPECT_EQ(second->last_modified, FormatHttpDate(c.mtime));
    }
    EXPECT_EQ(second->content_type, "text/css; charset=utf-8");
  }
}

// A file changed moments ago may change again within the same tick of the file system's clock,
// which its stamps would not show: its content is read for each answer until it has settled.
TEST_F(StaticRootTest, RecentlyChangedContentIsNotKept) {
  StaticRoot root(3600s);  // the file changed within the hour: not settled, however slow the run
  root.Reset((base_ / "public").string());
  auto file = root.Open("/css/page.css");
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->has_bytes);
  EXPECT_EQ(Content(*file), "one");
  std::ofstream(Page(), std::ios::in | std::ios::out) << "ONE";
  SetMtime(Page(), 1'700'000'000);
  EXPECT_EQ(Content(*root.Open("/css/page.css")), "ONE");
}

TEST_F(StaticRootTest, LargeFilesAreReadForEachAnswer) {
  Write(base_ / "public" / "big.bin", std::string(StaticRoot::kKeptBytes + 1, 'b'));
  SetMtime(base_ / "public" / "big.bin", 1'700'000'000);
  StaticRoot root(0s);
  root.Reset((base_ / "public").string());
  auto file = root.Open("/big.bin");
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->has_bytes);
  EXPECT_EQ(file->size, StaticRoot::kKeptBytes + 1);
}

// A directory under the root swapped, again and again, between a real directory and a link out
// of the root: a request for a file in it finds the file inside or nothing, never the file
// outside, however the swap falls between resolving the path and opening it.
TEST_F(StaticRootTest, ASwapOfADirectoryForALinkOutNeverServesTheFileOutside) {
  fs::create_directories(base_ / "outside");
  Write(base_ / "outside" / "page.css", "outside");
  fs::create_directories(base_ / "public" / "d");
  Write(base_ / "public" / "d" / "page.css", "inside");
  fs::create_directory_symlink(base_ / "outside", base_ / "public" / "swap");
  StaticRoot root(0s);
  root.Reset((base_ / "public").string());
  std::atomic<bool> done{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    const std::string a = (base_ / "public" / "d").string(),
                      b = (base_ / "public" / "swap").string();
    while (!done) {
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });
  int inside = 0, outside = 0;
  for (int i = 0; i < 50000; ++i) {
    auto file = root.Open(i % 2 ? "/d/page.css" : "/swap/page.css");
    if (!file) continue;
    (Content(*file) == "outside" ? outside : inside)++;
  }
  done = true;
  swapper.join();
  EXPECT_EQ(outside, 0);
  EXPECT_GT(inside, 0);
  EXPECT_GT(swaps.load(), 0);
}

// Without openat2 (an older kernel) a file is opened one part of its path at a time, refusing the
// same links and ways out.
TEST_F(StaticRootTest, OpeningByPartsStaysBeneathTheRootToo) {
  fs::create_directory_symlink(base_ / "public" / "css", base_ / "public" / "link");
  fs::create_symlink(base_ / "secret.txt", base_ / "public" / "secret.txt");
  const int root_fd = ::open((base_ / "public").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root_fd, 0);
  struct Case {
    const char* path;
    int error;  // 0: opened
  } cases[] = {
      {"css/page.css", 0},      {"link/page.css", ELOOP}, {"secret.txt", ELOOP},
      {"../secret.txt", EXDEV}, {"css/none.css", ENOENT},
  };
  for (const auto& c : cases) {
    for (auto open : {&OpenBeneathByParts, &OpenBeneath}) {
      errno = 0;
      const int fd = open(root_fd, c.path);
      EXPECT_EQ(fd >= 0 ? 0 : errno, c.error) << c.path;
      if (fd >= 0) ::close(fd);
    }
  }
  ::close(root_fd);
}

}  // namespace
}  // namespace opsdesk::platform::web
