// Early writing of a file that is written from start to end.
#ifndef DVSECDOC_PLATFORM_WRITE_BEHIND_H_
#define DVSECDOC_PLATFORM_WRITE_BEHIND_H_

#include <atomic>
#include <cstdint>

namespace dv {

// Counts the bytes written to a new file and, every few megabytes, has the system start
// writing the file's changed pages to the disk without waiting for them. The flush that
// makes the finished file durable then waits only for the last part, and a large output
// does not pile up unwritten in the page cache. Safe to call from several threads.
class WriteBehind {
 public:
  // `on`: the file was made or emptied for this writing; otherwise Wrote does nothing.
  explicit WriteBehind(bool on) : on_(on) {}

  // How many bytes are written between two requests.
  static constexpr uint64_t kStep = uint64_t{8} << 20;

  // Counts `bytes` just written to `fd`. Never fails: a refused request only leaves the
  // writing to the final flush, which reports any error.
  void Wrote(int fd, uint64_t bytes);

 private:
  const bool on_;
  std::atomic<uint64_t> pending_{0};
};

}  // namespace dv

#endif  // DVSECDOC_PLATFORM_WRITE_BEHIND_H_
