// Runs test bodies on several threads released at the same moment, for tests of the
// process-wide state that hosts may reach from several threads.
#ifndef DVSECDOC_TESTS_SUPPORT_THREADS_H_
#define DVSECDOC_TESTS_SUPPORT_THREADS_H_

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace dvtest {

inline constexpr int kThreads = 16;

// Starts `count` threads, holds them until all have started, then runs body(index) on each
// and joins them. The gate makes their first calls meet instead of following one another.
inline void RunTogether(int count, const std::function<void(int index)>& body) {
  std::atomic<int> waiting{count};
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      body(i);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_SUPPORT_THREADS_H_
