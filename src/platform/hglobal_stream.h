// A stream on a global-memory block.
#ifndef DVSECDOC_PLATFORM_HGLOBAL_STREAM_H_
#define DVSECDOC_PLATFORM_HGLOBAL_STREAM_H_

#include "dvsecdoc/com.h"

namespace dv {

// S_OK with a new IStream holding one reference (the caller releases it) over `block`, or
// over a new empty block when `block` is null. The stream's size starts as the block's; the
// block grows as the stream is written. Clones share the block and the size; with
// `delete_on_release` the block is freed when the stream and its clones are all released.
// Offsets are 32-bit: a write or SetSize past 4 GiB - 1 gives STG_E_MEDIUMFULL, and growth
// that memory cannot hold E_OUTOFMEMORY (the stream unchanged). The count is interlocked;
// the bytes are not guarded. E_INVALIDARG for a null out-pointer, E_OUTOFMEMORY when the
// stream cannot be made (a given block is then left to the caller).
HRESULT CreateStreamOnHGlobal(HGLOBAL block, bool delete_on_release, IStream** out);

// S_OK with the block behind a stream made by CreateStreamOnHGlobal (still owned by the
// stream); E_INVALIDARG for a null argument or any other kind of stream.
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* block);

}  // namespace dv

#endif  // DVSECDOC_PLATFORM_HGLOBAL_STREAM_H_
