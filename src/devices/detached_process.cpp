#include "devices/detached_process.h"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

extern char** environ;

namespace dv {

namespace {

// Between fork and exec only async-signal-safe calls: the argument vector is built before.
[[noreturn]] void RunGrandchild(const char* path, char* const* argv, int null_fd) {
  if (setsid() < 0) _exit(127);
  const pid_t grandchild = fork();
  if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
  if (dup2(null_fd, 0) < 0 || dup2(null_fd, 1) < 0 || dup2(null_fd, 2) < 0) _exit(127);
  // When this process ran with a standard descriptor closed, /dev/null took its number and
  // dup2 onto itself kept close-on-exec, which would close it again in the program.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_SETFD, 0) < 0) _exit(127);
  }
  close_range(3, UINT_MAX, 0);
  execve(path, argv, environ);
  _exit(127);
}

}  // namespace

bool SpawnDetached(const std::string& path, const std::vector<std::string>& arguments) {
  if (path.empty() || path.find('\0') != std::string::npos || arguments.empty()) return false;
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    if (argument.find('\0') != std::string::npos) return false;
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return false;
  const pid_t child = fork();
  if (child == 0) RunGrandchild(path.c_str(), argv.data(), null_fd);
  close(null_fd);
  if (child < 0) return false;
  // The intermediate child exits at once, so the program is adopted by init.
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace dv
