#pragma once
#include <cstdint>

namespace opsdesk::library::mongo::util {

// Paging of the paged finds: skip PageSize x (CurrentPage - 1), at most PageSize (0: everything).
// Total is carried for the caller's own answer; the store never reads it.
struct Page {
  int64_t PageSize = 0;
  int64_t CurrentPage = 0;
  int64_t Total = 0;
};

}  // namespace opsdesk::library::mongo::util
