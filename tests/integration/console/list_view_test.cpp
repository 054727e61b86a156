// A list view described with a collection of its own (no handle of the context): its route at
// the lower-cased handler name, its typed filters, its named and formatted row, and a store that
// refuses. The console's own views are pinned by the tests of each list.
#include "app/api/shared/list_view.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>

#include "integration/console/console_fixture.h"
#include "library/mongo/util/record.h"
#include "support/pinned_zone.h"

namespace opsdesk {
namespace {

namespace util = library::mongo::util;
namespace view = app::service::shared;
using platform::mongo::Document;
using platform::mongo::ObjectId;

struct Probe {
  ObjectId Id;
  std::string Name;
  int64_t At = 0;
  int32_t Level = 0;
  std::string Note;  // stored, never shown
};
inline const auto& RecordFields(const Probe*) {
  static const auto f = std::make_tuple(util::Oid("_id", "Id", &Probe::Id).Wire("id"),
                                        util::Text("name", "Name", &Probe::Name).Wire("name"),
                                        util::Int64("at", "At", &Probe::At).Wire("at"),
                                        util::Int32("level", "Level", &Probe::Level).Wire("level"),
                                        util::Text("note", "Note", &Probe::Note));
  return f;
}

const view::ListView<Probe> kProbes{
    .name = "ProbeList",
    .pages = {"/system/probe/probe.html"},
    .store = {.database_key = "db.core", .collection = "probe_log"},
    .filters = {view::Contains("name"), view::Int32Equals("level"), view::Fixed("kind", "a")},
    .row = util::Row<Probe>({"name", "at", "id"}).With("at", view::DateTime),
    .print = view::PrintRows::No,
};

// A database key the configuration lacks: an empty database name, which the store refuses.
const view::ListView<Probe> kNowhere{
    .name = "NowhereList",
    .pages = {},
    .store = {.database_key = "db.none", .collection = "probe_log"},
};

class ListView : public testing::Console {
 protected:
  void SetUp() override {
    Console::SetUp();
    auto probe = router_.MakeGroup("/system");
    app::BindArea(
        probe, "probe",
        {app::api::shared::ListRoute<&kProbes>(), app::api::shared::ListRoute<&kNowhere>()}, *ctx_);
  }
  testing::ScopedZone zone_{testing::kTestZone};
};

TEST_F(ListView, OwnCollectionFiltersAndRow) {
  const library::mongo::Mgo logs(db().name(), "probe_log", db().pool());
  const ObjectId first = ObjectId::FromHex("65a1b2c3d4e5f60718293a4b");
  ASSERT_TRUE(logs.InsertOne(Document{{"_id", first},
                                      {"name", "a.b"},
                                      {"at", int64_t{1700000000}},
                                      {"level", 3},
                                      {"kind", "a"},
                                      {"note", "n"}})
                  .ok());
  // Left out: the dot matched as a dot, another level, another kind.
  ASSERT_TRUE(logs.InsertOne(Document{{"name", "axb"}, {"level", 3}, {"kind", "a"}}).ok());
  ASSERT_TRUE(logs.InsertOne(Document{{"name", "a.b"}, {"level", 4}, {"kind", "a"}}).ok());
  ASSERT_TRUE(logs.InsertOne(Document{{"name", "a.b"}, {"level", 3}, {"kind", "b"}}).ok());

  // "03" is 3 by the lenient rule.
  EXPECT_EQ(Env(Call("/system/probe/probelist",
                     {{"page", "1"}, {"rows", "10"}, {"name", "a.b"}, {"level", "03"}})),
            R"(0 success {"rows":[{"name":"a.b","at":"2023-11-14 17:13:20",)"
            R"("id":"65a1b2c3d4e5f60718293a4b"}],"total":1,"current":1})");
  // Without request values only the fixed filter applies.
  EXPECT_EQ(Call("/system/probe/probelist", {{"page", "1"}, {"rows", "10"}})["data"]["total"], 3);
}

TEST_F(ListView, RefusedStoreFailsTheList) {
  EXPECT_EQ(Env(Call("/system/probe/nowherelist", {{"page", "1"}, {"rows", "10"}})),
            "1 查询失败 null");
}

TEST(Row, NamesNoFieldHasAreRefused) {
  EXPECT_THROW(util::Row<Probe>({"name", "note"}), std::invalid_argument);  // not shown
  EXPECT_THROW(util::Row<Probe>().With("missing", view::DateTime), std::invalid_argument);
  EXPECT_THROW(util::Row<Probe>({"name"}).With("at", view::DateTime), std::invalid_argument);
  Probe p;
  p.Name = "x";
  p.Level = 2;
  EXPECT_EQ(platform::json::Write(util::ToRow(p)),
            R"({"id":"000000000000000000000000","name":"x","at":0,"level":2})");
}

}  // namespace
}  // namespace opsdesk
