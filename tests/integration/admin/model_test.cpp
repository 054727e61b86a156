// The table models: select lists, JSON keys and omit-empty rules, the Find forms and chunks.
#include <gtest/gtest.h>

#include "app/model/config/config.h"
#include "app/model/department/department.h"
#include "app/model/log/log.h"
#include "app/model/menu/menu.h"
#include "app/model/role/role.h"
#include "app/model/role_menu/role_menu.h"
#include "app/model/user/user.h"
#include "app/model/user_role/user_role.h"
#include "platform/json/writer.h"
#include "platform/mysql/mysql.h"
#include "support/mysql_fixture.h"

namespace opsdesk::app::model {
namespace {

namespace mysql = platform::mysql;

// Columns() prefixes each column with the table alias t and aliases every snake_case column to its
// camelCase JSON name. Plain names such as t.id and t.enable get no alias.
TEST(TableModels, SelectListsAndJson) {
  EXPECT_EQ(user_role::Columns(), "t.id,t.user_id as userId,t.role_id as roleId");
  EXPECT_EQ(log::Columns(),
            "t.id,t.log_type as logType,t.oper_object as operObject,t.oper_table as operTable,"
            "t.oper_id as operId,t.oper_type as operType,t.oper_remark as operRemark,t.enable,"
            "t.update_time as updateTime,t.update_id as updateId,t.create_time as createTime,"
            "t.create_id as createId");
  // Only Id is set; every other field keeps its default, empty or zero.
  user::Entity u;
  u.Id = 3;
  std::string json = platform::json::Write(library::orm::ToJson(u));
  // An empty departName is still written, while updateName and createName are left out until they
  // hold text.
  EXPECT_NE(json.find("\"departName\":\"\""), std::string::npos);
  EXPECT_EQ(json.find("updateName"), std::string::npos);
  EXPECT_EQ(json.find("createName"), std::string::npos);
  u.UpdateName = "Ann";
  EXPECT_NE(platform::json::Write(library::orm::ToJson(u)).find("\"updateName\":\"Ann\""),
            std::string::npos);
  // PkVal() returns the Id set above, 3.
  EXPECT_EQ(u.TableName(), "sys_user");
  EXPECT_EQ(u.PkVal(), 3);
}

// Every table's name and select list, as the page queries send them.
TEST(TableModels, EveryTableAndSelectList) {
  // The five audit columns that close the select list of every table that has them; sys_role_menu
  // and sys_user_role carry none.
  const std::string audit =
      ",t.enable,t.update_time as updateTime,t.update_id as updateId,t.create_time as createTime,"
      "t.create_id as createId";
  // table and want are the expected values; got_table and columns are what the model reports.
  struct Case {
    std::string table, got_table, columns, want;
  };
  const std::vector<Case> cases = {
      {"sys_config", config::Entity{}.TableName(), config::Columns(),
       "t.id,t.name,t.key,t.value,t.code,t.data_type as dataType,t.parent_id as parentId,"
       "t.parent_key as parentKey,t.sort,t.project_id as projectId,t.copy_status as copyStatus,"
       "t.change_status as changeStatus" +
           audit},
      {"sys_department", department::Entity{}.TableName(), department::Columns(),
       "t.id,t.parent_id as parentId,t.name,t.code,t.sort,t.linkman,t.linkman_no as linkmanNo,"
       "t.remark" +
           audit},
      {"sys_menu", menu::Entity{}.TableName(), menu::Columns(),
       "t.id,t.parent_id as parentId,t.name,t.icon,t.urlkey,t.url,t.perms,t.status,t.type,t.sort,"
       "t.level" +
           audit},
      {"sys_role", role::Entity{}.TableName(), role::Columns(),
       "t.id,t.name,t.status,t.sort,t.remark" + audit},
      {"sys_role_menu", role_menu::Entity{}.TableName(), role_menu::Columns(),
       "t.id,t.role_id as roleId,t.menu_id as menuId"},
      {"sys_user", user::Entity{}.TableName(), user::Columns(),
       "t.id,t.uuid,t.username,t.password,t.salt,t.real_name as realName,t.depart_id as departId,"
       "t.user_type as userType,t.status,t.thirdid,t.endtime,t.email,t.tel,t.address,"
       "t.title_url as titleUrl,t.remark,t.theme,t.back_site_id as backSiteId,"
       "t.create_site_id as createSiteId,t.project_id as projectId,t.project_name as projectName" +
           audit},
      {"sys_user_role", user_role::Entity{}.TableName(), user_role::Columns(),
       "t.id,t.user_id as userId,t.role_id as roleId"},
      {"sys_log", log::Entity{}.TableName(), log::Columns(),
       "t.id,t.log_type as logType,t.oper_object as operObject,t.oper_table as operTable,"
       "t.oper_id as operId,t.oper_type as operType,t.oper_remark as operRemark" +
           audit},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got_table, c.table);
    // The table name is streamed so a failing case says which table it was.
    EXPECT_EQ(c.columns, c.want) << c.table;
  }
}

// One schema and one connection serve the whole suite; SetUpTestSuite makes them and
// TearDownTestSuite releases the connection before deleting the schema it was opened on.
class ModelsOnDb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    schema_ = new testing::MysqlSchema("models");
    db_ = mysql::Db::Open(*mysql::ParseLink(schema_->Link()));
  }
  static void TearDownTestSuite() {
    db_.reset();
    delete schema_;
  }
  // The shared_ptr keeps ownership; tests only borrow the raw pointer.
  static mysql::Db* db() { return db_.get(); }

  static testing::MysqlSchema* schema_;
  static std::shared_ptr<mysql::Db> db_;
};
testing::MysqlSchema* ModelsOnDb::schema_ = nullptr;
std::shared_ptr<mysql::Db> ModelsOnDb::db_;

// The fresh schema starts with an empty sys_config, so the seven inserts get the ids 1 to 7, which
// the Find checks below address directly.
TEST_F(ModelsOnDb, WritesFindsAndChunks) {
  for (int i = 1; i <= 7; ++i) {
    config::Entity c;
    c.Name = "c" + std::to_string(i);
    c.Key = "k" + std::to_string(i);  // a column named with a reserved word
    c.Sort = i;
    auto res = c.Insert(db());
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res->last_insert_id, i);
  }
  // Where returns a narrowed copy: sort > 5 matches sorts 6 and 7, giving 2, while the unnarrowed
  // model still counts all 7.
  const auto shared = config::Model(db());
  auto narrowed = shared.Where("sort > ?", {5});
  EXPECT_EQ(*narrowed.Count(), 2);
  EXPECT_EQ(*shared.Count(), 7);  // the chained copy left the model as it was

  // An integer argument is taken as the primary key; text plus arguments is taken as a condition.
  // Both forms reach row 4.
  auto by_key = config::Model(db()).FindOne(4);
  auto by_text = config::Model(db()).FindOne(" id = ?", {4});
  ASSERT_TRUE(by_key.ok() && *by_key && by_text.ok() && *by_text);
  EXPECT_EQ((*by_key)->Key, "k4");
  EXPECT_EQ((*by_text)->Name, "c4");
  // A missing key is a success holding no value, not an error.
  auto none = config::Model(db()).FindOne(99);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  // A condition matching nothing gives an ok, empty vector.
  auto empty = config::Model(db()).FindAll("name = ?", {"nothing"});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // The column is quoted with backticks because key is a reserved word; row 2 holds k2.
  EXPECT_EQ(config::Model(db()).FindValue("`key`", 2)->AsString(), "k2");
  // sort < 3 matches the rows with sorts 1 and 2.
  EXPECT_EQ(*config::Model(db()).FindCount("sort < ?", {3}), 2);

  // Update writes every column of the record; OmitEmpty leaves zero and empty values out.
  config::Entity c4 = **by_key;
  c4.Value = "v";
  c4.Sort = 0;
  // With OmitEmpty the zero Sort is skipped, so the row keeps sort 4 while Value "v" is written.
  ASSERT_TRUE(c4.OmitEmpty(db()).Where("id = ?", {4}).Update().ok());
  EXPECT_EQ((*config::Model(db()).FindOne(4))->Sort, 4);
  // A plain Update writes every column, so Sort 0 now reaches the row.
  ASSERT_TRUE(c4.Update(db()).ok());
  EXPECT_EQ((*config::Model(db()).FindOne(4))->Sort, 0);
  c4.Name = "c4-saved";
  // Save on a record carrying id 4 changes that row: after it and the Delete the count is 6 of the
  // original 7, so Save added nothing.
  ASSERT_TRUE(c4.Save(db()).ok());
  EXPECT_EQ((*config::Model(db()).FindOne(4))->Name, "c4-saved");
  ASSERT_TRUE(c4.Delete(db()).ok());
  EXPECT_EQ(*config::Model(db()).Count(), 6);

  // Six rows remain; with chunks of 4 the callback returning false stops after the first chunk, so
  // only a size of 4 is recorded instead of 4 then 2.
  std::vector<size_t> chunks;
  ASSERT_TRUE(config::Model(db())
                  .Order("id")
                  .Chunk(4,
                         [&](std::vector<config::Entity>& list, const std::string& err) {
                           // A chunk that loaded without error passes an empty message.
                           EXPECT_EQ(err, "");
                           chunks.push_back(list.size());
                           return false;
                         })
                  .ok());
  EXPECT_EQ(chunks, std::vector<size_t>{4});

  // A unique column does not take the place of the primary key: Update and Delete address id.
  user::Entity u;
  u.Username = "ann";
  auto made = u.Insert(db());
  ASSERT_TRUE(made.ok()) << made.error();
  // The new id is copied in so that Update and Delete address this row by primary key.
  u.Id = made->last_insert_id;
  u.Username = "ann-renamed";
  ASSERT_TRUE(u.Update(db()).ok());
  EXPECT_EQ((*user::Model(db()).FindOne(u.Id))->Username, "ann-renamed");
  EXPECT_EQ(u.PkVal(), u.Id);
  // Exactly the one row with this id is removed.
  ASSERT_EQ(u.Delete(db())->rows_affected, 1);

  log::Entity row;
  row.OperType = "插入";
  // 70000 bytes is past the 65535-byte limit of a MySQL TEXT column, so the round trip checks that
  // the remark column holds more than that.
  row.OperRemark = std::string(70000, 'x');  // a whole record as JSON fits
  // log::Insert is a free function taking the connection and the record, unlike the member Insert
  // used above.
  auto ins = log::Insert(db(), row);
  ASSERT_TRUE(ins.ok()) << ins.error();
  EXPECT_EQ((*log::Model(db()).FindOne(ins->last_insert_id))->OperRemark.size(), 70000u);
}

}  // namespace
}  // namespace opsdesk::app::model
