// Running a piece of a test in a child process: to see what a killed process leaves, or to
// run with an ordinary user's permissions when the tests run as root.
#ifndef DVSECDOC_TESTS_SUPPORT_CHILD_PROCESS_H_
#define DVSECDOC_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <errno.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace dvtest {

// The user and group a root test drops to.
constexpr uid_t kUnprivilegedId = 65534;

// Runs `body` in a forked child and gives its answer, or 128 + the signal that ended it, or
// -1 when the fork fails or the privileges cannot be dropped. With `unprivileged`, a child of
// a root process first becomes kUnprivilegedId, so permission checks apply to it as to any
// user. The body must not use gtest assertions: its answer is its verdict.
inline int RunInChild(bool unprivileged, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 ||
         setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0 ||
         setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0)) {
      _exit(255);
    }
    _exit(body());
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1;
}

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_SUPPORT_CHILD_PROCESS_H_
