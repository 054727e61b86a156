// The file of one code order's codes, written from the store: what goes in it, what is left out,
// where it lies and that it goes away with its owner; and the clean-up at start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/service/gm/cdk.h"
#include "library/mongo/mgo.h"
#include "platform/log/log.h"
#include "support/mongo_fixture.h"
#include "support/services.h"

namespace opsdesk {
namespace {

namespace fs = std::filesystem;
namespace svc = app::service::gm;
using Failure = svc::CodeFileResult::Failure;
using library::mongo::Mgo;
using platform::mongo::Document;

// Each test gets its own uniquely named working directory. dir_ points at a download directory
// inside it that is not yet made, so WriteCodeFile has to create it. TearDown removes the whole
// working directory.
class CodeFiles : public testing::MongoTest {
 protected:
  void SetUp() override {
    // The working directory of a process, and its download directory, not made yet.
    fs::path work = fs::temp_directory_path() / testing::UniqueName("cdkfile");
    fs::create_directories(work);
    dir_ = (work / "cdk-download").string();
  }
  void TearDown() override { fs::remove_all(fs::path(dir_).parent_path()); }
  // Documents go straight into the cdk_info collection that codes() reads.
  void Put(Document doc) { ASSERT_TRUE(db().pool()->InsertOne(db().name(), "cdk_info", doc).ok()); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  Mgo codes() { return Mgo(db().name(), "cdk_info", db().pool()); }
  std::string dir_;
};

TEST_F(CodeFiles, HoldTheOrdersCodesOneLineEachAndGoWithTheirOwner) {
  // Only string ticks equal to 42 are selected, so D4 (tick 43) and E5 (an integer tick) are never
  // read.
  Put(Document{{"_id", "A1"}, {"goodsId", 7}, {"status", 0}, {"ticke", "42"}});
  Put(Document{{"_id", "B\"2"}, {"ticke", "42"}});
  Put(Document{{"_id", "C3"}, {"goodsId", "seven"}, {"ticke", "42"}});  // does not decode
  Put(Document{{"_id", 44}, {"ticke", "42"}});                          // nor does this one
  Put(Document{{"_id", "D4"}, {"ticke", "43"}});
  Put(Document{{"_id", "E5"}, {"ticke", static_cast<int64_t>(42)}});
  // Captures the log so the decode failures of C3 and 44 can be counted.
  platform::log::Capture capture;

  std::string path;
  {
    // The result owns the file; leaving this block removes it, as checked below.
    svc::CodeFileResult made = svc::WriteCodeFile(codes(), "42", 1700000123, dir_);
    ASSERT_EQ(made.failure, Failure::None) << made.error;
    ASSERT_TRUE(made.file);
    EXPECT_EQ(made.file->download_name, "CDK_1700000123.txt");
    path = made.file->file.path();
    EXPECT_EQ(fs::path(path).parent_path().string(), dir_);
    // The first 15 characters are the prefix CDK_1700000123_; the name continues past it, unlike
    // the download name.
    EXPECT_EQ(fs::path(path).filename().string().substr(0, 15), "CDK_1700000123_");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read and write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A byte-order mark, then one code per line; B"2 is quoted with its quote doubled, and the two
    // documents that failed to decode are left out.
    EXPECT_EQ(Read(path),
              "\xEF\xBB\xBF"
              "A1\n\"B\"\"2\"\n");
  }
  EXPECT_FALSE(fs::exists(path));
  // One error line for each document that did not decode.
  EXPECT_EQ(capture.Lines(platform::log::Stream::Err).size(), 2u)
      << capture.Text(platform::log::Stream::Err);

  // Nothing filed under the tick: the byte-order mark alone.
  svc::CodeFileResult none = svc::WriteCodeFile(codes(), "", 1700000124, dir_);
  // A file is still made, though no document carries an empty tick.
  ASSERT_TRUE(none.file);
  EXPECT_EQ(Read(none.file->file.path()), "\xEF\xBB\xBF");
}

TEST_F(CodeFiles, FailWithoutAFileWhenTheStoreOrTheDirectoryRefuses) {
  // The query on this database name fails, so no file results.
  svc::CodeFileResult query =
      svc::WriteCodeFile(Mgo("bad.name", "cdk_info", db().pool()), "42", 1700000000, dir_);
  EXPECT_EQ(query.failure, Failure::Query);
  EXPECT_FALSE(query.file);
  // The directory is only made once the query has succeeded.
  EXPECT_FALSE(fs::exists(dir_)) << "no file is made for a query that failed";

  // A plain file where the directory belongs makes creating the file fail.
  std::ofstream(dir_) << "a file where the directory belongs";
  Put(Document{{"_id", "A1"}, {"ticke", "42"}});
  svc::CodeFileResult create = svc::WriteCodeFile(codes(), "42", 1700000000, dir_);
  EXPECT_EQ(create.failure, Failure::Create);
  EXPECT_NE(create.error.find("not a directory"), std::string::npos) << create.error;
}

TEST_F(CodeFiles, LeftoversAreRemovedAtStart) {
  fs::create_directories(dir_);
  std::ofstream(dir_ + "/CDK_1700000000_abcdef.txt") << "x";
  std::ofstream(dir_ + "/notes.txt") << "kept";
  // Only files named in the CDK_ pattern are removed; other files in the directory stay.
  svc::RemoveLeftoverCodeFiles(dir_);
  EXPECT_FALSE(fs::exists(dir_ + "/CDK_1700000000_abcdef.txt"));
  EXPECT_TRUE(fs::exists(dir_ + "/notes.txt"));
}

}  // namespace
}  // namespace opsdesk
