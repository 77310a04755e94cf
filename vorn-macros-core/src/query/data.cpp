#include "query/data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "registry.h"
#include "vorn/core/fs.h"
#include "vorn/core/io_error.h"
#include "vorn/core/json_parse.h"
#include "vorn/core/text.h"
#include "vorn/core/utf8.h"

namespace vorn::macros::query {

std::string hash_string(std::string_view text) {
  // Fetched once: a digest named by EVP_sha256() is looked up among the providers on every call.
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (sha256 == nullptr || EVP_Digest(text.data(), text.size(), digest, &size, sha256, nullptr) != 1) {
    bug("SHA-256 digest failed");
  }
  std::string out;
  append_hex(out, digest, size);
  return out;
}

json::JsonResult<DynQueryData> DynQueryData::from_json_text(std::string_view text) {
  json::Value v = VORN_TRY(json::parse(text));
  static constexpr std::string_view kFields[] = {"db_name", "query", "describe", "hash"};
  // Only checked here; the members live in `v`, which is ours, and are moved out below.
  auto check_field = [](size_t i, const json::Value& value) -> json::JsonResult<void> {
    if (i != 2 && !value.is_string()) return unexpected(json::invalid_type(value, "a string"));
    return {};
  };
  std::vector<bool> seen = VORN_TRY(json::read_struct(v, "struct DynQueryData", kFields, check_field));
  for (size_t i = 0; i < 4; ++i) {
    if (!seen[i]) return unexpected(json::missing_field(kFields[i]));
  }
  auto member = [&v](size_t i) -> json::Value& { return v.is_object() ? v.find(kFields[i]).value() : v[i]; };
  auto take_string = [&member](size_t i) { return std::move(member(i).get_ref<std::string&>()); };
  DynQueryData out;
  out.db_name = take_string(0);
  out.query = take_string(1);
  out.hash = take_string(3);
  out.describe = std::make_shared<const json::Value>(std::move(member(2)));
  return out;
}

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path += dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

namespace {

using Records = std::unordered_map<std::string, DynQueryData>;

constexpr std::string_view kCollision = "hash collision for saved query data";

using Contents = Expected<std::optional<std::string>, IoError>;

// The record in `contents`, the result of reading `path` (none when the file is absent).
Expected<std::optional<DynQueryData>, BoxDynError> parse_record(const std::string& path, Contents contents) {
  if (!contents) {
    return unexpected(BoxDynError(
        fmt::format("failed to read saved query path {}: {}", utf8_lossy(path), contents.error().display())));
  }
  if (!*contents) return std::optional<DynQueryData>();
  // Text that is not UTF-8 never parses (the parser checks the bytes of strings, and none outside
  // them may be above 0x7F), so it is looked for only when the text did not parse.
  auto record = DynQueryData::from_json_text(**contents);
  if (!record) {
    if (!is_valid_utf8(**contents)) {
      return unexpected(BoxDynError(fmt::format("failed to read saved query path {}: {}", utf8_lossy(path),
                                                "stream did not contain valid UTF-8")));
    }
    return unexpected(BoxDynError(std::move(record).error()));
  }
  record->typed = std::make_shared<TypedRecordSlot>();
  return std::optional<DynQueryData>(std::move(record).value());
}

// The record under `key` in the cache's `records`, else read by `read(path)` (the file's text, or
// none when it is absent) from the path `path_of()` gives.
template <class PathOf, class Read>
Expected<std::optional<DynQueryData>, BoxDynError> load_record(Records OfflineRecords::*records, std::string key,
                                                               std::string_view sql, PathOf&& path_of, Read&& read) {
  auto cache = registry().offline_records.lock();
  if (cache.poisoned()) {
    cache->by_path.clear();
    cache->by_query.clear();
  }
  Records& cached = (*cache).*records;
  if (auto it = cached.find(key); it != cached.end()) {
    if (it->second.query != sql) return unexpected(BoxDynError(kCollision));
    return std::optional<DynQueryData>(it->second);
  }
  const std::string path = path_of();
  std::optional<DynQueryData> record = VORN_TRY(parse_record(path, read(path)));
  if (!record) return record;
  if (record->query != sql) return unexpected(BoxDynError(kCollision));
  cached.emplace(std::move(key), *record);  // shares the tree and the typed form
  return record;
}

}  // namespace

std::string record_file_name(std::string_view sql) {
  std::string name = "query-";
  name.reserve(6 + 2 * 32 + 5);
  name += hash_string(sql);
  name += ".json";
  return name;
}

Expected<DynQueryData, BoxDynError> DynQueryData::from_data_file(const std::filesystem::path& path,
                                                                 std::string_view sql) {
  std::optional<DynQueryData> record = VORN_TRY(load_record(
      &OfflineRecords::by_path, path.native(), sql, [&path] { return path.native(); },
      [&path](const std::string&) -> Contents {
        auto whole = read_file(path);
        if (!whole) return unexpected(std::move(whole).error());
        return std::optional<std::string>(std::move(whole).value());
      }));
  return std::move(*record);
}

Expected<std::optional<DynQueryData>, BoxDynError> DynQueryData::find_in(std::string_view dir, std::string_view sql,
                                                                         std::string& file) {
  std::string key;
  key.reserve(dir.size() + 1 + sql.size());
  key += dir;
  key += '\0';
  key += sql;
  auto path_of = [&] {
    if (file.empty()) file = record_file_name(sql);
    return join_path(dir, file);
  };
  return load_record(
      &OfflineRecords::by_query, std::move(key), sql, path_of,
      [](const std::string& path) -> Contents { return read_generated_file_if_present(path); });
}

namespace {

// A file descriptor closed on scope exit, and a temporary path removed unless released.
struct TempFile {
  std::string path;
  int fd = -1;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

Expected<void, IoError> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unexpected(IoError::from_errno(errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Creates a new file `base.XXXXXX` for writing, with mode 0666 less the umask (as the target
// itself would be created); the name goes to `path`. -1 with errno set on failure.
int create_temp_beside(const std::string& base, std::string& path) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getentropy(random, sizeof random) != 0) return -1;
    path = base + ".";
    for (unsigned char r : random) path += kChars[r % (sizeof kChars - 1)];
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Whether the regular file at `path` holds exactly `text` and one newline.
bool holds_record(const std::filesystem::path& path, std::string_view text) {
  auto contents = read_generated_file_if_present(path, text.size() + 1);
  return contents && *contents && (*contents)->size() == text.size() + 1 && (*contents)->back() == '\n' &&
         std::string_view(**contents).substr(0, text.size()) == text;
}

}  // namespace

Expected<void, BoxDynError> save_query_file(const std::filesystem::path& dir, std::string_view hash,
                                            const json::OrderedValue& record) {
  std::filesystem::path target = dir / fmt::format("query-{}.json", hash);
  std::string text;
  try {
    text = record.dump(2);
  } catch (const json::OrderedValue::exception& e) {
    return unexpected(BoxDynError(fmt::format("failed to serialize query data: {}", e.what())));
  }

  // A file that holds the record already is left as it is: replacing a file by a rename makes
  // ext4 write the new one out at once, which costs more than the describe that made it.
  if (holds_record(target, text)) return {};

  TempFile tmp;
  tmp.fd = create_temp_beside(target.string(), tmp.path);
  if (tmp.fd < 0) {
    int code = errno;
    tmp.path.clear();
    // A directory we may not write to: an existing file there stays as it is, as it would when
    // it could not be deleted.
    struct stat st;
    if ((code == EACCES || code == EPERM) && ::stat(target.c_str(), &st) == 0) return {};
    return unexpected(BoxDynError(fmt::format("failed to exclusively create {}: {}", debug_str(target.string()),
                                              IoError::from_errno(code).debug())));
  }
  if (auto w = write_all(tmp.fd, text); !w) {
    return unexpected(BoxDynError(fmt::format("failed to write query data to file: {}", w.error().debug())));
  }
  if (auto w = write_all(tmp.fd, "\n"); !w) {
    return unexpected(BoxDynError(fmt::format("failed to append a newline to file: {}", w.error().debug())));
  }
  int fd = tmp.fd;
  tmp.fd = -1;
  if (::close(fd) != 0) {
    return unexpected(BoxDynError(fmt::format("failed to write query data to file: {}",
                                              IoError::from_errno(errno).debug())));
  }
  if (::rename(tmp.path.c_str(), target.c_str()) != 0) {
    return unexpected(BoxDynError(fmt::format("failed to exclusively create {}: {}", debug_str(target.string()),
                                              IoError::from_errno(errno).debug())));
  }
  tmp.path.clear();
  return {};
}

}  // namespace vorn::macros::query
