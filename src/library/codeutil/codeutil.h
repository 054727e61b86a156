#pragma once
// The game's CSV tables under "./config/server/": items (id -> name), reasons of item changes and
// recharge commodities. The Get* calls read their file again and give the caller a new table;
// TableCache reads a file again only when it has changed.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace opsdesk::library::codeutil {

inline constexpr const char* kTableDir = "./config/server/";

struct ItemConfig {
  std::string Id;    // column "Id"
  std::string Note;  // column "Note": the item's name
};

struct ReasonConfig {
  std::string Id, Name, Notes;
};

struct RechargeCommodityConfig {
  std::string Id;           // matches a payment's pay_item
  std::string Price;        // currency units, decimal text
  std::string BaseReward;   // "itemId#count" entries separated by "|"
  std::string PriceWeight;  // weights separated by "#", one per reward entry
};

// An in-process lookup table without size limit or expiry, owned by the caller.
template <class V>
class Table {
 public:
  // The value under id, or nullptr when the id is not in the table.
  const V* Get(std::string_view id) const {
    auto it = entries_.find(std::string(id));
    return it == entries_.end() ? nullptr : &it->second;
  }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void Put(std::string id, V value) { entries_.insert_or_assign(std::move(id), std::move(value)); }

 private:
  std::unordered_map<std::string, V> entries_;
};

// A missing or unreadable file gives an empty table, silently; a file that does not decode prints
// "error: <reason>" on standard output and gives an empty table. Of two rows with the same Id the
// later wins. dir is for tests; the program uses kTableDir.
Table<std::string> GetItemConfig(const std::string& dir = kTableDir);
Table<ReasonConfig> GetReasonConfig(const std::string& dir = kTableDir);
Table<RechargeCommodityConfig> GetRechargeCommodityConfig(const std::string& dir = kTableDir);

// The three tables, each read again only when its file has changed since the last read (another
// size, modification or change time, or another file at the path), so a request pays for a read
// only after an edit and sees what a fresh read would give. A file that cannot be read or decoded
// gives an empty table and one WARN line per change of the file. Safe for concurrent use; a table
// handed out stays valid while its holder keeps it.
class TableCache {
 public:
  explicit TableCache(std::string dir = kTableDir);
  ~TableCache();
  TableCache(const TableCache&) = delete;
  TableCache& operator=(const TableCache&) = delete;

  std::shared_ptr<const Table<std::string>> Items() const;
  std::shared_ptr<const Table<ReasonConfig>> Reasons() const;
  std::shared_ptr<const Table<RechargeCommodityConfig>> Commodities() const;

 private:
  template <class V>
  struct Slot;
  std::string dir_;
  std::unique_ptr<Slot<std::string>> items_;
  std::unique_ptr<Slot<ReasonConfig>> reasons_;
  std::unique_ptr<Slot<RechargeCommodityConfig>> commodities_;
};

}  // namespace opsdesk::library::codeutil
