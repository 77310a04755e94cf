// Describes the 50 queries of the describe benchmark with describe_blocking (which runs the
// bytecode analysis on every statement with columns) and with the bare SQLite C API steps of the
// same work including the EXPLAIN rows read, taking turns; prints the median per query, the
// slowest query and the ratios. Then the stress table: per query shape of stress.h the median
// describe, the peak memory of one describe, the analysis steps spent of the budget and the
// nullability found.
//   vorn_bench_sqlite_explain DB_PATH ROUNDS

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "fixture.h"
#include "stress.h"
#include "vorn/sqlite/describe.h"
#include "vorn/sqlite/explain/program.h"

namespace {

// The bytes held through operator new, and their high-water mark since the last reset.
std::atomic<std::size_t> g_heap{0};
std::atomic<std::size_t> g_heap_peak{0};

// Takes a fresh block from malloc and adds its usable size, which can exceed the size asked for.
// uncounted reads the same figure from the block, so the two cancel out exactly.
void* counted(void* p) {
  if (!p) throw std::bad_alloc();
  std::size_t now = g_heap += malloc_usable_size(p);
  std::size_t peak = g_heap_peak.load();
  // A failed exchange reloads peak with the current mark, so the loop ends once this thread has
  // stored its total or another has stored one at least as high. With now at 500 and the mark at
  // 400, a rival storing 600 ends it without a write.
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void uncounted(void* p) {
  if (!p) return;
  // The size has to be read while the block is still allocated, so this comes before the free.
  g_heap -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

// These replacements serve the whole program, so the library's C++ allocations are counted too.
// malloc(0) may return null, which counted would report as out of memory, hence the minimum of one
// byte.
void* operator new(std::size_t n) { return counted(std::malloc(n ? n : 1)); }
void* operator new[](std::size_t n) { return counted(std::malloc(n ? n : 1)); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

using Clock = std::chrono::steady_clock;
using vorn::bench::median;

double micros(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

// "n" NOT NULL, "N" nullable, "?" unknown, one letter per column.
std::string nullability(const std::vector<std::optional<bool>>& nullable) {
  std::string out;
  // The empty optional is tested first because it must not be dereferenced. The values false,
  // empty, true give "n?N".
  for (const auto& n : nullable) out += !n ? '?' : *n ? 'N' : 'n';
  return out;
}

struct Analysed {
  std::uint32_t steps = 0;
  bool ran_out = false;  // a branch ended for want of budget
  std::string nullable;
};

// The analysis of one statement alone: its steps, whether the budget ran out, its nullability.
Analysed analysed(const std::string& path, const std::string& sql) {
  namespace explain = vorn::sqlite::explain;
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::exit(1);
  auto program = explain::read_program(db, sql);
  auto schema = explain::root_block_columns(db);
  if (!program || !schema) std::exit(1);
  explain::AnalysisTrace trace;
  auto r = explain::analyse(sql, *program, *schema, &trace);
  sqlite3_close(db);
  if (!r) std::exit(1);
  // Steps are what the trace has used up: a budget of 1000 with 400 left would give 600.
  Analysed out{explain::kStepBudget - trace.gas_left, false, nullability(r->nullable)};
  // One branch that ended at the limit is enough to mark the whole statement.
  for (const auto& [id, ending] : trace.outcomes) out.ran_out |= ending.kind == explain::BranchResult::Kind::GasLimit;
  return out;
}

void stress_table(const std::string& path, const std::string& url, int rounds) {
  std::printf("\nstress shapes (%d rounds): median describe, median bare C API steps with EXPLAIN read, peak "
              "memory of one describe (C++ heap + SQLite), analysis steps of %u, nullability of the analysis and of "
              "the describe (n NOT NULL, N nullable, ? unknown)\n",
              rounds, vorn::sqlite::explain::kStepBudget);
  long checksum = 0;
  for (const vorn::bench::StressQuery& q : vorn::bench::stress_queries()) {
    std::vector<double> us, bare;
    std::size_t peak = 0;
    std::string found;
    // Round -1 is a warm-up: its times are dropped, but its memory still counts towards the peak.
    for (int r = -1; r < rounds; ++r) {
      std::size_t heap_before = g_heap.load();
      // The mark restarts from what is held now, so subtracting heap_before later leaves only the
      // growth during this describe. SQLite's own mark is reset likewise below, before the clock
      // starts.
      g_heap_peak = heap_before;
      sqlite3_int64 sqlite_before = sqlite3_memory_used();
      sqlite3_memory_highwater(1);
      auto t0 = Clock::now();
      auto d = vorn::sqlite::describe_blocking(q.sql, url);
      auto t1 = Clock::now();
      if (!d) {
        std::fprintf(stderr, "describe failed: %s: %s\n", q.name.c_str(), d.error().display().c_str());
        std::exit(1);
      }
      std::size_t sqlite_peak = static_cast<std::size_t>(std::max<sqlite3_int64>(0, sqlite3_memory_highwater(0) - sqlite_before));
      // The two marks may be reached at different moments, so their sum is an upper bound on the
      // joint peak. The largest round is kept.
      peak = std::max(peak, g_heap_peak.load() - heap_before + sqlite_peak);
      found = nullability(d->nullable);
      auto t2 = Clock::now();
      checksum += vorn::bench::bare_describe(path, q.sql, true);
      auto t3 = Clock::now();
      if (r >= 0) {
        us.push_back(micros(t0, t1));
        bare.push_back(micros(t2, t3));
      }
    }
    // Runs after the rounds, so its allocations do not enter the peak.
    Analysed a = analysed(path, q.sql);
    std::printf("  %-38s %9.1f us %8.1f us %6.1f MB %7u steps%s  %s / %s\n", q.name.c_str(), median(us),
                median(bare), static_cast<double>(peak) / (1024.0 * 1024.0), a.steps, a.ran_out ? " (spent)" : "",
                a.nullable.c_str(), found.c_str());
  }
  std::printf("(checksum %ld)\n", checksum);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DB_PATH ROUNDS\n", argv[0]);
    return 2;
  }
  std::string path = argv[1];
  // Zero or text that is not a number becomes 1, since median needs at least one sample.
  int rounds = std::max(1, std::atoi(argv[2]));
  {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 1;
    // The schema uses plain CREATE statements, so a database that already has these tables ends
    // the program here. The file must exist before bare_describe, which opens it without the
    // create flag.
    if (sqlite3_exec(db, vorn::bench::kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return 1;
    sqlite3_close(db);
  }
  std::string url = "sqlite://" + path;
  std::vector<std::string> qs = vorn::bench::queries();
  // Samples are kept per query, so that each query gets its own medians and ratio.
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
        // This is the slowest single run, whereas the slowest query below is chosen by its median.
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
    // Strict comparisons keep the earliest query on a tie.
    if (vorn_med[i] > vorn_med[slowest]) slowest = i;
    if (ratios[i] > ratios[worst_ratio]) worst_ratio = i;
  }
  double mv = median(vorn_med), mb = median(bare_med);
  std::printf("%zu queries x %d rounds (checksum %ld)\n", qs.size(), rounds, sink);
  std::printf("describe_blocking with the analysis: median %.1f us per query\n", mv);
  std::printf("bare C API steps with EXPLAIN read:  median %.1f us per query\n", mb);
  // The two figures can differ: medians of 10, 20, 90 against 5, 20, 30 give 20/20 = 1.00x, while
  // the ratios 2, 1, 3 have a median of 2.00x.
  std::printf("ratio of the medians: %.2fx; median of the per-query ratios: %.2fx\n", mv / mb, median(ratios));
  std::printf("slowest query (median %.1f us, bare %.1f us, %.2fx): %s\n", vorn_med[slowest], bare_med[slowest],
              ratios[slowest], qs[slowest].c_str());
  std::printf("highest ratio %.2fx (%.1f us against %.1f us): %s\n", ratios[worst_ratio], vorn_med[worst_ratio],
              bare_med[worst_ratio], qs[worst_ratio].c_str());
  std::printf("slowest single describe: %.1f us\n", slowest_run);
  // A third of the rounds, but at least one: 10 gives 3, and 2 gives 1.
  stress_table(path, url, std::max(1, rounds / 3));
  return 0;
}
