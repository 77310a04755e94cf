// Describing statements against a live server, vorn and libpq taking turns on the same 20
// queries (10 over built-in types only, 10 over custom types: enums, composites, domains,
// ranges and arrays of them), on one warm session each:
//   prepare   vorn's Parse, Describe and Sync of the unnamed statement (one round trip) against
//             libpq's PQprepare + PQdescribePrepared (two round trips);
//   describe  vorn's whole describe (a new text each time, so a real Parse; the catalog types
//             answered from the session's caches, which are warm after the first round, as they
//             are over a compile; nullability from the catalog and the generic plan) against the
//             same libpq pair.
// Prints the median of each per query group and the ratios vorn / libpq.
//   vorn_bench_pg_describe HOST PORT [ROUNDS]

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fmt::print(stderr, "usage: {} HOST PORT [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string host = argv[1], port = argv[2];
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 200;
  const std::string url = fmt::format(
      "postgres://postgres@{}:{}/postgres?sslmode=disable&statement-cache-capacity=100000&options=-csearch_path%3Dvorn_bench",
      host, port);
  PGconn* setup = PQconnectdb(fmt::format("host={} port={} user=postgres dbname=postgres sslmode=disable", host, port).c_str());
  if (PQstatus(setup) != CONNECTION_OK) die(std::string("libpq: ") + PQerrorMessage(setup));
  PGresult* made = PQexec(setup, kSchema);
  if (PQresultStatus(made) != PGRES_COMMAND_OK) die(std::string("schema: ") + PQerrorMessage(setup));
  PQclear(made);
  PGconn* pq = PQconnectdb(
      fmt::format("host={} port={} user=postgres dbname=postgres sslmode=disable options=-csearch_path=vorn_bench", host,
                  port)
          .c_str());
  if (PQstatus(pq) != CONNECTION_OK) die(std::string("libpq: ") + PQerrorMessage(pq));
  auto options = vorn::postgres::PgConnectOptions::from_str(url);
  if (!options) die(options.error().display());
  auto conn = vorn::rt::block_on(PgConnection::establish(*options));
  if (!conn) die(conn.error().display());

  struct Group {
    const char* name;
    const std::vector<std::string>* queries;
    std::vector<double> vorn_prepare, vorn_describe, libpq;
  } groups[] = {{"built-in types", &kBuiltin, {}, {}, {}}, {"custom types", &kCustom, {}, {}, {}}};
  // One warm-up round fills the session caches of both sides.
  for (Group& g : groups)
    for (const std::string& sql : *g.queries) {
      vorn_describe(*conn, sql);
      libpq_describe(pq, sql);
    }
  for (int r = 0; r < rounds; ++r) {
    for (Group& g : groups) {
      for (const std::string& sql : *g.queries) {
        g.libpq.push_back(libpq_describe(pq, sql));
        g.vorn_prepare.push_back(vorn_prepare(*conn, sql));
        g.vorn_describe.push_back(vorn_describe(*conn, fmt::format("{} -- {}", sql, r)));
      }
    }
  }
  fmt::print("{} rounds over 20 queries; medians per query in microseconds\n", rounds);
  fmt::print("{:<16} {:>10} {:>14} {:>15} {:>16} {:>17}\n", "queries", "libpq", "vorn prepare", "prepare/libpq",
             "vorn describe", "describe/libpq");
  for (Group& g : groups) {
    const double lib = median(g.libpq), prep = median(g.vorn_prepare), desc = median(g.vorn_describe);
    fmt::print("{:<16} {:>10.1f} {:>14.1f} {:>15.2f} {:>16.1f} {:>17.2f}\n", g.name, lib, prep, prep / lib, desc,
               desc / lib);
  }
  PQfinish(pq);
  PGresult* dropped = PQexec(setup, "DROP SCHEMA vorn_bench CASCADE");
  PQclear(dropped);
  PQfinish(setup);
  return 0;
}
