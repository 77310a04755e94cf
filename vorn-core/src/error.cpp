/*
 * Turns the two error variants into a message for users, a debug text in the style of Rust's
 * derived output, and a pointer to the underlying cause. Each method visits the alternative held
 * in v_ and leaves the nested part to the inner error's own method. The two types nest in each
 * other: an Error can hold a MigrateError, which can itself hold an Error, so one call may pass
 * through several levels. The display and debug visitors have no catch-all arm, so a new
 * alternative needs an arm in both, while source falls back to null.
 */
#include "vorn/core/error.h"

#include <fmt/format.h>

#include "vorn/core/text.h"

namespace vorn {
namespace {

// Inherits from several lambdas and brings their call operators into one overload set, so that
// std::visit picks the arm by the type of the alternative held.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets Overloaded{...} deduce its parameters from the lambdas, whose types cannot be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Formats a name with one unnamed field, as in Dirty(6). The value must already be in debug form:
// plain text goes through debug_str first to gain its quotes and escapes, while nested errors pass
// their own debug().
std::string tuple1(std::string_view name, std::string_view debug_value) {
  return DebugTuple(name).field(debug_value).finish();
}

}  // namespace

// Most arms put a fixed prefix before the inner error's display, so nested errors read as one
// chain: a configuration error around a protocol error "x" gives "error with configuration:
// encountered unexpected or invalid data: x". InvalidArgument and Migrate add no prefix and show
// the inner text as it is. The wording is compared exactly by the tests.
std::string Error::display() const {
  return std::visit(
      Overloaded{
          [](const Configuration& k) { return "error with configuration: " + k.error.display(); },
          [](const InvalidArgument& k) { return k.text; },
          [](const Database& k) { return "error returned from database: " + k.error->display(); },
          [](const Io& k) { return "error communicating with database: " + k.error.display(); },
          [](const Tls& k) {
            return "error occurred while attempting to establish a TLS connection: " + k.error.display();
          },
          [](const Protocol& k) { return "encountered unexpected or invalid data: " + k.text; },
          [](const RowNotFound&) {
            // std::visit needs the same return type from every arm, and a bare literal would make
            // this one return const char*, so fixed texts are wrapped in std::string.
            return std::string("no rows returned by a query that expected to return at least one row");
          },
          [](const TypeNotFound& k) { return fmt::format("type named {} not found", k.type_name); },
          [](const ColumnIndexOutOfBounds& k) {
            // The length comes first in the message although the debug form lists the index first:
            // index 5 with length 2 reads "the len is 2, but the index is 5".
            return fmt::format("column index out of bounds: the len is {}, but the index is {}", k.len, k.index);
          },
          [](const ColumnNotFound& k) { return "no column found for name: " + k.name; },
          [](const ColumnDecode& k) {
            return fmt::format("error occurred while decoding column {}: {}", k.index, k.source.display());
          },
          [](const Encode& k) { return "error occurred while encoding a value: " + k.error.display(); },
          [](const Decode& k) { return "error occurred while decoding: " + k.error.display(); },
          [](const AnyDriverError& k) { return "error in Any driver mapping: " + k.error.display(); },
          [](const PoolTimedOut&) { return std::string("pool timed out while waiting for an open connection"); },
          [](const PoolClosed&) { return std::string("attempted to acquire a connection on a closed pool"); },
          [](const WorkerCrashed&) {
            return std::string("attempted to communicate with a crashed background worker");
          },
          [](const Migrate& k) { return k.error->display(); },
          [](const InvalidSavePointStatement&) {
            return std::string("attempted to call begin_with at non-zero transaction depth");
          },
          [](const BeginFailed&) {
            return std::string("got unexpected connection status after attempting to begin transaction");
          },
      },
      v_);
}

// Alternatives without data give their bare name, those with one unnamed value use tuple form, and
// those with named fields use struct form. Text is quoted and escaped here, unlike in display, so
// a line break inside a protocol message appears as \n.
std::string Error::debug() const {
  return std::visit(
      Overloaded{
          [](const Configuration& k) { return tuple1("Configuration", k.error.debug()); },
          [](const InvalidArgument& k) { return tuple1("InvalidArgument", debug_str(k.text)); },
          [](const Database& k) { return tuple1("Database", k.error->debug()); },
          [](const Io& k) { return tuple1("Io", k.error.debug()); },
          [](const Tls& k) { return tuple1("Tls", k.error.debug()); },
          [](const Protocol& k) { return tuple1("Protocol", debug_str(k.text)); },
          [](const RowNotFound&) { return std::string("RowNotFound"); },
          [](const TypeNotFound& k) {
            return DebugStruct("TypeNotFound").field("type_name", debug_str(k.type_name)).finish();
          },
          [](const ColumnIndexOutOfBounds& k) {
            // Both numbers are turned into text without quotes, giving { index: 5, len: 2 }.
            return DebugStruct("ColumnIndexOutOfBounds")
                .field("index", std::to_string(k.index))
                .field("len", std::to_string(k.len))
                .finish();
          },
          [](const ColumnNotFound& k) { return tuple1("ColumnNotFound", debug_str(k.name)); },
          [](const ColumnDecode& k) {
            // The index of this alternative is text, not a number, so it is quoted: index: "0".
            return DebugStruct("ColumnDecode").field("index", debug_str(k.index)).field("source", k.source.debug()).finish();
          },
          [](const Encode& k) { return tuple1("Encode", k.error.debug()); },
          [](const Decode& k) { return tuple1("Decode", k.error.debug()); },
          [](const AnyDriverError& k) { return tuple1("AnyDriverError", k.error.debug()); },
          [](const PoolTimedOut&) { return std::string("PoolTimedOut"); },
          [](const PoolClosed&) { return std::string("PoolClosed"); },
          [](const WorkerCrashed&) { return std::string("WorkerCrashed"); },
          [](const Migrate& k) { return tuple1("Migrate", k.error->debug()); },
          [](const InvalidSavePointStatement&) { return std::string("InvalidSavePointStatement"); },
          [](const BeginFailed&) { return std::string("BeginFailed"); },
      },
      v_);
}

// Returns a borrowed pointer into the held alternative, or to the object it points to, so it must
// not be used after this error is destroyed or assigned a new value. The explicit return types are
// needed because the arms yield pointers to different classes, and std::visit accepts only one
// type. The generic last arm returns null for the rest; a listed alternative still reaches its own
// arm, since a non-template overload wins over an equally good template.
const StdError* Error::source() const {
  return std::visit(
      Overloaded{
          [](const Configuration& k) -> const StdError* { return &k.error.get(); },
          [](const Database& k) -> const StdError* { return k.error.get(); },
          [](const Io& k) -> const StdError* { return &k.error; },
          [](const Tls& k) -> const StdError* { return &k.error.get(); },
          [](const ColumnDecode& k) -> const StdError* { return &k.source.get(); },
          [](const Encode& k) -> const StdError* { return &k.error.get(); },
          [](const Decode& k) -> const StdError* { return &k.error.get(); },
          [](const AnyDriverError& k) -> const StdError* { return &k.error.get(); },
          [](const Migrate& k) -> const StdError* { return k.error.get(); },
          [](const auto&) -> const StdError* { return nullptr; },
      },
      v_);
}

// Only the first three kinds wrap another error and append its display; the others format their
// own version numbers or return a fixed text. No versions are compared here, so the choice between
// too old and too new rests with whoever builds the error.
std::string MigrateError::display() const {
  return std::visit(
      Overloaded{
          [](const Execute& k) { return "while executing migrations: " + k.error.display(); },
          [](const ExecuteMigration& k) {
            // Version 7 with a protocol error "p" reads "while executing migration 7: encountered
            // unexpected or invalid data: p".
            return fmt::format("while executing migration {}: {}", k.version, k.error.display());
          },
          [](const Source& k) { return "while resolving migrations: " + k.error.display(); },
          [](const VersionMissing& k) {
            return fmt::format("migration {} was previously applied but is missing in the resolved migrations",
                               k.version);
          },
          [](const VersionMismatch& k) {
            return fmt::format("migration {} was previously applied but has been modified", k.version);
          },
          [](const VersionNotPresent& k) {
            return fmt::format("migration {} is not present in the migration source", k.version);
          },
          [](const VersionTooOld& k) {
            return fmt::format("migration {} is older than the latest applied migration {}", k.version, k.latest);
          },
          [](const VersionTooNew& k) {
            return fmt::format("migration {} is newer than the latest applied migration {}", k.version, k.latest);
          },
          [](const ForceNotSupported&) {
            return std::string("database driver does not support force-dropping a database (Only PostgreSQL)");
          },
          [](const InvalidMixReversibleAndSimple&) {
            return std::string(
                "cannot mix reversible migrations with simple migrations. All migrations should be reversible "
                "or simple migrations");
          },
          [](const Dirty& k) {
            return fmt::format("migration {} is partially applied; fix and remove row from `_vorn_migrations` table",
                               k.version);
          },
      },
      v_);
}

std::string MigrateError::debug() const {
  // Version numbers are signed, so a negative one keeps its minus sign.
  auto n = [](std::int64_t v) { return std::to_string(v); };
  return std::visit(
      Overloaded{
          [](const Execute& k) { return tuple1("Execute", k.error.debug()); },
          [&](const ExecuteMigration& k) {
            // The error comes before the version here, the reverse of the message:
            // ExecuteMigration(Protocol("p"), 7).
            return DebugTuple("ExecuteMigration").field(k.error.debug()).field(n(k.version)).finish();
          },
          [](const Source& k) { return tuple1("Source", k.error.debug()); },
          [&](const VersionMissing& k) { return tuple1("VersionMissing", n(k.version)); },
          [&](const VersionMismatch& k) { return tuple1("VersionMismatch", n(k.version)); },
          [&](const VersionNotPresent& k) { return tuple1("VersionNotPresent", n(k.version)); },
          [&](const VersionTooOld& k) {
            // The offending version goes first and the latest applied one second, as in
            // VersionTooOld(4, 9); swapping them would still compile, since both are numbers.
            return DebugTuple("VersionTooOld").field(n(k.version)).field(n(k.latest)).finish();
          },
          [&](const VersionTooNew& k) {
            return DebugTuple("VersionTooNew").field(n(k.version)).field(n(k.latest)).finish();
          },
          [](const ForceNotSupported&) { return std::string("ForceNotSupported"); },
          [](const InvalidMixReversibleAndSimple&) { return std::string("InvalidMixReversibleAndSimple"); },
          [&](const Dirty& k) { return tuple1("Dirty", n(k.version)); },
      },
      v_);
}

// Follows the same borrowing rule as Error::source. The first two arms return the wrapped Error
// itself, so a caller can keep walking: from an Error holding a migration failure to the
// MigrateError, then to the inner Error, and on until null. A kind that holds only versions ends
// the walk.
const StdError* MigrateError::source() const {
  return std::visit(
      Overloaded{
          [](const Execute& k) -> const StdError* { return &k.error; },
          [](const ExecuteMigration& k) -> const StdError* { return &k.error; },
          [](const Source& k) -> const StdError* { return &k.error.get(); },
          [](const auto&) -> const StdError* { return nullptr; },
      },
      v_);
}

}  // namespace vorn
