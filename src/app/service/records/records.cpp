/*
 * Holds the non-template parts of the common record services. Given records which fields a save
 * request carried, AppendFilters turns request values into SQL fragments with bound values, and
 * TotalPages counts pages.
 */
#include "app/service/records/records.h"

#include "library/orm/record.h"
#include "platform/conv/conv.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::records {

// all_ starts false here, so a value that is not an object counts no field as carried, unlike the
// default constructor, which counts every field.
Given::Given(const platform::json::Value& values) : all_(false) {
  if (!values.is_object()) return;
  for (auto it = values.begin(); it != values.end(); ++it)
    keys_.insert(platform::conv::NormaliseKey(it.key()));
}

bool Given::Has(std::string_view json_name) const {
  return all_ || keys_.contains(platform::conv::NormaliseKey(json_name));
}

std::string Now(const platform::time::Clock& clock) { return platform::time::NowDateTime(clock); }

void AppendFilters(const std::vector<Filter>& filters,
                   const std::map<std::string, std::string>& params, std::string& condition,
                   mysql::Params& args) {
  for (const auto& f : filters) {
    auto it = params.find(f.key);
    // A key absent from the params acts as an empty value, so every kind skips that filter: the
    // integer kinds read it as 0.
    const std::string value = it == params.end() ? std::string() : it->second;
    switch (f.kind) {
      case FilterKind::Like:
        if (value.empty()) continue;
        condition += f.fragment;
        args.emplace_back(mysql::LikeContains(value));
        break;
      case FilterKind::IntNonEmpty:
        if (value.empty()) continue;
        condition += f.fragment;
        args.emplace_back(static_cast<long long>(platform::conv::ToInt(value)));
        break;
      case FilterKind::IntPositive:
      // IntPositiveAsText binds "7" rather than 7, for a text column such as oper_type.
      case FilterKind::IntPositiveAsText: {
        int64_t n = platform::conv::ToInt(value);
        if (n <= 0) continue;
        condition += f.fragment;
        if (f.kind == FilterKind::IntPositive) {
          args.emplace_back(static_cast<long long>(n));
        } else {
          args.emplace_back(std::to_string(n));
        }
        break;
      }
      case FilterKind::TextList: {
        if (value.empty()) continue;
        mysql::Values parts;
        size_t start = 0;
        // "a,,b" gives "a", "", "b": empty pieces are kept and bound as empty texts.
        while (true) {
          size_t comma = value.find(',', start);
          parts.emplace_back(
              value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
          if (comma == std::string::npos) break;
          start = comma + 1;
        }
        condition += f.fragment;
        args.emplace_back(std::move(parts));
        break;
      }
    }
  }
}

int64_t TotalPages(int64_t count, int64_t rows) {
  // A count or rows below 1 gives 0 pages and avoids dividing by zero; 20 at 10 gives 2 with no
  // remainder page.
  if (rows < 1 || count < 1) return 0;
  return count / rows + (count % rows != 0 ? 1 : 0);
}

}  // namespace opsdesk::app::service::records
