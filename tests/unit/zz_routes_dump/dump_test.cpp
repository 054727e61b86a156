/*
 * Writes one line per route of every router area to the file named by DUMP_OUT, listing area,
 * name, segment, handler kind, id and pages.
 */
#include <gtest/gtest.h>
#include <fstream>
#include <variant>
#include "router/router.h"
TEST(Dump, Routes) {
  std::ofstream out(getenv("DUMP_OUT"));
  for (const auto& a : opsdesk::router::Areas()) {
    for (const auto& r : a.routes()) {
      // A PlainHandler prints as plain; any other handler alternative prints as ctx.
      out << a.name << " " << r.name << " " << r.segment << " "
          << (std::holds_alternative<opsdesk::app::PlainHandler>(r.handler) ? "plain" : "ctx") << " id="
          << static_cast<int>(r.id) << " pages=";
      // Every page gets a trailing comma, so pages 1 and 2 print as "1,2,".
      for (auto p : r.pages) out << p << ",";
      out << "\n";
    }
  }
}
