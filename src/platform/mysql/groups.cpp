/*
 * Keeps a process-wide map from group name to its Db behind one mutex, so groups set at start-up
 * can be looked up from any thread.
 */
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/mysql/mysql.h"

namespace opsdesk::platform::mysql {

namespace {
std::mutex& GroupsMu() {
  static std::mutex mu;
  return mu;
}
std::map<std::string, std::shared_ptr<Db>>& Groups() {
  static std::map<std::string, std::shared_ptr<Db>> g;
  return g;
}
}  // namespace

void SetGroup(const std::string& name, std::shared_ptr<Db> db) {
  std::lock_guard lock(GroupsMu());
  // Setting a name again replaces its Db; holders of the old pointer keep it alive.
  Groups()[name] = std::move(db);
}

std::shared_ptr<Db> Group(const std::string& name) {
  std::lock_guard lock(GroupsMu());
  auto it = Groups().find(name);
  return it == Groups().end() ? nullptr : it->second;
}
}  // namespace opsdesk::platform::mysql
