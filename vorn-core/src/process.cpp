/*
 * Runs a child process to its end and returns its captured output and exit status. The pipes are
 * made first, the child is spawned with its standard streams redirected, its output is read until
 * both pipes end, and then it is reaped. That order matters: a child blocked on a full pipe would
 * never exit if the parent waited for it first.
 */
#include "vorn/core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace vorn {

namespace {

struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd) {
      if (f >= 0) ::close(f);
    }
  }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&a_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&a_); }
  posix_spawn_file_actions_t* get() { return &a_; }

 private:
  posix_spawn_file_actions_t a_;
};

// The '=' check demands a whole-name match: "PATH" matches "PATH=/bin" but not "PATHS=/bin", where
// entry[4] is 'S'.
bool removed(const char* entry, const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [entry](const std::string& n) {
    return std::strncmp(entry, n.c_str(), n.size()) == 0 && entry[n.size()] == '=';
  });
}

}  // namespace

Expected<ProcessOutput, IoError> run_process(const ProcessSpec& spec) {
  Pipe out, err;
  // O_CLOEXEC keeps the original descriptors out of the new program; the dup2 copies on 1 and 2 do
  // not inherit the flag.
  if (::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0) {
    return unexpected(IoError::from_errno(errno));
  }
  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), out.fd[1], 1);
  ::posix_spawn_file_actions_adddup2(actions.get(), err.fd[1], 2);
  if (!spec.cwd.empty()) ::posix_spawn_file_actions_addchdir_np(actions.get(), spec.cwd.c_str());

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!removed(*e, spec.remove_env)) envp.push_back(*e);
  }
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, spec.program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
  // posix_spawnp returns the error number instead of setting errno.
  if (rc != 0) return unexpected(IoError::from_errno(rc));
  // While the parent holds a write end, read would never report end of file.
  out.close_end(1);
  err.close_end(1);

  // Read both pipes together, so a child that fills one cannot block on it.
  ProcessOutput result;
  pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.stdout_text, &result.stderr_text};
  int open = 2;
  char buf[8192];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so a finished pipe drops out while the other goes on.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return unexpected(IoError::from_errno(errno));
  }
  // Death by signal follows the shell convention: signal 9 gives 128 + 9 = 137.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace vorn
