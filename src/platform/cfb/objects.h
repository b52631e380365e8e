// The COM objects of the compound-file engine: storages, streams and element enumerators,
// all sharing one Docfile. Each object holds a reference to the Docfile and to its node,
// so it stays safe to call after its root is gone (it then answers STG_E_REVERTED).
#ifndef DVSECDOC_PLATFORM_CFB_OBJECTS_H_
#define DVSECDOC_PLATFORM_CFB_OBJECTS_H_

#include <memory>
#include <new>

#include "dvsecdoc/com.h"
#include "platform/cfb/docfile.h"

namespace dv::cfb {

// Answers QueryInterface on the engine's storages with the object itself (no reference),
// so CopyTo can tell a destination inside its own source apart.
inline constexpr IID kIidEngineStorage = {
    0x5b0e6c1d, 0x8f3a, 0x4c52, {0x9e, 0x61, 0x2d, 0x7a, 0x44, 0x0b, 0x93, 0xc8}};

// Runs `f`, turning an allocation failure into STG_E_INSUFFICIENTMEMORY so that no
// exception leaves a COM method.
template <typename F>
HRESULT Guarded(F f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Returns a new root storage over `doc` in *out (one reference). Its final Release closes
// the file.
HRESULT MakeRootStorage(std::shared_ptr<Docfile> doc, IStorage** out);
// Returns a storage object on a child node.
HRESULT MakeStorage(std::shared_ptr<Docfile> doc, std::shared_ptr<Node> node, DWORD mode,
                    IStorage** out);
// Returns a stream object positioned at `pos`.
HRESULT MakeStream(std::shared_ptr<Docfile> doc, std::shared_ptr<Node> node, DWORD mode,
                   uint64_t pos, IStream** out);
// Returns an enumerator over a snapshot of the children of `node`.
HRESULT MakeEnumerator(const Node& node, IEnumSTATSTG** out);

// Fills a STATSTG for `node`; the name (`name` when given, else the node's) goes to task
// memory, which the caller frees, unless STATFLAG_NONAME.
HRESULT FillStat(const Node& node, DWORD mode, DWORD flags, STATSTG* stat,
                 const std::u16string* name = nullptr);

// True when the access bits ask for writing.
inline bool WantsWrite(DWORD mode) {
  return (mode & 3) == STGM_WRITE || (mode & 3) == STGM_READWRITE;
}

}  // namespace dv::cfb

#endif  // DVSECDOC_PLATFORM_CFB_OBJECTS_H_
