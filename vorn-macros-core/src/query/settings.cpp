/*
 * Gathers a package's settings for the query macros into one Metadata. The `.env` text is read
 * under a size cap and reduced to three values, then init_metadata lays the process environment
 * over two of them. The workspace root waits until workspace_root is first called, as finding it
 * starts a process; a mutex guards the cached answer.
 */
#include "query/settings.h"

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "vorn/core/fs.h"
#include "vorn/core/io_error.h"
#include "vorn/core/json_parse.h"
#include "vorn/core/process.h"
#include "vorn/core/text.h"
#include "vorn/core/utf8.h"
#include "vorn/macros/dotenv.h"

namespace vorn::macros::query {

namespace {

constexpr std::size_t kMaxDotEnvSize = std::size_t{1} << 20;

// A later entry overwrites an earlier one with the same key: `DATABASE_URL=a` then
// `DATABASE_URL=b` gives `b`. Keys match in exact case, and an entry with an empty value still
// sets its optional.
DotEnv values_of(std::string_view text) {
  DotEnv out;
  for (DotEnvEntry& e : parse_dot_env(text)) {
    if (e.malformed) continue;
    if (e.key == "DATABASE_URL") out.database_url = std::move(e.value);
    else if (e.key == "VORN_OFFLINE") out.offline = std::move(e.value);
    else if (e.key == "VORN_OFFLINE_DIR") out.offline_dir = std::move(e.value);
  }
  return out;
}

// `{"workspace_root": "..."}` (other keys ignored, none twice) or `["..."]`.
Expected<std::string, std::string> parse_cargo_metadata(std::string_view text);

}  // namespace

Expected<std::string_view, std::string> env_view(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return unexpected(std::string("environment variable not found"));
  if (!is_valid_utf8(value)) {
    return unexpected(fmt::format("environment variable was not valid unicode: {}", debug_str(value)));
  }
  return std::string_view(value);
}

Expected<std::string, std::string> env(const char* name) { return std::string(VORN_TRY(env_view(name))); }

Expected<DotEnv, BoxDynError> load_dot_env(const std::filesystem::path& manifest_dir) {
  std::filesystem::path own = manifest_dir / ".env";
  std::error_code ec;
  // A failed check counts as no file, and the search goes on from the current directory. An own
  // file that exists ends the search even when it sets none of the three values.
  if (std::filesystem::exists(own, ec)) {
    auto text = read_file(own, kMaxDotEnvSize);
    if (!text) {
      return unexpected(BoxDynError(fmt::format("failed to load environment from {}, {}", debug_str(own.string()),
                                                text.error().display())));
    }
    return values_of(*text);
  }
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return DotEnv{};
  auto found = find_dot_env(cwd);
  if (!found) return DotEnv{};
  auto text = read_file(*found, kMaxDotEnvSize);
  if (!text) return DotEnv{};
  return values_of(*text);
}

bool is_offline_value(std::string_view value) {
  if (value == "1") return true;
  if (value.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    // Setting bit 0x20 lowers an ASCII capital: 'T' (0x54) becomes 't' (0x74).
    if ((value[i] | 0x20) != "true"[i]) return false;
  }
  return true;
}

Expected<std::unique_ptr<Metadata>, BoxDynError> init_metadata(const std::string& manifest_dir) {
  // Made on the heap and handed out by pointer, as its mutex makes Metadata neither copyable nor
  // movable.
  auto meta = std::make_unique<Metadata>();
  meta->manifest_dir = manifest_dir;
  DotEnv dot = VORN_TRY(load_dot_env(meta->manifest_dir));
  auto offline = env("VORN_OFFLINE");
  // Presence decides, not truth: `false` in the process beats `true` in the file. A variable that
  // is not valid UTF-8 falls back to the file like an unset one.
  std::optional<std::string> offline_value = offline ? std::optional(*offline) : dot.offline;
  meta->offline = offline_value && is_offline_value(*offline_value);
  auto url = env("DATABASE_URL");
  meta->database_url = url ? std::optional(*url) : dot.database_url;
  meta->offline_dir = dot.offline_dir;
  return meta;
}

Expected<std::filesystem::path, BoxDynError> Metadata::workspace_root() {
  // Held while the command runs, so that concurrent callers wait and then find the cache filled.
  // Only success is cached: after an error the next call reads CARGO and tries again.
  std::lock_guard<std::mutex> lock(workspace_root_lock_);
  if (workspace_root_cache_) return *workspace_root_cache_;
  auto cargo = env("CARGO");
  if (!cargo) return unexpected(BoxDynError(fmt::format("`CARGO` must be set: {}", cargo.error())));
  ProcessSpec spec{*cargo, {"metadata", "--format-version=1", "--no-deps"}, manifest_dir, {"__CARGO_FIX_PLZ"}};
  auto output = run_process(spec);
  if (!output) return unexpected(BoxDynError(fmt::format("Could not fetch metadata: {}", output.error().display())));
  auto root = parse_cargo_metadata(output->stdout_text);
  if (!root) return unexpected(BoxDynError(fmt::format("Invalid `cargo metadata` output: {}", root.error())));
  workspace_root_cache_ = std::filesystem::path(*root);
  return *workspace_root_cache_;
}

namespace {

Expected<std::string, std::string> parse_cargo_metadata(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return unexpected(parsed.error().display());
  static constexpr std::string_view kFields[] = {"workspace_root"};
  std::string root;
  auto seen = json::read_struct(*parsed, "struct CargoMetadata", kFields, [&](size_t, const json::Value& v) {
    auto s = json::read_string(v);
    if (!s) return json::JsonResult<void>(unexpected(std::move(s).error()));
    root = std::move(*s);
    return json::JsonResult<void>();
  });
  if (!seen) return unexpected(seen.error().display());
  // An empty `root` could also be a given `""`, so the flag, indexed as in kFields, tells whether
  // the key was there.
  if (!(*seen)[0]) return unexpected(json::missing_field("workspace_root").display());
  return root;
}

}  // namespace

}  // namespace vorn::macros::query
