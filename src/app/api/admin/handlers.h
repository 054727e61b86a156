#pragma once
// The common handlers of the administration areas (Index, Get, Delete, Save, List, Page, Jqgrid),
// over the common services of app/service/admin, run with an area's values:
//
//   const admin::Handlers<Entity>& H() {
//     static const admin::Handlers<Entity> h{&svc::Area, "pages/system/department_index.html",
//                                            "save error"};
//     return h;
//   }
//
// routes.h makes the area's routes of them; an area's own handler (a Delete with a child check)
// calls them itself. Every function answers one envelope (or the bare grid) and ends the request.
#include <atomic>
#include <functional>
#include <string>

#include "app/context/context.h"
#include "app/service/admin/admin.h"
#include "library/base/base.h"
#include "library/orm/record.h"
#include "platform/log/log.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::admin {

using platform::web::Request;
using JsonValue = platform::json::Value;
namespace base = library::base;
namespace orm = library::orm;
namespace svc = service::admin;

template <typename E>
struct Handlers {
  const svc::Area<E>& (*area)();
  std::string index_template;  // "pages/system/department_index.html"
  std::string bind_error;      // the -99 message when Save cannot bind the request
  // The text fields blanked in every answer: what never leaves the server (users: password and
  // salt); none by default.
  std::vector<std::string E::*> secrets = {};
};

// ---- helpers (handlers.cpp) ----

// The request's merged values as one JSON object.
JsonValue RequestValues(const Request& request);
// "id" of the request as a 64-bit integer (0 when absent or not a number).
int64_t RequestId(const Request& request);
// Renders the area's page with "now"; a failure is only logged.
void Index(Request& request, const app::Context& ctx, const std::string& template_name);

// The record with its secrets blanked.
template <typename E>
void Scrub(const Handlers<E>& h, E& e) {
  for (auto m : h.secrets) (e.*m).clear();
}

// One record of a JSON list, scrubbed first, after the '[' (first) or the ',' that comes before it.
template <typename E>
void AppendListed(const Handlers<E>& h, E& e, bool& first, std::string& out) {
  out.push_back(first ? '[' : ',');
  first = false;
  Scrub(h, e);
  orm::WriteJson(e, out);
}

// The records as a JSON list written into `out` (each as orm::WriteJson writes it, scrubbed first),
// or null when there are none.
template <typename E>
void WriteList(const Handlers<E>& h, std::vector<E>& list, std::string& out) {
  if (list.empty()) {
    out.append("null");
    return;
  }
  bool first = true;
  for (size_t i = 0; i < list.size(); ++i) {
    const size_t before = out.size();
    AppendListed(h, list[i], first, out);
    // Room for the rest at the first record's size and a quarter more, so that a long list is
    // not copied over and over while the answer grows.
    if (i == 0) out.reserve(out.size() + (out.size() - before + 1) * (list.size() - 1) * 5 / 4);
  }
  out.push_back(']');
}

// ---- the handlers ----

template <typename E>
[[noreturn]] void Get(const Handlers<E>& h, Request& request) {
  auto got = svc::GetById(h.area(), RequestId(request));
  if (!got) base::Fail(request, base::AnswerText(got.failure()));
  if (*got) Scrub(h, **got);
  base::Succ(request, *got ? orm::ToJson(**got) : JsonValue(nullptr));
}

// The service's Delete with the signed-in operator; `check` (departments, menus: the child check)
// runs first and may answer on its own.
template <typename E>
[[noreturn]] void Delete(const Handlers<E>& h, Request& request, const app::Context&,
                         const std::function<void(Request&, int64_t)>& check = nullptr) {
  int64_t id = RequestId(request);
  if (check) check(request, id);
  auto res = svc::Delete(h.area(), id, base::GetUser(request).Id);
  if (!res) base::Fail(request, base::AnswerText(res.failure()));
  base::Succ(request, "");
}

// Binds the request values to the record (JSON names, ignoring case and '_'), then saves it as the
// signed-in operator; a posted "userId" has no effect. `may` (what the operator may grant) runs
// before anything is written and may refuse the save; `extra` (roles) runs after a good save with
// the record's id.
template <typename E>
using MaySave = std::function<Status(const E& bound, const svc::Given& given, int64_t acting)>;

// A refused or failed grant check: the refusal as it is, a store's failure as the service error.
[[noreturn]] void AnswerRefusal(Request& request, const opsdesk::Error& failure);

template <typename E>
[[noreturn]] void Save(const Handlers<E>& h, Request& request, const app::Context&,
                       const std::function<void(Request&, int64_t)>& extra = nullptr,
                       const MaySave<E>& may = nullptr) {
  const JsonValue values = RequestValues(request);
  auto bound = orm::Bind<E>(values);
  if (!bound) {
    platform::log::Error("save struct error {}", bound.error());
    base::Error(request, h.bind_error);
  }
  const int64_t acting = base::GetUser(request).Id;
  const svc::Given given(values);
  if (may) {
    Status st = may(*bound, given, acting);
    if (!st) AnswerRefusal(request, st.failure());
  }
  int64_t id = 0;
  auto res = svc::Save<E>(h.area(), *bound, acting, &id, given);
  if (!res) base::Fail(request, "保存失败");
  if (extra) extra(request, id);
  base::Succ(request, "");
}

// The list is written record by record as the rows arrive: ten thousand operators are never held
// as records at once. A read that fails midway drops what was written and answers the error.
template <typename E>
[[noreturn]] void List(const Handlers<E>& h, Request& request, base::BaseForm form,
                       const char* error_line = "page error") {
  // The answer grows to about the size of the last one: room for it up front saves copying the
  // megabytes of a long list over and over. A sixteenth more, for lists that grew and for the
  // envelope's end: a string that outgrows its room doubles it, and a doubled long list is one of
  // the allocator's oversize blocks, whose pages go back to the system (and fault in again) at
  // every request.
  static std::atomic<size_t> last_size{0};
  base::SuccStreamed(
      request,
      [&](std::string& out) -> Status {
        const size_t start = out.size();
        const size_t last = last_size.load(std::memory_order_relaxed);
        out.reserve(start + last + last / 16 + 64);
        // Each row is written from the driver's buffer: no record is made of it.
        static const E blank{};
        const std::vector<char> blanked = orm::BlankedFields<E>(h.secrets);
        bool first = true;
        Status st = svc::EachListedView<E>(
            h.area(), form, [&](const platform::mysql::RowView& r, const std::vector<int>& at) {
              out.push_back(first ? '[' : ',');
              first = false;
              orm::WriteJson(r, at, blank, blanked, out);
              return true;
            });
        if (!st) return st;
        out.append(first ? "null" : "]");
        last_size.store(out.size() - start, std::memory_order_relaxed);
        return Ok();
      },
      [&](const opsdesk::Error& failure) {
        platform::log::Error("{} {}", error_line, failure.message);
        base::Error(request, base::AnswerText(failure));
      });
}

template <typename E>
[[noreturn]] void List(const Handlers<E>& h, Request& request) {
  List(h, request, base::NewForm(request));
}

// Page (bare = false) and Jqgrid (bare = true): the grid of one page.
template <typename E>
[[noreturn]] void Page(const Handlers<E>& h, Request& request, bool bare = false) {
  base::BaseForm form = base::NewForm(request);
  auto rows = svc::Page(h.area(), form);
  if (!rows) {
    platform::log::Error("{} {}", bare ? "jqgrid error" : "page error", rows.error());
    base::Error(request, base::AnswerText(rows.failure()));
  }
  // {"page":..,"records":..,"rows":..,"total":..}; rows null for a page past the last one.
  auto write_grid = [&](std::string& out) {
    out.append("{\"page\":");
    platform::json::WriteInt(form.Page, out);
    out.append(",\"records\":");
    platform::json::WriteInt(form.TotalSize, out);
    out.append(",\"rows\":");
    if (!*rows) {
      out.append("null");
    } else if ((*rows)->empty()) {
      out.append("[]");
    } else {
      WriteList(h, **rows, out);
    }
    out.append(",\"total\":");
    platform::json::WriteInt(form.TotalPage, out);
    out.push_back('}');
  };
  if (bare) {
    write_grid(request.Response().JsonBody());
    request.Exit();
  }
  base::SuccWritten(request, write_grid);
}

}  // namespace opsdesk::app::api::admin
