/*
 * Turns a parsed macro input into code by choosing where the query's description comes from and
 * which driver handles it. expand_input finds the package's settings, builds a live or cached
 * QueryDataSource, and hands it to the first driver that matches. write_back is the counterpart
 * for online expansions, saving the fresh record if a directory is configured.
 */
#include "query/expand.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "registry.h"
#include "vorn/core/io_error.h"
#include "vorn/core/text.h"
#include "vorn/core/utf8.h"

namespace vorn::macros::query {

// Both forms are kept: matches_driver reads the parsed scheme, while expand_with passes the
// original text on to the describe.
Expected<QueryDataSource, BoxDynError> QueryDataSource::live(std::string url) {
  auto parsed = Url::parse(url);
  if (!parsed) return unexpected(BoxDynError(std::move(parsed).error()));
  return QueryDataSource{Online{std::move(url), std::move(parsed).value()}};
}

// Cached data matches by the database name in the record, a live source by exact URL scheme.
bool matches_driver(const QueryDataSource& source, const DriverEntry& driver) {
  if (const auto* offline = std::get_if<QueryDataSource::Offline>(&source.v)) {
    return offline->data.db_name == driver.db_name;
  }
  const std::string& scheme = std::get<QueryDataSource::Online>(source.v).url.scheme;
  for (std::string_view s : driver.url_schemes) {
    if (s == scheme) return true;
  }
  return false;
}

Expected<TokenStream, BoxDynError> expand_input(QueryMacroInput input, std::span<const DriverEntry> drivers) {
  // The variable is read in place and copied only for a package seen first.
  auto manifest_env = env_view("CARGO_MANIFEST_DIR");
  if (!manifest_env) {
    return unexpected(BoxDynError(fmt::format("`CARGO_MANIFEST_DIR` must be set: {}", manifest_env.error())));
  }
  std::string_view manifest_dir = *manifest_env;
  // The guard lives until the function returns, because `meta` below refers into the map. Driver
  // expansion therefore runs under this lock too, and must not take it again.
  auto map = registry().settings.lock();
  if (map.poisoned()) map->clear();
  auto it = map->find(std::string_view(manifest_dir));
  if (it == map->end()) {
    std::string dir(manifest_dir);
    // A failure returns before the emplace, so it is not remembered and the next expansion tries
    // again.
    std::unique_ptr<Metadata> meta = VORN_TRY(init_metadata(dir));
    it = map->emplace(std::move(dir), std::move(meta)).first;
  }
  Metadata& meta = *it->second;

  std::optional<QueryDataSource> source;
  // The offline setting wins even if a database URL is present.
  if (!meta.offline && meta.database_url) {
    source = VORN_TRY(QueryDataSource::live(*meta.database_url));
  } else {
    // The first place that holds the record; a record read before is served from the cache
    // whether or not its file is still there, as an edited one is.
    std::string file;  // the record's name, made once a file is looked for
    std::optional<DynQueryData> data;
    // Only an absent record moves the search on; an error in one place ends it.
    if (meta.offline_dir) data = VORN_TRY(DynQueryData::find_in(*meta.offline_dir, input.sql, file));
    if (!data) data = VORN_TRY(DynQueryData::find_in(join_path(meta.manifest_dir.native(), ".vorn"), input.sql, file));
    if (!data) {
      // The workspace root is asked for last because finding it can itself fail, for instance
      // without `CARGO`.
      std::filesystem::path root = VORN_TRY(meta.workspace_root());
      data = VORN_TRY(DynQueryData::find_in(join_path(root.native(), ".vorn"), input.sql, file));
    }
    if (!data) {
      // Both texts name `cargo vorn prepare`, which vorn does not ship yet: kept letter for letter.
      return unexpected(BoxDynError(
          meta.offline ? "`VORN_OFFLINE=true` but there is no cached data for this query, run `cargo vorn prepare` "
                         "to update the query cache or unset `VORN_OFFLINE`"
                       : "set `DATABASE_URL` to use query macros online, or run `cargo vorn prepare` to update the "
                         "query cache"));
    }
    source = QueryDataSource{QueryDataSource::Offline{std::move(*data)}};
  }

  for (const DriverEntry& driver : drivers) {
    // Moving inside the loop is sound because the match is decided first and the call returns at
    // once.
    if (matches_driver(*source, driver)) return driver.expand_fn(std::move(input), std::move(*source));
  }
  if (const auto* offline = std::get_if<QueryDataSource::Offline>(&source->v)) {
    return unexpected(BoxDynError(fmt::format(
        "found cached data for database {} but no matching driver; the corresponding Cargo feature may need to be "
        "enabled",
        debug_str(offline->data.db_name))));
  }
  return unexpected(BoxDynError(fmt::format(
      "no database driver found matching URL scheme {}; the corresponding Cargo feature may need to be enabled",
      debug_str(std::get<QueryDataSource::Online>(source->v).url.scheme))));
}

Expected<void, BoxDynError> write_back(
    const std::function<Expected<void, BoxDynError>(const std::filesystem::path&)>& save) {
  auto dir = env("VORN_OFFLINE_DIR");
  if (!dir) return {};
  struct stat st;
  if (::stat(dir->c_str(), &st) != 0) {
    // errno is copied before the formatting below can overwrite it.
    int code = errno;
    if (code == ENOENT) return unexpected(BoxDynError(fmt::format("vorn offline path does not exist: {}", *dir)));
    return unexpected(BoxDynError(fmt::format("{}: {}", IoError::from_errno(code).display(), *dir)));
  }
  if (!S_ISDIR(st.st_mode)) {
    return unexpected(BoxDynError(fmt::format("vorn offline path exists, but is not a directory: {}", *dir)));
  }
  return save(*dir);
}

}  // namespace vorn::macros::query
