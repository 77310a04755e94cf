#include "vorn/core/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The whole of an open file, refused unless fstat says it is regular and small enough.
Expected<std::string, IoError> read_opened(const Fd& fd, std::size_t max_size) {
  struct stat st;
  if (::fstat(fd.fd, &st) != 0) return unexpected(IoError::from_errno(errno));
  VORN_TRY(check_readable(st, max_size));

  // Room for one byte more than fstat reported: a read that stops short at exactly that size has
  // the whole file as it was then, with no second read to see the end. A file that grows, or
  // reports a size that is not its length (procfs), is read on until the end.
  const auto size = static_cast<std::size_t>(st.st_size);
  const std::size_t most = max_size < SIZE_MAX ? max_size + 1 : max_size;
  std::string contents(size + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == contents.size()) contents.resize(std::min(std::max(2 * filled, std::size_t{16384}), most));
    std::size_t room = contents.size() - filled;
    ssize_t n = ::read(fd.fd, contents.data() + filled, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unexpected(IoError::from_errno(errno));
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    if (filled > max_size) return unexpected(too_large(max_size));
    if (filled == size && static_cast<std::size_t>(n) < room) break;
  }
  contents.resize(filled);
  return contents;
}

// read_file; with `absent_ok`, a path that stat cannot look at gives no value instead of an error.
Expected<std::optional<std::string>, IoError> read_regular_file(const std::filesystem::path& path,
                                                                std::size_t max_size, bool absent_ok) {
  // Looked at before opening, so that no device is opened; O_NONBLOCK keeps a FIFO put in the
  // file's place in between from blocking the open, and fstat then refuses it.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (absent_ok) return std::optional<std::string>();
    return unexpected(IoError::from_errno(errno));
  }
  VORN_TRY(check_readable(st, max_size));
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (raw < 0) return unexpected(IoError::from_errno(errno));
  Fd fd{raw};
  return std::optional<std::string>(VORN_TRY(read_opened(fd, max_size)));
}

}  // namespace

Expected<std::string, IoError> read_file(const std::filesystem::path& path, std::size_t max_size) {
  std::optional<std::string> contents = VORN_TRY(read_regular_file(path, max_size, false));
  return std::move(*contents);
}

Expected<std::optional<std::string>, IoError> read_generated_file_if_present(const std::filesystem::path& path,
                                                                             std::size_t max_size) {
  // Without a stat first: only root can make a device node, and no device has such a name.
  // O_NOFOLLOW refuses a symbolic link (which might lead to one) with ELOOP.
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (raw < 0) {
    // A missing file or directory is absent to stat too. Anything else (a symbolic link, a
    // socket, no permission) takes the careful way, which follows links and words every error.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return read_regular_file(path, max_size, true);
  }
  Fd fd{raw};
  return std::optional<std::string>(VORN_TRY(read_opened(fd, max_size)));
}

std::string display_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace vorn
