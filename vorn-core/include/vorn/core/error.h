#pragma once
// Error, the core error type of every fallible operation, with Result<T>; the DatabaseError
// interface of driver error records; UnexpectedNullError and MigrateError. Values are immutable
// after construction and may be shared between threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "vorn/core/io_error.h"
#include "vorn/core/result.h"
#include "vorn/core/std_error.h"

namespace vorn {

enum class DatabaseErrorKind { Unique, ForeignKey, NotNull, Check, Other };

// An error record reported by a database server or engine (PgDatabaseError, SqliteError).
class DatabaseError : public StdError {
 public:
  virtual std::string message() const = 0;
  virtual std::optional<std::string> code() const = 0;
  virtual DatabaseErrorKind kind() const = 0;
  // Whether the error, met while connecting, may go away on a retry.
  virtual bool is_transient_in_connect_phase() const { return false; }
  virtual std::optional<std::string> constraint() const { return std::nullopt; }
  virtual std::optional<std::string> table() const { return std::nullopt; }

  const StdError& as_error() const { return *this; }
  StdError& as_error_mut() { return *this; }
  static BoxDynError into_error(std::shared_ptr<const DatabaseError> record) {
    return BoxDynError(std::shared_ptr<const StdError>(std::move(record)));
  }

  bool is_unique_violation() const { return kind() == DatabaseErrorKind::Unique; }
  bool is_foreign_key_violation() const { return kind() == DatabaseErrorKind::ForeignKey; }
  bool is_check_violation() const { return kind() == DatabaseErrorKind::Check; }

  template <class T>
  const T* try_downcast_ref() const {
    return dynamic_cast<const T*>(this);
  }
};

// The decode error for SQL NULL read into a value that cannot be absent.
class UnexpectedNullError final : public StdError {
 public:
  std::string display() const override { return "unexpected null; try decoding as an `Option`"; }
  std::string debug() const override { return "UnexpectedNullError"; }
};

class MigrateError;

template <class T, class V>
inline constexpr bool is_alternative_of = false;
template <class T, class... Ts>
inline constexpr bool is_alternative_of<T, std::variant<Ts...>> = (std::is_same_v<T, Ts> || ...);

class Error final : public StdError {
 public:
  struct Configuration { BoxDynError error; };
  struct InvalidArgument { std::string text; };
  struct Database { std::shared_ptr<const DatabaseError> error; };
  struct Io { IoError error; };
  struct Tls { BoxDynError error; };
  struct Protocol { std::string text; };
  struct RowNotFound {};
  struct TypeNotFound { std::string type_name; };
  struct ColumnIndexOutOfBounds { std::size_t index; std::size_t len; };
  struct ColumnNotFound { std::string name; };
  struct ColumnDecode { std::string index; BoxDynError source; };
  struct Encode { BoxDynError error; };
  struct Decode { BoxDynError error; };
  struct AnyDriverError { BoxDynError error; };
  struct PoolTimedOut {};
  struct PoolClosed {};
  struct WorkerCrashed {};
  struct Migrate { std::shared_ptr<const MigrateError> error; };
  struct InvalidSavePointStatement {};
  struct BeginFailed {};

  // The kinds in declaration order; kind() is the index of the held alternative.
  enum class Kind {
    Configuration, InvalidArgument, Database, Io, Tls, Protocol, RowNotFound, TypeNotFound,
    ColumnIndexOutOfBounds, ColumnNotFound, ColumnDecode, Encode, Decode, AnyDriverError,
    PoolTimedOut, PoolClosed, WorkerCrashed, Migrate, InvalidSavePointStatement, BeginFailed,
  };
  using Variant =
      std::variant<Configuration, InvalidArgument, Database, Io, Tls, Protocol, RowNotFound, TypeNotFound,
                   ColumnIndexOutOfBounds, ColumnNotFound, ColumnDecode, Encode, Decode, AnyDriverError,
                   PoolTimedOut, PoolClosed, WorkerCrashed, Migrate, InvalidSavePointStatement, BeginFailed>;

  template <class K>
    requires is_alternative_of<std::remove_cvref_t<K>, Variant>
  Error(K&& kind) : v_(std::forward<K>(kind)) {}
  // An I/O error propagates unchanged as Error::Io.
  Error(IoError error) : v_(Io{std::move(error)}) {}
  // A driver's error record becomes Error::Database.
  template <class R>
    requires std::is_base_of_v<DatabaseError, std::remove_cvref_t<R>>
  Error(R&& record) : v_(Database{std::make_shared<std::remove_cvref_t<R>>(std::forward<R>(record))}) {}

  // Error::Configuration boxing any error (an Error included).
  static Error config(BoxDynError error) { return Configuration{std::move(error)}; }
  // Error::Protocol holding exactly the given text or error display; nothing appended. Callers'
  // texts end in a fixed module-path suffix (" (vorn_postgres::message:172)"), kept letter for
  // letter although no such Rust module exists: it is part of the text users and tools match.
  static Error protocol(std::string text) { return Protocol{std::move(text)}; }
  static Error protocol(const StdError& error) { return Protocol{error.display()}; }
  static Error tls(BoxDynError error) { return Tls{std::move(error)}; }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const Variant& variant() const { return v_; }
  template <class K>
  const K* as() const {
    return std::get_if<K>(&v_);
  }

  std::string display() const override;
  std::string debug() const override;
  const StdError* source() const override;

 private:
  Variant v_;
};

template <class T>
using Result = Expected<T, Error>;

class MigrateError final : public StdError {
 public:
  struct Execute { Error error; };
  struct ExecuteMigration { Error error; std::int64_t version; };
  struct Source { BoxDynError error; };
  struct VersionMissing { std::int64_t version; };
  struct VersionMismatch { std::int64_t version; };
  struct VersionNotPresent { std::int64_t version; };
  struct VersionTooOld { std::int64_t version; std::int64_t latest; };
  struct VersionTooNew { std::int64_t version; std::int64_t latest; };
  struct ForceNotSupported {};
  struct InvalidMixReversibleAndSimple {};
  struct Dirty { std::int64_t version; };
  using Variant = std::variant<Execute, ExecuteMigration, Source, VersionMissing, VersionMismatch,
                               VersionNotPresent, VersionTooOld, VersionTooNew, ForceNotSupported,
                               InvalidMixReversibleAndSimple, Dirty>;

  template <class K>
    requires is_alternative_of<std::remove_cvref_t<K>, Variant>
  MigrateError(K&& kind) : v_(std::forward<K>(kind)) {}

  const Variant& variant() const { return v_; }
  std::string display() const override;
  std::string debug() const override;
  const StdError* source() const override;

 private:
  Variant v_;
};

}  // namespace vorn
