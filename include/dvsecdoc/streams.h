// Streams handed to the host: an in-memory working stream, a stream on a copy of a buffer
// and a stream on a file. Each stream counts its own references; release it with
// DVReleaseStream (or its Release). A stream is not safe to share between threads.
#ifndef DVSECDOC_STREAMS_H_
#define DVSECDOC_STREAMS_H_

#include <cstdint>

#include "dvsecdoc/com.h"
#include "dvsecdoc/export.h"
#include "dvsecdoc/result_codes.h"

// Makes a new, empty in-memory stream (16 KiB chunks, up to 4 GiB - 1 bytes) into *stream,
// holding one reference. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null out-pointer;
// SDK_FAILED (1) when memory runs out.
DV_API SDKErrorCode DVCreateFastStreamSpecial(IStream** stream);

// Makes a stream on a new memory block holding a copy of the first `length` bytes of
// `buffer`; the block is freed with the stream's last reference. SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for a null buffer or out-pointer, or a length below 0 or of 4 GiB
// or more; SDK_FAILED (1) when memory runs out.
DV_API SDKErrorCode DVCreateStreamOnBuffer(const void* buffer, int64_t length, IStream** stream);

// Opens the file at the UTF-16 `path` for reading and writing, creating it when it does not
// exist; an existing file is never truncated. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a
// null argument; SDK_STREAM_FAILED (2000) when no stream can be opened.
DV_API SDKErrorCode DVCreateStreamOnFile(const char16_t* path, IStream** stream);

// Releases one reference of `stream`; null is ignored.
DV_API void DVReleaseStream(IStream* stream);

#endif  // DVSECDOC_STREAMS_H_
