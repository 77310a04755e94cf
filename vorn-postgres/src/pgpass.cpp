/*
 * Finds a password in a pgpass file for one host, port, database and username. load_password
 * chooses the file, load_password_from_file checks and reads it, load_password_from_reader splits
 * it into lines, and load_password_from_line compares the fields; the first matching line wins. A
 * failure at any stage gives no password and no error to the caller, though some are logged. The
 * field helpers share a view of the line that shrinks from the front, so fields must be matched in
 * file order.
 */
#include "vorn/postgres/pgpass.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "event.h"
#include "vorn/core/io_error.h"
#include "vorn/core/utf8.h"

namespace vorn::postgres {
namespace {

using log::Level;
constexpr std::string_view kTarget = "vorn_postgres::options::pgpass";
constexpr std::string_view kPathFields[] = {"message", "path"};
constexpr std::string_view kPermissionFields[] = {"message", "path", "permissions"};
// A missing file is logged at Debug; the other events here are warnings.
constexpr trace::Metadata kNotFoundMeta = detail::event_metadata(kTarget, Level::Debug, kPathFields, __LINE__);
constexpr trace::Metadata kOpenFailedMeta = detail::event_metadata(kTarget, Level::Warn, kPathFields, __LINE__);
constexpr trace::Metadata kPermissionsMeta = detail::event_metadata(kTarget, Level::Warn, kPermissionFields, __LINE__);
constexpr trace::Metadata kMalformedMeta = detail::event_metadata(kTarget, Level::Warn, trace::kMessageField, __LINE__);
trace::Callsite g_not_found(kNotFoundMeta);
trace::Callsite g_open_failed(kOpenFailedMeta);
trace::Callsite g_permissions(kPermissionsMeta);
trace::Callsite g_malformed(kMalformedMeta);

std::optional<std::filesystem::path> home_dir() {
  // An empty HOME is treated as unset, and the home directory of the effective user's account is
  // used in its place.
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  std::vector<char> buf(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir ||
      !*found->pw_dir)
    return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

// The next field of `rest` with escapes removed, advancing `rest` past its ':'; none (and
// `rest` unchanged) when no unescaped ':' follows.
std::optional<std::string> find_next_field(std::string_view& rest) {
  bool escaping = false;
  std::optional<std::string> out;
  // Everything before `copied` is already in `out` or was a dropped backslash. For `a\:b:x` the
  // backslash moves `a` to `out` and sets `copied` to 2; the colon at 2 is escaped, so the one at
  // 4 ends the field, `:b` is appended and the result is `a:b`.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == ':' && !escaping) {
      std::string field = out ? std::move(*out) : std::string();
      // Must run before remove_prefix, because `i` and `copied` are offsets into the unshortened
      // view.
      field.append(rest.substr(copied, i - copied));
      rest.remove_prefix(i + 1);
      return field;
    }
    if (c == '\\') {
      if (!out) out.emplace();
      // The second backslash of a pair stands for itself; a single one is dropped and only
      // protects the next character.
      if (escaping) out->push_back('\\');
      else out->append(rest.substr(copied, i - copied));
      escaping = !escaping;
      copied = i + 1;
    } else {
      escaping = false;
    }
  }
  return std::nullopt;
}

bool matches_next_field(std::string_view& rest, std::string_view value) {
  // Moves `rest` past the field even when the value differs, so after a mismatch the line can't be
  // tried again from here.
  std::optional<std::string> field = find_next_field(rest);
  if (!field) {
    trace::emit_event(g_malformed, [] {
      return std::array<trace::FieldValue, 1>{trace::MessageValue{"Malformed line in pgpass file"}};
    });
    return false;
  }
  return *field == "*" || *field == value;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<std::string> load_password(std::string_view host, std::uint16_t port, std::string_view username,
                                         std::optional<std::string_view> database) {
  if (const char* file = std::getenv("PGPASSFILE")) {
    // A file without a matching line does not end the search; the one in the home directory is
    // tried next.
    if (auto password = load_password_from_file(file, host, port, username, database)) return password;
  }
  std::optional<std::filesystem::path> home = home_dir();
  if (!home) return std::nullopt;
  return load_password_from_file(*home / ".pgpass", host, port, username, database);
}

std::optional<std::string> load_password_from_file(std::filesystem::path path, std::string_view host,
                                                   std::uint16_t port, std::string_view username,
                                                   std::optional<std::string_view> database) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because the logging calls below may overwrite errno.
    const int code = errno;
    if (code == ENOENT) {
      trace::emit_event(g_not_found, [&] {
        return std::array<trace::FieldValue, 2>{trace::MessageValue{"`.pgpass` file not found"}, path.string()};
      });
    } else {
      trace::emit_event(g_open_failed, [&] {
        return std::array<trace::FieldValue, 2>{
            trace::MessageValue{fmt::format("Failed to open `.pgpass` file: {}", IoError::from_errno(code).debug())},
            path.string()};
      });
    }
    return std::nullopt;
  }
  struct stat st {};
  // Examines the opened file rather than the path, so the mode checked belongs to the file that is
  // read below.
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  // Any permission for group or others rejects the file: 0600 passes, while 0640 leaves 040 after
  // the mask.
  if ((st.st_mode & 077) != 0) {
    ::close(fd);
    // The mode is printed with its file type bits, so a regular file with 0640 shows as 100640.
    trace::emit_event(g_permissions, [&] {
      return std::array<trace::FieldValue, 3>{trace::MessageValue{"Ignoring path. Permissions are not strict enough"},
                                              path.string(), fmt::format("{:o}", st.st_mode)};
    });
    return std::nullopt;
  }
  // Read what can be read; a read error ends the text there.
  std::string text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal can interrupt the read before any data arrives; that is not the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::istringstream in(std::move(text));
  return load_password_from_reader(in, host, port, username, database);
}

std::optional<std::string> load_password_from_reader(std::istream& in, std::string_view host, std::uint16_t port,
                                                     std::string_view username,
                                                     std::optional<std::string_view> database) {
  std::string line;
  while (std::getline(in, line)) {
    // getline reaches the end of the stream only when the last line has no newline, so this tells
    // whether a "\n" was consumed.
    const bool terminated = !in.eof();
    // Ends the whole search, not just this line: matches further down are not considered.
    if (!is_valid_utf8(line)) return std::nullopt;
    if (line.starts_with('#')) continue;
    // A "\r" is part of the terminator only before a "\n".
    if (terminated && line.ends_with('\r')) line.pop_back();
    if (auto password = load_password_from_line(line, host, port, username, database)) return password;
  }
  return std::nullopt;
}

std::optional<std::string> load_password_from_line(std::string_view line, std::string_view host, std::uint16_t port,
                                                   std::string_view username,
                                                   std::optional<std::string_view> database) {
  std::size_t first = 0;
  while (first < line.size() && is_blank(line[first])) ++first;
  // Tested before the fields, so that blank lines and indented comments are not reported as
  // malformed.
  if (first == line.size() || line[first] == '#') return std::nullopt;

  // Starts from the whole line, so leading blanks remain part of the host field.
  std::string_view rest = line;
  const std::string port_text = std::to_string(port);
  if (!matches_next_field(rest, host)) return std::nullopt;
  if (!matches_next_field(rest, port_text)) return std::nullopt;
  // Without a database the field matches only when it is empty or `*`.
  if (!matches_next_field(rest, database.value_or(""))) return std::nullopt;
  if (!matches_next_field(rest, username)) return std::nullopt;
  // What follows the fourth colon is the password, so colons in it need no escape:
  // `h:47113:app:u:a:b` gives `a:b`.
  return std::string(rest);
}

}  // namespace vorn::postgres
