#pragma once
// The common handlers of the administration areas (Index, Get, Delete, Save, List, Page, Jqgrid),
// over the common services of app/service/records, run with an area's values:
//
//   const records::Handlers<Entity>& H() {
//     static const records::Handlers<Entity> h{&svc::Area, "pages/system/department_index.html",
//                                              "save error"};
//     return h;
//   }
//
// routes.h makes the area's routes of them; an area's own handler (a Delete with a child check)
// calls them itself. Every function answers one envelope (or the bare grid) and ends the request.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/context/context.h"
#include "app/service/records/records.h"
#include "library/base/base.h"
#include "library/orm/record.h"
#include "library/resp/resp.h"
#include "platform/log/log.h"
#include "platform/web/request.h"
#include "platform/web/response.h"

namespace opsdesk::app::api::records {

using platform::web::Request;
using JsonValue = platform::json::Value;
namespace base = library::base;
namespace orm = library::orm;
namespace svc = service::records;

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
[[noreturn]] void Get(const Handlers<E>& h, Request& request, const app::Context& ctx) {
  auto got = svc::GetById(ctx.mysql.get(), h.area(), RequestId(request));
  if (!got) base::AnswerFailure(request, got);
  if (*got) Scrub(h, **got);
  base::Succ(request, *got ? orm::ToJson(**got) : JsonValue(nullptr));
}

// The service's Delete with the signed-in operator; `check` (departments, menus: the child check)
// runs first and may answer on its own.
template <typename E>
[[noreturn]] void Delete(const Handlers<E>& h, Request& request, const app::Context& ctx,
                         const std::function<void(Request&, int64_t)>& check = nullptr) {
  int64_t id = RequestId(request);
  if (check) check(request, id);
  auto res = svc::Delete(ctx.mysql.get(), *ctx.clock, h.area(), id, base::GetUser(request).Id);
  if (!res) base::AnswerFailure(request, res);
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
[[noreturn]] void Save(const Handlers<E>& h, Request& request, const app::Context& ctx,
                       const std::function<void(Request&, int64_t)>& extra = nullptr,
                       const MaySave<E>& may = nullptr) {
  const JsonValue values = RequestValues(request);
  auto bound = orm::Bind<E>(values);
  if (!bound) {
    platform::log::Error("save struct error {}", bound.error());
    base::AnswerFailure(request, bound, {.code = library::resp::ERROR, .message = h.bind_error});
  }
  const int64_t acting = base::GetUser(request).Id;
  const svc::Given given(values);
  if (may) {
    if (Status st = may(*bound, given, acting); !st) AnswerRefusal(request, st.failure());
  }
  int64_t id = 0;
  auto res = svc::Save<E>(ctx.mysql.get(), *ctx.clock, h.area(), *bound, acting, &id, given);
  if (!res) base::AnswerFailure(request, res, base::kSaveFailed);
  if (extra) extra(request, id);
  base::Succ(request, "");
}

// The rows of a listed cursor as the list's JSON ("[...]", or null when there are none), each
// written from the driver's buffer (no record is made of it) with the area's secrets blanked. It
// may pause between rows and go on later with the same writer.
template <typename E>
class ListWriter {
 public:
  // `first` is the cursor's first row, already read (nullptr: none).
  ListWriter(const Handlers<E>& h, std::unique_ptr<platform::mysql::Cursor> cursor,
             const platform::mysql::RowView* first)
      : cursor_(std::move(cursor)), row_(first), blanked_(orm::BlankedFields<E>(h.secrets)) {}

  // Writes rows while `go_on` answers true (asked before each row), up to the list's end. A read
  // that fails, or a writer whose receiver takes no more, stops it with an error.
  template <typename GoOn>
  Status Write(platform::json::ChunkWriter& w, GoOn&& go_on) {
    if (done_) return Ok();
    if (!started_) {
      started_ = true;
      if (!row_) {
        w.Append("null");
        done_ = true;
        return Ok();
      }
      static const E blank{};
      rows_.emplace(row_->size(), orm::FieldCells<E>(*row_), blank, blanked_);
      w.Append("[");
    }
    while (row_ && go_on()) {
      rows_->Write(*row_, w);
      if (!w.ok()) return Error{"the answer took no more"};
      OPSDESK_ASSIGN_OR_RETURN(row_, cursor_->Next());
      if (row_) w.Append(",");
    }
    if (!row_) {
      w.Append("]");
      done_ = true;
    }
    return Ok();
  }
  bool done() const { return done_; }

 private:
  std::unique_ptr<platform::mysql::Cursor> cursor_;  // its connection is held until the end
  const platform::mysql::RowView* row_;              // the next row to write
  std::vector<char> blanked_;
  std::optional<orm::RowWriter<E>> rows_;  // settled at the first row
  bool started_ = false;
  bool done_ = false;
};

// The list is written row by row as the rows arrive, from the cursor's connection: no record is
// made of a row. Up to one chunk of the answer is held first: a list that fits is answered whole,
// as any answer. A longer one goes on into the answer's spool at the database's pace, and the
// cursor (its connection and its pass) is let go once the last row is in, however slowly the
// client then reads; a failure before that, or a spool past its bound (the busy answer), answers
// the error, so that memory stays one chunk at any length.
template <typename E>
[[noreturn]] void List(const Handlers<E>& h, Request& request, const app::Context& ctx,
                       base::BaseForm form, const char* error_line = "page error") {
  auto fail = [&](const opsdesk::Error& failure) {
    platform::log::Error("{} {}", error_line, failure.message);
    base::AnswerFailure(request, failure, base::kAsError);
  };
  auto cursor = svc::OpenListed<E>(ctx.mysql.get(), h.area(), form);
  if (!cursor) fail(cursor.failure());
  auto first = (*cursor)->Next();
  if (!first) fail(first.failure());
  struct State {
    std::string held;  // what is written until the spool starts
    platform::web::BodySink* sink = nullptr;
    // Chunks larger than the sink's own buffer: each goes to the file as it is, without a copy.
    platform::json::ChunkWriter w{[this](std::string_view bytes) {
                                    if (sink) return sink->Write(bytes);
                                    held.append(bytes);
                                    return true;
                                  },
                                  128 * 1024};
    ListWriter<E> list;
    State(ListWriter<E> l) : list(std::move(l)) {}
  };
  auto state = std::make_unique<State>(ListWriter<E>(h, std::move(*cursor), *first));
  {
    std::string head;
    library::resp::OpenEnvelope(library::resp::SUCCESS, "success", head);
    state->w.Append(head);
  }
  Status st = state->list.Write(state->w, [&] { return state->held.empty(); });
  if (!st) fail(st.failure());
  std::string tail;
  library::resp::CloseEnvelope(tail);
  if (state->list.done()) {
    state->w.Append(tail);
    state->w.Flush();
    request.Response().JsonBody() = std::move(state->held);
    request.Exit();
  }
  request.Response().JsonBody();  // the answer's type
  st = request.Response().SpoolBody(
      std::move(state->held), [&](platform::web::BodySink& sink) -> Status {
        state->sink = &sink;
        Status written = state->list.Write(state->w, [] { return true; });
        if (!written) return written;
        state->w.Append(tail);
        if (!state->w.Flush()) return Error{"the spool took no more"};
        return Ok();
      });
  state.reset();  // the cursor's connection and pass go back now, before the client reads
  if (!st) fail(st.failure());
  request.Exit();
}

template <typename E>
[[noreturn]] void List(const Handlers<E>& h, Request& request, const app::Context& ctx) {
  List(h, request, ctx, base::NewForm(request));
}

// Page (bare = false) and Jqgrid (bare = true): the grid of one page.
template <typename E>
[[noreturn]] void Page(const Handlers<E>& h, Request& request, const app::Context& ctx,
                       bool bare = false) {
  base::BaseForm form = base::NewForm(request);
  auto rows = svc::Page(ctx.mysql.get(), h.area(), form);
  if (!rows) {
    platform::log::Error("{} {}", bare ? "jqgrid error" : "page error", rows.error());
    base::AnswerFailure(request, rows, base::kAsError);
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

}  // namespace opsdesk::app::api::records
