#include "query/data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "query/poison.h"
#include "vorn/core/fs.h"
#include "vorn/core/io_error.h"
#include "vorn/core/json_parse.h"
#include "vorn/core/text.h"
#include "vorn/core/utf8.h"

namespace vorn::macros::query {

std::string hash_string(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Fetched once: EVP_sha256() would be looked up in the provider on every digest. Contexts are
  // kept per thread: one initialised once, copied into the working one for each digest, which
  // costs less than initialising it again (and a new context per digest more than the hashing).
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  struct Contexts {
    EVP_MD_CTX* initial = EVP_MD_CTX_new();
    EVP_MD_CTX* work = EVP_MD_CTX_new();
    bool ready = sha256 != nullptr && initial != nullptr && work != nullptr &&
                 EVP_DigestInit_ex2(initial, sha256, nullptr) == 1;
    ~Contexts() {
      EVP_MD_CTX_free(initial);
      EVP_MD_CTX_free(work);
    }
  };
  thread_local Contexts contexts;
  EVP_MD_CTX* ctx = contexts.work;
  if (!contexts.ready || EVP_MD_CTX_copy_ex(ctx, contexts.initial) != 1 ||
      EVP_DigestUpdate(ctx, text.data(), text.size()) != 1 || EVP_DigestFinal_ex(ctx, digest, &length) != 1) {
    bug("SHA-256 digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

json::JsonResult<DynQueryData> DynQueryData::from_json_text(std::string_view text) {
  json::Value v = VORN_TRY(json::parse(text));
  static constexpr std::string_view kFields[] = {"db_name", "query", "describe", "hash"};
  DynQueryData out;
  auto read_field = [&out](size_t i, const json::Value& value) -> json::JsonResult<void> {
    if (i == 2) return {};  // moved out below
    std::string s = VORN_TRY(json::read_string(value));
    (i == 0 ? out.db_name : i == 1 ? out.query : out.hash) = std::move(s);
    return {};
  };
  std::vector<bool> seen = VORN_TRY(json::read_struct(v, "struct DynQueryData", kFields, read_field));
  for (size_t i = 0; i < 4; ++i) {
    if (!seen[i]) return unexpected(json::missing_field(kFields[i]));
  }
  // The member lives in `v`, which is ours: moved out, not copied.
  json::Value& describe = v.is_object() ? v["describe"] : v[2];
  out.describe = std::make_shared<const json::Value>(std::move(describe));
  return out;
}

namespace {

// By the path's text: hashing it is cheaper than comparing paths component by component.
Poisonable<std::unordered_map<std::string, DynQueryData>>& offline_data_cache() {
  static Poisonable<std::unordered_map<std::string, DynQueryData>> cache;
  return cache;
}

constexpr std::string_view kCollision = "hash collision for saved query data";

}  // namespace

bool DynQueryData::is_cached(const std::filesystem::path& path) {
  auto cache = offline_data_cache().lock();
  return !cache.poisoned() && cache->contains(path.native());
}

namespace {

// The record at `path`, from the cache or else its file; with `absent_ok`, none when it was not
// read before and stat cannot look at the path.
Expected<std::optional<DynQueryData>, BoxDynError> load_record(const std::filesystem::path& path, std::string_view sql,
                                                               bool absent_ok) {
  auto cache = offline_data_cache().lock();
  if (cache.poisoned()) cache->clear();
  if (auto it = cache->find(path.native()); it != cache->end()) {
    if (it->second.query != sql) return unexpected(BoxDynError(kCollision));
    return std::optional<DynQueryData>(it->second);
  }
  Expected<std::optional<std::string>, IoError> contents = std::optional<std::string>();
  if (absent_ok) {
    contents = read_generated_file_if_present(path);
  } else if (auto whole = read_file(path)) {
    contents = std::optional<std::string>(std::move(whole).value());
  } else {
    contents = unexpected(std::move(whole).error());
  }
  if (!contents) {
    return unexpected(BoxDynError(
        fmt::format("failed to read saved query path {}: {}", display_path(path), contents.error().display())));
  }
  if (!*contents) return std::optional<DynQueryData>();
  if (!is_valid_utf8(**contents)) {
    return unexpected(BoxDynError(fmt::format("failed to read saved query path {}: {}", display_path(path),
                                              "stream did not contain valid UTF-8")));
  }
  auto record = DynQueryData::from_json_text(**contents);
  if (!record) return unexpected(BoxDynError(std::move(record).error()));
  if (record->query != sql) return unexpected(BoxDynError(kCollision));
  cache->emplace(path.native(), *record);  // shares the tree
  return std::optional<DynQueryData>(std::move(record).value());
}

}  // namespace

Expected<DynQueryData, BoxDynError> DynQueryData::from_data_file(const std::filesystem::path& path,
                                                                 std::string_view sql) {
  std::optional<DynQueryData> record = VORN_TRY(load_record(path, sql, false));
  return std::move(*record);
}

Expected<std::optional<DynQueryData>, BoxDynError> DynQueryData::find(const std::filesystem::path& path,
                                                                      std::string_view sql) {
  return load_record(path, sql, true);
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
