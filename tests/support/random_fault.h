// Makes the system's random source refuse, for the tests of code that needs random bytes.
#ifndef DVSECDOC_TESTS_SUPPORT_RANDOM_FAULT_H_
#define DVSECDOC_TESTS_SUPPORT_RANDOM_FAULT_H_

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>

#include "foundation/hashing.h"

namespace dvtest {

// While alive, the first `failures` calls for system random bytes fail with `error`; later
// ones are served. A caller that keeps retrying is reported as a test failure after
// kMaxCalls calls and then served, so that a retry without end fails the test instead of
// hanging it. One at a time; not for use across threads.
class ScopedRandomFault {
 public:
  static constexpr int kMaxCalls = 100;

  explicit ScopedRandomFault(int error, int failures = INT_MAX) {
    error_ = error;
    failures_ = failures;
    calls_ = 0;
    previous_ = SetGetRandomFunction(&Get);
  }
  ~ScopedRandomFault() { SetGetRandomFunction(previous_); }
  ScopedRandomFault(const ScopedRandomFault&) = delete;
  ScopedRandomFault& operator=(const ScopedRandomFault&) = delete;

  // Calls made so far.
  static int calls() { return calls_; }

 private:
  static ssize_t Get(void* buffer, size_t length, unsigned int flags) {
    ++calls_;
    if (calls_ == kMaxCalls + 1)
      ADD_FAILURE() << "random bytes asked for " << kMaxCalls << " times";
    if (calls_ <= failures_ && calls_ <= kMaxCalls) {
      errno = error_;
      return -1;
    }
    return previous_(buffer, length, flags);
  }

  static inline int error_ = 0;
  static inline int failures_ = 0;
  static inline int calls_ = 0;
  static inline GetRandomFunction previous_ = nullptr;
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_SUPPORT_RANDOM_FAULT_H_
