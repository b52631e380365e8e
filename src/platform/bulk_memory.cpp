#include "platform/bulk_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace dv {
namespace {

// The huge-page size of x86-64 and arm64 with 4 KiB pages; elsewhere the alignment is only
// wasted address space.
constexpr size_t kHugePage = size_t{2} << 20;

size_t RoundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

void* BulkAlloc(size_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  // A mapping one huge page longer than needed holds an aligned run, so that every whole
  // huge page of it can be one; the parts before and after the run are given back.
  const size_t length = RoundUp(bytes, kHugePage);
  const size_t mapped = length + kHugePage;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = RoundUp(start, kHugePage);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + mapped;
  if (end > aligned + length)
    munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
  void* run = reinterpret_cast<void*>(aligned);
  // Only a hint: without huge pages the run works the same, with more page faults.
  madvise(run, length, MADV_HUGEPAGE);
  return run;
}

void BulkFree(void* memory, size_t bytes) {
  if (!memory || bytes == 0) return;
  munmap(memory, RoundUp(bytes, kHugePage));
}

}  // namespace dv
