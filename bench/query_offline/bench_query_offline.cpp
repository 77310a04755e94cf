// Benchmark program for offline query expansion (see bench/query_offline/run).
//
//   vorn_bench_query_offline generate DIR COUNT
//     Writes two crates' sources: DIR/vorn/src/lib.rs with COUNT query macro calls (three forms in
//     turn: an anonymous record, an explicit record with typed parameters, a scalar), their cached
//     records in DIR/vorn/.vorn/ and an empty DIR/vorn/.env; and DIR/hand/src/lib.rs, the same
//     crate with each macro call replaced by its expansion; and DIR/replay/src/lib.rs, the crate
//     with each call replaced by `replay::replay!(N)`, a Rust proc macro that returns the
//     expansion saved in DIR/expansions/N.rs.
//   vorn_bench_query_offline time DIR [ITERATIONS]
//     Expands the first query of each form in this process, with DIR/vorn as the package: once
//     cold (settings and the record read), then in 5 rounds of ITERATIONS (default 20000) warm
//     expansions; prints the cold time and the best round's and all rounds' mean per expansion.
//     Then expands every other query once (its record read once), those of the second half each
//     right after evicting the caches, and prints the mean of each half.
//
// The expansions run through vorn::macros::entry::expand_query on tokens made once, as the
// compiler would hand them over; the bridge's token conversion is not included.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testing/query_data.h"
#include "vorn/core/database.h"
#include "vorn/core/json_parse.h"
#include "vorn/macros/entry.h"
#include "vorn/macros/syntax/tokenize.h"
#include "vorn/sqlite/column.h"
#include "vorn/sqlite/type_info.h"

namespace {

namespace fs = std::filesystem;
using namespace vorn;
using macros::TokenStream;

struct Query {
  std::string input;     // the macro's input tokens, as source text
  std::string describe;  // the record's describe, JSON
  std::string body;      // what the function does with the query `q`
};

// Query number `i`: its form is i % 3; its SQL carries i so that every query has its own record.
Query query(int i) {
  std::string tag = fmt::format(" /* {} */", i);
  switch (i % 3) {
    case 0:
      return {fmt::format(R"(source = "SELECT id, name, email, score FROM users WHERE id > ? AND name = ?{}", )"
                          R"(args = [min_id, name])",
                          tag),
              R"({"columns":[{"name":"id","ordinal":0,"type_info":"Integer"},)"
              R"({"name":"name","ordinal":1,"type_info":"Text"},{"name":"email","ordinal":2,"type_info":"Text"},)"
              R"({"name":"score","ordinal":3,"type_info":"Float"}],)"
              R"("parameters":{"Right":2},"nullable":[false,false,true,null]})",
              "q.fetch_all_from(Vec::new()).map(|v| v.len()).unwrap_or(0)"};
    case 1:
      return {fmt::format(R"(record = User, source = "SELECT id, name FROM users WHERE id > ? AND name = ?{}", )"
                          R"(args = [min_id, name])",
                          tag),
              R"({"columns":[{"name":"id","ordinal":0,"type_info":"Integer"},)"
              R"({"name":"name","ordinal":1,"type_info":"Text"}],)"
              R"("parameters":{"Left":["Integer","Text"]},"nullable":[false,false]})",
              "q.fetch_all_from(Vec::new()).map(|v| v.len()).unwrap_or(0)"};
    default:
      return {fmt::format(R"(scalar = _, source = "SELECT count(*) FROM users WHERE id > ?{}", args = [min_id])", tag),
              R"j({"columns":[{"name":"count(*)","ordinal":0,"type_info":"Integer"}],)j"
              R"j("parameters":{"Left":["Integer"]},"nullable":[false]})j",
              "{ let _ = name; q.fetch_all_from(Vec::new()).map(|v| v.len()).unwrap_or(0) }"};
  }
}

// The SQL of a query input: the one string literal after `source = `.
std::string sql_of(const std::string& input) {
  size_t start = input.find("source = \"") + 10;
  return input.substr(start, input.find('"', start) - start);
}

std::string record_name(int i) {
  return fmt::format("query-{}.json", macros::testing::query_hash(sql_of(query(i).input)));
}

int fail(const std::string& message) {
  std::cerr << "vorn_bench_query_offline: " << message << "\n";
  return 1;
}

TokenStream tokens(const std::string& source) {
  auto t = macros::syntax::tokenize(source);
  if (!t) throw std::runtime_error("does not tokenise: " + source);
  return std::move(t).value();
}

// Expands in the package `manifest`; a compile error in the output is a failure.
std::string expand(const TokenStream& input) {
  std::string out = macros::entry::expand_query(input).to_string();
  if (out.find("compile_error") != std::string::npos) throw std::runtime_error("expansion failed: " + out);
  return out;
}

void use_package(const fs::path& manifest) {
  ::setenv("CARGO_MANIFEST_DIR", manifest.c_str(), 1);
  for (const char* name : {"DATABASE_URL", "VORN_OFFLINE", "VORN_OFFLINE_DIR"}) ::unsetenv(name);
}

constexpr const char* kPreamble =
    "#![allow(dead_code, unused)]\n"
    "#[derive(Debug)]\n"
    "pub struct User {\n    pub id: i64,\n    pub name: String,\n}\n";

std::string function(int i, const std::string& query_expr, const std::string& body) {
  return fmt::format("\npub fn query_{}(min_id: i64, name: &str) -> usize {{\n    let q = {};\n    {}\n}}\n", i,
                     query_expr, body);
}

int generate(const fs::path& dir, int count) {
  fs::path vorn_dir = dir / "vorn", hand_dir = dir / "hand";
  fs::remove_all(vorn_dir / ".vorn");
  fs::create_directories(vorn_dir / "src");
  fs::create_directories(vorn_dir / ".vorn");
  fs::create_directories(hand_dir / "src");
  std::ofstream(vorn_dir / ".env") << "";
  use_package(vorn_dir);

  fs::path expansions = dir / "expansions";
  fs::create_directories(expansions);
  fs::create_directories(dir / "replay/src");
  std::string with_macro = kPreamble, by_hand = kPreamble, replayed = kPreamble;
  for (int i = 0; i < count; ++i) {
    Query q = query(i);
    auto describe = Describe<Sqlite>::from_json(*json::parse(q.describe));
    if (!describe) return fail("describe: " + describe.error().display());
    auto saved = macros::testing::save_record<Sqlite>(sql_of(q.input), std::move(describe).value(), vorn_dir / ".vorn");
    if (!saved) return fail(saved.error().display());
    with_macro += function(i, "vorn_macros::expand_query!(" + q.input + ")", q.body);
    std::string expansion = expand(tokens(q.input));
    by_hand += function(i, expansion, q.body);
    std::ofstream(expansions / fmt::format("{}.rs", i)) << expansion;
    replayed += function(i, fmt::format("replay::replay!({})", i), q.body);
  }
  std::ofstream(dir / "replay/src/lib.rs") << replayed;
  std::ofstream(vorn_dir / "src/lib.rs") << with_macro;
  std::ofstream(hand_dir / "src/lib.rs") << by_hand;
  return 0;
}

int time(const fs::path& dir, int iterations) {
  use_package(dir / "vorn");
  using Clock = std::chrono::steady_clock;
  auto micros = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  static constexpr const char* kForms[] = {"anonymous record, 4 columns, 2 arguments",
                                          "explicit record, 2 columns, 2 typed arguments",
                                          "scalar, 1 typed argument"};
  constexpr int kRounds = 5;
  std::printf("%-48s %10s %10s %10s\n", "form", "cold (us)", "best (us)", "mean (us)");
  for (int form = 0; form < 3; ++form) {
    TokenStream input = tokens(query(form).input);
    auto t0 = Clock::now();
    expand(input);
    auto t1 = Clock::now();
    // Rounds of warm expansions: the best round's mean, and the mean over all rounds.
    double best = 0, sum = 0;
    for (int round = 0; round < kRounds; ++round) {
      size_t total = 0;
      auto r0 = Clock::now();
      for (int n = 0; n < iterations; ++n) total += macros::entry::expand_query(input).size();
      double mean = micros(Clock::now() - r0) / iterations;
      if (total == 0) return fail("empty expansions");
      best = round == 0 ? mean : std::min(best, mean);
      sum += mean;
    }
    std::printf("%-48s %10.1f %10.2f %10.2f\n", kForms[form], micros(t1 - t0), best, sum / kRounds);
  }
  std::printf("(warm: %d rounds of %d expansions of each form; best round and mean of rounds)\n", kRounds,
              iterations);

  // Every other query of the crate once: each reads its own record. Those of the second half each
  // run after 32 MB of other memory was touched, as a compiler's own work between two macro calls
  // evicts the caches; the eviction is not timed.
  std::vector<TokenStream> inputs;
  for (int i = 3; fs::exists(dir / "vorn/.vorn" / record_name(i)); ++i) inputs.push_back(tokens(query(i).input));
  if (inputs.size() < 2) return fail("too few records: run `generate` with a count of 5 or more");
  std::vector<unsigned char> evict(size_t{32} << 20);
  // Volatile, so that the touching is never optimised away.
  volatile unsigned char* touched = evict.data();
  size_t failed = 0;
  double spent[2] = {0, 0};
  size_t counted[2] = {0, 0};
  // A successful expansion is one brace group; an error is a `compile_error!` call.
  for (size_t k = 0; k < inputs.size(); ++k) {
    const size_t cold = 2 * k >= inputs.size() ? 1 : 0;
    if (cold != 0) {
      for (size_t b = 0; b < evict.size(); b += 64) touched[b] = static_cast<unsigned char>(touched[b] + 1);
    }
    auto d0 = Clock::now();
    TokenStream out = macros::entry::expand_query(inputs[k]);
    spent[cold] += micros(Clock::now() - d0);
    ++counted[cold];
    failed += out.size() != 1 || !out[0].is_group(macros::Delimiter::Brace);
  }
  if (failed != 0) return fail(fmt::format("{} expansions failed", failed));
  std::printf("%-48s %10.2f  (mean of %zu distinct queries, each record read once)\n", "first expansion of a query",
              spent[0] / static_cast<double>(counted[0]), counted[0]);
  std::printf("%-48s %10.2f  (mean of %zu others, 32 MB touched before each)\n", "the same, caches evicted",
              spent[1] / static_cast<double>(counted[1]), counted[1]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 4) return generate(argv[2], std::stoi(argv[3]));
    if (mode == "time" && (argc == 3 || argc == 4)) return time(argv[2], argc == 4 ? std::stoi(argv[3]) : 20000);
    return fail("usage: vorn_bench_query_offline generate DIR COUNT | time DIR [ITERATIONS]");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
