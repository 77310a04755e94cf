#pragma once
// The fixture of the SQLite describe benchmarks: the schema and the 50 queries.

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vorn::bench {

// The median of a sample (the mean of the middle two for an even count).
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline constexpr const char* kSchema = R"(
  CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT, age INT4 NOT NULL DEFAULT 0,
                      active BOOLEAN NOT NULL DEFAULT 1, score REAL, born DATE, seen DATETIME);
  CREATE TABLE posts (id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users (id), title TEXT NOT NULL,
                      body TEXT, created DATETIME NOT NULL);
  CREATE TABLE tags (id INTEGER PRIMARY KEY, label TEXT NOT NULL UNIQUE);
  CREATE TABLE post_tags (post_id INTEGER NOT NULL, tag_id INTEGER NOT NULL, PRIMARY KEY (post_id, tag_id));
  CREATE VIEW user_posts AS SELECT u.id AS user_id, u.name, p.title FROM users u JOIN posts p ON p.user_id = u.id;
  INSERT INTO users (name, email) VALUES ('ann', 'ann@example.com'), ('bob', NULL);
  INSERT INTO posts (user_id, title, created) VALUES (1, 'hello', '2024-01-01 00:00:00');
)";

inline std::vector<std::string> queries() {
  std::vector<std::string> q = {
      "SELECT id, name, email FROM users WHERE id = ?",
      "SELECT * FROM users",
      "SELECT name, age, active FROM users WHERE age > ? ORDER BY name",
      "SELECT u.name, p.title FROM users u JOIN posts p ON p.user_id = u.id",
      "SELECT count(*) FROM posts",
      "SELECT user_id, name, title FROM user_posts",
      "INSERT INTO users (name) VALUES (?)",
      "INSERT INTO users (name, email) VALUES (?, ?) RETURNING id, name",
      "UPDATE users SET score = ? WHERE id = ?",
      "DELETE FROM posts WHERE id = ? RETURNING title",
      "SELECT t.label FROM tags t JOIN post_tags pt ON pt.tag_id = t.id WHERE pt.post_id = ?",
      "SELECT max(score), min(age) FROM users",
      "SELECT id FROM users WHERE email IS NULL; SELECT id FROM posts",
      "SELECT 1",
      "SELECT name || '!' AS loud FROM users",
      "SELECT coalesce(email, name) FROM users",
      "SELECT born, seen FROM users WHERE born < ?",
      "SELECT p.id, p.title, p.body, p.created FROM posts p WHERE p.user_id IN (SELECT id FROM users WHERE active)",
      "WITH recent AS (SELECT * FROM posts ORDER BY created DESC LIMIT 10) SELECT title FROM recent",
      "SELECT user_id, count(*) AS n FROM posts GROUP BY user_id HAVING n > ?",
  };
  // Variations of the column lists fill the set up to 50.
  const char* columns[] = {"id", "name", "email", "age", "active", "score", "born", "seen", "name, email",
                           "id, age", "score, born", "id, name, seen", "email, active", "age, score", "id, seen"};
  for (const char* c : columns) q.push_back(fmt::format("SELECT {} FROM users WHERE id > ?", c));
  const char* post_columns[] = {"id", "title", "body", "created", "user_id", "title, body", "id, created",
                                "user_id, title", "body, created", "id, title, body, created", "title, created",
                                "id, user_id", "body", "created, user_id", "id, body"};
  for (const char* c : post_columns) q.push_back(fmt::format("SELECT {} FROM posts ORDER BY id", c));
  q.resize(50);
  return q;
}

// The describe written directly against the C API: the same open flags, PRAGMA, statement loop,
// declared types, one probing step, value types and column metadata; with `read_explain`, also
// the rows of each statement's program, listed by the statement in EXPLAIN mode before its
// probing step (the input of the bytecode analysis).
inline long bare_describe(const std::string& path, const std::string& sql, bool read_explain) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_READWRITE | SQLITE_OPEN_PRIVATECACHE;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) std::abort();
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* pragma = nullptr;
  sqlite3_prepare_v3(db, "PRAGMA foreign_keys = ON; ", -1, 0, &pragma, nullptr);
  while (sqlite3_step(pragma) == SQLITE_ROW) {
  }
  sqlite3_finalize(pragma);
  long checksum = 0;
  const char* tail = sql.c_str();
  const char* end = tail + sql.size();
  std::vector<sqlite3_stmt*> statements;
  while (tail < end) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, tail, static_cast<int>(end - tail), 0, &stmt, &tail) != SQLITE_OK) std::abort();
    if (stmt == nullptr) continue;
    statements.push_back(stmt);
    checksum += sqlite3_bind_parameter_count(stmt);
    int n = sqlite3_column_count(stmt);
    if (read_explain && n > 0) {
      // The statement lists its own program in EXPLAIN mode, as the describe reads it.
      if (sqlite3_stmt_explain(stmt, 1) != SQLITE_OK) std::abort();
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        checksum += sqlite3_column_int64(stmt, 0) + sqlite3_column_int64(stmt, 2) + sqlite3_column_int64(stmt, 3) +
                    sqlite3_column_int64(stmt, 4) + sqlite3_column_bytes(stmt, 1) + sqlite3_column_bytes(stmt, 5);
      }
      sqlite3_reset(stmt);
      if (sqlite3_stmt_explain(stmt, 0) != SQLITE_OK) std::abort();
    }
    bool stepped = false;
    for (int i = 0; i < n; ++i) {
      std::string name = sqlite3_column_name(stmt, i);
      checksum += static_cast<long>(name.size());
      const char* declared = sqlite3_column_decltype(stmt, i);
      if (declared == nullptr) {
        if (!stepped && sqlite3_stmt_readonly(stmt)) {
          stepped = true;
          sqlite3_step(stmt);
        }
        checksum += sqlite3_column_type(stmt, i);
      } else {
        checksum += static_cast<long>(std::string(declared).size());
      }
      const char* d = sqlite3_column_database_name(stmt, i);
      const char* t = sqlite3_column_table_name(stmt, i);
      const char* o = sqlite3_column_origin_name(stmt, i);
      if (d && t && o) {
        int not_null = 0;
        sqlite3_table_column_metadata(db, d, t, o, nullptr, nullptr, &not_null, nullptr, nullptr);
        checksum += not_null;
      }
    }
  }
  for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
  sqlite3_close(db);
  return checksum;
}

// Runs both timings, `a` first in even rounds and `b` first in odd ones; returns (a's, b's).
template <class A, class B>
std::pair<double, double> take_turns(int round, A&& a, B&& b) {
  if (round % 2 == 0) {
    double x = a();
    return {x, b()};
  }
  double y = b();
  return {a(), y};
}

}  // namespace vorn::bench
