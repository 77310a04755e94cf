// Describes 50 queries against a fixture database, each with describe_blocking and with the bare
// SQLite C API steps of the same work, taking turns; prints the medians per query and the ratio.
//   vorn_bench_sqlite_describe DB_PATH ROUNDS

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fixture.h"
#include "vorn/sqlite/describe.h"

namespace {

using vorn::bench::kSchema;
using vorn::bench::median;
using vorn::bench::queries;

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DB_PATH ROUNDS\n", argv[0]);
    return 2;
  }
  std::string path = argv[1];
  int rounds = std::atoi(argv[2]);
  {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 1;
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
    sqlite3_close(db);
  }
  std::string url = "sqlite://" + path;
  std::vector<std::string> qs = queries();
  std::vector<double> vorn_us, bare_us;
  long sink = 0;
  // One warm-up round, then the measured ones; within a query the order alternates by round.
  for (int r = -1; r < rounds; ++r) {
    for (const std::string& q : qs) {
      auto time_vorn = [&] {
        auto t0 = Clock::now();
        auto d = vorn::sqlite::describe_blocking(q, url);
        auto t1 = Clock::now();
        if (!d) {
          std::fprintf(stderr, "describe failed: %s: %s\n", q.c_str(), d.error().display().c_str());
          std::exit(1);
        }
        sink += static_cast<long>(d->columns.size());
        return std::chrono::duration<double, std::micro>(t1 - t0).count();
      };
      auto time_bare = [&] {
        auto t0 = Clock::now();
        sink += vorn::bench::bare_describe(path, q, false);
        auto t1 = Clock::now();
        return std::chrono::duration<double, std::micro>(t1 - t0).count();
      };
      auto [v, b] = vorn::bench::take_turns(r, time_vorn, time_bare);
      if (r >= 0) {
        vorn_us.push_back(v);
        bare_us.push_back(b);
      }
    }
  }
  double mv = median(vorn_us), mb = median(bare_us);
  std::printf("%zu queries x %d rounds (checksum %ld)\n", qs.size(), rounds, sink);
  std::printf("describe_blocking: median %.1f us per query\n", mv);
  std::printf("bare C API steps:  median %.1f us per query\n", mb);
  std::printf("ratio: %.2fx\n", mv / mb);
  return 0;
}
