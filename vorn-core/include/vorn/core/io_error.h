#pragma once
// IoError: an operating-system I/O error (an errno with its kind and message) or an error of a
// given kind carrying its own payload, with Rust's Display and Debug forms.

#include <optional>
#include <string>
#include <string_view>

#include "vorn/core/std_error.h"

namespace vorn {

enum class IoErrorKind {
  NotFound, PermissionDenied, ConnectionRefused, ConnectionReset, HostUnreachable,
  NetworkUnreachable, ConnectionAborted, NotConnected, AddrInUse, AddrNotAvailable, NetworkDown,
  BrokenPipe, AlreadyExists, WouldBlock, NotADirectory, IsADirectory, DirectoryNotEmpty,
  ReadOnlyFilesystem, FilesystemLoop, StaleNetworkFileHandle, InvalidInput, InvalidData, TimedOut,
  WriteZero, StorageFull, NotSeekable, FilesystemQuotaExceeded, FileTooLarge, ResourceBusy,
  ExecutableFileBusy, Deadlock, CrossesDevices, TooManyLinks, InvalidFilename,
  ArgumentListTooLong, Interrupted, Unsupported, UnexpectedEof, OutOfMemory, Other, Uncategorized,
};

// "NotFound"
std::string_view io_error_kind_name(IoErrorKind kind);
// "entity not found"
std::string_view io_error_kind_description(IoErrorKind kind);
IoErrorKind io_error_kind_from_errno(int code);

class IoError final : public StdError {
 public:
  // Os { code, kind, message }: "Permission denied (os error 13)".
  static IoError from_errno(int code);
  // Custom { kind, error }: displays the payload.
  static IoError custom(IoErrorKind kind, BoxDynError error);
  // Kind(kind): displays the kind's description.
  static IoError from_kind(IoErrorKind kind);

  IoErrorKind kind() const { return kind_; }
  std::optional<int> raw_os_error() const { return code_; }
  // The payload of a custom error, else null.
  const BoxDynError* get_ref() const { return payload_ ? &*payload_ : nullptr; }

  std::string display() const override;
  std::string debug() const override;
  // A custom error's source is its payload's source, as Rust's io::Error reports it.
  const StdError* source() const override;

 private:
  IoError(IoErrorKind kind, std::optional<int> code, std::optional<BoxDynError> payload)
      : kind_(kind), code_(code), payload_(std::move(payload)) {}
  IoErrorKind kind_;
  std::optional<int> code_;
  std::optional<BoxDynError> payload_;
};

}  // namespace vorn
