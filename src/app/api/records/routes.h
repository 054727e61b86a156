#pragma once
// The route table of an administration area from one declaration: the standard routes (Index,
// Get, Delete, Save, List, Page, Jqgrid) on the area's Handlers, the area's own Save or Delete
// where it has one, and its further routes:
//
//   const std::vector<app::Route>& Action::Routes() {
//     static const std::vector<app::Route> routes = records::AreaRoutes<&H>({
//         .pages = {pg::Department},
//         .list_pages = {pg::Department, pg::User},
//         .remove = &Action::Delete,
//     });
//     return routes;
//   }
#include <algorithm>
#include <string_view>
#include <vector>

#include "app/api/records/handlers.h"
#include "app/context/route.h"

namespace opsdesk::app::api::records {

// What an area declares beside its Handlers.
struct AreaRows {
  std::vector<std::string_view> pages;            // the pages every standard route serves
  std::vector<std::string_view> list_pages = {};  // List's, where other pages list the area too
  app::ContextHandler save = nullptr;             // the area's own Save (none: the standard one)
  app::ContextHandler remove = nullptr;           // the area's own Delete (none: the standard one)
  std::vector<app::Route> own = {};               // the area's further routes
};

// The standard handlers on the Handlers that h() gives, as functions a route can name.
template <auto h>
struct Standard {
  static void Index(Request& request, const app::Context& ctx) {
    records::Index(request, ctx, h().index_template);
  }
  static void Get(Request& request, const app::Context& ctx) { records::Get(h(), request, ctx); }
  static void Delete(Request& request, const app::Context& ctx) {
    records::Delete(h(), request, ctx);
  }
  static void Save(Request& request, const app::Context& ctx) { records::Save(h(), request, ctx); }
  static void List(Request& request, const app::Context& ctx) { records::List(h(), request, ctx); }
  static void Page(Request& request, const app::Context& ctx) { records::Page(h(), request, ctx); }
  static void Jqgrid(Request& request, const app::Context& ctx) {
    records::Page(h(), request, ctx, true);
  }
};

// Every route of the area, in name order.
template <auto h>
std::vector<app::Route> AreaRoutes(AreaRows rows) {
  using S = Standard<h>;
  const std::vector<std::string_view>& list_pages =
      rows.list_pages.empty() ? rows.pages : rows.list_pages;
  std::vector<app::Route> out = {
      {"Delete", rows.remove ? rows.remove : &S::Delete, rows.pages, IdVariant::Any},
      {"Get", &S::Get, rows.pages, IdVariant::Get},
      {"Index", &S::Index, rows.pages},
      {"Jqgrid", &S::Jqgrid, rows.pages},
      {"List", &S::List, list_pages},
      {"Page", &S::Page, rows.pages},
      {"Save", rows.save ? rows.save : &S::Save, rows.pages},
  };
  out.insert(out.end(), rows.own.begin(), rows.own.end());
  std::sort(out.begin(), out.end(),
            [](const app::Route& a, const app::Route& b) { return a.name < b.name; });
  return out;
}

}  // namespace opsdesk::app::api::records
