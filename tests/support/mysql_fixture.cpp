/*
 * Creates and drops per-test MariaDB schemas by running the mariadb command-line client as a child
 * process. RunClient is the single path: the constructor, destructor, Exec and Query all hand
 * their SQL to it, and any failed run aborts the process. The constructor first creates the
 * database, then runs sql/schema.sql with that database selected.
 */
#include "support/mysql_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "support/services.h"

namespace opsdesk::testing {

namespace {

[[noreturn]] void Die(const std::string& what) {
  std::cerr << "mysql fixture: " << what << "\n";
  std::abort();
}

// Runs the mariadb client with `sql` on standard input; returns its standard output.
std::string RunClient(const std::string& schema, const std::string& sql) {
  const Services& s = services();
  // The SQL goes through a uniquely named temp file that becomes the child's stdin, and the
  // child's stdout goes to a sibling .out file that is read back after it exits.
  std::string in_path = "/tmp/opsdesk_sql_" + UniqueName("in");
  std::string out_path = in_path + ".out";
  {
    std::ofstream f(in_path);
    f << sql;
  }
  std::fflush(nullptr);  // the child must not write our buffered output a second time
  pid_t pid = fork();
  if (pid < 0) Die("fork failed");
  if (pid == 0) {
    setenv("MYSQL_PWD", s.mysql_password.c_str(), 1);
    // Exit code 127 from a failed redirect or exec reaches the parent as a failed statement.
    if (!freopen(in_path.c_str(), "r", stdin) || !freopen(out_path.c_str(), "w", stdout))
      _exit(127);
    std::string port = std::to_string(s.mysql_port);
    std::string user = s.mysql_user;
    std::vector<std::string> args = {"mariadb",
                                     "--protocol=TCP",
                                     "-h",
                                     s.mysql_host,
                                     "-P",
                                     port,
                                     "-u",
                                     user,
                                     "--batch",
                                     "--skip-column-names",
                                     "--default-character-set=utf8mb4"};
    // An empty schema starts the client with no default database, which CREATE DATABASE and DROP
    // DATABASE need.
    if (!schema.empty()) args.push_back(schema);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("mariadb", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream out(out_path);
  std::stringstream buf;
  buf << out.rdbuf();
  // The temp files are removed before the exit check, because Die aborts and would leave them
  // behind.
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    Die("statement failed (exit " + std::to_string(WEXITSTATUS(status)) +
        "): " + sql.substr(0, 300));
  }
  return buf.str();
}

std::string ReadSchemaFile() {
  std::ifstream f(RepoRoot() + "/sql/schema.sql");
  if (!f) Die("cannot read " + RepoRoot() + "/sql/schema.sql");
  std::stringstream buf;
  buf << f.rdbuf();
  return buf.str();
}

}  // namespace

MysqlSchema::MysqlSchema(const std::string& prefix, bool with_tables)
    : name_(UniqueName("opsdesk_" + prefix)) {
  RunClient("", "CREATE DATABASE `" + name_ + "` CHARACTER SET utf8mb4");
  if (with_tables) RunClient(name_, ReadSchemaFile());
}

MysqlSchema::~MysqlSchema() {
  try {
    RunClient("", "DROP DATABASE IF EXISTS `" + name_ + "`");
  } catch (...) {
  }
}

std::string MysqlSchema::Link() const {
  const Services& s = services();
  return "mysql:" + s.mysql_user + ":" + s.mysql_password + "@tcp(" + s.mysql_host + ":" +
         std::to_string(s.mysql_port) + ")/" + name_;
}

void MysqlSchema::Exec(const std::string& sql) const { RunClient(name_, sql); }

std::string MysqlSchema::Query(const std::string& sql) const { return RunClient(name_, sql); }

}  // namespace opsdesk::testing
