#include "vorn/core/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include "vorn/core/utf8.h"

namespace vorn {

namespace {

IoError too_large(std::size_t max_size) {
  std::string limit = max_size % (1 << 20) == 0 ? fmt::format("{} MiB", max_size >> 20) : fmt::format("{} bytes", max_size);
  return IoError::custom(IoErrorKind::FileTooLarge, BoxDynError(fmt::format("file is larger than {}", limit)));
}

// Refuses what read_file does not read; `st` describes the file after symbolic links.
Expected<void, IoError> check_readable(const struct stat& st, std::size_t max_size) {
  if (S_ISDIR(st.st_mode)) return unexpected(IoError::from_errno(EISDIR));
  if (!S_ISREG(st.st_mode)) {
    return unexpected(IoError::custom(IoErrorKind::InvalidInput, BoxDynError("not a regular file")));
  }
  if (static_cast<std::uintmax_t>(st.st_size) > max_size) return unexpected(too_large(max_size));
  return {};
}

struct Fd {
  int fd;
  ~Fd() { ::close(fd); }
};

}  // namespace

Expected<std::string, IoError> read_file(const std::filesystem::path& path, std::size_t max_size) {
  // Looked at before opening, so that no device is opened; O_NONBLOCK keeps a FIFO put in the
  // file's place in between from blocking the open, and fstat then refuses it.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return unexpected(IoError::from_errno(errno));
  VORN_TRY(check_readable(st, max_size));
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (raw < 0) return unexpected(IoError::from_errno(errno));
  Fd fd{raw};
  if (::fstat(fd.fd, &st) != 0) return unexpected(IoError::from_errno(errno));
  VORN_TRY(check_readable(st, max_size));

  std::string contents;
  contents.reserve(static_cast<std::size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unexpected(IoError::from_errno(errno));
    if (n == 0) break;
    // The file may grow while it is read.
    if (static_cast<std::size_t>(n) > max_size - contents.size()) return unexpected(too_large(max_size));
    contents.append(buf, static_cast<std::size_t>(n));
  }
  return contents;
}

std::string display_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace vorn
