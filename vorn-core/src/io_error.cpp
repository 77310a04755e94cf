/*
 * Builds I/O errors from an errno code, from a kind with a payload, or from a kind alone, and
 * turns them into text. An errno is mapped to a kind once, at construction, and the code is kept
 * beside it. The text functions look for a code first, then a payload, and fall back on the kind,
 * whose name and description come from one table indexed by the enumerator.
 */
#include "vorn/core/io_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "vorn/core/text.h"

namespace vorn {
namespace {

// The name goes into debug output; the description is what display() shows when there is neither a
// code nor a payload.
struct KindText {
  std::string_view name;
  std::string_view description;
};

// Indexed by IoErrorKind, in declaration order.
constexpr KindText kKinds[] = {
    {"NotFound", "entity not found"},
    {"PermissionDenied", "permission denied"},
    {"ConnectionRefused", "connection refused"},
    {"ConnectionReset", "connection reset"},
    {"HostUnreachable", "host unreachable"},
    {"NetworkUnreachable", "network unreachable"},
    {"ConnectionAborted", "connection aborted"},
    {"NotConnected", "not connected"},
    {"AddrInUse", "address in use"},
    {"AddrNotAvailable", "address not available"},
    {"NetworkDown", "network down"},
    {"BrokenPipe", "broken pipe"},
    {"AlreadyExists", "entity already exists"},
    {"WouldBlock", "operation would block"},
    {"NotADirectory", "not a directory"},
    {"IsADirectory", "is a directory"},
    {"DirectoryNotEmpty", "directory not empty"},
    {"ReadOnlyFilesystem", "read-only filesystem or storage medium"},
    {"FilesystemLoop", "filesystem loop or indirection limit (e.g. symlink loop)"},
    {"StaleNetworkFileHandle", "stale network file handle"},
    {"InvalidInput", "invalid input parameter"},
    {"InvalidData", "invalid data"},
    {"TimedOut", "timed out"},
    {"WriteZero", "write zero"},
    {"StorageFull", "no storage space"},
    {"NotSeekable", "seek on unseekable file"},
    {"FilesystemQuotaExceeded", "filesystem quota exceeded"},
    {"FileTooLarge", "file too large"},
    {"ResourceBusy", "resource busy"},
    {"ExecutableFileBusy", "executable file busy"},
    {"Deadlock", "deadlock"},
    {"CrossesDevices", "cross-device link or rename"},
    {"TooManyLinks", "too many links"},
    {"InvalidFilename", "invalid filename"},
    {"ArgumentListTooLong", "argument list too long"},
    {"Interrupted", "operation interrupted"},
    {"Unsupported", "unsupported"},
    {"UnexpectedEof", "unexpected end of file"},
    {"OutOfMemory", "out of memory"},
    {"Other", "other error"},
    {"Uncategorized", "uncategorized error"},
};
// Catches a missing or extra row, provided Uncategorized stays the last enumerator. It can't see
// two rows swapped, so a new kind needs its row at the same position as in the enum.
static_assert(std::size(kKinds) == static_cast<std::size_t>(IoErrorKind::Uncategorized) + 1);

// The GNU and the XSI strerror_r differ in their result type.
[[maybe_unused]] std::string strerror_text(char* result, const char*) { return result; }
// The XSI form returns a status and writes the message into buf. The GNU form returns the message
// itself, which need not be in buf, so the other overload ignores that argument.
[[maybe_unused]] std::string strerror_text(int result, const char* buf) {
  return result == 0 ? buf : "Unknown error";
}

std::string os_message(int code) {
  char buf[256] = {};
  // Overload resolution on the result type of strerror_r picks the matching helper, with no
  // preprocessor test; the overload left over is why both are marked maybe_unused.
  return strerror_text(strerror_r(code, buf, sizeof buf), buf);
}

}  // namespace

// The kind must be a declared enumerator, because its value is used as the index without a range
// check.
std::string_view io_error_kind_name(IoErrorKind kind) { return kKinds[static_cast<int>(kind)].name; }

std::string_view io_error_kind_description(IoErrorKind kind) {
  return kKinds[static_cast<int>(kind)].description;
}

// Several codes may share a kind, so the errno can't be recovered from the result.
IoErrorKind io_error_kind_from_errno(int code) {
  using K = IoErrorKind;
  switch (code) {
    case E2BIG: return K::ArgumentListTooLong;
    case EADDRINUSE: return K::AddrInUse;
    case EADDRNOTAVAIL: return K::AddrNotAvailable;
    case EBUSY: return K::ResourceBusy;
    case ECONNABORTED: return K::ConnectionAborted;
    case ECONNREFUSED: return K::ConnectionRefused;
    case ECONNRESET: return K::ConnectionReset;
    case EDEADLK: return K::Deadlock;
    case EDQUOT: return K::FilesystemQuotaExceeded;
    case EEXIST: return K::AlreadyExists;
    case EFBIG: return K::FileTooLarge;
    case EHOSTUNREACH: return K::HostUnreachable;
    case EINTR: return K::Interrupted;
    case EINVAL: return K::InvalidInput;
    case EISDIR: return K::IsADirectory;
    case ELOOP: return K::FilesystemLoop;
    case ENOENT: return K::NotFound;
    case ENOMEM: return K::OutOfMemory;
    case ENOSPC: return K::StorageFull;
    case ENOSYS: return K::Unsupported;
    case EMLINK: return K::TooManyLinks;
    case ENAMETOOLONG: return K::InvalidFilename;
    case ENETDOWN: return K::NetworkDown;
    case ENETUNREACH: return K::NetworkUnreachable;
    case ENOTCONN: return K::NotConnected;
    case ENOTDIR: return K::NotADirectory;
    case ENOTEMPTY: return K::DirectoryNotEmpty;
    case EPIPE: return K::BrokenPipe;
    case EROFS: return K::ReadOnlyFilesystem;
    case ESPIPE: return K::NotSeekable;
    case ESTALE: return K::StaleNetworkFileHandle;
    case ETIMEDOUT: return K::TimedOut;
    case ETXTBSY: return K::ExecutableFileBusy;
    case EXDEV: return K::CrossesDevices;
    case EACCES:
    case EPERM: return K::PermissionDenied;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, where a second label for it would not
    // compile.
    case EAGAIN: return K::WouldBlock;
    // A code without a label, such as EIO, loses no detail in an error made by from_errno: the
    // code is stored too, and display() words the message from it.
    default: return K::Uncategorized;
  }
}

IoError IoError::from_errno(int code) { return IoError(io_error_kind_from_errno(code), code, std::nullopt); }

// Leaves the code empty, so display() shows the payload's text alone; the kind then appears only
// in debug().
IoError IoError::custom(IoErrorKind kind, BoxDynError error) { return IoError(kind, std::nullopt, std::move(error)); }

IoError IoError::from_kind(IoErrorKind kind) { return IoError(kind, std::nullopt, std::nullopt); }

// For code 2 this gives "No such file or directory (os error 2)" on Linux. The kind's description
// is used only when both the code and the payload are empty.
std::string IoError::display() const {
  if (code_) return fmt::format("{} (os error {})", os_message(*code_), *code_);
  if (payload_) return payload_->display();
  return std::string(io_error_kind_description(kind_));
}

// The outer name tells which form the error has: Os for a code, Custom for a payload, Kind for
// neither. The tests run in the same order as in display().
std::string IoError::debug() const {
  if (code_)
    return DebugStruct("Os")
        .field("code", std::to_string(*code_))
        .field("kind", io_error_kind_name(kind_))
        .field("message", debug_str(os_message(*code_)))
        .finish();
  if (payload_)
    return DebugStruct("Custom").field("kind", io_error_kind_name(kind_)).field("error", payload_->debug()).finish();
  return DebugTuple("Kind").field(io_error_kind_name(kind_)).finish();
}

// Gives the payload's own cause and not the payload, whose text display() already shows; a caller
// that prints the error and then its sources would otherwise repeat it. The pointer may refer to
// data held by the payload, so it should not outlive this error.
const StdError* IoError::source() const { return payload_ ? payload_->source() : nullptr; }

}  // namespace vorn
