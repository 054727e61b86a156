// One 10-row page of operators (the count and the select of the paged list, mapped onto records
// and written as the grid's JSON), first page and last page, at growing table sizes, beside the
// same page read as the joined select alone does (the offset skipping joined rows: how every page
// was read before deep pages read their ids first) and beside that joined select's two statements
// sent by the mariadb client in one session; then the operation log's first and last page beside
// its joined select. Prints the ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/user/user.h"
#include "app/service/log/log_svc.h"
#include "app/service/records/records.h"
#include "library/base/base.h"
#include "platform/json/writer.h"
#include "platform/mysql/mysql.h"
#include "support/mysql_fixture.h"

namespace {

using namespace opsdesk;
namespace mysql = platform::mysql;
namespace records = app::service::records;
using Entity = app::model::user::Entity;
using Clock = std::chrono::steady_clock;

// The operators' paged list: the table, its two operator joins and the department join.
const records::Area<Entity>& Operators() {
  static const records::Area<Entity> area = [] {
    records::Area<Entity> a;
    a.model = [](mysql::Db* db) { return app::model::user::Model(db); };
    a.page_extra_fields = ",depart.name as departName";
    a.page_extra_joins = {{"sys_department depart", "t.depart_id = depart.id "}};
    return a;
  }();
  return area;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The page as the joined select alone reads it: the table's rows with every join, the offset
// skipping joined rows.
template <typename E>
Result<std::optional<std::vector<E>>> JoinedPage(mysql::Db* db, const records::Area<E>& area,
                                                 library::base::BaseForm& form) {
  auto count = area.model(db).As("t").Where(" 1 = 1 ").Count();
  if (!count) return count.failure();
  form.TotalSize = *count;
  form.TotalPage = records::TotalPages(*count, form.Rows);
  auto m = area.model(db)
               .As("t")
               .Fields(library::orm::Columns<E>("t") + area.page_extra_fields +
                       ",su1.real_name as updateName,su2.real_name as createName")
               .LeftJoin("sys_user su1", " t.update_id = su1.id ")
               .LeftJoin("sys_user su2", " t.create_id = su2.id ");
  for (const auto& j : area.page_extra_joins) m = m.LeftJoin(j.table, j.on);
  auto rows = m.Where(" 1 = 1 ").Page(form.Page, form.Rows).All();
  if (!rows) return rows.failure();
  return std::optional<std::vector<E>>(std::move(*rows));
}

// Our side: the service's two statements (or, joined, those of the joined select alone), the
// mapping and the JSON of the grid.
template <typename E>
double OursPerPage(mysql::Db* db, const records::Area<E>& area, int64_t page, int iters,
                   bool joined = false) {
  auto read = [&](library::base::BaseForm& form) {
    return joined ? JoinedPage(db, area, form) : records::Page(db, area, form);
  };
  for (int i = 0; i < 2; ++i) {  // warm-up
    library::base::BaseForm form;
    form.Page = page;
    form.Rows = 10;
    (void)read(form);
  }
  auto t0 = Clock::now();
  size_t bytes = 0;
  for (int i = 0; i < iters; ++i) {
    library::base::BaseForm form;
    form.Page = page;
    form.Rows = 10;
    auto rows = read(form);
    if (!rows || !*rows || (*rows)->size() != 10) {
      std::fprintf(stderr, "page %lld failed: %s\n", static_cast<long long>(page),
                   rows ? "short page" : rows.error().c_str());
      std::exit(1);
    }
    platform::json::Value list = platform::json::Value::array();
    for (const auto& e : **rows) list.push_back(library::orm::ToJson(e));
    platform::json::Value grid = platform::json::Value::object();
    grid["page"] = form.Page;
    grid["records"] = form.TotalSize;
    grid["rows"] = std::move(list);
    grid["total"] = form.TotalPage;
    bytes += platform::json::Write(grid).size();
  }
  if (bytes == 0) std::exit(1);
  return Seconds(Clock::now() - t0) / iters;
}

std::string SelectSql(int64_t page) {
  return "SELECT " + app::model::user::Columns() +
         ",depart.name as departName,su1.real_name as updateName,su2.real_name as "
         "createName FROM `sys_user` `t` LEFT JOIN `sys_user` su1 ON ( t.update_id = "
         "su1.id ) LEFT JOIN `sys_user` su2 ON ( t.create_id = su2.id ) LEFT JOIN "
         "`sys_department` depart ON (t.depart_id = depart.id ) WHERE  1 = 1  LIMIT " +
         std::to_string((page - 1) * 10) + ",10";
}
const char* kCountSql = "SELECT COUNT(1) FROM `sys_user` `t` WHERE  1 = 1 ";

// The same two statements as prepared statements on the pool, without mapping or JSON.
double RawPerPage(mysql::Db* db, int64_t page, int iters) {
  std::string select = SelectSql(page);
  auto t0 = Clock::now();
  for (int i = 0; i < iters; ++i) {
    if (!db->Query(kCountSql).ok() || !db->Query(select).ok()) std::exit(1);
  }
  return Seconds(Clock::now() - t0) / iters;
}

// What a client session costs that sends one trivial statement (start, connect, quit): the best
// of three, so that one slow start does not flatter the client's figures.
double SessionCost(const testing::MysqlSchema& schema) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    auto b0 = Clock::now();
    (void)schema.Query("SELECT 1;\n");
    best = std::min(best, Seconds(Clock::now() - b0));
  }
  return best;
}

// One statement alone, ours (prepared, on the pool) and the client's, for the breakdown.
double RawOne(mysql::Db* db, const std::string& sql, int iters) {
  auto t0 = Clock::now();
  for (int i = 0; i < iters; ++i) {
    if (!db->Query(sql).ok()) std::exit(1);
  }
  return Seconds(Clock::now() - t0) / iters;
}
double ClientOne(const testing::MysqlSchema& schema, const std::string& sql, int iters) {
  std::string script;
  for (int i = 0; i < iters; ++i) script += sql + ";\n";
  double base = SessionCost(schema);
  auto t0 = Clock::now();
  (void)schema.Query(script);
  return std::max(Seconds(Clock::now() - t0) - base, 1e-9) / iters;
}

// The client's side: the same two statements, `iters` times in one session, less the cost of a
// session that sends one trivial statement.
double ClientPerPage(const testing::MysqlSchema& schema, int64_t page, int iters) {
  std::string select = SelectSql(page) + ";\n";
  std::string count = std::string(kCountSql) + ";\n";
  std::string script;
  for (int i = 0; i < iters; ++i) script += count + select;
  (void)schema.Query(count + select);  // warm-up
  double base = SessionCost(schema);
  auto t0 = Clock::now();
  (void)schema.Query(script);
  double total = Seconds(Clock::now() - t0);
  return std::max(total - base, 1e-9) / iters;
}

// Iterations for about one second of a side's work, from one timed call; at least one.
int ItersFor(const std::function<void()>& once) {
  auto t0 = Clock::now();
  once();
  return static_cast<int>(
      std::clamp(1.0 / std::max(Seconds(Clock::now() - t0), 1e-6), 1.0, 2000.0));
}

// The spread of per-round ratios: half their range over their middle, in percent.
double Spread(const std::vector<double>& ratios) {
  auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
  return *hi + *lo > 0 ? 100.0 * (*hi - *lo) / (*hi + *lo) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> sizes;
  std::stringstream list(argc > 1 ? argv[1] : "10000,100000,1000000");
  for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::stoll(item));

  std::printf("%-9s %-5s %-6s %10s %10s %10s %10s %7s %7s %8s %7s\n", "rows", "table", "page",
              "ours ms", "joined ms", "raw ms", "client ms", "ratio", "raw/cl", "/joined",
              "spread");
  for (int64_t n : sizes) {
    testing::MysqlSchema schema("bench");
    schema.Exec(
        "INSERT INTO sys_department (id, name) SELECT seq, CONCAT('dept', seq) FROM seq_1_to_10;"
        "INSERT INTO sys_user (username, real_name, password, salt, depart_id, user_type, enable, "
        "remark, update_time, update_id, create_time, create_id) SELECT CONCAT('user', seq), "
        "CONCAT('name', seq), MD5(seq), 'salt', 1 + seq % 10, 2, 1, 'seeded', "
        "'2024-01-01 00:00:00', 1 + seq % 50, '2024-01-01 00:00:00', 1 + seq % 70 FROM seq_1_to_" +
        std::to_string(n) +
        ";INSERT INTO sys_log (log_type, oper_object, oper_table, oper_id, oper_type, "
        "oper_remark, enable, update_time, update_id, create_time, create_id) SELECT 2, '用户', "
        "'sys_user', seq, '更新', CONCAT('{\"id\":', seq, ',\"username\":\"user', seq, "
        "'\",\"realName\":\"name', seq, '\",\"remark\":\"seeded\"}'), 1, '2024-01-01 00:00:00', "
        "1 + seq % 50, '2024-01-01 00:00:00', 1 + seq % 70 FROM seq_1_to_" +
        std::to_string(n) + ";ANALYZE TABLE sys_user, sys_log;");
    auto link = mysql::ParseLink(schema.Link());
    // The last page of the largest table walks the whole table; on a busy machine that can take
    // longer than the server's default wait for an answer, which would end the bench.
    mysql::PoolOptions pool;
    pool.read_timeout = std::chrono::minutes(2);
    auto db = mysql::Db::Open(*link, pool);
    auto table = [&](const char* name, const auto& area, bool with_client) {
      for (int64_t page : {int64_t{1}, n / 10}) {
        // Each side enough iterations for about one second a round; alternating rounds, the best
        // of each side: other load on the machine hits them alike.
        const int ours_iters = ItersFor([&] { (void)OursPerPage(db.get(), area, page, 1); });
        const int joined_iters =
            ItersFor([&] { (void)OursPerPage(db.get(), area, page, 1, true); });
        double ours = 1e9, joined = 1e9, raw = 1e9, client = 1e9;
        std::vector<double> ratios;
        for (int round = 0; round < 5; ++round) {
          const double o = OursPerPage(db.get(), area, page, ours_iters);
          const double j = OursPerPage(db.get(), area, page, joined_iters, true);
          ours = std::min(ours, o);
          joined = std::min(joined, j);
          ratios.push_back(o / j);
          if (with_client) {
            raw = std::min(raw, RawPerPage(db.get(), page, joined_iters));
            client = std::min(client, ClientPerPage(schema, page, joined_iters));
          }
        }
        if (with_client) {
          std::printf("%-9lld %-5s %-6s %10.3f %10.3f %10.3f %10.3f %7.2f %7.2f %8.3f %6.0f%%\n",
                      static_cast<long long>(n), name, page == 1 ? "first" : "last", ours * 1e3,
                      joined * 1e3, raw * 1e3, client * 1e3, ours / client, raw / client,
                      ours / joined, Spread(ratios));
        } else {
          std::printf("%-9lld %-5s %-6s %10.3f %10.3f %10s %10s %7s %7s %8.3f %6.0f%%\n",
                      static_cast<long long>(n), name, page == 1 ? "first" : "last", ours * 1e3,
                      joined * 1e3, "-", "-", "-", "-", ours / joined, Spread(ratios));
        }
        std::fflush(stdout);
        if (with_client && page == 1 && std::getenv("BENCH_BREAKDOWN")) {
          double rc = 1e9, cc = 1e9, rs = 1e9, cs = 1e9;
          for (int round = 0; round < 5; ++round) {
            rc = std::min(rc, RawOne(db.get(), kCountSql, joined_iters));
            cc = std::min(cc, ClientOne(schema, kCountSql, joined_iters));
            rs = std::min(rs, RawOne(db.get(), SelectSql(page), joined_iters));
            cs = std::min(cs, ClientOne(schema, SelectSql(page), joined_iters));
          }
          std::printf(
              "  count: ours %.3f ms, client %.3f ms; select: ours %.3f ms, client %.3f ms\n",
              rc * 1e3, cc * 1e3, rs * 1e3, cs * 1e3);
        }
      }
    };
    table("user", Operators(), true);
    table("log", app::service::log::Area(), false);
  }
  return 0;
}
