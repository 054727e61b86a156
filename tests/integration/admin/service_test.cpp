// The common administration services on MariaDB: departments, settings, the operation log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "app/component/started/started.h"
#include "app/model/log/log.h"
#include "app/model/user/user.h"
#include "app/service/config/config_svc.h"
#include "app/service/department/department_svc.h"
#include "app/service/log/log_svc.h"
#include "app/service/oplog/oplog.h"
#include "app/service/oplog/table_comments.h"
#include "platform/config/config.h"
#include "platform/mysql/mysql.h"
#include "platform/time/time.h"
#include "support/mysql_fixture.h"
#include "support/pinned_zone.h"

namespace opsdesk::app {
namespace {

namespace mysql = platform::mysql;
namespace dept = service::department;
namespace cfg = service::config;
namespace oplog = service::oplog;
namespace log_area = service::log;
namespace rec = service::records;
using library::base::BaseForm;

// 2024-03-05 06:07:08 UTC; the tests run in New York (UTC-5 on that day).
constexpr int64_t kNowMs = 1709618828000;
// The same instant as kNowMs, as local wall-clock text in the pinned zone; this is how the store
// returns time columns.
constexpr const char* kNowText = "2024-03-05 01:07:08";
// What the services stamp their writes with.
const platform::time::ManualClock kClock(kNowMs);

// Fixture for the suite. It pins the zone and opens one connection on a fresh schema. It starts
// the log component once. Before each test it empties the four tables and seeds the users 1 (Ann)
// and 2 (Bob), whose names the joined CreateName and UpdateName fields resolve to.
class AdminService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The zone is pinned before anything is stamped, so written times read back as kNowText.
    testing::PinZone(testing::kTestZone);
    schema_ = new testing::MysqlSchema("admin");
    auto link = mysql::ParseLink(schema_->Link());
    ASSERT_TRUE(link.ok());
    db_ = mysql::Db::Open(*link);
    // The link is given a query option; TableCommentsLoadedDespiteLinkOptions checks that table
    // comments are still found when StartLog gets such a link.
    auto snap =
        platform::config::Parse("[database]\nlink = \"" + schema_->Link() + "?charset=utf8mb4\"\n");
    ASSERT_TRUE(snap.ok()) << snap.error();
    component::started::StartLog(db(), **snap);
  }
  static void TearDownTestSuite() {
    db_.reset();
    delete schema_;
  }
  void SetUp() override {
    // TRUNCATE also restarts the auto-increment ids at 1, which tests relying on consecutive ids
    // such as top + 1 depend on.
    schema_->Exec(
        "TRUNCATE sys_department; TRUNCATE sys_config; TRUNCATE sys_log; TRUNCATE sys_user;"
        "INSERT INTO sys_user (id, username, real_name) VALUES (1, 'ann', 'Ann'), (2, 'bob', "
        "'Bob');");
  }
  // The where text goes into the query as written; the default 1=1 counts every log row.
  static int64_t LogRows(const std::string& where = "1=1") {
    return *model::log::Model(db()).Where(where).Count();
  }
  static dept::Entity NewDept(const std::string& name, int64_t parent = 0, int64_t sort = 0) {
    dept::Entity r;
    r.Name = name;
    r.ParentId = parent;
    r.Sort = sort;
    // The remark is derived from the name so that reads and log remarks can be matched to the
    // record.
    r.Remark = "r-" + name;
    return r;
  }
  // Saves as the operator `user`.
  static int64_t Insert(const dept::Entity& r, int64_t user = 1) {
    // A record with Id 0 is inserted. Save does not hand back the new id here, so it is looked up
    // by name; names must be unique within a test, and 0 is returned when the lookup fails.
    auto res = rec::Save(db(), kClock, dept::Area(), r, user);
    EXPECT_TRUE(res.ok()) << res.error();
    auto v = model::department::Model(db()).Where("name = ?", {r.Name}).Value("id");
    return v.ok() ? v->AsInt() : 0;
  }
  // Page 0 and rows 0 are the defaults that List calls pass.
  static BaseForm Form(std::map<std::string, std::string> params, int64_t page = 0,
                       int64_t rows = 0, std::string order = "") {
    BaseForm f;
    f.Params = std::move(params);
    f.Page = page;
    f.Rows = rows;
    f.OrderBy = std::move(order);
    return f;
  }

  static mysql::Db* db() { return db_.get(); }

  static testing::MysqlSchema* schema_;
  static std::shared_ptr<mysql::Db> db_;
};
testing::MysqlSchema* AdminService::schema_ = nullptr;
std::shared_ptr<mysql::Db> AdminService::db_;

TEST_F(AdminService, TableCommentsLoadedDespiteLinkOptions) {
  // A known table gives its schema comment; an unknown one gives empty text.
  EXPECT_EQ(oplog::TableComment(db(), "sys_department"), "部门");
  EXPECT_EQ(oplog::TableComment(db(), "nosuch"), "");
  // SchemaName falls back to ovandel for an empty link. Otherwise it takes the path segment after
  // the host, cut at the first ? or /, and gives empty text when the link has no such segment.
  EXPECT_EQ(component::started::SchemaName(""), "ovandel");
  EXPECT_EQ(component::started::SchemaName("u:p@tcp(h:1)/db?x=1"), "db");
  EXPECT_EQ(component::started::SchemaName("u:p@tcp(h:1)/db/extra"), "db");
  EXPECT_EQ(component::started::SchemaName("nolink"), "");
}

// An insert stamps both creator and updater with the operator and kClock's time. It then writes a
// log row: LogType 2, the new id, the table name, the table comment as the object, and the whole
// record as JSON.
TEST_F(AdminService, InsertStampsOperatorAndLogsNewId) {
  int64_t id = Insert(NewDept("ops"));
  ASSERT_GT(id, 0);
  auto got = rec::GetById(db(), dept::Area(), id);
  ASSERT_TRUE(got.ok() && *got);
  EXPECT_EQ((*got)->CreateId, 1);
  EXPECT_EQ((*got)->UpdateId, 1);
  EXPECT_EQ((*got)->CreateTime, kNowText);
  EXPECT_EQ((*got)->UpdateTime, kNowText);
  auto row = model::log::Model(db()).Where("oper_type = ?", {"插入"}).One();
  ASSERT_TRUE(row.ok() && *row);
  EXPECT_EQ((*row)->LogType, 2);
  EXPECT_EQ((*row)->OperId, id);
  EXPECT_EQ((*row)->OperTable, "sys_department");
  EXPECT_EQ((*row)->OperObject, "部门");
  EXPECT_EQ((*row)->UpdateId, 1);
  EXPECT_EQ((*row)->CreateId, 1);
  EXPECT_EQ((*row)->CreateTime, kNowText);
  // The JSON follows the select-list order, shows the default enable of 0 and ends with the joined
  // parentName, empty for a top-level department.
  EXPECT_EQ((*row)->OperRemark,
            "{\"id\":" + std::to_string(id) +
                ",\"parentId\":0,\"name\":\"ops\",\"code\":\"\",\"sort\":0,\"linkman\":\"\","
                "\"linkmanNo\":\"\",\"remark\":\"r-ops\",\"enable\":0,\"updateTime\":\"" +
                kNowText + "\",\"updateId\":1,\"createTime\":\"" + kNowText +
                "\",\"createId\":1,\"parentName\":\"\"}");
}

// Every statement of a service runs on the connection it is handed: a save, its log row, the reads
// and the link replacement on a second schema leave the first one as it was, and no connection
// at all fails without writing anything.
TEST_F(AdminService, StatementsRunOnTheConnectionHandedDown) {
  // A second schema with its own tables; its rows must never appear in the fixture's schema.
  testing::MysqlSchema other_schema("admin_other");
  auto other = mysql::Db::Open(*mysql::ParseLink(other_schema.Link()));
  auto saved = rec::Save(other.get(), kClock, dept::Area(), NewDept("elsewhere"), 1);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(other_schema.Query("SELECT name FROM sys_department"), "elsewhere\n");
  EXPECT_EQ(other_schema.Query("SELECT oper_type FROM sys_log"), "插入\n");
  // Neither the save nor its log row reached the fixture's connection.
  EXPECT_EQ(*model::department::Model(db()).Count(), 0);
  EXPECT_EQ(LogRows(), 0);
  auto listed = rec::List(other.get(), dept::Area(), Form({}));
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].Name, "elsewhere");
  EXPECT_TRUE(rec::List(db(), dept::Area(), Form({}))->empty());

  // With no connection the save fails, and the counts show that neither schema gained a row.
  auto none = rec::Save(nullptr, kClock, dept::Area(), NewDept("nowhere"), 1);
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(*model::department::Model(db()).Count(), 0);
  EXPECT_EQ(other_schema.Query("SELECT COUNT(1) FROM sys_department"), "1\n");
}

// Only Id and Code are set. Empty fields are skipped, so Name, Sort and Remark keep their stored
// values, while the updater becomes operator 2 and the creator stays 1.
TEST_F(AdminService, UpdateWritesOnlyNonEmptyFields) {
  auto r = NewDept("ops", 0, 7);
  int64_t id = Insert(r);
  dept::Entity upd;
  upd.Id = id;
  upd.Code = "C1";
  upd.UpdateName = "ignored";  // no column: left out of the write
  upd.ParentName = "ignored";
  auto res = rec::Save(db(), kClock, dept::Area(), upd, 2);
  ASSERT_TRUE(res.ok()) << res.error();
  // The update reports one affected row.
  EXPECT_EQ(*res, 1);
  auto got = **rec::GetById(db(), dept::Area(), id);
  EXPECT_EQ(got.Name, "ops");
  EXPECT_EQ(got.Sort, 7);
  EXPECT_EQ(got.Remark, "r-ops");
  EXPECT_EQ(got.Code, "C1");
  EXPECT_EQ(got.UpdateId, 2);
  EXPECT_EQ(got.CreateId, 1);
  // One update log row carries the new operator.
  EXPECT_EQ(LogRows("oper_type = '更新' AND update_id = 2"), 1);
}

TEST_F(AdminService, UnknownIdsChangeNothingAndLogNothing) {
  dept::Entity upd;
  upd.Id = 999;
  upd.Name = "ghost";
  // An update of an id that is not stored fails rather than reporting zero rows.
  auto save = rec::Save(db(), kClock, dept::Area(), upd, 1);
  ASSERT_FALSE(save.ok());
  auto del = rec::Delete(db(), kClock, dept::Area(), 999, 1);
  ASSERT_FALSE(del.ok());
  // This is the message for a missing record, the kNotFound case in FailuresCarryTheirKind.
  EXPECT_EQ(del.error(), "记录不存在");
  EXPECT_EQ(LogRows(), 0);
  // Ids of zero or below are rejected with the invalid-parameter message before any query runs.
  for (int64_t bad : {0, -3}) {
    EXPECT_EQ(rec::Delete(db(), kClock, dept::Area(), bad, 1).error(), "参数不合法");
    EXPECT_EQ(rec::GetById(db(), dept::Area(), bad).error(), "参数不合法");
  }
  // Unlike Delete, GetById on an unknown id succeeds and holds no value.
  auto none = rec::GetById(db(), dept::Area(), 999);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

// A failure says what went wrong: a bad id, a missing record, or a store that failed, whose text
// the services pass on with its kind so that no answer shows it.
TEST_F(AdminService, FailuresCarryTheirKind) {
  dept::Entity ghost;
  ghost.Id = 999;
  ghost.Name = "ghost";
  // The same area on a table that does not exist: every statement fails in the store.
  rec::Area<dept::Entity> missing = dept::Area();
  missing.model = [](mysql::Db* db) {
    // The model takes shared ownership of the connection, hence shared_from_this on the borrowed
    // pointer.
    return library::orm::ArModel<dept::Entity>(
        mysql::Model(db->shared_from_this(), "no_such_department"));
  };
  dept::Entity fresh = NewDept("fresh");
  struct Case {
    const char* name;
    Error failure;
    ErrorKind kind;
  };
  // A call that unexpectedly succeeds yields a placeholder Error, so the kind checks still run and
  // report it.
  auto failure = [](const auto& result) {
    EXPECT_FALSE(result.ok());
    return result.ok() ? Error{"succeeded"} : result.failure();
  };
  // Bad ids are kInvalid and absent rows are kNotFound; every statement on the missing table is
  // kStoreDown, the insert included.
  const Case cases[] = {
      {"get id 0", failure(rec::GetById(db(), dept::Area(), 0)), ErrorKind::kInvalid},
      {"delete id -3", failure(rec::Delete(db(), kClock, dept::Area(), -3, 1)),
       ErrorKind::kInvalid},
      {"delete unknown id", failure(rec::Delete(db(), kClock, dept::Area(), 999, 1)),
       ErrorKind::kNotFound},
      {"update unknown id", failure(rec::Save(db(), kClock, dept::Area(), ghost, 1)),
       ErrorKind::kNotFound},
      {"get from a failing store", failure(rec::GetById(db(), missing, 5)), ErrorKind::kStoreDown},
      {"delete in a failing store", failure(rec::Delete(db(), kClock, missing, 5, 1)),
       ErrorKind::kStoreDown},
      {"update in a failing store", failure(rec::Save(db(), kClock, missing, ghost, 1)),
       ErrorKind::kStoreDown},
      {"insert in a failing store", failure(rec::Save(db(), kClock, missing, fresh, 1)),
       ErrorKind::kStoreDown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.failure.kind, c.kind) << c.name << ": " << c.failure.message;
    // from_store() holds only for store failures.
    EXPECT_EQ(c.failure.from_store(), c.kind == ErrorKind::kStoreDown) << c.name;
  }
  // No failing call wrote a log row.
  EXPECT_EQ(LogRows(), 0);
}

// Deleting as operator 2 a row created by operator 1 logs the loaded row with its updateId set to
// the deleter.
TEST_F(AdminService, DeleteLogsTheLoadedRowWithTheDeleter) {
  int64_t id = Insert(NewDept("gone"));
  auto del = rec::Delete(db(), kClock, dept::Area(), id, 2);
  ASSERT_TRUE(del.ok()) << del.error();
  EXPECT_EQ(*del, 1);
  EXPECT_FALSE(rec::GetById(db(), dept::Area(), id)->has_value());
  auto row = **model::log::Model(db()).Where("oper_type = ?", {"删除"}).One();
  EXPECT_EQ(row.OperId, id);
  EXPECT_EQ(row.UpdateId, 2);
  EXPECT_NE(row.OperRemark.find("\"name\":\"gone\""), std::string::npos);
  EXPECT_NE(row.OperRemark.find("\"updateId\":2"), std::string::npos);
}

// Twenty-five departments: top plus 24 children created by Bob. At 10 rows a page that makes 3
// pages: page 1 holds 10 and page 3 holds 5. Page 4 and INT64_MAX lie past the end and give no
// vector, yet the totals are still filled. Page 0 or rows 0 give an empty vector with zero totals.
TEST_F(AdminService, PagesRoundUpAndFillJoinedNames) {
  int64_t top = Insert(NewDept("top"));
  for (int i = 1; i < 25; ++i) {
    Insert(NewDept("d" + std::to_string(i), top, i), 2);
  }
  // Bob created the children; Ann saves one of them last.
  dept::Entity upd;
  // Ids are consecutive after the truncate, so top + 1 is d1.
  upd.Id = top + 1;
  upd.Code = "x";
  ASSERT_TRUE(rec::Save(db(), kClock, dept::Area(), upd, 1).ok());

  struct Case {
    int64_t page, rows;
    size_t want;  // rows on the page
    bool null_rows;
    int64_t total, records;
  };
  const Case cases[] = {
      {1, 10, 10, false, 3, 25}, {3, 10, 5, false, 3, 25}, {4, 10, 0, true, 3, 25},
      {0, 10, 0, false, 0, 0},   {1, 0, 0, false, 0, 0},   {INT64_MAX, 10, 0, true, 3, 25},
  };
  for (const auto& c : cases) {
    auto form = Form({}, c.page, c.rows, "id asc");
    auto rows = rec::Page(db(), dept::Area(), form);
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(!rows->has_value(), c.null_rows) << c.page << "/" << c.rows;
    if (*rows) {
      EXPECT_EQ((*rows)->size(), c.want) << c.page << "/" << c.rows;
    }
    EXPECT_EQ(form.TotalPage, c.total) << c.page << "/" << c.rows;
    EXPECT_EQ(form.TotalSize, c.records) << c.page << "/" << c.rows;
  }
  // With id order, the first page of 2 holds top and d1. Top has no parent; d1 was made by Bob and
  // last saved by Ann.
  auto form = Form({}, 1, 2, "id asc");
  auto first = **rec::Page(db(), dept::Area(), form);
  EXPECT_EQ(first[0].ParentName, "");
  EXPECT_EQ(first[0].CreateName, "Ann");
  EXPECT_EQ(first[1].ParentName, "top");
  EXPECT_EQ(first[1].CreateName, "Bob");
  EXPECT_EQ(first[1].UpdateName, "Ann");

  // A filter that matches nothing gives an empty vector, not a missing one, and zero totals.
  auto empty = Form({{"name", "nothing-like-this"}}, 1, 10);
  auto none = rec::Page(db(), dept::Area(), empty);
  ASSERT_TRUE(none.ok() && none->has_value());
  EXPECT_TRUE((*none)->empty());
  EXPECT_EQ(empty.TotalPage, 0);
  EXPECT_EQ(empty.TotalSize, 0);
}

TEST_F(AdminService, OrderTextOnlyFromSelectedNames) {
  // Sorts 9, 8 and 7 go to n1, n2 and n3, so ordering by sort reverses the name order.
  for (int i = 1; i <= 3; ++i) Insert(NewDept("n" + std::to_string(i), 0, 10 - i));
  auto names = [](const std::vector<dept::Entity>& list) {
    std::string out;
    for (const auto& e : list) out += e.Name + ",";
    return out;
  };
  struct Case {
    const char* order;
    const char* want;  // nullptr: any order, but every row
  };
  // Case and extra spaces are accepted in names and directions. Any text that is not a list of
  // selected names with an optional direction is dropped entirely, the trailing comma included,
  // leaving all rows in an unspecified order.
  const Case cases[] = {
      {"sort asc", "n3,n2,n1,"},  {"SORT DESC , id asc", "n1,n2,n3,"},
      {"name desc", "n3,n2,n1,"}, {"sort asc; DROP TABLE sys_department", nullptr},
      {"sleep(5)", nullptr},      {"(SELECT password FROM sys_user)", nullptr},
      {"name' --", nullptr},      {"sort asc,", nullptr},
  };
  for (const auto& c : cases) {
    auto list = rec::List(db(), dept::Area(), Form({}, 0, 0, c.order));
    ASSERT_TRUE(list.ok()) << c.order << ": " << list.error();
    EXPECT_EQ(list->size(), 3u) << c.order;
    if (c.want) {
      EXPECT_EQ(names(*list), c.want) << c.order;
    }
    auto form = Form({}, 1, 10, c.order);
    auto page = rec::Page(db(), dept::Area(), form);
    ASSERT_TRUE(page.ok()) << c.order << ": " << page.error();
    if (c.want) {
      EXPECT_EQ(names(**page), c.want) << c.order;
    }
  }
  // Page also knows its select list: JSON names and the joined names.
  for (const char* order : {"createTime desc,id desc", "create_time desc", "updateName asc",
                            "parentName", "parentId desc"}) {
    auto form = Form({}, 1, 10, order);
    auto page = rec::Page(db(), dept::Area(), form);
    ASSERT_TRUE(page.ok()) << order << ": " << page.error();
    EXPECT_EQ((*page)->size(), 3u) << order;
  }
  auto list =
      rec::List(db(), dept::Area(), Form({}, 0, 0, "parentName"));  // not selected by List: ignored
  ASSERT_TRUE(list.ok()) << list.error();
  // All three rows are still stored after every order text above.
  EXPECT_EQ(*model::department::Model(db()).Count(), 3);
}

TEST_F(AdminService, LikeFiltersMatchWildcardsLiterally) {
  Insert(NewDept("50%_off"));
  Insert(NewDept("50xxoff"));
  Insert(NewDept("other"));
  struct Case {
    const char* name;
    size_t want;
  };
  // % and _ in a filter match only themselves: 50%_ finds one row, 50 finds two, _ finds the one
  // name holding an underscore, and an empty value does not filter.
  for (const Case& c : {Case{"50%_", 1}, Case{"50", 2}, Case{"_", 1}, Case{"", 3}}) {
    auto list = rec::List(db(), dept::Area(), Form({{"name", c.name}}));
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(list->size(), c.want) << c.name;
    auto form = Form({{"name", c.name}}, 1, 10);
    // Page can return no vector, hence value_or.
    EXPECT_EQ(rec::Page(db(), dept::Area(), form)->value_or(std::vector<dept::Entity>{}).size(),
              c.want)
        << c.name;
  }
}

TEST_F(AdminService, DepartmentChildLookup) {
  int64_t top = Insert(NewDept("top"));
  int64_t child = Insert(NewDept("child", top));
  // A parentId form finds a child of that department; a leaf's id finds none.
  auto found = dept::GetOne(db(), Form({{"parentId", std::to_string(top)}}));
  ASSERT_TRUE(found.ok() && *found);
  EXPECT_EQ((*found)->Id, child);
  EXPECT_FALSE(dept::GetOne(db(), Form({{"parentId", std::to_string(child)}}))->has_value());
  auto by_id = dept::GetOne(db(), Form({{"id", std::to_string(child)}}));
  EXPECT_EQ((*by_id)->Name, "child");
}

TEST_F(AdminService, SettingsFilters) {
  auto add = [](const std::string& name, int64_t parent, int64_t sort, const std::string& key) {
    cfg::Entity r;
    r.Name = name;
    r.ParentId = parent;
    r.Sort = sort;
    r.Key = key;
    EXPECT_TRUE(rec::Save(db(), kClock, cfg::Area(), r, 1).ok());
  };
  // typeB is inserted first and so gets id 1, the parent of child.
  add("typeB", 0, 2, "kb");
  add("typeA", 0, 1, "ka");
  add("child", 1, 0, "kc");
  // For List, a non-numeric parentId yields the two top-level rows, ordered by sort so typeA comes
  // first.
  auto top =
      rec::List(db(), cfg::Area(), Form({{"parentId", "abc"}}, 0, 0, "sort asc,create_time desc"));
  ASSERT_TRUE(top.ok()) << top.error();
  ASSERT_EQ(top->size(), 2u);
  EXPECT_EQ((*top)[0].Name, "typeA");
  auto under = rec::List(db(), cfg::Area(), Form({{"parentId", "1"}}));
  EXPECT_EQ(under->size(), 1u);
  auto form = Form({{"parentId", "0"}}, 1, 10);
  // The Page call with parentId 0 shows all three rows.
  EXPECT_EQ((*rec::Page(db(), cfg::Area(), form))->size(), 3u);  // 0 does not filter
  form = Form({{"parentId", "1"}, {"key", "k"}}, 1, 10);
  // Under parent 1 only child's key kc contains k.
  EXPECT_EQ((*rec::Page(db(), cfg::Area(), form))->size(), 1u);
  form = Form({{"key", "kb"}}, 1, 10);
  EXPECT_EQ((**rec::Page(db(), cfg::Area(), form))[0].Name, "typeB");
}

TEST_F(AdminService, OperationLogAreaWritesNoFurtherRows) {
  // The insert and delete leave two log rows of type 2; the login below adds one of type 1.
  int64_t id = Insert(NewDept("a"));
  ASSERT_TRUE(rec::Delete(db(), kClock, dept::Area(), id, 1).ok());
  ASSERT_EQ(LogRows(), 2);
  model::user::Entity u;
  u.Id = 1;
  u.UpdateId = 1;
  u.UpdateTime = kNowText;
  ASSERT_TRUE(oplog::SaveLog(db(), u, oplog::kLogin).ok());
  ASSERT_EQ(LogRows(), 3);

  struct Case {
    std::map<std::string, std::string> params;
    int64_t want;
  };
  // A non-numeric logType does not filter. A numeric operType matched nothing here. operTable
  // matches sys_user by fragment, and the object fragment matches both department rows.
  const Case cases[] = {
      {{{"logType", "1"}}, 1},     {{{"logType", "abc"}}, 3},    {{{"logType", "2"}}, 2},
      {{{"operType", "插入"}}, 3},  // not a positive integer: no filter
      {{{"operType", "5"}}, 0},    {{{"operTable", "user"}}, 1}, {{{"operObject", "部"}}, 2},
  };
  for (const auto& c : cases) {
    auto form = Form(c.params, 1, 10);
    auto page = rec::Page(db(), log_area::Area(), form);
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(form.TotalSize, c.want) << c.params.begin()->first << "=" << c.params.begin()->second;
  }
  auto list = rec::List(db(), log_area::Area(), Form({{"name", "部门"}}));
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->size(), 2u);

  // Editing and deleting log rows logs nothing; deleting a missing row is no error.
  int64_t first = model::log::Model(db()).Order("id").Value("id")->AsInt();
  log_area::Entity edit;
  edit.Id = first;
  edit.OperRemark = "edited";
  // Saving and deleting through the log area writes no log row of its own, so the count only moves
  // with the delete below.
  ASSERT_TRUE(rec::Save(db(), kClock, log_area::Area(), edit, 2).ok());
  EXPECT_EQ(LogRows(), 3);
  EXPECT_EQ((*rec::GetById(db(), log_area::Area(), first))->OperRemark, "edited");
  auto gone = rec::Delete(db(), kClock, log_area::Area(), 999, 1);
  ASSERT_TRUE(gone.ok());
  // A delete of a missing log row succeeds with zero rows, unlike the department area.
  EXPECT_EQ(*gone, 0);
  ASSERT_TRUE(rec::Delete(db(), kClock, log_area::Area(), first, 1).ok());
  EXPECT_EQ(LogRows(), 2);
}

// Logging a user record blanks password and salt in the remark while the caller's copy keeps them.
// An operation name of the caller's own choosing gets LogType 2. A logout gets LogType 1 and an
// empty remark. The logout's creator and updater come from the record's UpdateId, and OperId comes
// from its Id.
TEST_F(AdminService, SaveLogRowsAndSecrets) {
  model::user::Entity u;
  u.Id = 7;
  u.Username = "carol";
  u.Password = "0123456789abcdef0123456789abcdef";
  u.Salt = "pepper";
  u.UpdateId = 2;
  u.UpdateTime = kNowText;
  ASSERT_TRUE(oplog::SaveLog(db(), u, oplog::kUpdate).ok());
  ASSERT_TRUE(oplog::SaveLog(db(), u, "导出").ok());
  ASSERT_TRUE(oplog::SaveLog(db(), u, oplog::kLogout).ok());
  auto rows = *model::log::Model(db()).Order("id").All();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].OperObject, "用户");
  EXPECT_NE(rows[0].OperRemark.find("\"password\":\"\",\"salt\":\"\""), std::string::npos);
  EXPECT_EQ(rows[0].OperRemark.find("pepper"), std::string::npos);
  EXPECT_EQ(u.Salt, "pepper");  // the caller's record is left as it was
  EXPECT_EQ(rows[1].LogType, 2);
  EXPECT_EQ(rows[1].OperType, "导出");
  EXPECT_EQ(rows[2].LogType, 1);
  EXPECT_EQ(rows[2].OperRemark, "");
  EXPECT_EQ(rows[2].UpdateId, 2);
  EXPECT_EQ(rows[2].CreateId, 2);
  EXPECT_EQ(rows[2].OperId, 7);

  // A failed write leaves an ERROR line and the caller's operation stands.
  schema_->Exec("RENAME TABLE sys_log TO sys_log_away");
  ::testing::internal::CaptureStdout();
  auto failed = oplog::SaveLog(db(), u, oplog::kUpdate);
  int64_t id = Insert(NewDept("still-saved"));
  std::string out = ::testing::internal::GetCapturedStdout();
  // The table is restored before any check, so a failing expectation cannot leave it missing for
  // later tests.
  schema_->Exec("RENAME TABLE sys_log_away TO sys_log");
  EXPECT_FALSE(failed.ok());
  EXPECT_GT(id, 0);
  EXPECT_NE(out.find("[ERROR] save log error"), std::string::npos) << out;
  // The printed error does not carry the record's salt.
  EXPECT_EQ(out.find("pepper"), std::string::npos);
}

// Six threads share the one connection object. Each saves its own department as operator t + 1,
// and each must leave exactly one log row joining that operator to that name.
TEST_F(AdminService, ConcurrentSavesWriteTheirOwnRows) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t] {
      EXPECT_TRUE(
          rec::Save(db(), kClock, dept::Area(), NewDept("c" + std::to_string(t)), t + 1).ok());
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(LogRows(), 6);
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(LogRows("update_id = " + std::to_string(t + 1) + " AND oper_remark LIKE '%\"c" +
                      std::to_string(t) + "\"%'"),
              1);
  }
}

}  // namespace
}  // namespace opsdesk::app
