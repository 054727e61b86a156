/*
 * Serves the department area through the shared records handlers and replaces only the delete.
 * Delete hands records::Delete a callback, ChildCheck, which gets the record id and looks up any
 * department whose parentId is that id. When such a department is found, it fails the request with
 * a refusal. H() is built once on first use and shared by the routes and Delete.
 */
#include "app/api/department/action.h"

#include "app/api/records/handlers.h"
#include "app/api/records/routes.h"
#include "app/constants/pages.h"
#include "app/service/department/department_svc.h"

namespace opsdesk::app::api::department {

using app::Context;
using platform::web::Request;
namespace svc = service::department;
namespace base = library::base;

namespace {

const records::Handlers<svc::Entity>& H() {
  static const records::Handlers<svc::Entity> h{&svc::Area, "pages/system/department_index.html",
                                                "save error"};
  return h;
}

// A department that still has a child is not deleted.
void ChildCheck(Request& request, const Context& ctx, int64_t id) {
  // Looks up one department whose parentId is the id as text. For example, deleting id 7 searches
  // parentId "7".
  base::BaseForm form = base::NewForm(records::JsonValue{{"parentId", std::to_string(id)}});
  auto child = svc::GetOne(ctx.mysql.get(), form);
  // A lookup error is answered through AnswerFailure before the result is dereferenced below.
  if (!child) base::AnswerFailure(request, child);
  // A child counts only when a row came back with an Id above 0. Then Fail sends the refusal text.
  if (*child && (*child)->Id > 0) base::Fail(request, "请先删除子机构");
}

}  // namespace

const std::vector<app::Route>& Action::Routes() {
  namespace pg = constants::pages;
  // The operators' page lists the departments to choose from.
  static const std::vector<app::Route> routes = records::AreaRoutes<&H>({
      .pages = {pg::Department},
      .list_pages = {pg::Department, pg::User},
      .remove = &Action::Delete,
  });
  return routes;
}

void Action::Delete(Request& request, const Context& ctx) {
  // The lambda captures ctx by reference. records::Delete supplies the request and the record id.
  records::Delete(H(), request, ctx, [&ctx](Request& r, int64_t id) { ChildCheck(r, ctx, id); });
}

}  // namespace opsdesk::app::api::department
