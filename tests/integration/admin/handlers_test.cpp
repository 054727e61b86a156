// The handlers of departments, settings and the operation log, in process through the router, on
// MariaDB, signed in with a real token: the exact envelopes and the rows they leave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/api/config/action.h"
#include "app/api/department/action.h"
#include "app/api/log/action.h"
#include "app/component/middle/middle.h"
#include "app/component/started/started.h"
#include "app/context/route.h"
#include "app/model/department/department.h"
#include "app/model/log/log.h"
#include "app/service/department/department_svc.h"
#include "library/base/base.h"
#include "library/bean/session_user.h"
#include "library/orm/record.h"
#include "platform/config/config.h"
#include "platform/core/peer_gate.h"
#include "platform/log/log.h"
#include "platform/mysql/mysql.h"
#include "platform/time/time.h"
#include "platform/web/router.h"
#include "platform/web/server.h"
#include "support/mysql_fixture.h"
#include "support/pinned_zone.h"
#include "support/sink_capture.h"
#include "veskel/token_auth.h"

namespace opsdesk::app {
namespace {

namespace mysql = platform::mysql;
namespace web = platform::web;
namespace base = library::base;

constexpr int64_t kNowMs = 1709618828000;  // 2024-03-05 01:07:08 in New York
constexpr const char* kNow = "2024-03-05 01:07:08";

std::string SpoolDir();

class Handlers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::PinZone(testing::kTestZone);
    schema_ = new testing::MysqlSchema("handlers");
    auto link = mysql::ParseLink(schema_->Link());
    db_ = mysql::Db::Open(*link);
    auto snap = platform::config::Parse("[database]\nlink = \"" + schema_->Link() + "\"\n");
    component::started::StartLog(db(), **snap);

    auto token = std::make_shared<veskel::TokenAuth>();
    token->CacheMode = 1;
    token->EncryptKey = "k3y-for-handler-tests-only-32byt";
    // The token check passes every request on here; the handlers take the operator it keeps (none
    // for a request without a valid token), as behind the route binding's check.
    token->AuthAfterFunc = [](web::Request& r, const veskel::Resp& result, web::Next next) {
      if (result.Success()) library::base::KeepUser(r, result);
      next();
    };
    token->InitConfig();
    ctx_ = new app::Context();
    ctx_->clock = std::make_shared<platform::time::ManualClock>(kNowMs);
    ctx_->token = token;
    ctx_->mysql = db_;
    ann_ = token->genToken("ann", library::bean::ToJson({1, "u-ann", "ann", "Ann"}))
               .GetString("token");
    bob_ = token->genToken("bob", library::bean::ToJson({2, "u-bob", "bob", "Bob"}))
               .GetString("token");

    router_ = new web::Router();
    router_->Use("/*", [t = token.get()](web::Request& r, web::Next next) {
      t->authMiddleware(r, std::move(next));
    });
    auto g = router_->MakeGroup("/system");
    app::BindArea(g, "department", api::department::Action::Routes(), *ctx_);
    app::BindArea(g, "config", api::config::Action::Routes(), *ctx_);
    app::BindArea(g, "log", api::log::Action::Routes(), *ctx_);
  }
  static void TearDownTestSuite() {
    delete router_;
    delete ctx_;
    db_.reset();
    delete schema_;
    std::filesystem::remove_all(SpoolDir());
  }
  void SetUp() override {
    schema_->Exec(
        "TRUNCATE sys_department; TRUNCATE sys_config; TRUNCATE sys_log; TRUNCATE sys_user;"
        "INSERT INTO sys_user (id, username, real_name) VALUES (1, 'ann', 'Ann'), (2, 'bob', "
        "'Bob');");
  }

  // POSTs a urlencoded form (or a JSON body when json is set) and returns the answer's body.
  static std::string Call(const std::string& target, const std::string& body = "",
                          const std::string& token = ann_, bool json = false,
                          const std::string& method = "POST") {
    web::RawRequest raw;
    raw.method = method;
    raw.target = target;
    raw.body = body;
    raw.headers.push_back(
        {"Content-Type", json ? "application/json" : "application/x-www-form-urlencoded"});
    if (!token.empty()) raw.headers.push_back({"Authorization", "Bearer " + token});
    auto req = web::Request::Parse(std::move(raw));
    EXPECT_TRUE(req.ok()) << req.error();
    router_->Dispatch(**req);
    return (*req)->Response().Body();
  }
  static int64_t LogRows(const std::string& where = "1=1") {
    return *model::log::Model(db()).Where(where).Count();
  }
  static std::string Q(const std::string& sql) { return schema_->Query(sql); }

  static mysql::Db* db() { return db_.get(); }

  static testing::MysqlSchema* schema_;
  static std::shared_ptr<mysql::Db> db_;
  static web::Router* router_;
  static app::Context* ctx_;
  static std::string ann_, bob_;
};
testing::MysqlSchema* Handlers::schema_ = nullptr;
std::shared_ptr<mysql::Db> Handlers::db_;
web::Router* Handlers::router_ = nullptr;
app::Context* Handlers::ctx_ = nullptr;
std::string Handlers::ann_, Handlers::bob_;

const std::string kOk = R"({"code":0,"msg":"success","data":""})";
const std::string kBadId = R"({"code":-1,"msg":"参数不合法","data":""})";
const std::string kSaveFailed = R"({"code":-1,"msg":"保存失败","data":""})";

TEST_F(Handlers, DepartmentSaveGetAndTheSignedInOperator) {
  EXPECT_EQ(Call("/system/department/save", "name=ops&sort=3&userId=99&updateName=x&parentName=y"),
            kOk);
  EXPECT_EQ(Q("SELECT id, create_id, update_id, create_time FROM sys_department"),
            std::string("1\t1\t1\t") + kNow + "\n");
  EXPECT_EQ(Call("/system/department/get/1", "", ann_, false, "GET"),
            std::string(R"({"code":0,"msg":"success","data":{"id":1,"parentId":0,"name":"ops",)") +
                R"("code":"","sort":3,"linkman":"","linkmanNo":"","remark":"","enable":0,)" +
                R"("updateTime":")" + kNow + R"(","updateId":1,"createTime":")" + kNow +
                R"(","createId":1,"parentName":""}})");
  // Bob edits: parent_id binds to parentId; an empty remark and a zero sort keep the stored ones.
  EXPECT_EQ(Call("/system/department/save", "id=1&parent_id=0&CODE=c9&sort=0&remark=", bob_), kOk);
  EXPECT_EQ(Q("SELECT code, sort, update_id, create_id FROM sys_department WHERE id = 1"),
            "c9\t3\t2\t1\n");
  EXPECT_EQ(LogRows("oper_type = '插入' AND oper_id = 1 AND create_id = 1"), 1);
  EXPECT_EQ(LogRows("oper_type = '更新' AND oper_id = 1 AND update_id = 2"), 1);
  EXPECT_EQ(Q("SELECT oper_object FROM sys_log LIMIT 1"), "部门\n");

  struct Case {
    std::string target, body, want;
  };
  const std::vector<Case> cases = {
      {"/system/department/get", "", kBadId},
      {"/system/department/get", "id=abc", kBadId},
      {"/system/department/get", "id=0x10", R"({"code":0,"msg":"success","data":null})"},
      {"/system/department/save", "id=77&name=ghost", kSaveFailed},
      {"/system/department/save", "name=ops", kSaveFailed},  // duplicate unique name
  };
  for (const auto& c : cases)
    EXPECT_EQ(Call(c.target, c.body), c.want) << c.target << " " << c.body;
  EXPECT_EQ(Call("/system/department/save", R"({"name":{"nested":1}})", ann_, true),
            R"({"code":-99,"msg":"save error","data":""})");
  EXPECT_EQ(Call("/system/config/save", R"({"name":["a"]})", ann_, true),
            R"({"code":-99,"msg":"获取参数异常","data":""})");
  // A boolean, an object or a list where the record has a number or a text is a binding failure
  // too, and nothing is written ({"id":true} once updated record 1).
  const std::string before = Q("SELECT id, name, sort, code FROM sys_department ORDER BY id");
  for (const char* body :
       {R"({"id":true,"name":"t1"})", R"({"id":false,"name":"t2"})", R"({"id":1,"name":true})",
        R"({"id":1,"sort":true})", R"({"id":{"v":1},"name":"t3"})", R"({"id":[1],"name":"t4"})"}) {
    EXPECT_EQ(Call("/system/department/save", body, ann_, true),
              R"({"code":-99,"msg":"save error","data":""})")
        << body;
  }
  EXPECT_EQ(Q("SELECT id, name, sort, code FROM sys_department ORDER BY id"), before);
  EXPECT_EQ(LogRows(), 2);  // failures wrote no log row
}

TEST_F(Handlers, DepartmentDeleteChecksChildren) {
  ASSERT_EQ(Call("/system/department/save", "name=top"), kOk);
  ASSERT_EQ(Call("/system/department/save", "name=child&parentId=1"), kOk);
  const std::string has_child = R"({"code":-1,"msg":"请先删除子机构","data":""})";
  EXPECT_EQ(Call("/system/department/delete", "id=1"), has_child);
  EXPECT_EQ(Call("/system/department/delete", ""), has_child);  // id 0: the top level has rows
  EXPECT_EQ(Call("/system/department/delete/2", "", bob_), kOk);
  EXPECT_EQ(Call("/system/department/delete/2"), R"({"code":-1,"msg":"记录不存在","data":""})");
  EXPECT_EQ(Call("/system/department/delete/1"), kOk);
  EXPECT_EQ(Call("/system/department/delete", ""), kBadId);  // nothing at the top any more
  EXPECT_EQ(LogRows("oper_type = '删除'"), 2);
  EXPECT_EQ(LogRows("oper_type = '删除' AND oper_id = 2 AND update_id = 2"), 1);
}

TEST_F(Handlers, DepartmentListsPagesAndGrids) {
  EXPECT_EQ(Call("/system/department/list"), R"({"code":0,"msg":"success","data":null})");
  EXPECT_EQ(Call("/system/department/page"),
            R"({"code":0,"msg":"success","data":{"page":0,"records":0,"rows":[],"total":0}})");
  ASSERT_EQ(Call("/system/department/save", "name=top"), kOk);
  for (int i = 1; i < 25; ++i) {
    ASSERT_EQ(Call("/system/department/save", "name=d" + std::to_string(i) + "&parentId=1", bob_),
              kOk);
  }
  auto page = platform::json::Parse(Call("/system/department/page", "page=3&rows=10&sidx=id"));
  ASSERT_TRUE(page.ok);
  EXPECT_EQ(page.value["data"]["total"], 3);
  EXPECT_EQ(page.value["data"]["records"], 25);
  EXPECT_EQ(page.value["data"]["rows"].size(), 5u);
  EXPECT_EQ(page.value["data"]["rows"][4]["name"], "d24");
  EXPECT_EQ(page.value["data"]["rows"][4]["parentName"], "top");
  EXPECT_EQ(page.value["data"]["rows"][4]["createName"], "Bob");
  EXPECT_EQ(Call("/system/department/page", "page=4&rows=10"),
            R"({"code":0,"msg":"success","data":{"page":4,"records":25,"rows":null,"total":3}})");
  EXPECT_EQ(Call("/system/department/jqgrid", "page=9&rows=10&name=top"),
            R"({"page":9,"records":1,"rows":null,"total":1})");
  auto grid =
      platform::json::Parse(Call("/system/department/jqgrid", "page=1&rows=2&sidx=id&sord=desc"));
  EXPECT_EQ(grid.value["rows"][0]["name"], "d24");
  EXPECT_FALSE(grid.value.contains("code"));
  auto list = platform::json::Parse(Call("/system/department/list", "name=d2&orderBy=name desc"));
  EXPECT_EQ(list.value["data"].size(), 6u);  // d2, d20..d24
  EXPECT_EQ(list.value["data"][0]["name"], "d24");
  // An order text that is not names and directions is dropped, never run.
  auto injected = platform::json::Parse(
      Call("/system/department/list", "orderBy=" + std::string("id%3B+DROP+TABLE+sys_log")));
  EXPECT_EQ(injected.value["code"], 0);
  EXPECT_EQ(injected.value["data"].size(), 25u);
  EXPECT_EQ(Q("SELECT COUNT(1) FROM sys_log"), "25\n");
}

// A page whose count succeeds and whose select then fails answers the service error alone: the
// count reads only the departments, the select joins the operators for the names.
TEST_F(Handlers, APageWhoseSelectFailsAfterItsCountAnswersTheErrorAlone) {
  ASSERT_EQ(Call("/system/department/save", "name=top"), kOk);
  schema_->Exec("RENAME TABLE sys_user TO sys_user_away");
  testing::CaptureSink();
  std::string page = Call("/system/department/page", "page=1&rows=10");
  std::string grid = Call("/system/department/jqgrid", "page=1&rows=10");
  std::string log = testing::CapturedSink();
  schema_->Exec("RENAME TABLE sys_user_away TO sys_user");
  EXPECT_EQ(page, R"({"code":-99,"msg":"服务异常，请联系管理员","data":""})");
  EXPECT_EQ(grid, R"({"code":-99,"msg":"服务异常，请联系管理员","data":""})");
  EXPECT_NE(log.find("sys_user' doesn't exist"), std::string::npos) << log;
  EXPECT_NE(log.find("page error"), std::string::npos) << log;
  EXPECT_NE(log.find("jqgrid error"), std::string::npos) << log;
}

// A failure of the database answers in the envelope with the service-error message; the
// database's own text goes to the log only.
TEST_F(Handlers, FailuresOfTheDatabaseAnswerInTheEnvelope) {
  schema_->Exec("RENAME TABLE sys_department TO sys_department_away");
  testing::CaptureSink();
  std::string page = Call("/system/department/page", "page=1&rows=10");
  std::string grid = Call("/system/department/jqgrid", "page=1&rows=10");
  std::string list = Call("/system/department/list");
  std::string get = Call("/system/department/get", "id=1");
  std::string del = Call("/system/department/delete", "id=1");
  std::string log = testing::CapturedSink();
  schema_->Exec("RENAME TABLE sys_department_away TO sys_department");
  for (const auto& body : {page, grid, list}) {
    EXPECT_EQ(body, R"({"code":-99,"msg":"服务异常，请联系管理员","data":""})");
  }
  for (const auto& body : {get, del}) {
    EXPECT_EQ(body, R"({"code":-1,"msg":"服务异常，请联系管理员","data":""})");
  }
  EXPECT_NE(log.find("sys_department' doesn't exist"), std::string::npos) << log;
  // The service's own refusals keep their text.
  EXPECT_EQ(Call("/system/department/get", "id=0"), kBadId);
}

TEST_F(Handlers, SettingsTypeAndFilters) {
  ASSERT_EQ(Call("/system/config/save", "name=late&sort=2"), kOk);
  ASSERT_EQ(Call("/system/config/save", "name=early&sort=1&key=k.e"), kOk);
  ASSERT_EQ(Call("/system/config/save", "name=child&parentId=2&key=k.c&value=v"), kOk);
  auto type = platform::json::Parse(Call("/system/config/type", "orderBy=sort desc&parentId=2"));
  ASSERT_EQ(type.value["data"].size(), 2u);
  EXPECT_EQ(type.value["data"][0]["name"], "early");
  EXPECT_FALSE(type.value["data"][0].contains("updateName"));
  EXPECT_EQ(Call("/system/config/type", "name=nothing"),
            R"({"code":0,"msg":"success","data":null})");
  auto under = platform::json::Parse(Call("/system/config/list", "parentId=2"));
  EXPECT_EQ(under.value["data"].size(), 1u);
  auto page =
      platform::json::Parse(Call("/system/config/page", "page=1&rows=10&key=k.&parentId=x"));
  EXPECT_EQ(page.value["data"]["records"], 2);
  auto one = platform::json::Parse(Call("/system/config/get", "id=3"));
  EXPECT_EQ(one.value["data"]["key"], "k.c");
  EXPECT_EQ(Call("/system/config/delete", "id=3"), kOk);
  EXPECT_EQ(LogRows("oper_table = 'sys_config'"), 4);
}

TEST_F(Handlers, OperationLogArea) {
  ASSERT_EQ(Call("/system/department/save", "name=a"), kOk);
  ASSERT_EQ(Call("/system/department/delete", "id=1"), kOk);
  ASSERT_EQ(LogRows(), 2);
  auto page = platform::json::Parse(Call("/system/log/page", "page=1&rows=10&logType=2&sidx=id"));
  EXPECT_EQ(page.value["data"]["records"], 2);
  EXPECT_EQ(page.value["data"]["rows"][0]["operType"], "插入");
  EXPECT_EQ(page.value["data"]["rows"][0]["createName"], "Ann");
  EXPECT_EQ(platform::json::Parse(Call("/system/log/page", "page=1&rows=10&logType=1"))
                .value["data"]["records"],
            0);
  EXPECT_EQ(platform::json::Parse(Call("/system/log/page", "page=1&rows=10&operType=插入"))
                .value["data"]["records"],
            2);
  EXPECT_EQ(Call("/system/log/jqgrid", "page=0&rows=10"),
            R"({"page":0,"records":0,"rows":[],"total":0})");
  EXPECT_EQ(Call("/system/log/save", "id=1&operRemark=checked"), kOk);
  EXPECT_EQ(Q("SELECT oper_remark, update_id FROM sys_log WHERE id = 1"), "checked\t1\n");
  EXPECT_EQ(Call("/system/log/save", "id=99&operRemark=x"), kSaveFailed);
  EXPECT_EQ(Call("/system/log/delete/99"), kOk);  // nothing to delete is no failure here
  EXPECT_EQ(Call("/system/log/delete", "id=0"), kBadId);
  EXPECT_EQ(Call("/system/log/delete/2"), kOk);
  EXPECT_EQ(LogRows(), 1);  // the log's own edits wrote no rows
  EXPECT_EQ(Call("/system/log/get", "id=2"), R"({"code":0,"msg":"success","data":null})");
  auto list = platform::json::Parse(Call("/system/log/list", "name=部门"));
  EXPECT_EQ(list.value["data"].size(), 1u);
}

// The list over HTTP, through the server, on a connection of its own. `before_read` runs once the
// request is sent, before anything of the answer is read.
struct Fetched {
  int status = 0;
  bool chunked = false;
  bool complete = false;  // the whole message came (for a chunked one: its last chunk)
  std::string body;
};
Fetched Fetch(uint16_t port, const std::string& target, const std::string& token,
              const std::function<void()>& before_read = nullptr) {
  namespace http = boost::beast::http;
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> req{http::verb::get, target, 11};
  req.set(http::field::host, "t");
  req.set(http::field::authorization, "Bearer " + token);
  http::write(socket, req);
  if (before_read) before_read();
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(boost::none);
  boost::beast::error_code ec;
  http::read(socket, buffer, parser, ec);
  Fetched out;
  out.complete = !ec && parser.is_done();
  out.status = parser.get().result_int();
  out.chunked = parser.chunked();
  out.body = parser.get().body();
  return out;
}

// The spools of the test's servers: a directory of this process's own.
std::string SpoolDir() {
  return (std::filesystem::temp_directory_path() /
          ("opsdesk-handlers-spool-" + std::to_string(::getpid())))
      .string();
}

// The router behind a server of its own on a free loopback port; null when it cannot start.
std::unique_ptr<web::Server> Serve(web::Router& router, web::ServerOptions o = {}) {
  o.port = 0;
  o.handle_signals = false;
  o.spool_dir = SpoolDir();
  auto server = std::make_unique<web::Server>(o, router);
  if (!server->Start()) return nullptr;
  return server;
}

// The answer the list gave when it was held whole: the records of the service, written one by one.
std::string HeldList(mysql::Db* db) {
  auto records = service::records::List(db, service::department::Area(), base::BaseForm{});
  EXPECT_TRUE(records) << records.error();
  std::string out = R"({"code":0,"msg":"success","data":)";
  if (!records || records->empty()) return out + "null}";
  for (size_t i = 0; i < records->size(); ++i) {
    out.push_back(i == 0 ? '[' : ',');
    library::orm::WriteJson((*records)[i], out);
  }
  return out + "]}";
}

void AddDepartments(testing::MysqlSchema& schema, int n) {
  if (n == 0) return;
  schema.Exec(
      "INSERT INTO sys_department (parent_id, name, code, sort, remark, update_time, create_time) "
      "SELECT seq % 5, CONCAT('dept \"', seq, '\" <x>'), CONCAT('c', seq), seq, REPEAT('r', 40), "
      "'2024-01-01 00:00:00', '2024-01-01 00:00:00' FROM seq_1_to_" +
      std::to_string(n));
}

// A list is the same bytes whether it fits in one answer (held, with its length) or is streamed as
// it is read (chunked): none, one and thousands of rows.
TEST_F(Handlers, AStreamedListIsTheHeldListByteForByte) {
  auto server = Serve(*router_);
  ASSERT_TRUE(server);
  const struct {
    int rows;
    bool streamed;
  } cases[] = {{0, false}, {1, false}, {5000, true}};
  for (const auto& c : cases) {
    schema_->Exec("TRUNCATE sys_department");
    AddDepartments(*schema_, c.rows);
    const std::string want = HeldList(db());
    if (c.rows == 0) {
      EXPECT_EQ(want, R"({"code":0,"msg":"success","data":null})");
    }
    Fetched got = Fetch(server->Port(), "/system/department/list", ann_);
    EXPECT_EQ(got.status, 200) << c.rows;
    EXPECT_TRUE(got.complete) << c.rows;
    EXPECT_EQ(got.chunked, c.streamed) << c.rows;
    EXPECT_TRUE(got.body == want) << c.rows << " rows: " << got.body.size() << " bytes, want "
                                  << want.size();
  }
}

// A client that asks for an answer, reads its first bytes and then reads nothing more, with a
// receive window of 4 KiB: a long answer stays on the server's side for as long as it holds on.
class SlowReader {
 public:
  SlowReader(uint16_t port, const std::string& request) : socket_(io_) {
    socket_.open(boost::asio::ip::tcp::v4());
    socket_.set_option(boost::asio::socket_base::receive_buffer_size(4096));
    socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    boost::asio::write(socket_, boost::asio::buffer(request));
    char first[1024];
    boost::system::error_code ec;
    got_.assign(first, socket_.read_some(boost::asio::buffer(first), ec));
  }
  bool answered() const { return !got_.empty(); }
  // The whole answer: what came first and the rest, to the connection's end.
  std::string ReadAll() {
    std::string all = std::move(got_);
    char buf[65536];
    boost::system::error_code ec;
    while (!ec) {
      const size_t n = socket_.read_some(boost::asio::buffer(buf), ec);
      all.append(buf, n);
    }
    return all;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  std::string got_;
};

std::string ListRequest(const std::string& token, const char* method = "GET") {
  return std::string(method) +
         " /system/department/list HTTP/1.1\r\nHost: t\r\nAuthorization: " + "Bearer " + token +
         "\r\nConnection: close\r\n\r\n";
}

// Readers that do not read hold neither a database connection nor a pass at the database's gate:
// the list's rows go into its spool at the database's pace, and the connection goes back before
// the client has read them. With a pool of one connection and a gate of one, another request that
// needs the database is answered at once while they hold on; each reader then gets its whole list.
TEST_F(Handlers, SlowReadersOfALongListHoldNoDatabaseConnection) {
  AddDepartments(*schema_, 50000);  // megabytes: far more than the sockets hold
  const std::string want = HeldList(db());
  auto link = mysql::ParseLink(schema_->Link());
  mysql::PoolOptions one;
  one.max_open = 1;
  one.borrow_wait = std::chrono::milliseconds(2000);
  app::Context ctx;
  ctx.token = ctx_->token;
  ctx.mysql = mysql::Db::Open(*link, one);
  web::Router router;
  router.Use("/*", [t = ctx.token.get()](web::Request& r, web::Next next) {
    t->authMiddleware(r, std::move(next));
  });
  auto g = router.MakeGroup("/system");
  app::BindArea(g, "department", api::department::Action::Routes(), ctx);
  platform::PeerGate& gate = ctx.mysql->Gate();
  const platform::GateLimits before = gate.Limits();
  gate.SetLimits({1, std::chrono::milliseconds(1000)});
  auto server = Serve(router);
  ASSERT_TRUE(server);
  std::vector<std::unique_ptr<SlowReader>> readers;
  for (int i = 0; i < 2; ++i) {
    readers.push_back(std::make_unique<SlowReader>(server->Port(), ListRequest(ann_)));
    ASSERT_TRUE(readers.back()->answered());
  }
  EXPECT_EQ(gate.Inside(), 0u);
  const auto t0 = std::chrono::steady_clock::now();
  Fetched other = Fetch(server->Port(), "/system/department/get?id=1", ann_);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body.find("\"code\":0,"), 1u) << other.body;
  EXPECT_LT(took, std::chrono::milliseconds(1000));
  for (auto& reader : readers) {
    const std::string rest = reader->ReadAll();
    EXPECT_NE(rest.find("0\r\n\r\n"), std::string::npos) << "the last chunk came";
  }
  gate.SetLimits(before);
}

// HEAD of a long list: the head alone, chunked as the list would be; the pool goes on.
TEST_F(Handlers, HeadOfALongListIsItsHeadAlone) {
  AddDepartments(*schema_, 5000);
  auto server = Serve(*router_);
  ASSERT_TRUE(server);
  SlowReader head(server->Port(), ListRequest(ann_, "HEAD"));
  const std::string answer = head.ReadAll();
  EXPECT_NE(answer.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << answer;
  EXPECT_EQ(answer.substr(answer.size() - 4), "\r\n\r\n") << "nothing after the head";
  Fetched again = Fetch(server->Port(), "/system/department/list", ann_);
  EXPECT_TRUE(again.complete && again.chunked);
  EXPECT_TRUE(again.body == HeldList(db()));
}

// The spools held at once are bounded: a long list beyond the bound answers the busy answer of a
// database at its limit (the service's error), and the log names the bound.
TEST_F(Handlers, ALongListBeyondTheSpoolBoundAnswersBusy) {
  AddDepartments(*schema_, 5000);
  web::ServerOptions o;
  o.spool_budget = 256 * 1024;
  auto server = Serve(*router_, o);
  ASSERT_TRUE(server);
  testing::CaptureSink();
  Fetched got = Fetch(server->Port(), "/system/department/list", ann_);
  std::string log = testing::CapturedSink();
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, R"({"code":-99,"msg":"服务异常，请联系管理员","data":""})");
  EXPECT_NE(log.find(web::kSpoolFull), std::string::npos) << log;
}

// The list's connection killed while its rows are read, past its first chunk: nothing has left
// yet, so the client gets the whole error answer, the log the failure, and the pool's next
// statements run.
TEST_F(Handlers, AListWhoseReadFailsMidwayAnswersTheError) {
  auto server = Serve(*router_);
  ASSERT_TRUE(server);
  AddDepartments(*schema_, 100000);  // tens of megabytes: a read that takes its time
  const std::string want = HeldList(db());
  auto watcher = mysql::Db::Open(*mysql::ParseLink(schema_->Link()));
  bool killed = false;
  Fetched got;
  std::string log;
  // A list that was read whole before the kill came is asked for again.
  for (int attempt = 0; attempt < 5 && !killed; ++attempt) {
    std::atomic<bool> done{false};
    std::thread killer([&] {
      while (!done && !killed) {
        auto id = watcher->Query(
            "SELECT ID AS id FROM information_schema.PROCESSLIST WHERE INFO LIKE "
            "'SELECT % FROM `sys_department`%' AND ID <> CONNECTION_ID()");
        if (id && !id->empty()) {
          // Past the answer's first chunk, which the list holds before anything else.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          killed = watcher->Exec("KILL CONNECTION " + id->front().Text("id")).ok();
        }
      }
    });
    testing::CaptureSink();
    got = Fetch(server->Port(), "/system/department/list", ann_);
    log = testing::CapturedSink();
    done = true;
    killer.join();
    if (killed && got.body == want) killed = false;  // the kill came after the last row
  }
  ASSERT_TRUE(killed) << "the list's statement was never seen running";
  EXPECT_EQ(got.status, 200);
  EXPECT_TRUE(got.complete);
  EXPECT_FALSE(got.chunked);
  EXPECT_TRUE(got.body == R"({"code":-99,"msg":"服务异常，请联系管理员","data":""})")
      << got.body.size() << " bytes: " << got.body.substr(0, 200);
  EXPECT_NE(log.find("[ERROR] page error"), std::string::npos) << log.substr(0, 2000);
  // The pool goes on: the same list again, whole.
  Fetched again = Fetch(server->Port(), "/system/department/list", ann_);
  EXPECT_TRUE(again.complete);
  EXPECT_TRUE(again.body == want) << again.body.size() << " bytes, want " << want.size();
}

// The request log's response line of a list shows the data part of the answer's bytes, cut as
// every part is, whether the list was held whole or streamed as it was read.
TEST_F(Handlers, AStreamedListLogsTheDataPartOfTheHeldAnswer) {
  web::Router router;
  router.Use("/*", [](web::Request& r, web::Next next) {
    component::middle::MiddlewareLog(r, std::move(next), *ctx_);
  });
  router.Use("/*", [t = ctx_->token.get()](web::Request& r, web::Next next) {
    t->authMiddleware(r, std::move(next));
  });
  auto g = router.MakeGroup("/system");
  app::BindArea(g, "department", api::department::Action::Routes(), *ctx_);
  auto server = Serve(router);
  ASSERT_TRUE(server);
  const struct {
    int rows;
    bool streamed;
  } cases[] = {{3, false}, {5000, true}};
  for (const auto& c : cases) {
    schema_->Exec("TRUNCATE sys_department");
    AddDepartments(*schema_, c.rows);
    const std::string want = HeldList(db());
    testing::CaptureSink();
    Fetched got =
        Fetch(server->Port(), "/system/department/list?no=n" + std::to_string(c.rows), ann_);
    std::string log = testing::CapturedSink();
    ASSERT_TRUE(got.complete) << c.rows;
    EXPECT_EQ(got.chunked, c.streamed) << c.rows;
    EXPECT_TRUE(got.body == want) << c.rows;
    const std::string line = "[url:/system/department/list][params:map[no:n" +
                             std::to_string(c.rows) + "]][data:" + platform::log::Clip(want) +
                             "]\n";
    EXPECT_NE(log.find(line), std::string::npos) << c.rows << " rows:\n" << log.substr(0, 600);
    EXPECT_NE(log.find("[RESPONSE_n" + std::to_string(c.rows) + "]"), std::string::npos);
  }
}

}  // namespace
}  // namespace opsdesk::app
