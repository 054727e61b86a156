// What a plain client pays for the same rows: each thread has its own connection and, until the
// time is up, sends the statements of one request (text protocol), reads every row and prints it
// (fields separated by tabs, one line per row) to /dev/null. Prints "<requests/s> <p99 ms> <CPU ms
// per request>" (the CPU of this whole process, its set-up included).
//
//   bench_raw_rows THREADS SECONDS SCHEMA STATEMENT [STATEMENT...]
//
// The server comes from the environment of var/services.env (OPSDESK_MYSQL_HOST, _PORT, _USER,
// _PASSWORD).
#include <mysql.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool RunOne(MYSQL* m, const std::string& sql, std::string& out, std::FILE* sink) {
  if (mysql_real_query(m, sql.data(), sql.size()) != 0) return false;
  MYSQL_RES* res = mysql_use_result(m);
  if (res == nullptr) return mysql_field_count(m) == 0;
  const unsigned fields = mysql_num_fields(res);
  out.clear();
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    const unsigned long* len = mysql_fetch_lengths(res);
    for (unsigned i = 0; i < fields; ++i) {
      if (i > 0) out.push_back('\t');
      if (row[i] != nullptr) out.append(row[i], len[i]);
    }
    out.push_back('\n');
  }
  const bool ok = mysql_errno(m) == 0;
  mysql_free_result(res);
  std::fwrite(out.data(), 1, out.size(), sink);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s THREADS SECONDS SCHEMA STATEMENT...\n", argv[0]);
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const double seconds = std::atof(argv[2]);
  const std::string schema = argv[3];
  std::vector<std::string> statements(argv + 4, argv + argc);
  const std::string host = Env("OPSDESK_MYSQL_HOST"), user = Env("OPSDESK_MYSQL_USER"),
                    password = Env("OPSDESK_MYSQL_PASSWORD");
  const unsigned port = static_cast<unsigned>(std::atoi(Env("OPSDESK_MYSQL_PORT").c_str()));

  std::atomic<bool> failed{false};
  std::vector<std::vector<double>> latencies(static_cast<size_t>(threads));
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      MYSQL* m = mysql_init(nullptr);
      if (!mysql_real_connect(m, host.c_str(), user.c_str(), password.c_str(), schema.c_str(), port,
                              nullptr, 0)) {
        std::fprintf(stderr, "connect: %s\n", mysql_error(m));
        failed = true;
        mysql_close(m);
        return;
      }
      mysql_set_character_set(m, "utf8mb4");
      std::FILE* sink = std::fopen("/dev/null", "w");
      std::string out;
      auto& mine = latencies[static_cast<size_t>(t)];
      while (!failed && Clock::now() < end) {
        auto t0 = Clock::now();
        for (const auto& sql : statements) {
          if (!RunOne(m, sql, out, sink)) {
            std::fprintf(stderr, "query: %s\n", mysql_error(m));
            failed = true;
            break;
          }
        }
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
      std::fclose(sink);
      mysql_close(m);
    });
  }
  for (auto& th : pool) th.join();
  if (failed) return 1;
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  if (all.empty()) return 1;
  std::sort(all.begin(), all.end());
  const double p99 = all[std::min(all.size() - 1, static_cast<size_t>(all.size() * 0.99))];
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  const double cpu_ms = ms(use.ru_utime) + ms(use.ru_stime);
  std::printf("%.1f %.2f %.4f\n", static_cast<double>(all.size()) / seconds, p99,
              cpu_ms / static_cast<double>(all.size()));
  return 0;
}
