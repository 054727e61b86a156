#include "library/codeutil/codeutil.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/csv/csv.h"

namespace opsdesk::library::codeutil {

namespace {

namespace csv = platform::csv;

// The file's decoded table; nullopt-like empty table when unreadable or broken (broken: printed).
csv::Table Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return {};
  // Three bytes or fewer hold no table (a lone byte-order mark included).
  if (text.size() <= 3) return {};
  auto table = csv::ParseTable(csv::StripBom(text));
  if (!table.ok()) {
    std::string line = "error: " + table.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return {};
  }
  return std::move(table.value());
}

std::string Join(const std::string& dir, const char* file) {
  if (dir.empty() || dir.back() == '/') return dir + file;
  return dir + "/" + file;
}

}  // namespace

Table<std::string> GetItemConfig(const std::string& dir) {
  Table<std::string> out;
  csv::Table t = Load(Join(dir, "Item.csv"));
  for (const auto& row : t.rows) out.Put(t.Get(row, "Id"), t.Get(row, "Note"));
  return out;
}

Table<ReasonConfig> GetReasonConfig(const std::string& dir) {
  Table<ReasonConfig> out;
  csv::Table t = Load(Join(dir, "Reason.csv"));
  for (const auto& row : t.rows) {
    ReasonConfig r{t.Get(row, "Id"), t.Get(row, "Name"), t.Get(row, "Notes")};
    out.Put(r.Id, r);
  }
  return out;
}

Table<RechargeCommodityConfig> GetRechargeCommodityConfig(const std::string& dir) {
  Table<RechargeCommodityConfig> out;
  csv::Table t = Load(Join(dir, "RechargeCommodityConfig.csv"));
  for (const auto& row : t.rows) {
    RechargeCommodityConfig r{t.Get(row, "Id"), t.Get(row, "Price"), t.Get(row, "BaseReward"),
                              t.Get(row, "PriceWeight")};
    out.Put(r.Id, r);
  }
  return out;
}

}  // namespace opsdesk::library::codeutil
