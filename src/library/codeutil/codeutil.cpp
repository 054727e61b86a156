#include "library/codeutil/codeutil.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/csv/csv.h"
#include "platform/log/log.h"

namespace opsdesk::library::codeutil {

namespace {

namespace csv = platform::csv;

// The file's decoded table, and why there is none when it could not be read or decoded (a file
// that does not decode is also printed as "error: ...").
struct Loaded {
  csv::Table table;
  std::string problem;
};

Loaded Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {{}, std::strerror(errno)};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return {{}, "read failed"};
  // Three bytes or fewer hold no table (a lone byte-order mark included).
  if (text.size() <= 3) return {};
  auto table = csv::ParseTable(csv::StripBom(text));
  if (!table.ok()) {
    platform::log::Line(platform::log::Stream::Out, "error: " + table.error());
    return {{}, table.error()};
  }
  return {std::move(table.value()), ""};
}

std::string Join(const std::string& dir, const char* file) {
  if (dir.empty() || dir.back() == '/') return dir + file;
  return dir + "/" + file;
}

Table<std::string> ItemsOf(const csv::Table& t) {
  Table<std::string> out;
  for (const auto& row : t.rows) out.Put(t.Get(row, "Id"), t.Get(row, "Note"));
  return out;
}

Table<ReasonConfig> ReasonsOf(const csv::Table& t) {
  Table<ReasonConfig> out;
  for (const auto& row : t.rows) {
    ReasonConfig r{t.Get(row, "Id"), t.Get(row, "Name"), t.Get(row, "Notes")};
    out.Put(r.Id, r);
  }
  return out;
}

Table<RechargeCommodityConfig> CommoditiesOf(const csv::Table& t) {
  Table<RechargeCommodityConfig> out;
  for (const auto& row : t.rows) {
    RechargeCommodityConfig r{t.Get(row, "Id"), t.Get(row, "Price"), t.Get(row, "BaseReward"),
                              t.Get(row, "PriceWeight")};
    out.Put(r.Id, r);
  }
  return out;
}

constexpr const char* kItemFile = "Item.csv";
constexpr const char* kReasonFile = "Reason.csv";
constexpr const char* kCommodityFile = "RechargeCommodityConfig.csv";

// What identifies one version of a file; a missing file has its own stamp.
struct Stamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return Stamp{true,
               st.st_dev,
               st.st_ino,
               st.st_size,
               int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
               int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

// File times are coarser than nanoseconds on many file systems (a few milliseconds); two seconds
// also covers a clock that is a little off.
constexpr int64_t kRacyNs = int64_t{2} * 1000000000;

int64_t WallNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

}  // namespace

Table<std::string> GetItemConfig(const std::string& dir) {
  return ItemsOf(Load(Join(dir, kItemFile)).table);
}

Table<ReasonConfig> GetReasonConfig(const std::string& dir) {
  return ReasonsOf(Load(Join(dir, kReasonFile)).table);
}

Table<RechargeCommodityConfig> GetRechargeCommodityConfig(const std::string& dir) {
  return CommoditiesOf(Load(Join(dir, kCommodityFile)).table);
}

template <class V>
struct TableCache::Slot {
  using Build = Table<V> (*)(const csv::Table&);

  Slot(std::string p, Build b) : path(std::move(p)), build(b) {}

  std::shared_ptr<const Table<V>> Get() {
    // The stamp is taken before the read: a change while reading shows as a new stamp next time.
    const Stamp now = StampOf(path);
    std::lock_guard<std::mutex> lock(mu);
    if (table && now == stamp && !racy) return table;
    Loaded loaded = Load(path);
    if (!loaded.problem.empty()) {
      platform::log::Warn("game table {} cannot be read: {}", path, loaded.problem);
    }
    table = std::make_shared<const Table<V>>(build(loaded.table));
    stamp = now;
    // A file written within the clock's granularity of this read could change again without a
    // new stamp: such a read is not trusted and the next call reads again.
    racy = now.exists && WallNs() - now.mtime_ns < kRacyNs;
    return table;
  }

  const std::string path;
  const Build build;
  std::mutex mu;
  Stamp stamp;
  bool racy = false;
  std::shared_ptr<const Table<V>> table;
};

TableCache::TableCache(std::string dir)
    : dir_(std::move(dir)),
      items_(std::make_unique<Slot<std::string>>(Join(dir_, kItemFile), &ItemsOf)),
      reasons_(std::make_unique<Slot<ReasonConfig>>(Join(dir_, kReasonFile), &ReasonsOf)),
      commodities_(std::make_unique<Slot<RechargeCommodityConfig>>(Join(dir_, kCommodityFile),
                                                                   &CommoditiesOf)) {}

TableCache::~TableCache() = default;

std::shared_ptr<const Table<std::string>> TableCache::Items() const { return items_->Get(); }
std::shared_ptr<const Table<ReasonConfig>> TableCache::Reasons() const { return reasons_->Get(); }
std::shared_ptr<const Table<RechargeCommodityConfig>> TableCache::Commodities() const {
  return commodities_->Get();
}

}  // namespace opsdesk::library::codeutil
