// Deep pages of the operators and the operation log on MariaDB: read through their ids first, they
// answer the rows, order and totals of the joined select with the offset in the database, for
// every filter and order, first, middle, last and past-the-end pages; the statement log shows which
// form ran.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/service/log/log_svc.h"
#include "app/service/user/user_svc.h"
#include "platform/json/writer.h"
#include "platform/mysql/mysql.h"
#include "support/mysql_fixture.h"
#include "support/sink_capture.h"

namespace opsdesk::app {
namespace {

namespace mysql = platform::mysql;
namespace orm = library::orm;
namespace rec = service::records;
using library::base::BaseForm;

constexpr int kRows = 2400;

class DeepPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    schema_ = new testing::MysqlSchema("deep");
    // Ids, user names and names disagree on the order: user names are a permutation of the ids,
    // names and types repeat; some operators have no department and some rows a missing author.
    const std::string n = std::to_string(kRows);
    schema_->Exec(
        "INSERT INTO sys_department (id, name) SELECT seq, CONCAT('部门', seq) FROM seq_1_to_9;"
        "INSERT INTO sys_user (username, real_name, depart_id, user_type, remark, update_id, "
        "create_id) SELECT CONCAT('u', LPAD(seq * 7919 % " +
        n +
        ", 5, '0')), CONCAT('名字', seq % 37), seq % 10, 1 + seq % 3, 'r', 1 + seq % 50, seq % "
        "71 " +
        "FROM seq_1_to_" + n +
        ";"
        "INSERT INTO sys_log (log_type, oper_object, oper_table, oper_id, oper_type, oper_remark, "
        "update_id, create_id) SELECT 1 + seq % 2, ELT(1 + seq % 3, '用户', '部门', '角色'), "
        "ELT(1 + seq % 4, 'sys_user', 'sys_department', 'sys_role', 'sys_menu'), seq, "
        "ELT(1 + seq % 5, '插入', '更新', '3', '删除', '登录'), CONCAT('{\"n\":', seq, '}'), "
        "seq % 40, 1 + seq % 60 FROM seq_1_to_" +
        n + ";ANALYZE TABLE sys_user, sys_log;");
    db_ = mysql::Db::Open(*mysql::ParseLink(schema_->Link()));
  }
  static void TearDownTestSuite() {
    db_.reset();
    delete schema_;
  }

  // The page as the joined select alone reads it (the offset skipping joined rows): the answer
  // every page must keep.
  template <typename E>
  static std::optional<std::vector<E>> Joined(const rec::Area<E>& area, const BaseForm& form) {
    std::string cond = " 1 = 1 ";
    mysql::Params args;
    rec::AppendFilters(area.page_filters, form.Params, cond, args);
    auto m = area.model(db_.get())
                 .As("t")
                 .Fields(orm::Columns<E>("t") + area.page_extra_fields +
                         ",su1.real_name as updateName,su2.real_name as createName")
                 .LeftJoin("sys_user su1", " t.update_id = su1.id ")
                 .LeftJoin("sys_user su2", " t.create_id = su2.id ");
    for (const auto& j : area.page_extra_joins) m = m.LeftJoin(j.table, j.on);
    auto rows =
        m.Where(cond, args)
            .Order(rec::CheckedOrder(form.OrderBy, [&area] { return rec::PageOrderNames(area); }))
            .Page(form.Page, form.Rows)
            .All();
    EXPECT_TRUE(rows.ok()) << rows.error();
    if (!rows.ok() || rows->empty()) return std::nullopt;
    return *rows;
  }

  template <typename E>
  static std::string Text(const std::optional<std::vector<E>>& rows) {
    return rows ? platform::json::Write(orm::ToJson(*rows)) : "none";
  }

  struct Order {
    std::string text;
    bool keyed;  // total over the table's own columns: deep pages read their ids first
  };

  // Every filter with every order, at the first, a middle, the last and two pages past the end,
  // at two page sizes, against the joined select.
  template <typename E>
  static void SameAsJoined(const rec::Area<E>& area,
                           const std::vector<std::map<std::string, std::string>>& filters,
                           const std::vector<Order>& orders) {
    for (const auto& filter : filters) {
      for (const auto& order : orders) {
        for (int64_t rows : {10, 7}) {
          BaseForm probe{
              .Page = 1, .Rows = rows, .OrderBy = order.text, .Params = filter, .Object = {}};
          ASSERT_TRUE(rec::Page(db_.get(), area, probe).ok());
          ASSERT_GE((probe.TotalPage - 1) * rows, 100) << "too few rows for a deep last page";
          for (int64_t page : {int64_t{1}, probe.TotalPage / 2, probe.TotalPage,
                               probe.TotalPage + 1, int64_t{1} << 40}) {
            const std::string what =
                "filter " + platform::json::Write(platform::json::Value(filter)) + ", order \"" +
                order.text + "\", page " + std::to_string(page) + " of " + std::to_string(rows);
            BaseForm form{
                .Page = page, .Rows = rows, .OrderBy = order.text, .Params = filter, .Object = {}};
            db_->SetDebug(true);
            testing::CaptureSink();
            auto got = rec::Page(db_.get(), area, form);
            const std::string log = testing::CapturedSink();
            db_->SetDebug(false);
            ASSERT_TRUE(got.ok()) << got.error() << " " << what;
            ASSERT_EQ(Text(*got), Text(Joined(area, form))) << what;
            EXPECT_EQ(form.TotalSize, probe.TotalSize) << what;
            EXPECT_EQ(form.TotalPage, probe.TotalPage) << what;
            const bool deep = (page - 1) * rows >= 100;
            EXPECT_EQ(log.find(") `page` ON") != std::string::npos, deep && order.keyed)
                << what << "\n"
                << log;
          }
        }
      }
    }
  }

  static testing::MysqlSchema* schema_;
  static std::shared_ptr<mysql::Db> db_;
};
testing::MysqlSchema* DeepPages::schema_ = nullptr;
std::shared_ptr<mysql::Db> DeepPages::db_;

TEST_F(DeepPages, OperatorsAnswerAsTheJoinedSelect) {
  SameAsJoined(service::user::Area(),
               {{},
                {{"username", "u0"}},
                {{"realName", "名字1"}},
                {{"userType", "2"}},
                {{"departId", "3"}},
                {{"departId", "4"}, {"username", "u0"}}},
               {{"", true},
                {"id desc", true},
                {"username", true},
                {"USERNAME desc", true},
                {"userType desc, id", true},
                {"realName, username desc", true},
                {"realName", false},    // ties
                {"departName", false},  // joined
                {"updateName desc", false},
                {"id, departName", false},
                {"id;drop", true}});  // refused: no order, as without one
}

TEST_F(DeepPages, OperationLogAnswersAsTheJoinedSelect) {
  SameAsJoined(service::log::Area(),
               {{},
                {{"logType", "1"}},
                {{"operTable", "user"}},
                {{"operObject", "部"}},
                {{"operType", "3"}},
                {{"logType", "2"}, {"operTable", "sys_"}}},
               {{"", true},
                {"id desc", true},
                {"logType, id desc", true},
                {"operTable desc, oper_id", false},  // oper_id is no key
                {"operTable", false},
                {"createName", false}});
}

}  // namespace
}  // namespace opsdesk::app
