// Describing statements against a live server, vorn and libpq taking turns on the same 20
// queries (10 over built-in types only, 10 over custom types: enums, composites, domains,
// ranges and arrays of them), on one warm session each:
//   prepare   vorn's Parse, Describe and Sync of the unnamed statement (one round trip) against
//             libpq's PQprepare + PQdescribePrepared (two round trips);
//   describe  vorn's whole describe (a new text each time, so a real Parse; the catalog types
//             answered from the session's caches, which are warm after the first round, as they
//             are over a compile; nullability from the catalog and the generic plan) against the
//             same libpq pair.
// Prints the median of each per query group and the ratios vorn / libpq. Diagnostic columns,
// outside the ratios, all over libpq: in pipeline mode Parse, Describe and Sync in one round
// trip (the floor of one round trip with the server's work) and a bare round trip (a Sync
// alone); the catalog nullability query of the columns alone in one round trip (vorn asks the
// catalog once per table and session, so a warm describe sends none); the SET LOCAL and EXPLAIN
// of the generic plan alone in one round trip; and from these the floor of a describe in one
// round trip, pipelined + explain - round trip, per query.
// MODE runs one side alone, for counting its system calls (strace -c, perf trace):
//   vorn_bench_pg_describe HOST PORT [ROUNDS] [all|vorn-prepare|vorn-describe|libpq]

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vorn/core/runtime.h"
#include "vorn/postgres/connection.h"

namespace {

using Clock = std::chrono::steady_clock;
using vorn::postgres::PgConnection;

constexpr const char* kSchema = R"(
DROP SCHEMA IF EXISTS vorn_bench CASCADE;
CREATE SCHEMA vorn_bench;
SET search_path = vorn_bench;
CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy');
CREATE TYPE pair AS (a int4, gone text, b mood);
ALTER TYPE pair DROP ATTRIBUTE gone;
CREATE DOMAIN positive AS int4 CHECK (VALUE > 0);
CREATE DOMAIN small_positive AS positive CHECK (VALUE < 100);
CREATE TYPE floatrange AS RANGE (subtype = float8);
CREATE TABLE a (id int4 PRIMARY KEY, x int4 NOT NULL, note text);
CREATE TABLE b (id int4 PRIMARY KEY, a_id int4, y int4 NOT NULL);
CREATE TABLE c (id int4 PRIMARY KEY, m mood NOT NULL, ms mood[], p pair, s small_positive, r floatrange, ps pair[]);
INSERT INTO a SELECT i, i, 'n' FROM generate_series(1, 1000) i;
INSERT INTO b SELECT i, i * 2, i FROM generate_series(1, 500) i;
ANALYZE a; ANALYZE b;
)";

const std::vector<std::string> kBuiltin = {
    "SELECT id, x, note FROM a WHERE id = $1",
    "SELECT a.x, b.y FROM a LEFT JOIN b ON b.a_id = a.id",
    "SELECT a.x, b.y FROM a LEFT JOIN b ON b.a_id = a.id ORDER BY a.x",
    "SELECT a.x, b.y FROM b RIGHT JOIN a ON b.a_id = a.id WHERE a.id > $1",
    "SELECT a.id, count(b.y) AS n FROM a LEFT JOIN b ON b.a_id = a.id GROUP BY a.id",
    "INSERT INTO a (id, x, note) VALUES ($1, $2, $3) RETURNING id",
    "UPDATE b SET y = y + 1 WHERE a_id = $1",
    "SELECT now(), $1::text || 'x', 1 + $2::int8",
    "SELECT x FROM a WHERE note LIKE $1 LIMIT 10",
    "DELETE FROM b WHERE id = $1",
};
const std::vector<std::string> kCustom = {
    "SELECT m FROM c WHERE id = $1",
    "SELECT ms FROM c",
    "SELECT p FROM c WHERE m = $1",
    "SELECT s FROM c",
    "SELECT r FROM c",
    "SELECT ps FROM c",
    "SELECT id, m, ms, p FROM c WHERE s = $1",
    "INSERT INTO c (id, m, p) VALUES ($1, $2, $3) RETURNING ms",
    "SELECT c.m, a.x FROM a LEFT JOIN c ON c.id = a.id",
    "UPDATE c SET r = $1 WHERE m = $2",
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

[[noreturn]] void die(const std::string& what) {
  fmt::print(stderr, "{}\n", what);
  std::exit(1);
}

template <class F>
double micros(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double vorn_prepare(PgConnection& conn, const std::string& sql) {
  return micros([&] {
    auto prepared = vorn::rt::block_on(conn.prepare(sql, {}, nullptr, false));
    if (!prepared) die("vorn prepare: " + prepared.error().display());
  });
}

double vorn_describe(PgConnection& conn, const std::string& sql) {
  return micros([&] {
    auto described = vorn::rt::block_on(conn.describe(sql));
    if (!described) die("vorn describe: " + described.error().display());
  });
}

double libpq_describe(PGconn* conn, const std::string& sql) {
  return micros([&] {
    PGresult* prepared = PQprepare(conn, "", sql.c_str(), 0, nullptr);
    if (PQresultStatus(prepared) != PGRES_COMMAND_OK) die(std::string("libpq: ") + PQerrorMessage(conn));
    PQclear(prepared);
    PGresult* described = PQdescribePrepared(conn, "");
    if (PQresultStatus(described) != PGRES_COMMAND_OK) die(std::string("libpq: ") + PQerrorMessage(conn));
    PQclear(described);
  });
}

// One round trip of Parse, Describe and Sync on a session in pipeline mode.
double libpq_pipelined(PGconn* conn, const std::string& sql) {
  return micros([&] {
    if (!PQsendPrepare(conn, "", sql.c_str(), 0, nullptr) || !PQsendDescribePrepared(conn, "") || !PQpipelineSync(conn))
      die(std::string("libpq pipeline: ") + PQerrorMessage(conn));
    for (ExecStatusType want : {PGRES_COMMAND_OK, PGRES_COMMAND_OK}) {
      PGresult* result = PQgetResult(conn);
      if (PQresultStatus(result) != want) die(std::string("libpq pipeline: ") + PQerrorMessage(conn));
      PQclear(result);
      if (PQgetResult(conn) != nullptr) die("libpq pipeline: a second result for one command");
    }
    PGresult* synced = PQgetResult(conn);
    if (PQresultStatus(synced) != PGRES_PIPELINE_SYNC) die(std::string("libpq pipeline: ") + PQerrorMessage(conn));
    PQclear(synced);
  });
}

// A Sync alone: the round trip with next to no work on the server.
double libpq_round_trip(PGconn* conn) {
  return micros([&] {
    if (!PQpipelineSync(conn)) die(std::string("libpq pipeline: ") + PQerrorMessage(conn));
    PGresult* synced = PQgetResult(conn);
    if (PQresultStatus(synced) != PGRES_PIPELINE_SYNC) die(std::string("libpq pipeline: ") + PQerrorMessage(conn));
    PQclear(synced);
  });
}

PGresult* checked(PGconn* conn, PGresult* result, ExecStatusType want, std::string_view what) {
  if (PQresultStatus(result) != want) die(fmt::format("libpq {}: {}", what, PQerrorMessage(conn)));
  return result;
}

// The two later steps of vorn's describe, each alone in one round trip over libpq, for one
// query prepared by name: the catalog nullability query (the same text vorn builds, for the
// same columns) and the EXPLAIN of the generic plan. Queries without result columns have
// neither.
struct ServerSteps {
  std::string sql, name, explain;
  std::string catalog_name;
  std::vector<std::string> catalog_values;

  static ServerSteps prepare(PGconn* conn, const std::string& sql, std::size_t index) {
    ServerSteps steps;
    steps.sql = sql;
    steps.name = fmt::format("bench_q{}", index);
    const std::string& name = steps.name;
    PQclear(checked(conn, PQprepare(conn, name.c_str(), sql.c_str(), 0, nullptr), PGRES_COMMAND_OK, "prepare"));
    PGresult* described = checked(conn, PQdescribePrepared(conn, name.c_str()), PGRES_COMMAND_OK, "describe");
    const int params = PQnparams(described), fields = PQnfields(described);
    if (fields > 0) {
      steps.explain = "SET LOCAL plan_cache_mode = force_generic_plan; EXPLAIN (VERBOSE, COSTS OFF, FORMAT JSON) EXECUTE " + name;
      for (int i = 0; i < params; ++i) steps.explain += i == 0 ? "(NULL" : ", NULL";
      if (params > 0) steps.explain += ')';
      std::string text = "SELECT NOT attnotnull FROM ( ";
      for (int k = 0; k < fields; ++k) {
        if (k > 0) text += "UNION ALL ";
        text += k == 0 ? fmt::format("( SELECT ${}::int4 AS idx, ${}::int4 AS table_id, ${}::int2 AS col_idx ) ", 3 * k + 1,
                                     3 * k + 2, 3 * k + 3)
                       : fmt::format("( SELECT ${}::int4, ${}::int4, ${}::int2 ) ", 3 * k + 1, 3 * k + 2, 3 * k + 3);
        steps.catalog_values.push_back(std::to_string(k));
        steps.catalog_values.push_back(std::to_string(PQftable(described, k)));
        steps.catalog_values.push_back(std::to_string(PQftablecol(described, k)));
      }
      text += ") AS col LEFT JOIN pg_catalog.pg_attribute ON table_id IS NOT NULL AND attrelid = table_id AND attnum = "
              "col_idx ORDER BY idx";
      steps.catalog_name = fmt::format("bench_catalog{}", index);
      PQclear(checked(conn, PQprepare(conn, steps.catalog_name.c_str(), text.c_str(), 0, nullptr), PGRES_COMMAND_OK,
                      "prepare"));
    }
    PQclear(described);
    return steps;
  }
  bool has_columns() const { return !explain.empty(); }
  // The statement is prepared again first (not timed), so that the EXPLAIN plans it as vorn's
  // does for each newly described statement, rather than finding its generic plan cached.
  double time_explain(PGconn* conn) const {
    PQclear(checked(conn, PQexec(conn, ("DEALLOCATE " + name).c_str()), PGRES_COMMAND_OK, "deallocate"));
    PQclear(checked(conn, PQprepare(conn, name.c_str(), sql.c_str(), 0, nullptr), PGRES_COMMAND_OK, "prepare"));
    return micros([&] { PQclear(checked(conn, PQexec(conn, explain.c_str()), PGRES_TUPLES_OK, "explain")); });
  }
  double time_catalog(PGconn* conn) const {
    std::vector<const char*> values;
    for (const std::string& v : catalog_values) values.push_back(v.c_str());
    return micros([&] {
      PQclear(checked(conn,
                      PQexecPrepared(conn, catalog_name.c_str(), static_cast<int>(values.size()), values.data(),
                                     nullptr, nullptr, 0),
                      PGRES_TUPLES_OK, "catalog"));
    });
  }
};

PGconn* libpq_connect(const std::string& host, const std::string& port) {
  PGconn* conn = PQconnectdb(
      fmt::format("host={} port={} user=postgres dbname=postgres sslmode=disable options=-csearch_path=vorn_bench", host,
                  port)
          .c_str());
  if (PQstatus(conn) != CONNECTION_OK) die(std::string("libpq: ") + PQerrorMessage(conn));
  return conn;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fmt::print(stderr, "usage: {} HOST PORT [ROUNDS] [all|vorn-prepare|vorn-describe|libpq]\n", argv[0]);
    return 2;
  }
  const std::string host = argv[1], port = argv[2];
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 200;
  const std::string mode = argc > 4 ? argv[4] : "all";
  if (mode != "all" && mode != "vorn-prepare" && mode != "vorn-describe" && mode != "libpq") die("unknown mode " + mode);
  const bool all = mode == "all";
  const std::string url = fmt::format(
      "postgres://postgres@{}:{}/postgres?sslmode=disable&statement-cache-capacity=100000&options=-csearch_path%3Dvorn_bench",
      host, port);
  PGconn* setup = PQconnectdb(fmt::format("host={} port={} user=postgres dbname=postgres sslmode=disable", host, port).c_str());
  if (PQstatus(setup) != CONNECTION_OK) die(std::string("libpq: ") + PQerrorMessage(setup));
  PGresult* made = PQexec(setup, kSchema);
  if (PQresultStatus(made) != PGRES_COMMAND_OK) die(std::string("schema: ") + PQerrorMessage(setup));
  PQclear(made);
  PGconn* pq = libpq_connect(host, port);
  PGconn* piped = libpq_connect(host, port);
  if (!PQenterPipelineMode(piped)) die(std::string("libpq pipeline: ") + PQerrorMessage(piped));
  auto options = vorn::postgres::PgConnectOptions::from_str(url);
  if (!options) die(options.error().display());
  auto conn = vorn::rt::block_on(PgConnection::establish(*options));
  if (!conn) die(conn.error().display());

  struct Group {
    const char* name;
    const std::vector<std::string>* queries;
    std::vector<double> vorn_prepare, vorn_describe, libpq, pipelined, round_trip, catalog, explain, floor,
        vorn_describe_again;
    std::vector<ServerSteps> steps;
  } groups[] = {{"built-in types", &kBuiltin, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}},
                {"custom types", &kCustom, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}}};
  PGconn* parts = libpq_connect(host, port);
  std::size_t prepared_steps = 0;
  for (Group& g : groups)
    for (const std::string& sql : *g.queries) g.steps.push_back(ServerSteps::prepare(parts, sql, prepared_steps++));
  // One warm-up round fills the session caches of both sides.
  for (Group& g : groups)
    for (const std::string& sql : *g.queries) {
      vorn_describe(*conn, sql);
      libpq_describe(pq, sql);
      libpq_pipelined(piped, sql);
    }
  for (int r = 0; r < rounds; ++r) {
    for (Group& g : groups) {
      for (const std::string& sql : *g.queries) {
        const std::string fresh = fmt::format("{} -- {}", sql, r);
        if (all || mode == "libpq") g.libpq.push_back(libpq_describe(pq, sql));
        if (all || mode == "vorn-prepare") g.vorn_prepare.push_back(vorn_prepare(*conn, sql));
        if (all || mode == "vorn-describe") g.vorn_describe.push_back(vorn_describe(*conn, fresh));
      }
    }
  }
  // The diagnostics in rounds of their own, after the measured ones, with vorn's describe
  // taking turns with them again for the ratio to the floor.
  for (int r = 0; all && r < rounds; ++r) {
    for (Group& g : groups) {
      for (std::size_t i = 0; i < g.queries->size(); ++i) {
        const std::string& sql = (*g.queries)[i];
        const double pipelined = libpq_pipelined(piped, sql), round_trip = libpq_round_trip(piped);
        g.pipelined.push_back(pipelined);
        g.round_trip.push_back(round_trip);
        if (g.steps[i].has_columns()) {
          const double catalog = g.steps[i].time_catalog(parts), explain = g.steps[i].time_explain(parts);
          g.catalog.push_back(catalog);
          g.explain.push_back(explain);
          g.floor.push_back(pipelined + explain - round_trip);
        } else {
          g.floor.push_back(pipelined);
        }
        g.vorn_describe_again.push_back(vorn_describe(*conn, fmt::format("{} -- again {}", sql, r)));
      }
    }
  }
  if (!all) {
    fmt::print("{} rounds of {} alone; medians per query in microseconds\n", rounds, mode);
    for (Group& g : groups) {
      const std::vector<double>& took =
          mode == "libpq" ? g.libpq : mode == "vorn-prepare" ? g.vorn_prepare : g.vorn_describe;
      fmt::print("{:<16} {:>10.1f}\n", g.name, median(took));
    }
    return 0;
  }
  fmt::print("{} rounds over 20 queries; medians per query in microseconds\n", rounds);
  fmt::print("{:<16} {:>10} {:>14} {:>15} {:>16} {:>17}\n", "queries", "libpq", "vorn prepare", "prepare/libpq",
             "vorn describe", "describe/libpq");
  for (Group& g : groups) {
    const double lib = median(g.libpq), prep = median(g.vorn_prepare), desc = median(g.vorn_describe);
    fmt::print("{:<16} {:>10.1f} {:>14.1f} {:>15.2f} {:>16.1f} {:>17.2f}\n", g.name, lib, prep, prep / lib, desc,
               desc / lib);
  }
  fmt::print("diagnostic, libpq, one round trip each (catalog and explain over the queries with result columns)\n");
  fmt::print("{:<16} {:>10} {:>11} {:>9} {:>9} {:>15} {:>15}\n", "queries", "pipelined", "round trip", "catalog",
             "explain", "1-trip floor", "describe/floor");
  for (Group& g : groups)
    fmt::print("{:<16} {:>10.1f} {:>11.1f} {:>9.1f} {:>9.1f} {:>15.1f} {:>15.2f}\n", g.name, median(g.pipelined),
               median(g.round_trip), median(g.catalog), median(g.explain), median(g.floor),
               median(g.vorn_describe_again) / median(g.floor));
  PQfinish(pq);
  PQfinish(piped);
  PQfinish(parts);
  PGresult* dropped = PQexec(setup, "DROP SCHEMA vorn_bench CASCADE");
  PQclear(dropped);
  PQfinish(setup);
  return 0;
}
