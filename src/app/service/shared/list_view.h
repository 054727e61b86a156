#pragma once
// One description per console list view (a paged, filtered list of one MongoDB collection): where
// its records are, their type, the request values that filter them, the row (fields by wire name,
// with their formats), the handler's name (its route answers at it in lower case) and the pages it
// serves. The area's table takes the route from it (app/api/shared/list_view.h); nothing else on
// the server is written per view.
//
//   const ListView<gm::SilenceLog> kSilences{
//       .name = "GetSilenceList",
//       .pages = {pg::Silence, pg::GameSilence},
//       .store = {.handle = &Handle<&Context::gm, &gm::Handles::ModelSilence>},
//       .row = Row<gm::SilenceLog>({"uid", "serverName", "updatetime"}).With("updatetime",
//       DateTime),
//   };
//
// The answer is the record list of record_list.h: a ListPage of the rows, a failed read failing it.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/context/context.h"
#include "app/service/shared/record_list.h"
#include "library/mongo/mgo.h"
#include "library/mongo/util/record.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::app::service::shared {

using library::mongo::util::Row;

// ---- where the records are ---------------------------------------------------------------------

// A handle of the context: Handle<&Context::gm, &gm::Handles::ModelSilence>.
using HandleFn = const Mgo& (*)(const Context&);
template <auto area, auto model>
const Mgo& Handle(const Context& ctx) {
  return (ctx.*area).*model;
}

struct Store {
  HandleFn handle = nullptr;  // a handle the context holds (other code writes the collection), or
  // a collection of its own: the start-up configuration's database key ("db.core") and its name,
  // on the context's client.
  const char* database_key = nullptr;
  const char* collection = nullptr;

  Mgo At(const Context& ctx) const;
};

// ---- filters from request values ---------------------------------------------------------------

enum class FilterKind {
  Contains,  // the value, when not empty: the stored text contains it, literally
  Text,      // the value, when not empty: the stored text is it
  Int32,     // the value, when not empty: the stored number is its lenient 32-bit integer
  Fixed,     // always: the stored text is the filter's own text (the request is not read)
};

struct ListFilter {
  FilterKind kind;
  const char* param;   // the request value (Fixed: none)
  const char* stored;  // the stored key
  const char* fixed = nullptr;
};

inline ListFilter Contains(const char* key) { return {FilterKind::Contains, key, key}; }
inline ListFilter Equals(const char* key) { return {FilterKind::Text, key, key}; }
inline ListFilter Int32Equals(const char* key) { return {FilterKind::Int32, key, key}; }
inline ListFilter Fixed(const char* stored, const char* text) {
  return {FilterKind::Fixed, nullptr, stored, text};
}

// The filter document of the request values, in the filters' order.
Document FilterOf(const std::vector<ListFilter>& filters,
                  const std::map<std::string, std::string>& params);

// ---- formats of row values ---------------------------------------------------------------------

// Unix seconds as local date-time text.
Value DateTime(const Value& seconds);
// Unix milliseconds as the local date-time text of their second (cut toward zero).
Value DateTimeOfMs(const Value& milliseconds);

// ---- the view ----------------------------------------------------------------------------------

template <class R>
struct ListView {
  std::string_view name;                // the handler's name
  std::vector<std::string_view> pages;  // constants/pages.h, or the page's own url
  Store store;
  std::vector<ListFilter> filters = {};
  Row<R> row = {};  // every field with a wire name, unless named
  PrintRows print = PrintRows::Yes;

  // One page of the records that match the request values.
  Result<Value> List(const Context& ctx, const std::map<std::string, std::string>& params,
                     int64_t page, int64_t rows) const {
    return RecordList<R>(
        store.At(ctx), FilterOf(filters, params), page, rows,
        [this](const R& record) { return row(record); }, print);
  }
};

}  // namespace opsdesk::app::service::shared
