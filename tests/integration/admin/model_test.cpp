// The table models: select lists, JSON keys and omit-empty rules, the Find forms and chunks.
#include <gtest/gtest.h>

#include "app/model/config/config.h"
#include "app/model/log/log.h"
#include "app/model/user/user.h"
#include "app/model/user_role/user_role.h"
#include "platform/json/writer.h"
#include "platform/mysql/mysql.h"
#include "support/mysql_fixture.h"

namespace opsdesk::app::model {
namespace {

namespace mysql = platform::mysql;

TEST(TableModels, SelectListsAndJson) {
  EXPECT_EQ(user_role::Columns(), "t.id,t.user_id as userId,t.role_id as roleId");
  EXPECT_EQ(log::Columns(),
            "t.id,t.log_type as logType,t.oper_object as operObject,t.oper_table as operTable,"
            "t.oper_id as operId,t.oper_type as operType,t.oper_remark as operRemark,t.enable,"
            "t.update_time as updateTime,t.update_id as updateId,t.create_time as createTime,"
            "t.create_id as createId");
  user::Entity u;
  u.Id = 3;
  std::string json = platform::json::Write(library::orm::ToJson(u));
  EXPECT_NE(json.find("\"departName\":\"\""), std::string::npos);
  EXPECT_EQ(json.find("updateName"), std::string::npos);
  EXPECT_EQ(json.find("createName"), std::string::npos);
  u.UpdateName = "Ann";
  EXPECT_NE(platform::json::Write(library::orm::ToJson(u)).find("\"updateName\":\"Ann\""),
            std::string::npos);
  EXPECT_EQ(u.TableName(), "sys_user");
  EXPECT_EQ(u.PkVal(), 3);
}

class ModelsOnDb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    schema_ = new testing::MysqlSchema("models");
    mysql::SetGroup("default", mysql::Db::Open(*mysql::ParseLink(schema_->Link())));
  }
  static void TearDownTestSuite() {
    mysql::SetGroup("default", nullptr);
    delete schema_;
  }
  static testing::MysqlSchema* schema_;
};
testing::MysqlSchema* ModelsOnDb::schema_ = nullptr;

TEST_F(ModelsOnDb, WritesFindsAndChunks) {
  for (int i = 1; i <= 7; ++i) {
    config::Entity c;
    c.Name = "c" + std::to_string(i);
    c.Key = "k" + std::to_string(i);  // a column named with a reserved word
    c.Sort = i;
    auto res = c.Insert();
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res->last_insert_id, i);
  }
  const auto shared = config::Model();
  auto narrowed = shared.Where("sort > ?", {5});
  EXPECT_EQ(*narrowed.Count(), 2);
  EXPECT_EQ(*shared.Count(), 7);  // the chained copy left the model as it was

  auto by_key = config::Model().FindOne(4);
  auto by_text = config::Model().FindOne(" id = ?", {4});
  ASSERT_TRUE(by_key.ok() && *by_key && by_text.ok() && *by_text);
  EXPECT_EQ((*by_key)->Key, "k4");
  EXPECT_EQ((*by_text)->Name, "c4");
  auto none = config::Model().FindOne(99);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  auto empty = config::Model().FindAll("name = ?", {"nothing"});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(config::Model().FindValue("`key`", 2)->AsString(), "k2");
  EXPECT_EQ(*config::Model().FindCount("sort < ?", {3}), 2);

  // Update writes every column of the record; OmitEmpty leaves zero and empty values out.
  config::Entity c4 = **by_key;
  c4.Value = "v";
  c4.Sort = 0;
  ASSERT_TRUE(c4.OmitEmpty().Where("id = ?", {4}).Update().ok());
  EXPECT_EQ((*config::Model().FindOne(4))->Sort, 4);
  ASSERT_TRUE(c4.Update().ok());
  EXPECT_EQ((*config::Model().FindOne(4))->Sort, 0);
  c4.Name = "c4-saved";
  ASSERT_TRUE(c4.Save().ok());
  EXPECT_EQ((*config::Model().FindOne(4))->Name, "c4-saved");
  ASSERT_TRUE(c4.Delete().ok());
  EXPECT_EQ(*config::Model().Count(), 6);

  std::vector<size_t> chunks;
  ASSERT_TRUE(config::Model()
                  .Order("id")
                  .Chunk(4,
                         [&](std::vector<config::Entity>& list, const std::string& err) {
                           EXPECT_EQ(err, "");
                           chunks.push_back(list.size());
                           return false;
                         })
                  .ok());
  EXPECT_EQ(chunks, std::vector<size_t>{4});

  log::Entity row;
  row.OperType = "插入";
  row.OperRemark = std::string(70000, 'x');  // a whole record as JSON fits
  auto ins = log::Insert(row);
  ASSERT_TRUE(ins.ok()) << ins.error();
  EXPECT_EQ((*log::Model().FindOne(ins->last_insert_id))->OperRemark.size(), 70000u);
}

}  // namespace
}  // namespace opsdesk::app::model
