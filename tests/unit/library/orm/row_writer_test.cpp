// A list's rows are written from the driver's cells, the record never made; the bytes must be those
// of the record. The tables' own shapes are tested over a real server; these are the shapes none of
// them has: a field left out when empty before every other, fields without a cell (their value is
// the blank record's) between and after the cells, and runs of fixed fields longer than a block.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/orm/record.h"
#include "library/orm/table.h"

#define OPSDESK_TEST_SHAPES(COLUMN, NO_COLUMN)                                          \
  NO_COLUMN(Lead, "lead", Omit)                                                         \
  COLUMN(Int, Id, "id", "id", Primary)                                                  \
  COLUMN(Text, Name, "name", "name", Plain)                                             \
  COLUMN(Int, Fixed, "fixed", "fixed", Plain)                                           \
  COLUMN(Text, Secret, "secret", "secret", Plain)                                       \
  COLUMN(Text, AVeryLongFieldNameIndeed, "long_one", "aVeryLongFieldNameIndeed", Plain) \
  COLUMN(Text, Note, "note", "note", Plain)                                             \
  NO_COLUMN(Middle, "middle", Omit)                                                     \
  NO_COLUMN(Written, "written", Write)                                                  \
  NO_COLUMN(Tail, "tail", Omit)

namespace opsdesk::testing::shapes {
OPSDESK_ORM_TABLE("shapes", OPSDESK_TEST_SHAPES)
}  // namespace opsdesk::testing::shapes

namespace opsdesk::library::orm {
namespace {

namespace mysql = platform::mysql;
using Entity = testing::shapes::Entity;

std::string Written(const mysql::Row& row, const Entity& blank, const std::vector<char>& blanked) {
  std::string out;
  WriteJson(mysql::RowView(row), FieldCells<Entity>(row), blank, blanked, out);
  return out;
}

std::string FromRecord(const mysql::Row& row, const Entity& blank,
                       const std::vector<std::string Entity::*>& emptied) {
  // A field without a cell keeps the blank record's value, as the list's reader leaves it.
  Entity e = blank;
  const std::vector<int> at = FieldCells<Entity>(row);
  const auto& fields = Entity::Fields();
  for (size_t f = 0; f < fields.size(); ++f) {
    if (at[f] >= 0) fields[f].Set(e, row[static_cast<size_t>(at[f])]);
  }
  for (auto m : emptied) (e.*m).clear();
  std::string out;
  WriteJson(e, out);
  return out;
}

TEST(RowWriter, ShapesNoTableHasGiveTheRecordsBytes) {
  struct Case {
    const char* name;
    std::vector<std::string> columns;
    std::vector<mysql::Value> cells;
  };
  using V = mysql::Value;
  const Case cases[] = {
      {"every cell, lead and tail set",
       {"lead", "id", "name", "fixed", "secret", "long_one", "note", "middle", "written", "tail"},
       {V("L"), V(7LL), V("n<1>"), V(3LL), V("s"), V("x"), V("用户"), V("m"), V("w"), V("t")}},
      {"lead and tail empty",
       {"lead", "id", "name", "fixed", "secret", "long_one", "note", "middle", "written", "tail"},
       {V(""), V(7LL), V(""), V(3LL), V(""), V(""), V(""), V(""), V(""), V("")}},
      {"only the lead and the id", {"lead", "id"}, {V("only"), V(1LL)}},
      {"the lead empty and nothing else", {"lead"}, {V("")}},
      {"no cell at all", {"other"}, {V("x")}},
      {"a number as a text cell and NULLs",
       {"id", "name", "note", "tail"},
       {V(5LL), V(42LL), V(), V(7LL)}},
  };
  Entity plain_blank;
  Entity filled_blank;
  filled_blank.Fixed = -12;
  filled_blank.Secret = "kept \"secret\"";
  filled_blank.AVeryLongFieldNameIndeed = std::string(40, 'z');
  filled_blank.Written = "w<";
  filled_blank.Tail = "from blank";
  const std::vector<std::vector<std::string Entity::*>> blankings = {
      {}, {&Entity::Secret}, {&Entity::Lead, &Entity::Secret, &Entity::Note, &Entity::Tail}};
  for (const auto& c : cases) {
    const mysql::Row row(std::make_shared<std::vector<std::string>>(c.columns), c.cells);
    for (const Entity* blank : {&plain_blank, &filled_blank}) {
      for (const auto& members : blankings) {
        EXPECT_EQ(Written(row, *blank, BlankedFields<Entity>(members)),
                  FromRecord(row, *blank, members))
            << c.name << ", " << members.size() << " blanked"
            << (blank == &filled_blank ? ", filled blank" : "");
      }
    }
  }
}

}  // namespace
}  // namespace opsdesk::library::orm
