#include "platform/write_behind.h"

#include <fcntl.h>

namespace dv {

void WriteBehind::Wrote(int fd, uint64_t bytes) {
  if (!on_ || pending_.fetch_add(bytes, std::memory_order_relaxed) + bytes < kStep) return;
  pending_.store(0, std::memory_order_relaxed);
  // The whole file: a compound file also rewrites sectors behind the end it has reached.
  // Pages already being written are left alone, so this costs little once they are.
  (void)sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

}  // namespace dv
