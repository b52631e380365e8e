// Opening media as streams or storages, copying them, hashing a stream, and moving an
// exact number of bytes. Nothing here logs; every failure is the HRESULT returned.
#ifndef DVSECDOC_CONTAINER_STORAGE_HELPERS_H_
#define DVSECDOC_CONTAINER_STORAGE_HELPERS_H_

#include <cstdint>
#include <string>

#include "container/doc_medium.h"
#include "dvsecdoc/com.h"

// Hands out the medium as a stream (one reference, the caller releases it): a file path is
// opened existing and read-only (CreateStreamOnFileOrUrl, whose result is returned); a
// stream medium answers its own IStream. E_INVALIDARG for kind none or a null out; E_FAIL
// for a stream medium without a stream and for every other kind.
HRESULT OpenStreamFromMedium(const DocMedium& medium, IStream** out);

// Hands out the medium as a storage (one reference): a file path opened transacted and
// read-only (the open's HRESULT); a stream medium through OpenStorageOnStreamCopy; a
// storage medium answers its own IStorage. E_INVALIDARG for kind none, a null out, or a
// stream or storage medium without its interface; E_FAIL for any other kind.
HRESULT OpenStorageFromMedium(const DocMedium& medium, IStorage** out);

// Hands out the medium as a storage to read during the current call (one reference): a
// stream medium is read in place (OpenStorageOnStream), so nobody may write the stream while
// the storage is held; any other medium as OpenStorageFromMedium. Its HRESULTs.
HRESULT OpenStorageForReading(const DocMedium& medium, IStorage** out);

// Opens the compound file held in `stream` from a copy in memory, read-only: later writes
// to the stream do not change the storage. The stream's position is kept, also on failure.
// E_INVALIDARG for a null argument; the failing Stat or Seek's HRESULT; E_FAIL for a stream
// of 4 GiB or more, a short read or a failed seek back; STG_E_FILEALREADYEXISTS, before any
// copy, for a stream that does not start with the compound-file signature; otherwise the
// open's HRESULT.
HRESULT OpenStorageOnStreamCopy(IStream* stream, IStorage** out);

// Opens the compound file held in `stream` read-only on the stream itself, without a copy:
// the storage reads the stream in place, so it is for use while nobody writes the stream,
// and it holds a reference to the stream until it is released. The stream's position is
// kept. E_INVALIDARG for a null argument; the failing Seek's HRESULT; E_FAIL when the
// stream cannot be read or put back; STG_E_FILEALREADYEXISTS when it does not start with the
// compound-file signature (found from its first 8 bytes); otherwise the open's HRESULT.
HRESULT OpenStorageOnStream(IStream* stream, IStorage** out);

// Copies the whole source (rewound first) into the destination at its position, then
// commits the destination, whose answer is not used. The source is left at its end.
// E_INVALIDARG for a null argument; the first failing Stat, Seek or CopyTo's HRESULT;
// STG_E_WRITEFAULT when the destination takes fewer bytes than the source holds.
HRESULT CopyStream(IStream* source, IStream* destination);

// The source's CopyTo into the destination (everything, nothing excluded); E_INVALIDARG
// for a null argument.
HRESULT CopyStorage(IStorage* source, IStorage* destination);

// Writes into *out the 32 lowercase hexadecimal digits of the MD5 of the whole stream,
// which is rewound first and left at its end. E_INVALIDARG for a null argument; E_FAIL,
// *out untouched, when Stat fails, the stream is empty or it cannot be read to its end; a
// failing rewind's HRESULT; E_OUTOFMEMORY (*out untouched) when the text cannot be made.
HRESULT StreamMd5Hex(IStream* stream, std::string* out);

// The size that Stat reports; 0 when it fails or the stream is null.
uint64_t StreamGetSize(IStream* stream);

// One Read (or Write) of exactly n bytes: S_OK when it succeeds and moves all n, else
// E_FAIL, also for a null stream or buffer and for n = 0.
HRESULT StreamReadExact(IStream* stream, void* buffer, uint32_t n);
HRESULT StreamWriteExact(IStream* stream, const void* buffer, uint32_t n);

// Seeks to the start; true when that succeeded.
bool StreamRewind(IStream* stream);

#endif  // DVSECDOC_CONTAINER_STORAGE_HELPERS_H_
