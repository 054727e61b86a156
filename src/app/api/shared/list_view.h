#pragma once
// The route and the handler of a list view (app/service/shared/list_view.h). An area lists its
// views' routes beside its own rows:
//
//   const std::vector<app::Route>& Action::Routes() {
//     static const std::vector<app::Route> routes =
//         shared::WithViews({{"Pay", &Action::Pay, {pg::Pay}}},
//                           {shared::ListRoute<&kPayLogs>(), shared::ListRoute<&kSilences>()});
//     return routes;
//   }
//
// The handler reads the paging form, lists one page and answers it (AnswerList).
#include <algorithm>
#include <vector>

#include "app/api/shared/gm_common.h"
#include "app/context/route.h"
#include "app/service/shared/list_view.h"
#include "library/base/base.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::shared {

template <const auto* view>
void AnswerView(platform::web::Request& request, const app::Context& ctx) {
  library::base::BaseForm form = library::base::NewForm(request);
  AnswerList(request, view->List(ctx, form.Params, form.Page, form.Rows));
}

// The view's route: its handler's name (the segment follows from it) and its pages.
template <const auto* view>
app::Route ListRoute() {
  return {view->name, &AnswerView<view>, view->pages};
}

// An area's rows and its views' routes, in name order.
inline std::vector<app::Route> WithViews(std::vector<app::Route> rows,
                                         const std::vector<app::Route>& views) {
  rows.insert(rows.end(), views.begin(), views.end());
  std::sort(rows.begin(), rows.end(),
            [](const app::Route& a, const app::Route& b) { return a.name < b.name; });
  return rows;
}

}  // namespace opsdesk::app::api::shared
