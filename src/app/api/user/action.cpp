/*
 * Handlers for the operators' area, built on the shared records handlers through the one Handlers
 * value that H() returns. Routes joins the area's standard endpoints with Save and Delete
 * overrides and the own-record, menu, password and role-link endpoints. Save and Delete hold
 * ctx.operator_changes across their checks and the write, so two operator changes never
 * interleave. Password, Info and Menu start from SignedIn, the caller's stored record. When a save
 * or password change hands back a new token, TokenData answers with it and marks the answer so the
 * request log leaves it out.
 */
#include "app/api/user/action.h"

#include <mutex>
#include <optional>
#include <string>

#include "app/api/records/handlers.h"
#include "app/api/records/routes.h"
#include "app/component/middle/middle.h"
#include "app/constants/pages.h"
#include "app/service/grant/grant.h"
#include "app/service/menu/menu_svc.h"
#include "app/service/role/role_svc.h"
#include "app/service/user/user_svc.h"
#include "platform/conv/conv.h"
#include "platform/log/log.h"

namespace opsdesk::app::api::user {

using app::Context;
using platform::web::Request;
namespace svc = service::user;
namespace base = library::base;
namespace conv = platform::conv;
namespace log = platform::log;

namespace {

// A function-local static, so it is built once on the first call; AreaRoutes receives this
// function's address as its template argument.
const records::Handlers<svc::Entity>& H() {
  static const records::Handlers<svc::Entity> h{&svc::Area, "pages/system/user_index.html",
                                                "save error", svc::Secrets()};
  return h;
}

// Steps shared by Password, Info and Menu: the signed-in operator's own record.
svc::Entity SignedIn(Request& request, const Context& ctx) {
  auto found = svc::GetById(ctx.mysql.get(), base::GetUser(request).Id);
  if (!found) {
    log::Error(" Menu error {}", found.error());
    base::AnswerFailure(request, found,
                        {.code = library::resp::ERROR, .message = "登录信息获取异常"});
  }
  // A missing record, or one whose id is below 1, is refused as a failed sign-in.
  if (!*found || (*found)->Id < 1) base::Fail(request, "登录异常");
  return std::move(**found);
}

// The answer's data when the request's token was replaced: {"token": the new one}, which no log
// line may carry.
platform::json::Value TokenData(Request& request, const std::string& token) {
  // LogRequest treats a request with this mark as quiet, so its response line carries no data part
  // and the new token is never written to the log.
  app::component::middle::KeepAnswerOutOfLog(request);
  platform::json::Value data = platform::json::Value::object();
  data["token"] = token;
  return data;
}

}  // namespace

const std::vector<app::Route>& Action::Routes() {
  namespace pg = constants::pages;
  // Built once; the routes with page Own are open to every enabled operator, while RoleInfo and
  // RoleSave need the user page.
  static const std::vector<app::Route> routes = records::AreaRoutes<&H>({
      .pages = {pg::User},
      .save = &Action::Save,
      .remove = &Action::Delete,
      .own = {{"Info", &Action::Info, {pg::Own}},
              {"Menu", &Action::Menu, {pg::Own}},
              {"Password", &Action::Password, {pg::Own}},
              {"RoleInfo", &Action::RoleInfo, {pg::User}},
              {"RoleSave", &Action::RoleSave, {pg::User}}},
  });
  return routes;
}

// Through the user service, which also ends the deleted operator's sign-in.
void Action::Delete(Request& request, const Context& ctx) {
  // The same lock Save takes, so the checks below still hold when the delete is written.
  std::lock_guard lock(ctx.operator_changes);
  const int64_t id = records::RequestId(request);
  const int64_t acting = base::GetUser(request).Id;
  // The grant check runs before the loss check; either refusal is answered through AnswerRefusal.
  if (Status may = service::grant::MayDeleteUser(ctx.mysql.get(), acting, id); !may)
    records::AnswerRefusal(request, may.failure());
  if (Status kept = svc::MayLose(ctx.mysql.get(), acting, id, {.deleted = true}); !kept)
    records::AnswerRefusal(request, kept.failure());
  auto res = svc::Delete(ctx.mysql.get(), *ctx.clock, id, acting, ctx.token.get());
  if (!res) base::AnswerFailure(request, res);
  base::Succ(request, "");
}

void Action::Save(Request& request, const Context& ctx) {
  std::lock_guard lock(ctx.operator_changes);
  platform::mysql::Db* db = ctx.mysql.get();
  // What the checks saw, for the tokens that the save ends: the record as bound and the fields
  // posted, and the stored operator before the write.
  std::optional<svc::Entity> posted;
  std::optional<service::records::Given> fields;
  std::optional<svc::Standing> before;
  // Captures by reference, so what it records is visible to ended later in the same request.
  auto may = [&](const svc::Entity& bound, const service::records::Given& given,
                 int64_t acting) -> Status {
    OPSDESK_RETURN_IF_ERROR(service::grant::MaySaveUser(db, acting, bound, given));
    if (bound.Id < 1) return Ok();
    OPSDESK_RETURN_IF_ERROR(svc::MayLose(db, acting, bound.Id, svc::LossOfSave(bound, given)));
    // The stored standing before the write; a failed read fails the check rather than letting the
    // save go on.
    OPSDESK_ASSIGN_OR_RETURN(before, svc::StandingOf(db, bound.Id));
    posted = bound;
    fields = given;
    return Ok();
  };
  auto ended = [&](Request& r, int64_t) {
    if (!posted) return;
    const int64_t acting = base::GetUser(r).Id;
    // Only when this reports true does the caller's own session go on to be renewed.
    if (!svc::EndTokensAfterSave(db, before, *posted, *fields, acting, ctx.token.get())) return;
    // Its own password: the session it was changed from goes on with the token handed back.
    const std::string renewed = svc::KeepOwnSession(r, ctx.token.get());
    if (!renewed.empty()) base::Succ(r, TokenData(r, renewed));
  };
  records::Save(H(), request, ctx, ended, records::MaySave<svc::Entity>(may));
}

void Action::RoleInfo(Request& request, const Context& ctx) {
  // RoleSave reads lowercase userid and roleids; this handler reads userId.
  const int64_t user_id = conv::ToInt(request.Get("userId"));
  if (user_id == 0) base::Fail(request, "参数错误");
  base::BaseForm form = base::NewForm(request);
  // Replaced by the converted number, so the role list is filtered on the same id that was
  // checked.
  form.SetParam("userId", std::to_string(user_id));
  auto roles = service::role::List(ctx.mysql.get(), form);
  if (!roles) {
    log::Error("RoleInfo error {}", roles.error());
    base::AnswerFailure(request, roles, base::kAsError);
  }
  auto links = svc::ListUserRole(ctx.mysql.get(), form);
  if (!links) {
    log::Error("RoleInfo error {}", links.error());
    base::AnswerFailure(request, links, base::kAsError);
  }
  // Comma-joined role ids: links with RoleId 3 and 5 give "3,5", and no links give "".
  std::string role_ids;
  for (const auto& link : *links) {
    if (!role_ids.empty()) role_ids += ',';
    role_ids += std::to_string(link.RoleId);
  }
  // With no roles, list stays JSON null rather than an empty array.
  platform::json::Value list = nullptr;
  if (!roles->empty()) list = library::orm::ToJson(*roles);
  platform::json::Value data = platform::json::Value::object();
  data["userId"] = user_id;
  data["roleIds"] = role_ids;
  data["list"] = std::move(list);
  base::Succ(request, std::move(data));
}

void Action::RoleSave(Request& request, const Context& ctx) {
  const int64_t user_id = conv::ToInt(request.Get("userid"));
  if (user_id == 0) base::Fail(request, "参数错误");
  const std::string role_ids = conv::ToText(request.Get("roleids"));
  if (Status may = service::grant::MaySetRoles(ctx.mysql.get(), base::GetUser(request).Id, user_id,
                                               role_ids);
      !may)
    records::AnswerRefusal(request, may.failure());
  // Stores the ids as the text that MaySetRoles approved.
  Status st = svc::SaveUserRole(ctx.mysql.get(), user_id, role_ids);
  if (!st) base::AnswerFailure(request, st, base::kAsError);
  base::Succ(request, "");
}

void Action::Password(Request& request, const Context& ctx) {
  svc::Entity user = SignedIn(request, ctx);
  const std::string password = conv::ToText(request.Get("password"));
  const std::string new_password = conv::ToText(request.Get("newPassword"));
  // Either field empty is a parameter error, checked before the stored password is compared.
  if (password.empty() || new_password.empty()) base::Fail(request, "参数错误");
  if (!svc::PasswordMatches(user, password)) base::Fail(request, "原密码错误");
  // The new digest reuses the record's existing salt.
  auto digest = svc::PasswordDigest(new_password, user.Salt);
  // A digest failure becomes a Status, so both failures share one error answer.
  Status st = digest ? svc::UpdatePassword(ctx.mysql.get(), *ctx.clock, user.Id, *digest)
                     : Status(digest.failure());
  if (!st) {
    log::Error(" Password error {}", st.error());
    base::AnswerFailure(request, st, {.code = library::resp::ERROR, .message = "密码错误."});
  }
  // Its other sessions end; this one goes on, with the token handed back when it changed.
  const std::string renewed = svc::KeepOwnSession(request, ctx.token.get());
  // A renewed token is answered as {"token": ...}; otherwise the answer's data is empty.
  if (!renewed.empty()) base::Succ(request, TokenData(request, renewed));
  base::Succ(request, "");
}

void Action::Info(Request& request, const Context& ctx) {
  base::Succ(request, svc::PublicJson(SignedIn(request, ctx)));
}

void Action::Menu(Request& request, const Context& ctx) {
  svc::Entity user = SignedIn(request, ctx);
  // Menus depend on both the id and the user type read from the stored record, not from the token.
  auto menus = service::menu::ListUser(ctx.mysql.get(), user.Id, user.UserType);
  if (!menus) {
    log::Error(" Menu error {}", menus.error());
    base::AnswerFailure(request, menus, {.code = library::resp::ERROR, .message = "数据获取异常"});
  }
  base::Succ(request, library::orm::ToJson(*menus));
}

}  // namespace opsdesk::app::api::user
