// Protected containers fed to the container checks, the reader and the document handle:
// the bytes are a compound file held in a stream, as a host hands one over.
#include <cstddef>
#include <cstdint>

#include "container/container_checks.h"
#include "container/container_reader.h"
#include "container/doc_medium.h"
#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "container/storage_helpers.h"
#include "foundation/system_info.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/hglobal_stream.h"

namespace {

using dv::ComPtr;

void ReadOutward(DVSecurityDocument* handle) {
  dv::ScopedBstr online;
  GetPersonalOSDGuid(online.Put());
  ComPtr<IStorage> outward;
  // A success code alone is not enough: the storage must also be non-null before its details are
  // read.
  if (SUCCEEDED(handle->GetCore()->GetOutwardInfo(online.Get(), outward.Put())) && outward) {
    OutwardDetail detail;
    _TxReadOutwardInfo(outward.Get(), &detail);
  }
}

void OpenWithHandle(IStream* stream) {
  DVSecurityDocument handle(-1);
  DocMedium medium = DocMedium::OfStream(stream);
  // Any nonzero result ends the run here, so the getters below only meet a handle that accepted
  // the container.
  if (handle.Init(&medium) != 0) return;
  handle.CipherSignature();
  handle.ExtraDataSign();
  handle.GetExtAttribute(u"cryptType");
  ReadOutward(&handle);
  // Writing the tickets back exercises the records with what was read.
  if (handle.GUID()[0] != 0) handle.SetGUID(handle.GUID());
}

void CheckAndImport(IStream* stream) {
  ComPtr<IStorage> root;
  if (FAILED(OpenStorageOnStreamCopy(stream, root.Put())) || !root) return;
  // Both verdicts are dropped, so a container that fails either check still goes on to the type
  // check.
  _TxCheckSecurityDocumentCompatible(root.Get(), -1);
  _TxCheckSecurityDocumentCompatible(root.Get(), 3);
  int32_t type = -1;
  if (_TxCheckSecurityDocumentType(root.Get(), nullptr, &type) != 0) return;
  XTxSecurityDocument* core = XTxSecurityDocument::Create();
  if (!core) return;
  {
    // The inner scope destroys the reader, which was given a raw pointer to the core, before the
    // core is released below.
    XTxSecurityDocumentReader reader(core);
    DocMedium content;
    reader.Import(DocMedium::OfStorage(root.Get()), &content, type);
  }
  core->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs above 8 MiB (8,388,608 bytes) are skipped, which also keeps the cast of size to ULONG
  // lossless.
  if (size > (8u << 20)) return 0;
  ComPtr<IStream> stream;
  if (FAILED(dv::CreateStreamOnHGlobal(nullptr, true, stream.Put()))) return 0;
  ULONG written = 0;
  if (size > 0 && FAILED(stream->Write(data, static_cast<ULONG>(size), &written))) return 0;
  // Writing leaves the position at the end of the data, so it goes back to byte 0 before the
  // stream is handed on.
  stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  CheckAndImport(stream.Get());
  OpenWithHandle(stream.Get());
  return 0;
}
