// The file of a gift-code download of many codes, timed beside a plain scan of the same documents
// through the same client (what the store must deliver in any case), with the process's peak
// memory before and after: the codes go from the cursor to the file one line at a time, so the
// peak does not grow with the number of codes. For contrast, the same documents read into memory
// at once, last (the peak only ever grows).
//
//   bench_gm_cdk_download [codes (1000000)]
//
// Uses the test MongoDB server of var/services.env and a database of its own, dropped at the end.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "app/service/gm/cdk.h"
#include "library/mongo/mgo.h"
#include "support/mongo_fixture.h"

namespace {

using opsdesk::library::mongo::Array;
using opsdesk::library::mongo::Cursor;
using opsdesk::library::mongo::Document;
using opsdesk::library::mongo::FindOptions;
using opsdesk::library::mongo::Mgo;

constexpr int64_t kBatch = 5000;

double Seconds(const std::function<void()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long PeakKiB() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string Code(int64_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "CDK%09lld", static_cast<long long>(i));
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t n = argc > 1 ? std::atoll(argv[1]) : 1000000;
  auto pool = opsdesk::testing::TestMongoPool();
  const std::string db = "bench_cdk_" + std::to_string(getpid());
  const Mgo codes(db, "cdk_info", pool);

  for (int64_t i = 0; i < n; i += kBatch) {
    Array docs;
    for (int64_t j = i; j < std::min(n, i + kBatch); ++j)
      docs.push_back(Document{{"_id", Code(j)}, {"goodsId", 7}, {"status", 0}, {"ticke", "42"}});
    auto r = pool->RunCommand(db, Document{{"insert", "cdk_info"}, {"documents", std::move(docs)}});
    if (!r.ok()) {
      std::fprintf(stderr, "insert failed: %s\n", r.error().c_str());
      return 1;
    }
  }
  std::printf("codes: %lld\n", static_cast<long long>(n));

  int64_t scanned = 0;
  const double scan = Seconds([&] {
    FindOptions o;
    o.projection = Document{{"_id", 1}, {"_class", 1}, {"goodsId", 1}, {"status", 1}};
    Cursor c = codes.Find(Document{{"ticke", "42"}}, o);
    for (Document d; c.Next(d);) ++scanned;
  });

  const std::string dir =
      (std::filesystem::temp_directory_path() / ("bench_cdk_" + std::to_string(getpid()))).string();
  const long before = PeakKiB();
  uintmax_t bytes = 0;
  bool written = false;
  const double download = Seconds([&] {
    auto made = opsdesk::app::service::gm::WriteCodeFile(codes, "42", 1700000000, dir);
    written = made.file.has_value();
    if (written) bytes = std::filesystem::file_size(made.file->file.path());
  });
  const long after_stream = PeakKiB();

  int64_t held = 0;
  const double in_memory = Seconds([&] {
    auto all = codes.FindAllDocs(Document{{"ticke", "42"}});
    held = all.ok() ? static_cast<int64_t>(all->size()) : -1;
  });
  const long after_all = PeakKiB();

  std::printf("plain scan:          %8.2f s (%lld documents)\n", scan,
              static_cast<long long>(scanned));
  std::printf("download file:       %8.2f s (%s, %llu bytes) = %.2f x the scan\n", download,
              written ? "written" : "FAILED", static_cast<unsigned long long>(bytes),
              download / scan);
  std::printf("peak RSS before:     %8ld KiB\n", before);
  std::printf("peak RSS after file: %8ld KiB (+%ld KiB for a %llu KiB file)\n", after_stream,
              after_stream - before, static_cast<unsigned long long>(bytes / 1024));
  std::printf("all in memory:       %8.2f s, peak RSS %ld KiB (+%ld KiB, %lld documents)\n",
              in_memory, after_all, after_all - after_stream, static_cast<long long>(held));

  std::filesystem::remove_all(dir);
  (void)pool->DropDatabase(db);
  return written ? 0 : 1;
}
