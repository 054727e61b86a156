#pragma once
// The white and the black list of accounts: the same steps (save, one entry, delete; the paged
// lists are views of app/api/game) over each list's own collection. An AccountList holds what tells
// the two apart (its handle, paged find and delete) and runs the steps; kWhiteList and kBlackList
// are the two.
#include <cstdint>
#include <string_view>

#include "app/context/context.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/mgo.h"
#include "library/mongo/util/page.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::app::service::game {

template <class Entry>
struct AccountList {
  library::mongo::Mgo library::mongo::gameinfo::Handles::*handle;
  library::mongo::Cursor (*find)(const library::mongo::Mgo&, const library::mongo::Document&,
                                 const library::mongo::util::Page&);
  Result<int64_t> (*remove)(const library::mongo::Mgo&, const library::mongo::Document&);

  // Inserts a new entry (id empty) or sets the account of the entry with that id. True when an
  // entry was written; false when none has the id (a text that is no object id names none) or the
  // store refused.
  bool Save(const Context& ctx, std::string_view id, std::string_view openId) const;

  // The row of the entry with that id, or the empty object when none has it or it does not
  // decode; fails when the store does.
  Result<platform::json::Value> Detail(const Context& ctx, std::string_view id) const;

  // Deletes the entry with that id: the count deleted (0 or 1), not ok() when the store refused.
  Result<int64_t> Delete(const Context& ctx, std::string_view id) const;
};

extern template struct AccountList<library::mongo::gameinfo::WhiteList>;
extern template struct AccountList<library::mongo::gameinfo::BlackList>;

extern const AccountList<library::mongo::gameinfo::WhiteList> kWhiteList;
extern const AccountList<library::mongo::gameinfo::BlackList> kBlackList;

}  // namespace opsdesk::app::service::game
