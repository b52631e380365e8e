// What the library's own streams share: the IStream face, the answers of the operations
// that most of them do not implement, and the arithmetic of Seek.
#ifndef DVSECDOC_PLATFORM_STREAM_BASE_H_
#define DVSECDOC_PLATFORM_STREAM_BASE_H_

#include <cstdint>

#include "dvsecdoc/com.h"
#include "platform/com_object.h"

namespace dv {

// The IStream face answering IID_IStream, IID_ISequentialStream and any private
// identifiers given.
template <const IID&... kPrivate>
using StreamFace = Face<IStream, IID_IStream, IID_ISequentialStream, kPrivate...>;

// Base of a stream: ComObject over `Face`, with Commit and Revert that do nothing (S_OK)
// and regions that cannot be locked (STG_E_INVALIDFUNCTION). A stream that answers
// otherwise overrides the operation.
template <typename ThreadModel, typename Face = StreamFace<>>
class StreamBase : public ComObject<ThreadModel, Face> {
 public:
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

 protected:
  StreamBase() = default;
  ~StreamBase() override = default;
};

// The position that a Seek by `move` from `origin` reaches: STREAM_SEEK_SET counts from 0,
// STREAM_SEEK_CUR from `current` and STREAM_SEEK_END from `size`. S_OK with *target set;
// STG_E_INVALIDFUNCTION, *target untouched, for another origin or for a result below 0 or
// past `limit`. *base, when given, receives the origin's position whenever the origin is
// known, also when the move fails.
HRESULT ResolveSeek(DWORD origin, int64_t move, uint64_t current, uint64_t size, uint64_t limit,
                    uint64_t* target, uint64_t* base = nullptr);

// Fills *stat for an unnamed stream of `size` bytes open with `mode`, every other field zero.
// STG_E_INVALIDPOINTER for a null stat.
HRESULT FillStreamStat(uint64_t size, DWORD mode, STATSTG* stat);

}  // namespace dv

#endif  // DVSECDOC_PLATFORM_STREAM_BASE_H_
