#pragma once
// The PostgreSQL password file (~/.pgpass or the file PGPASSFILE names): lines of
// host:port:database:username:password where the first four fields match exactly or by "*",
// with backslash escapes; the first matching line gives the password. Nothing here fails: every
// problem means no password and at most a log record under vorn_postgres::options::pgpass.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::postgres {

// PGPASSFILE first, then ~/.pgpass.
std::optional<std::string> load_password(std::string_view host, std::uint16_t port, std::string_view username,
                                         std::optional<std::string_view> database);

// Refuses (with a Warn record) a file that group or others may access.
std::optional<std::string> load_password_from_file(std::filesystem::path path, std::string_view host,
                                                   std::uint16_t port, std::string_view username,
                                                   std::optional<std::string_view> database);

// Scans line by line; stops at a read error or a line that is not UTF-8.
std::optional<std::string> load_password_from_reader(std::istream& in, std::string_view host, std::uint16_t port,
                                                     std::string_view username,
                                                     std::optional<std::string_view> database);

// The password of one line (without its terminator) when its first four fields match.
std::optional<std::string> load_password_from_line(std::string_view line, std::string_view host, std::uint16_t port,
                                                   std::string_view username,
                                                   std::optional<std::string_view> database);

}  // namespace vorn::postgres
