/*
 * Runs the save, detail and delete steps of an account list against the collection that the list's
 * handle picks out of the game's handles, using the list's own find and remove functions. The
 * explicit instantiations and the two constants at the end define what the header declares.
 */
#include "app/service/game/lists.h"

#include <string>
#include <utility>

#include "app/service/shared/record_list.h"
#include "library/mongo/gamedao/lists.h"
#include "library/mongo/util/record.h"
#include "platform/log/log.h"

namespace opsdesk::app::service::game {

namespace gamedao = library::mongo::gamedao;
namespace gameinfo = library::mongo::gameinfo;
namespace util = library::mongo::util;
using platform::json::Value;
using platform::mongo::Document;
using platform::mongo::ObjectId;

namespace {

Document IdFilter(std::string_view id) { return Document{{"_id", ObjectId::FromHex(id)}}; }

template <class Entry>
Value EntryRow(const Entry& e) {
  return util::ToRow(e);
}

}  // namespace

template <class Entry>
bool AccountList<Entry>::Save(const Context& ctx, std::string_view id,
                              std::string_view openId) const {
  Entry entry;
  // An empty id makes a fresh object id, so the call inserts; any other text is read as hex and
  // names the entry to set.
  entry.Id = id.empty() ? ObjectId::Generate() : ObjectId::FromHex(id);
  entry.OpenId = std::string(openId);
  // A failed call counts as 0 written, so it gives false.
  return gamedao::AddBlackList(ctx.game.*handle, id, openId, entry).value_or(0) > 0;
}

template <class Entry>
Result<Value> AccountList<Entry>::Detail(const Context& ctx, std::string_view id) const {
  library::mongo::Cursor cursor = find(ctx.game.*handle, IdFilter(id), util::Page{1, 1, 1});
  return shared::DetailRow(cursor, shared::RowsOf<Entry>(&EntryRow<Entry>));
}

template <class Entry>
Result<int64_t> AccountList<Entry>::Delete(const Context& ctx, std::string_view id) const {
  Result<int64_t> deleted = remove(ctx.game.*handle, IdFilter(id));
  // Prints the count, 0 when the store failed, and returns the result unchanged so the caller
  // still sees the failure.
  platform::log::PrintLine(std::to_string(deleted.value_or(0)));
  return deleted;
}

// The header declares these extern, so other files link against these two instantiations made
// here.
template struct AccountList<gameinfo::WhiteList>;
template struct AccountList<gameinfo::BlackList>;

const AccountList<gameinfo::WhiteList> kWhiteList{&gameinfo::Handles::ModelWhiteList,
                                                  &gamedao::FindWhiteList, &gamedao::DelWhiteList};
const AccountList<gameinfo::BlackList> kBlackList{&gameinfo::Handles::ModelBlackList,
                                                  &gamedao::FindBlackList, &gamedao::DelBlackList};

}  // namespace opsdesk::app::service::game
