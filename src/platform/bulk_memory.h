// Large anonymous memory for buffers that are filled once and read many times, such as the
// runs of chunks an in-memory stream reserves for a size known up front.
#ifndef DVSECDOC_PLATFORM_BULK_MEMORY_H_
#define DVSECDOC_PLATFORM_BULK_MEMORY_H_

#include <cstddef>

namespace dv {

// `bytes` bytes of zero-filled memory (not yet resident: pages arrive on first touch, in
// huge pages where the system allows), or null when `bytes` is 0 or memory runs out. Free
// it with BulkFree and the same size.
void* BulkAlloc(size_t bytes);
// Frees what BulkAlloc(bytes) gave. Null is ignored.
void BulkFree(void* memory, size_t bytes);

}  // namespace dv

#endif  // DVSECDOC_PLATFORM_BULK_MEMORY_H_
