#pragma once
// A fresh MySQL schema for one test run, with the tables of sql/schema.sql, dropped at the end.
//
//   static opsdesk::testing::MysqlSchema* schema;            // in SetUpTestSuite:
//   schema = new opsdesk::testing::MysqlSchema("dept");       // creates opsdesk_dept_<pid>_<n>_<r>
//   auto link = schema->Link();  // "mysql:user:pass@tcp(127.0.0.1:port)/<name>" for database.link
//   schema->Exec("INSERT INTO sys_user (id, real_name) VALUES (1, 'a')");   // seed rows
//   delete schema;                                            // in TearDownTestSuite: DROP
//   DATABASE
//
// The statements go through the mariadb client (the password passes in MYSQL_PWD, never on the
// command line). Any failure aborts the run loudly: a test never skips for want of a server.
#include <string>

namespace opsdesk::testing {

class MysqlSchema {
 public:
  // prefix: letters, digits and '_' only.
  explicit MysqlSchema(const std::string& prefix = "t", bool with_tables = true);
  ~MysqlSchema();
  MysqlSchema(const MysqlSchema&) = delete;
  MysqlSchema& operator=(const MysqlSchema&) = delete;

  const std::string& name() const { return name_; }
  std::string Link() const;
  // Runs SQL text (one or more statements) in the schema; aborts on failure.
  void Exec(const std::string& sql) const;
  // Runs one query and returns its output as tab-separated lines without a header.
  std::string Query(const std::string& sql) const;

 private:
  std::string name_;
};

}  // namespace opsdesk::testing
