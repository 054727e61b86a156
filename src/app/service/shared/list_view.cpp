/*
 * Holds the non-template parts of a list view: finding its collection, turning request values into
 * a MongoDB filter document, and formatting time fields of rows. ListView::List calls Store::At,
 * then FilterOf, and passes both to RecordList.
 */
#include "app/service/shared/list_view.h"

#include "platform/conv/conv.h"
#include "platform/mongo/document.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::shared {

Mgo Store::At(const Context& ctx) const {
  // A context-held handle takes precedence, so database_key and collection are read only when
  // handle is null.
  if (handle != nullptr) return handle(ctx);
  return Mgo(ctx.config->String(database_key), collection, ctx.mongo);
}

Document FilterOf(const std::vector<ListFilter>& filters,
                  const std::map<std::string, std::string>& params) {
  Document filter;
  for (const ListFilter& f : filters) {
    if (f.kind == FilterKind::Fixed) {
      // Fixed filters apply whatever the request holds, so they are added before the request
      // lookup.
      filter.Append(f.stored, std::string(f.fixed));
      continue;
    }
    auto it = params.find(f.param);
    // An absent or empty value adds no condition: name="" leaves that key unrestricted.
    if (it == params.end() || it->second.empty()) continue;
    switch (f.kind) {
      case FilterKind::Contains:
        filter.Append(f.stored, platform::mongo::RegexContains(it->second));
        break;
      case FilterKind::Text:
        filter.Append(f.stored, it->second);
        break;
      case FilterKind::Int32:
        filter.Append(f.stored, platform::conv::ToInt32(it->second));
        break;
      case FilterKind::Fixed:
        break;
    }
  }
  return filter;
}

Value DateTime(const Value& seconds) {
  return platform::time::FormatDateTime(seconds.get<int64_t>());
}

Value DateTimeOfMs(const Value& milliseconds) {
  // Integer division drops the milliseconds, so 1700000000999 becomes 1700000000.
  return platform::time::FormatDateTime(milliseconds.get<int64_t>() / 1000);
}

}  // namespace opsdesk::app::service::shared
