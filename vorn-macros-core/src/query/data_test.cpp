/*
 * Tests how query records are parsed, cached, looked up and saved. The reading tests write small
 * record files into a TempDir and load them through from_data_file or find_in, comparing exact
 * results and error texts. Records that load stay in a registry shared by the whole process and
 * keyed by path, so a directory of its own keeps one test's records from answering another's
 * lookups. The saving tests go the other way, from a describe through from_describe and save_in,
 * and inspect the file's bytes, inode, time stamp or mode.
 */
#include "query/data.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <fmt/format.h>

#include "registry.h"
#include "testing/fake_db.h"
#include "testing/registry_reset.h"

namespace vorn::macros::query {
namespace {

namespace fs = std::filesystem;
using testing::FakeDb;

// A directory that lives as long as the object. The process id keeps test processes running side
// by side apart, and the counter keeps directories within one process apart: for pid 42 the first
// two names end in 42-1 and 42-2.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    path_ = fs::temp_directory_path() / ("vorn-data-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::create_directories(path_);
  }
  ~TempDir() {
    // A test may have taken the write permission away, and without it an ordinary user cannot
    // delete the directory's entries, so the owner's rights come back before the removal.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(path_);
  }
  const fs::path& path() const { return path_; }
  // Replaces the whole content if the file exists. The stream is a temporary, so it is flushed and
  // closed at the end of its statement, before the caller gets the path to read from.
  fs::path write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
    return path_ / name;
  }

 private:
  fs::path path_;
};

// Whether the record at `path` was read before in this process (the file is not looked at).
bool is_cached(const fs::path& path) {
  // The lock is held until the return, so the test for poison and the search see the same state. A
  // poisoned cache counts as holding nothing. Keys are native path strings, so a path must be
  // spelled the way it was when it was loaded.
  auto records = registry().offline_records.lock();
  return !records.poisoned() && records->by_path.contains(path.native());
}

// A missing file and an empty one both give an empty string, so this helper cannot tell them
// apart.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The digest becomes part of the record's file name, so a change in algorithm or letter case would
// leave records already saved under names that are no longer looked for.
TEST(HashString, IsLowerCaseHexSha256) {
  EXPECT_EQ(hash_string(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hash_string("SELECT 1"), "e004ebd5b5532a4b85984a62f8ad48a81aa3460c1ca07701f386135d72cdecf5");
}

// The object form takes its members in any order and skips unknown ones such as `extra`, while the
// array form is positional: db_name, query, describe, hash. The 1e400 case shows that a number too
// large for a double fails the whole record, even inside the describe tree.
TEST(DynQueryData, AcceptsTheObjectAndArrayForms) {
  struct Case {
    const char* text;
    const char* error;  // null: reads
  } cases[] = {
      {R"({"hash":"h","describe":{},"extra":[1],"query":"q","db_name":"SQLite"})", nullptr},
      {R"(["SQLite","q",{"any":1},"h"])", nullptr},
      {R"(["SQLite","q",{}])", "invalid length 3, expected struct DynQueryData with 4 elements"},
      {R"({"db_name":"SQLite","db_name":"x","query":"q","describe":{},"hash":"h"})", "duplicate field `db_name`"},
      {R"({"db_name":"SQLite","describe":{},"hash":"h"})", "missing field `query`"},
      {R"({"db_name":1,"query":"q","describe":{},"hash":"h"})", "invalid type: integer `1`, expected a string"},
      {R"("text")", "invalid type: string \"text\", expected struct DynQueryData"},
      {R"({"db_name":"SQLite","query":"q","describe":{"ordinal":1e400},"hash":"h"})", "number overflow parsing '1e400'"},
  };
  for (const Case& c : cases) {
    auto r = DynQueryData::from_json_text(c.text);
    if (c.error == nullptr) {
      // The assertion has to stop the test here, since the lines below dereference the result.
      ASSERT_TRUE(r) << c.text << ": " << r.error().display();
      EXPECT_EQ(r->db_name, "SQLite");
      EXPECT_EQ(r->query, "q");
      EXPECT_EQ(r->hash, "h");
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().display(), c.error) << c.text;
    }
  }
}

// A describe member 14,000 levels deep overflowed the stack when its tree was copied.
TEST(DynQueryData, DeeplyNestedDescribeIsAnError) {
  TempDir dir;
  std::string prefix = R"({"db_name":"FakeDB","query":"q","describe":)";
  // The prefix is 43 characters long, so bracket number k stands in column 43 + k. The enclosing
  // object is level 1, which makes bracket 128 the first at level 129; the error is therefore
  // expected in column 171.
  fs::path file = dir.write("query-deep.json", prefix + std::string(14'000, '[') + std::string(14'000, ']') + R"(,"hash":"h"})");
  auto r = DynQueryData::from_data_file(file, "q");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            fmt::format("parse error at line 1, column {}: nesting deeper than 128 levels", prefix.size() + 128));
}

TEST(DynQueryData, CollisionsAreNotCachedAndAFixedFileIsReadAgain) {
  TempDir dir;
  fs::path file = dir.write("query-x.json", R"({"db_name":"FakeDB","query":"other","describe":null,"hash":"h"})");
  // The stored text is "other" but the caller asks for "mine": the record is well formed and still
  // refused, because it belongs to another query.
  auto first = DynQueryData::from_data_file(file, "mine");
  ASSERT_FALSE(first);
  EXPECT_FALSE(is_cached(file));
  EXPECT_EQ(first.error().display(), "hash collision for saved query data");

  dir.write("query-x.json", R"({"db_name":"FakeDB","query":"mine","describe":null,"hash":"h"})");
  // This succeeds only because the refused record was not kept; a cached collision would hide the
  // corrected file for the rest of the process.
  auto second = DynQueryData::from_data_file(file, "mine");
  ASSERT_TRUE(second) << second.error().display();

  // Served from the cache from now on: the file is no longer read, and its tree is shared.
  fs::remove(file);
  EXPECT_TRUE(is_cached(file));
  auto hit = DynQueryData::from_data_file(file, "mine");
  ASSERT_TRUE(hit);
  // Comparing the pointers, not the contents, shows that a hit neither parses nor copies the tree
  // again.
  EXPECT_EQ(hit->describe.get(), second->describe.get());
  // The query text is compared on a cache hit too, so a cached record cannot answer for different
  // SQL stored under the same path.
  EXPECT_EQ(DynQueryData::from_data_file(file, "else").error().display(), "hash collision for saved query data");

  // Asked for one particular file, from_data_file treats its absence as an error, whereas find_in
  // reports a missing record as an empty optional.
  auto missing = DynQueryData::from_data_file(dir.path() / "none.json", "q");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "failed to read saved query path " + (dir.path() / "none.json").string() + ": No such file or directory (os error 2)");
}

// A holder unwound while it held the cache leaves it poisoned: every later read empties it first.
TEST(DynQueryData, APoisonedCacheIsEmptiedAndFilesAreReadAgain) {
  // The registry outlives this test, and so would the poison. Declared first, this object is
  // destroyed last, after the directory.
  testing::ResetRegistryAtExit fresh;
  TempDir dir;
  fs::path file = dir.write("query-p.json", R"({"db_name":"FakeDB","query":"p","describe":null,"hash":"h"})");
  ASSERT_TRUE(DynQueryData::from_data_file(file, "p"));
  try {
    // The guard is destroyed while the exception unwinds the block, and that is what marks the
    // cache as poisoned.
    auto records = registry().offline_records.lock();
    throw std::runtime_error("unwound");
  } catch (const std::runtime_error&) {
  }
  // With the file gone, a surviving cache entry would still answer. The read error below thus
  // proves that the entry was dropped.
  fs::remove(file);
  auto again = DynQueryData::from_data_file(file, "p");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(),
            "failed to read saved query path " + file.string() + ": No such file or directory (os error 2)");
}

// Bytes that are not UTF-8 are reported as such wherever they are, before any other fault.
TEST(DynQueryData, ARecordThatIsNotUtf8SaysSo) {
  TempDir dir;
  constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";
  // The refused bytes are a lone Latin-1 letter, an encoded surrogate, a stray byte after the
  // closing brace and an overlong sequence. The stray byte shows that the whole file is checked
  // and not just the JSON value. The two cases with db_name 5 show the order: with bad bytes
  // present the encoding is reported, without them the type error.
  struct Case {
    std::string text;
    const char* error;  // null: reads
  } cases[] = {
      {R"({"db_name":"FakeDB","query":"caf\u00e9","describe":null,"hash":"h"})", nullptr},
      {"{\"db_name\":\"FakeDB\",\"query\":\"caf\xc3\xa9\",\"describe\":null,\"hash\":\"h\"}", nullptr},
      {"{\"db_name\":\"FakeDB\",\"query\":\"caf\xe9\",\"describe\":null,\"hash\":\"h\"}", kNotUtf8},
      {"{\"db_name\":\"FakeDB\",\"query\":\"\xed\xa0\x80\",\"describe\":null,\"hash\":\"h\"}", kNotUtf8},
      {"{\"db_name\":\"FakeDB\",\"query\":\"caf\\u00e9\",\"describe\":null,\"hash\":\"h\"} \xff", kNotUtf8},
      {"{\"db_name\":5,\"query\":\"\xc0\xaf\"}", kNotUtf8},
      {"{\"db_name\":5,\"query\":\"q\"}", "invalid type: integer `5`, expected a string"},
      {"\xc3\xa9", "parse error at line 1, column 1: syntax error while parsing value"},
  };
  // A new file name for each case means that no case can be served from the cache by an earlier
  // one.
  int n = 0;
  for (const Case& c : cases) {
    fs::path file = dir.write(fmt::format("query-{}.json", ++n), c.text);
    // The escaped and the raw spelling both decode to this text; if either did not, the load would
    // fail as a hash collision.
    auto r = DynQueryData::from_data_file(file, "caf\u00e9");
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << c.text << ": " << r.error().display();
      continue;
    }
    ASSERT_FALSE(r) << c.text;
    std::string prefix = "failed to read saved query path " + file.string() + ": ";
    std::string shown = r.error().display();
    // This compares addresses, not text: the cases that use kNotUtf8 share its pointer. Their
    // message carries the path prefix and must match in full, while for the JSON errors only the
    // start is compared.
    if (c.error == kNotUtf8) {
      EXPECT_EQ(shown, prefix + kNotUtf8) << c.text;
    } else {
      EXPECT_TRUE(shown.starts_with(c.error)) << c.text << ": " << shown;
    }
  }
}

// A separator is added only where one is needed: "" gives "query-h.json", "a" gives
// "a/query-h.json", and "a//" keeps both slashes.
TEST(JoinPath, JoinsAsFilesystemPathsDo) {
  for (const char* dir : {"", "/", "a", "a/", "/x/y", "/x/y/", "a//"}) {
    EXPECT_EQ(join_path(dir, "query-h.json"), (fs::path(dir) / "query-h.json").native()) << dir;
  }
}

// Records are found after their directory was removed and made again, and in a directory made
// after a lookup found none; a record read before comes from the cache.
TEST(DynQueryData, FindInFollowsADirectoryMadeAgain) {
  TempDir root;
  std::string dir = (root.path() / ".vorn").native();
  auto record = [](const char* sql) {
    return fmt::format(R"({{"db_name":"FakeDB","query":"{}","describe":null,"hash":"h"}})", sql);
  };
  // Folds the three outcomes of find_in into one string: an error, an empty optional for no
  // record, or the query of the record found.
  auto found = [&](const char* sql) {
    std::string file = fmt::format("query-{}.json", sql);
    auto r = DynQueryData::find_in(dir, sql, file);
    return !r ? "error: " + r.error().display() : *r ? (*r)->query : "absent";
  };
  EXPECT_EQ(found("a"), "absent");
  fs::create_directories(dir);
  root.write(".vorn/query-a.json", record("a"));
  EXPECT_EQ(found("a"), "a");
  EXPECT_EQ(found("b"), "absent");

  // query-a.json disappears here and is not written again, so the last lookup of "a" can be
  // answered by nothing but the cache.
  fs::remove_all(dir);
  fs::create_directories(dir);
  root.write(".vorn/query-b.json", record("b"));
  EXPECT_EQ(found("b"), "b");
  EXPECT_EQ(found("a"), "a");  // read before: from the cache

  // Something that exists under the record's name but cannot be read is an error, not an absence.
  fs::create_directories(dir + "/query-c.json");
  EXPECT_EQ(found("c"), "error: failed to read saved query path " + dir + "/query-c.json: Is a directory (os error 21)");
  root.write("plain", "");
  std::string plain = (root.path() / "plain").native();
  std::string file_d = "query-d.json";
  // Here the directory part of the path is a plain file. No record can exist below it, so the
  // lookup reports an absence and a caller can go on to its next directory.
  auto in_file = DynQueryData::find_in(plain, "d", file_d);
  ASSERT_TRUE(in_file) << in_file.error().display();
  EXPECT_FALSE(*in_file);

  // Without a name given, the record's own name is made and looked for.
  root.write(".vorn/" + record_file_name("e"), record("e"));
  // find_in writes the name it makes into this argument, which lets expand_input reuse one name
  // across several directories.
  std::string made;
  auto e = DynQueryData::find_in(dir, "e", made);
  ASSERT_TRUE(e && *e) << (e ? "absent" : e.error().display());
  EXPECT_EQ(made, "query-" + hash_string("e") + ".json");
}

TEST(QueryData, FromDynDataChecksHashAndDatabase) {
  DynQueryData data{"FakeDB", "q",
                    std::make_shared<const json::Value>(json::Value::parse(R"({"columns":[],"parameters":null,"nullable":[]})")),
                    ""};
  EXPECT_EQ(QueryData<FakeDb>::from_dyn_data(data).error().display(), "assertion failed: !dyn_data.hash.is_empty()");
  // A made-up hash passes, so from_dyn_data does not check it against the query text.
  data.hash = "not-the-hash";
  EXPECT_TRUE(QueryData<FakeDb>::from_dyn_data(data));
  data.db_name = "SQLite";
  EXPECT_EQ(QueryData<FakeDb>::from_dyn_data(data).error().display(),
            "expected query data for FakeDB, got data for SQLite");
  data.db_name = "FakeDB";
  // A describe tree without its columns loads as a DynQueryData; the gap is noticed when the tree
  // is turned into the typed describe.
  data.describe = std::make_shared<const json::Value>(json::Value::parse(R"({"parameters":null,"nullable":[]})"));
  EXPECT_EQ(QueryData<FakeDb>::from_dyn_data(data).error().display(), "missing field `columns`");
}

// The exact layout of a saved record: two spaces of indentation, this member order, and a newline
// after the closing brace.
constexpr const char* kSaved = R"({
  "db_name": "FakeDB",
  "query": "SELECT id FROM t WHERE x = $1",
  "describe": {
    "columns": [
      {
        "name": "id",
        "type_info": "INT8"
      }
    ],
    "parameters": {
      "Left": [
        "TEXT"
      ]
    },
    "nullable": [
      false
    ]
  },
  "hash": "a2b4e7d83b0bc6bc4ae9e03e5468ddb24d0aeba96ec74ef56fe0f4bf42e35d64"
}
)";

TEST(QueryData, SavesTheFileByteForByteAndReplacesAnOldOne) {
  TempDir dir;
  std::string sql = "SELECT id FROM t WHERE x = $1";
  auto data = QueryData<FakeDb>::from_describe(
      sql, testing::describe({{"id", {"INT8"}}}, {false}, Describe<FakeDb>::Parameters::left({{"TEXT"}})));
  fs::path target = dir.path() / ("query-" + hash_string(sql) + ".json");
  // The old content is shorter than the record and differs from it, so save_in has to replace the
  // file.
  dir.write(target.filename().string(), "old");
  ASSERT_TRUE(data.save_in(dir.path()));
  std::string expected = kSaved;
  // The 64 characters from here on are overwritten with the computed digest. This test thus checks
  // the layout and leaves the digest itself to the HashString test.
  size_t at = expected.find("a2b4");
  expected.replace(at, 64, hash_string(sql));
  EXPECT_EQ(read(target), expected);
  // Nothing else is left in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // And it reads back.
  auto back = DynQueryData::from_json_text(read(target));
  ASSERT_TRUE(back);
  EXPECT_EQ(QueryData<FakeDb>::from_dyn_data(*back)->describe, data.describe);
}

// A record saved again unchanged leaves its file alone (same inode, same time stamp); a file
// that differs from it in any byte is replaced.
TEST(QueryData, SavingAnUnchangedRecordLeavesItsFileAlone) {
  TempDir dir;
  auto data = QueryData<FakeDb>::from_describe(
      "SELECT id FROM t", testing::describe({{"id", {"INT8"}}}, {false}, Describe<FakeDb>::Parameters::left({})));
  fs::path target = dir.path() / ("query-" + data.hash + ".json");
  ASSERT_TRUE(data.save_in(dir.path()));
  const std::string saved = read(target);
  // The inode reveals a file that was swapped for a new one, the time stamp one that was written
  // in place.
  auto stamp = [&target] {
    struct stat st;
    EXPECT_EQ(::stat(target.c_str(), &st), 0);
    return std::pair(st.st_ino, st.st_mtim.tv_sec);
  };
  // The stamp is in whole seconds, so a rewrite within the second of the first save would go
  // unnoticed. Moving it far back makes any rewrite visible. Entry 0 is the access time, entry 1
  // the modification time.
  const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), long_ago, 0), 0);
  const auto before = stamp();
  ASSERT_TRUE(data.save_in(dir.path()));
  EXPECT_EQ(stamp(), before);
  EXPECT_EQ(read(target), saved);

  const std::string without_newline = saved.substr(0, saved.size() - 1);
  std::string one_byte_off = saved;
  one_byte_off[one_byte_off.find("INT8")] = 'X';
  // The variants are one byte shorter, one byte longer, of equal length with one byte changed, and
  // empty, so comparing sizes alone would miss the third.
  for (const std::string& old : {without_newline, saved + "\n", one_byte_off, std::string()}) {
    dir.write(target.filename().string(), old);
    ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), long_ago, 0), 0);
    ASSERT_TRUE(data.save_in(dir.path()));
    EXPECT_EQ(read(target), saved) << old;
    EXPECT_NE(stamp().second, long_ago[1].tv_sec) << old;
  }
}

// The file was written with mode 0644 whatever the umask.
TEST(QueryData, SavedFilesTakeTheirModeFromTheUmask) {
  TempDir dir;
  // The mask is formatted in decimal, which makes the queries q18, q63 and q2.
  for (mode_t mask : {022, 077, 002}) {
    // A record of its own each time: an unchanged one would keep its file and that file's mode.
    auto data = QueryData<FakeDb>::from_describe(fmt::format("q{}", mask), testing::describe({}, {}));
    // The umask belongs to the whole process. It is put back before the assertions, since a
    // failing ASSERT leaves the function at once.
    mode_t old = ::umask(mask);
    auto r = data.save_in(dir.path());
    ::umask(old);
    ASSERT_TRUE(r) << r.error().display();
    struct stat st;
    ASSERT_EQ(::stat((dir.path() / ("query-" + data.hash + ".json")).c_str(), &st), 0);
    // Mask 022 gives 0644, 077 gives 0600 and 002 gives 0664.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
  }
}

// The result of `save` ("<saved>" or the error text), run without the right to write into
// directories of mode 0555: as root, in a child process that drops to an unprivileged user,
// since root writes anywhere.
std::string save_without_write_access(const std::function<Expected<void, BoxDynError>()>& save) {
  auto text = [&] {
    auto r = save();
    return r ? std::string("<saved>") : r.error().display();
  };
  if (::geteuid() != 0) return text();
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The group has to change first: once the root user id is given up, the process may no longer
    // change its group.
    std::string out = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? text() : "cannot drop privileges";
    // The child hands its text over with a plain write and leaves through _exit, so it runs
    // neither the rest of the tests nor the destructor that would delete the parent's directory.
    ssize_t written = ::write(pipe_fds[1], out.data(), out.size());
    ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buf[512];
  // End of file arrives once no write end is open, which is why the parent closes its own copy
  // before this loop. Reading before waiting also keeps a long text from blocking the child on a
  // full pipe.
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return out;
}

TEST(QueryData, SavingIntoAReadOnlyDirectory) {
  TempDir dir;
  auto data = QueryData<FakeDb>::from_describe("q", testing::describe({}, {}));
  // This is mode 0555. The rights for others matter because the child that gave up root is neither
  // the owner nor in the owner's group.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  std::string refused = save_without_write_access([&] { return data.save_in(dir.path()); });
  EXPECT_TRUE(refused.starts_with("failed to exclusively create \"")) << refused;
  EXPECT_NE(refused.find("kind: PermissionDenied"), std::string::npos) << refused;

  // An old file that cannot be replaced stays, and no error is reported.
  fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::add);
  dir.write("query-" + data.hash + ".json", "old");
  fs::permissions(dir.path(), fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_EQ(save_without_write_access([&] { return data.save_in(dir.path()); }), "<saved>");
  EXPECT_EQ(read(dir.path() / ("query-" + data.hash + ".json")), "old");
}

// The describe tree as dump() prints it: n_of(3) is {"n":3}. The outer doubled braces are fmt's
// escape for single ones.
std::string n_of(int n) { return fmt::format(R"({{"n":{}}})", n); }

// Entries that are not records never block a lookup: it words their errors, follows a link to a
// record, and finds a fixed record as it is now.
TEST(DynQueryData, FindInWordsWhatItCannotRead) {
  TempDir root;
  const std::string dir = root.path().native();
  auto path = [&](const std::string& sql) { return root.path() / ("query-" + sql + ".json"); };
  auto text = [](const std::string& sql, int n) {
    return fmt::format(R"({{"db_name":"FakeDB","query":"{}","describe":{{"n":{}}},"hash":"h"}})", sql, n);
  };
  auto find = [&](const std::string& sql) {
    std::string file = path(sql).filename().native();
    auto r = DynQueryData::find_in(dir, sql, file);
    if (!r) return r.error().display();
    if (!*r) return std::string("absent");
    EXPECT_EQ((*r)->query, sql);
    // A record that came from a file carries a slot, where typed_query_data keeps the converted
    // record for later expansions.
    EXPECT_TRUE((*r)->typed != nullptr);
    return (*r)->describe->dump();
  };
  // Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end, so a lookup
  // that read before checking the file type would hang on either.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", path("zero"));
  fs::create_directory(path("dir"));
  fs::path target = root.write("linked-record", text("linked", 3));
  fs::create_symlink(target, path("linked"));
  std::ofstream(path("syntax"), std::ios::binary) << "{\"db_name\":";
  std::ofstream(path("latin1"), std::ios::binary) << "{\"db_name\":\"caf\xe9\"}";

  auto prefix = [&](const char* sql) { return "failed to read saved query path " + path(sql).native() + ": "; };
  // The broken text {"db_name": is 11 characters long, so the input ends in column 12.
  const std::pair<const char*, std::string> cases[] = {
      {"fifo", prefix("fifo") + "not a regular file"},
      {"zero", prefix("zero") + "not a regular file"},
      {"dir", prefix("dir") + "Is a directory (os error 21)"},
      {"linked", n_of(3)},
      {"syntax", "parse error at line 1, column 12: syntax error while parsing value - unexpected end of input; "
                 "expected '[', '{', or a literal"},
      {"latin1", prefix("latin1") + "stream did not contain valid UTF-8"},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(find(sql), expected) << sql;

  // The earlier syntax error left nothing in the cache for this path, so the rewritten file is
  // read.
  fs::remove(path("syntax"));
  std::ofstream(path("syntax"), std::ios::binary) << text("syntax", 5);
  EXPECT_EQ(find("syntax"), n_of(5));
}

}  // namespace
}  // namespace vorn::macros::query
