#pragma once
// Query shapes whose programs fork at many places (window functions, deep subqueries, many scalar
// subqueries, long chains of joins), over the tables of the describe benchmark's schema.

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vorn::bench {

struct StressQuery {
  std::string name;
  std::string sql;
};

inline std::string nested_subqueries(int depth) {
  std::string sql = "SELECT name AS x FROM users ORDER BY x LIMIT 10";
  for (int i = 0; i < depth; ++i) sql = fmt::format("SELECT x FROM ({}) ORDER BY x LIMIT 10", sql);
  return sql;
}

inline std::string scalar_subqueries(int count) {
  std::string sql = "SELECT u.name";
  for (int i = 0; i < count; ++i)
    sql += fmt::format(", (SELECT count(*) FROM posts p WHERE p.user_id = u.id AND p.id > {})", i);
  return sql + " FROM users u";
}

// `tables` copies of users, each joined to the one before by its id.
inline std::string chained_joins(int tables, const char* join) {
  std::string sql = fmt::format("SELECT u0.name, u{0}.age, u{1}.name, u{1}.email FROM users u0", tables / 2, tables - 1);
  for (int i = 1; i < tables; ++i) sql += fmt::format(" {} users u{} ON u{}.id = u{}.id", join, i, i, i - 1);
  return sql;
}

inline std::vector<StressQuery> stress_queries() {
  return {
      {"window functions",
       "SELECT name, percent_rank() OVER w, cume_dist() OVER w, ntile(3) OVER w FROM users WINDOW w AS (ORDER BY id)"},
      {"60 nested subqueries, ORDER BY/LIMIT", nested_subqueries(60)},
      {"40 scalar subqueries", scalar_subqueries(40)},
      {"50 scalar subqueries", scalar_subqueries(50)},
      {"63 chained LEFT JOINs", chained_joins(64, "LEFT JOIN")},
      {"64-way inner join", chained_joins(64, "JOIN")},
  };
}

}  // namespace vorn::bench
