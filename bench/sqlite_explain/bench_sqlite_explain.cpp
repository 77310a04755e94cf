// Describes the 50 queries of the describe benchmark with describe_blocking (which runs the
// bytecode analysis on every statement with columns) and with the bare SQLite C API steps of the
// same work including the EXPLAIN rows read, taking turns; prints the median per query, the
// slowest query and the ratios.
//   vorn_bench_sqlite_explain DB_PATH ROUNDS

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "vorn/sqlite/describe.h"

namespace {

using Clock = std::chrono::steady_clock;
using vorn::bench::median;

double micros(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DB_PATH ROUNDS\n", argv[0]);
    return 2;
  }
  std::string path = argv[1];
  int rounds = std::max(1, std::atoi(argv[2]));
  {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 1;
    if (sqlite3_exec(db, vorn::bench::kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
    sqlite3_close(db);
  }
  std::string url = "sqlite://" + path;
  std::vector<std::string> qs = vorn::bench::queries();
  std::vector<std::vector<double>> vorn_us(qs.size()), bare_us(qs.size());
  double slowest_run = 0;
  long sink = 0;
  for (int r = -1; r < rounds; ++r) {
    for (std::size_t i = 0; i < qs.size(); ++i) {
      auto time_vorn = [&] {
        auto t0 = Clock::now();
        auto d = vorn::sqlite::describe_blocking(qs[i], url);
        auto t1 = Clock::now();
        if (!d) {
          std::fprintf(stderr, "describe failed: %s: %s\n", qs[i].c_str(), d.error().display().c_str());
          std::exit(1);
        }
        sink += static_cast<long>(d->columns.size());
        return micros(t0, t1);
      };
      auto time_bare = [&] {
        auto t0 = Clock::now();
        sink += vorn::bench::bare_describe(path, qs[i], true);
        return micros(t0, Clock::now());
      };
      auto [v, b] = vorn::bench::take_turns(r, time_vorn, time_bare);
      if (r >= 0) {
        vorn_us[i].push_back(v);
        bare_us[i].push_back(b);
        slowest_run = std::max(slowest_run, v);
      }
    }
  }
  std::vector<double> vorn_med, bare_med, ratios;
  std::size_t slowest = 0, worst_ratio = 0;
  for (std::size_t i = 0; i < qs.size(); ++i) {
    vorn_med.push_back(median(vorn_us[i]));
    bare_med.push_back(median(bare_us[i]));
    ratios.push_back(vorn_med[i] / bare_med[i]);
    if (vorn_med[i] > vorn_med[slowest]) slowest = i;
    if (ratios[i] > ratios[worst_ratio]) worst_ratio = i;
  }
  double mv = median(vorn_med), mb = median(bare_med);
  std::printf("%zu queries x %d rounds (checksum %ld)\n", qs.size(), rounds, sink);
  std::printf("describe_blocking with the analysis: median %.1f us per query\n", mv);
  std::printf("bare C API steps with EXPLAIN read:  median %.1f us per query\n", mb);
  std::printf("ratio of the medians: %.2fx; median of the per-query ratios: %.2fx\n", mv / mb, median(ratios));
  std::printf("slowest query (median %.1f us, bare %.1f us, %.2fx): %s\n", vorn_med[slowest], bare_med[slowest],
              ratios[slowest], qs[slowest].c_str());
  std::printf("highest ratio %.2fx (%.1f us against %.1f us): %s\n", ratios[worst_ratio], vorn_med[worst_ratio],
              bare_med[worst_ratio], qs[worst_ratio].c_str());
  std::printf("slowest single describe: %.1f us\n", slowest_run);
  return 0;
}
