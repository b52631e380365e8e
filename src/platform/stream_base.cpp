#include "platform/stream_base.h"

#include <cstring>

namespace dv {

HRESULT ResolveSeek(DWORD origin, int64_t move, uint64_t current, uint64_t size, uint64_t limit,
                    uint64_t* target, uint64_t* base) {
  uint64_t from;
  switch (origin) {
    case STREAM_SEEK_SET:
      from = 0;
      break;
    case STREAM_SEEK_CUR:
      from = current;
      break;
    case STREAM_SEEK_END:
      from = size;
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  if (base) *base = from;
  uint64_t to;
  if (move < 0) {
    // The magnitude of the most negative move does not fit an int64.
    const uint64_t back = static_cast<uint64_t>(-(move + 1)) + 1;
    if (back > from) return STG_E_INVALIDFUNCTION;
    to = from - back;
  } else {
    const uint64_t ahead = static_cast<uint64_t>(move);
    if (from > limit || ahead > limit - from) return STG_E_INVALIDFUNCTION;
    to = from + ahead;
  }
  if (to > limit) return STG_E_INVALIDFUNCTION;
  *target = to;
  return S_OK;
}

HRESULT FillStreamStat(uint64_t size, DWORD mode, STATSTG* stat) {
  if (!stat) return STG_E_INVALIDPOINTER;
  std::memset(stat, 0, sizeof(*stat));
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = size;
  stat->grfMode = mode;
  return S_OK;
}

}  // namespace dv
