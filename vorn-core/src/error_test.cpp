/*
 * Pins the texts, kinds and causes of the error types, along with the names used in type mismatch
 * messages. Most checks are tables in which a row holds a value and its exact expected output, so
 * a changed word in a message fails here. The remaining tests cover how errors nest: boxing,
 * downcasting, following source and passing a failure up through a macro. A fake database error
 * with a selectable kind stands in for a driver's own.
 */
#include "vorn/core/error.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "testing/fake_db.h"
#include "vorn/core/types.h"
#include "vorn/core/utf8.h"

namespace vorn {
namespace {

// The texts and code are fixed and just the kind varies. It does not override constraint, table or
// the violation predicates, so the tests below see what the base class provides.
class FakeDatabaseError final : public DatabaseError {
 public:
  explicit FakeDatabaseError(DatabaseErrorKind kind) : kind_(kind) {}
  std::string display() const override { return "duplicate key"; }
  std::string debug() const override { return "FakeDatabaseError"; }
  std::string message() const override { return "duplicate key"; }
  std::optional<std::string> code() const override { return "2067"; }
  DatabaseErrorKind kind() const override { return kind_; }

 private:
  DatabaseErrorKind kind_;
};

// One row of the table below. The cause is recorded only as present or absent; which object it is
// gets checked in separate tests.
struct KindCase {
  Error error;
  const char* display;
  const char* debug;
  bool has_source;
};

TEST(Error, EveryKindDisplaysAndDebugsAsTabled) {
  // Row order matters, because the loop compares a row's index with the numeric value of its kind.
  // A new kind needs its row at the position where it is declared, not simply at the end.
  const KindCase cases[] = {
      {Error::config("bad url"), "error with configuration: bad url", "Configuration(\"bad url\")", true},
      {Error::InvalidArgument{"plain text"}, "plain text", "InvalidArgument(\"plain text\")", false},
      {FakeDatabaseError(DatabaseErrorKind::Unique), "error returned from database: duplicate key",
       "Database(FakeDatabaseError)", true},
      {IoError::from_errno(EACCES), "error communicating with database: Permission denied (os error 13)",
       "Io(Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" })", true},
      {Error::tls("no roots"), "error occurred while attempting to establish a TLS connection: no roots",
       "Tls(\"no roots\")", true},
      {Error::protocol("bad\nbyte"), "encountered unexpected or invalid data: bad\nbyte", "Protocol(\"bad\\nbyte\")",
       false},
      {Error::RowNotFound{}, "no rows returned by a query that expected to return at least one row", "RowNotFound",
       false},
      {Error::TypeNotFound{"status"}, "type named status not found", "TypeNotFound { type_name: \"status\" }", false},
      {Error::ColumnIndexOutOfBounds{5, 2}, "column index out of bounds: the len is 2, but the index is 5",
       "ColumnIndexOutOfBounds { index: 5, len: 2 }", false},
      {Error::ColumnNotFound{"id"}, "no column found for name: id", "ColumnNotFound(\"id\")", false},
      {Error::ColumnDecode{"0", BoxDynError("oops")}, "error occurred while decoding column 0: oops",
       "ColumnDecode { index: \"0\", source: \"oops\" }", true},
      {Error::Encode{BoxDynError("too big")}, "error occurred while encoding a value: too big", "Encode(\"too big\")",
       true},
      {Error::Decode{BoxDynError("short")}, "error occurred while decoding: short", "Decode(\"short\")", true},
      {Error::AnyDriverError{BoxDynError("x")}, "error in Any driver mapping: x", "AnyDriverError(\"x\")", true},
      {Error::PoolTimedOut{}, "pool timed out while waiting for an open connection", "PoolTimedOut", false},
      {Error::PoolClosed{}, "attempted to acquire a connection on a closed pool", "PoolClosed", false},
      {Error::WorkerCrashed{}, "attempted to communicate with a crashed background worker", "WorkerCrashed", false},
      {Error::Migrate{std::make_shared<MigrateError>(MigrateError::VersionMissing{3})},
       "migration 3 was previously applied but is missing in the resolved migrations",
       "Migrate(VersionMissing(3))", true},
      {Error::InvalidSavePointStatement{}, "attempted to call begin_with at non-zero transaction depth",
       "InvalidSavePointStatement", false},
      {Error::BeginFailed{}, "got unexpected connection status after attempting to begin transaction", "BeginFailed",
       false},
  };
  // Stops the test if a row is added or dropped without this count being changed, before the index
  // checks below can mislead.
  ASSERT_EQ(std::size(cases), 20u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const KindCase& c = cases[i];
    // Names the row in a failure report, since the checks in the loop are the same for every row.
    SCOPED_TRACE(c.debug);
    // The Io row, for instance, is at index 3, so its kind must have the value 3.
    EXPECT_EQ(static_cast<std::size_t>(c.error.kind()), i) << "kinds are declared in the tabled order";
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
    EXPECT_EQ(c.error.source() != nullptr, c.has_source);
  }
}

TEST(Error, FormatsAsItsDisplayText) {
  EXPECT_EQ(fmt::format("{}", Error(Error::ColumnNotFound{"id"})), "no column found for name: id");
  // The width applies to the whole display text: "x" is right-aligned in four places, giving three
  // spaces before it.
  EXPECT_EQ(fmt::format("[{:>4}]", BoxDynError("x")), "[   x]");
}

TEST(Error, ColumnDecodeSourceIsItsSourceField) {
  Error e = Error::ColumnDecode{"1", BoxDynError(UnexpectedNullError())};
  ASSERT_NE(e.source(), nullptr);
  EXPECT_EQ(e.source()->display(), "unexpected null; try decoding as an `Option`");
  // The cast succeeds only if boxing kept the concrete type; a box holding just the message would
  // pass the text check above and fail here.
  EXPECT_NE(dynamic_cast<const UnexpectedNullError*>(e.source()), nullptr);
}

TEST(Error, ProtocolFromUtf8ErrorHasNoSuffix) {
  // The byte 0xff cannot occur in UTF-8. The "a" before it is valid, so the error reports one bad
  // byte at index 1.
  auto bad = validate_utf8(std::string_view("a\xff"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(Error::protocol(bad.error()).display(),
            "encountered unexpected or invalid data: invalid utf-8 sequence of 1 bytes from index 1");
}

TEST(Error, ConfigOfAnErrorShowsTheInnerDisplay) {
  Error inner = Error::protocol("x");
  // The inner error is boxed whole as the cause, not flattened to text, so its kind can still be
  // read after a downcast.
  Error outer = Error::config(inner);
  EXPECT_EQ(outer.display(), "error with configuration: encountered unexpected or invalid data: x");
  const auto* boxed = outer.as<Error::Configuration>();
  // A fatal check, because the pointer is dereferenced on the next line; as gives null when
  // another kind is held.
  ASSERT_NE(boxed, nullptr);
  ASSERT_NE(boxed->error.downcast<Error>(), nullptr);
  EXPECT_EQ(boxed->error.downcast<Error>()->kind(), Error::Kind::Protocol);
}

TEST(Error, ResultCarriesErrorThroughTry) {
  auto inner = []() -> Result<int> { return unexpected(Error::RowNotFound{}); };
  auto outer = [&]() -> Result<int> {
    // On failure the macro returns from the enclosing lambda, so the addition is not reached and
    // outer hands on RowNotFound. On success it yields the plain int.
    int v = VORN_TRY(inner());
    return v + 1;
  };
  auto r = outer();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::RowNotFound);
  // An Error boxes into a BoxDynError through the same macro.
  auto boxed = [&]() -> Expected<int, BoxDynError> { return VORN_TRY(inner()); };
  EXPECT_EQ(boxed().error().display(), "no rows returned by a query that expected to return at least one row");
}

TEST(DatabaseError, ProvidedPredicatesAndDefaults) {
  struct Case {
    DatabaseErrorKind kind;
    bool unique, foreign_key, check;
  };
  // Each predicate answers for exactly one kind, so NotNull and Other leave all three false.
  for (const Case& c : {Case{DatabaseErrorKind::Unique, true, false, false},
                        Case{DatabaseErrorKind::ForeignKey, false, true, false},
                        Case{DatabaseErrorKind::Check, false, false, true},
                        Case{DatabaseErrorKind::NotNull, false, false, false},
                        Case{DatabaseErrorKind::Other, false, false, false}}) {
    FakeDatabaseError e(c.kind);
    EXPECT_EQ(e.is_unique_violation(), c.unique);
    EXPECT_EQ(e.is_foreign_key_violation(), c.foreign_key);
    EXPECT_EQ(e.is_check_violation(), c.check);
  }
  FakeDatabaseError e(DatabaseErrorKind::Other);
  EXPECT_EQ(e.constraint(), std::nullopt);
  EXPECT_EQ(e.table(), std::nullopt);
  EXPECT_FALSE(e.is_transient_in_connect_phase());
  Error wrapped = FakeDatabaseError(DatabaseErrorKind::Unique);
  const auto* record = wrapped.as<Error::Database>();
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record->error->try_downcast_ref<FakeDatabaseError>(), nullptr);
  // The unwrapped error displays its own text, without the "error returned from database: " prefix
  // that Error adds.
  EXPECT_EQ(DatabaseError::into_error(record->error).display(), "duplicate key");
}

TEST(UnexpectedNullError, Texts) {
  UnexpectedNullError e;
  EXPECT_EQ(e.display(), "unexpected null; try decoding as an `Option`");
  EXPECT_EQ(e.debug(), "UnexpectedNullError");
  EXPECT_EQ(e.source(), nullptr);
}

TEST(MigrateError, EveryKindDisplaysAndDebugs) {
  struct Case {
    MigrateError error;
    const char* display;
    const char* debug;
  };
  // The rows check wording only. Version -5 is called newer than 2 because the kind says so, which
  // also shows that the sign is kept and that formatting compares nothing.
  const Case cases[] = {
      {MigrateError::Execute{Error::RowNotFound{}},
       "while executing migrations: no rows returned by a query that expected to return at least one row",
       "Execute(RowNotFound)"},
      {MigrateError::ExecuteMigration{Error::protocol("p"), 7},
       "while executing migration 7: encountered unexpected or invalid data: p",
       "ExecuteMigration(Protocol(\"p\"), 7)"},
      {MigrateError::Source{BoxDynError("dir")}, "while resolving migrations: dir", "Source(\"dir\")"},
      {MigrateError::VersionMissing{1}, "migration 1 was previously applied but is missing in the resolved migrations",
       "VersionMissing(1)"},
      {MigrateError::VersionMismatch{2}, "migration 2 was previously applied but has been modified",
       "VersionMismatch(2)"},
      {MigrateError::VersionNotPresent{3}, "migration 3 is not present in the migration source",
       "VersionNotPresent(3)"},
      {MigrateError::VersionTooOld{4, 9}, "migration 4 is older than the latest applied migration 9",
       "VersionTooOld(4, 9)"},
      {MigrateError::VersionTooNew{-5, 2}, "migration -5 is newer than the latest applied migration 2",
       "VersionTooNew(-5, 2)"},
      {MigrateError::ForceNotSupported{},
       "database driver does not support force-dropping a database (Only PostgreSQL)", "ForceNotSupported"},
      {MigrateError::InvalidMixReversibleAndSimple{},
       "cannot mix reversible migrations with simple migrations. All migrations should be reversible or simple "
       "migrations",
       "InvalidMixReversibleAndSimple"},
      {MigrateError::Dirty{6}, "migration 6 is partially applied; fix and remove row from `_vorn_migrations` table",
       "Dirty(6)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  // Wraps a copy of the version 7 row. The expected text is the same as for the bare MigrateError,
  // as Error adds no prefix to this kind.
  Error e = Error::Migrate{std::make_shared<MigrateError>(cases[1].error)};
  EXPECT_EQ(e.display(), cases[1].display);
}

TEST(MismatchedTypes, NamesRustTypeOwnTypeAndActualType) {
  using testing::FakeDb;
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument list.
  EXPECT_EQ((mismatched_types<FakeDb, std::int64_t>(testing::fake_type("TEXT")).display()),
            "mismatched types; Rust type `i64` (as SQL type `INTEGER`) is not compatible with SQL type `TEXT`");
  // An optional keeps its full Rust name, but its SQL type is that of the value inside: TEXT, as
  // for a plain string.
  EXPECT_EQ((mismatched_types<FakeDb, std::optional<std::string>>(testing::fake_type("BLOB")).display()),
            "mismatched types; Rust type `core::option::Option<alloc::string::String>` (as SQL type `TEXT`) is not "
            "compatible with SQL type `BLOB`");
  EXPECT_EQ(TypeName<std::vector<std::uint8_t>>::name(), "alloc::vec::Vec<u8>");
  EXPECT_EQ(TypeName<std::optional<bool>>::name(), "core::option::Option<bool>");
  EXPECT_EQ(TypeName<std::int8_t>::name(), "i8");
}

TEST(IoError, KindsAndForms) {
  EXPECT_EQ(IoError::from_errno(ENOENT).kind(), IoErrorKind::NotFound);
  EXPECT_EQ(IoError::from_errno(ECONNREFUSED).kind(), IoErrorKind::ConnectionRefused);
  EXPECT_EQ(IoError::from_errno(EAGAIN).kind(), IoErrorKind::WouldBlock);
  // EPERM maps to the same kind as EACCES, which the table at the top shows as PermissionDenied,
  // so the kind alone does not identify the error number.
  EXPECT_EQ(IoError::from_errno(EPERM).kind(), IoErrorKind::PermissionDenied);
  // A custom error carries its own text, so display shows that text alone, with no "(os error
  // ...)" ending, and debug quotes it beside the kind.
  IoError eof = IoError::custom(IoErrorKind::UnexpectedEof, "expected to read 105 bytes, got 20 bytes at EOF");
  EXPECT_EQ(eof.display(), "expected to read 105 bytes, got 20 bytes at EOF");
  EXPECT_EQ(eof.debug(), "Custom { kind: UnexpectedEof, error: \"expected to read 105 bytes, got 20 bytes at EOF\" }");
  // Built from a kind alone, with neither a number nor a text, so the message is a fixed phrase
  // for that kind.
  EXPECT_EQ(IoError::from_kind(IoErrorKind::TimedOut).display(), "timed out");
  EXPECT_EQ(IoError::from_kind(IoErrorKind::TimedOut).debug(), "Kind(TimedOut)");
}

}  // namespace
}  // namespace vorn
