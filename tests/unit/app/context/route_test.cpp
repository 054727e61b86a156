// An area's route table as BindArea binds it: each row at its handler's name in lower case, or at
// the segment it names, with its {id} variant and its pages.
#include "app/context/route.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/context/context.h"
#include "platform/web/router.h"

namespace opsdesk::app {
namespace {

void Nothing(platform::web::Request&) {}

TEST(Route, SegmentsComeFromTheNameUnlessARowNamesOne) {
  const std::vector<Route> routes = {
      {"GetServerDetail", &Nothing, {"/server.html"}, IdVariant::Get},
      {"Index", &Nothing},
      {"Renamed", &Nothing, {}, IdVariant::Any, "oldname"},
  };
  const Context ctx;
  platform::web::Router router;
  platform::web::Group group = router.MakeGroup("/system");
  BindArea(group, "game", routes, ctx);
  const std::vector<platform::web::RouteInfo> want = {
      {"", "/system/game/getserverdetail", "GetServerDetail", {"/server.html"}},
      {"", "/system/game/index", "Index", {}},
      {"", "/system/game", "Index", {}},
      {"", "/system/game/oldname", "Renamed", {}},
      {"GET", "/system/game/getserverdetail/{id}", "GetServerDetail", {"/server.html"}},
      {"", "/system/game/oldname/{id}", "Renamed", {}},
  };
  const auto got = router.Routes();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].method, want[i].method) << i;
    EXPECT_EQ(got[i].pattern, want[i].pattern) << i;
    EXPECT_EQ(got[i].name, want[i].name) << i;
    EXPECT_EQ(got[i].access, want[i].access) << i;
  }
  EXPECT_EQ(Segment(routes[0]), "getserverdetail");
  EXPECT_EQ(Segment(routes[2]), "oldname");
}

}  // namespace
}  // namespace opsdesk::app
