// The exports that make, open, check, write and close document handles, read their
// properties and set the template folder. Each builds the medium of what the host named
// and hands the work to the handle, the container checks or the pipeline.
#include <cstdint>
#include <memory>
#include <string>

#include "container/container_checks.h"
#include "container/doc_medium.h"
#include "container/doc_types.h"
#include "container/security_document_handle.h"
#include "container/storage_helpers.h"
#include "document/document_pipeline.h"
#include "document/export_guard.h"
#include "dvsecdoc/doc_types.h"
#include "dvsecdoc/documents.h"
#include "foundation/error_codes.h"
#include "foundation/logging.h"
#include "foundation/text_utils.h"
#include "platform/com_ptr.h"

namespace {

// An unchecked cast: the pointer must come from one of the create or open exports and must not
// have been closed yet.
DVSecurityDocument* Handle(void* document) { return static_cast<DVSecurityDocument*>(document); }

// Writes the container of `document` to the medium `make_medium` makes of `destination`, under
// the export guard; 2 when either is null.
template <typename Destination, typename MakeMedium>
SDKErrorCode ExportContainer(const char* name, void* document, Destination* destination,
                             MakeMedium make_medium) {
  FuncTracer tracer(name, __LINE__);
  if (!document || !destination) return LogErrorCode(name, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(
      name, [&]() { return _exportDocument(Handle(document), make_medium(destination)); });
}

// Reads the container of `medium` into a new handle; on success names it `doc_name` (null:
// none) and hands it to *out, else the handle is closed and destroyed.
SDKErrorCode OpenDocument(const char* name, DocMedium medium, const char16_t* doc_name,
                          void** out) {
  // Opened with no type yet. Until Release, each early return leaves the handle to the guard.
  DocumentCloseGuard guard(new DVSecurityDocument(kDocTypeNone));
  // A handle can be constructed and still lack its core, so this is tested before the handle is
  // used.
  if (!guard.Get()->GetCore()) return LogErrorCode(name, __LINE__, SDK_OUT_OF_MEMORY);
  const SDKErrorCode code = guard.Get()->Init(&medium);
  if (code != SDK_SUCCESS) return code;
  // The name is set after Init has succeeded and before the handle is released to the caller.
  if (doc_name) guard.Get()->SetDocName(generateSecDocName(doc_name).c_str());
  *out = guard.Release();
  return SDK_SUCCESS;
}

// Whether the storage of `medium` is a protected container (of `type` unless -1).
SDKErrorCode CheckCompatible(const char* name, const DocMedium& medium, int32_t type) {
  dv::ComPtr<IStorage> storage;
  if (FAILED(OpenStorageForReading(medium, storage.Put())) || !storage) {
    return LogErrorCode(name, __LINE__, SDK_STREAM_FAILED);
  }
  return _TxCheckSecurityDocumentCompatible(storage.Get(), type);
}

}  // namespace

SDKErrorCode DVCreateDocumentOfFile(const char16_t* path, void** document) {
  FuncTracer tracer("DVCreateDocumentOfFile", __LINE__);
  return DVCreateDocumentOfFileEx(path, DVDocTypeFromSuffix(path), document);
}

SDKErrorCode DVCreateDocumentOfFileEx(const char16_t* path, int32_t type, void** document) {
  static const char kName[] = "DVCreateDocumentOfFileEx";
  FuncTracer tracer(kName, __LINE__);
  if (!path || !document) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    // Stays open for the whole nested call, which encrypts the content before it returns.
    dv::ComPtr<IStream> plain;
    const HRESULT hr = OpenStreamFromMedium(DocMedium::OfPath(path), plain.Put());
    if (FAILED(hr)) return LogErrorCode(kName, __LINE__, HResult2ErrorCode(hr));
    // The path doubles as the document's name, from which the type is derived if `type` is
    // kDocTypeNone.
    return DVCreateDocumentOfStream(plain.Get(), path, type, document);
  });
}

SDKErrorCode DVCreateDocumentOfStream(IStream* plain, const char16_t* name, int32_t type,
                                      void** document) {
  static const char kName[] = "DVCreateDocumentOfStream";
  FuncTracer tracer(kName, __LINE__);
  if (!plain || !document) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    if (type == kDocTypeNone) type = DVDocTypeFromSuffix(name);
    // A kind outside the table could be encrypted but never written as a container.
    if (!FindDocTypeInfo(type)) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    DocumentCloseGuard guard(new DVSecurityDocument(type));
    if (!guard.Get()->GetCore()) return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
    guard.Get()->SetSourceName(generateSecDocName(name ? name : u"").c_str());
    const SDKErrorCode code = _CreateSecDocument(guard.Get(), plain);
    if (code != SDK_SUCCESS) return code;
    *document = guard.Release();
    return SDK_SUCCESS;
  });
}

SDKErrorCode DVOpenDocumentOfFile(const char16_t* path, void** document) {
  static const char kName[] = "DVOpenDocumentOfFile";
  FuncTracer tracer(kName, __LINE__);
  if (!path || !document) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  // The path serves twice, as the medium to read and as the source of the document's name.
  return dv::GuardExport(
      kName, [&]() { return OpenDocument(kName, DocMedium::OfPath(path), path, document); });
}

SDKErrorCode DVOpenDocumentOfStream(IStream* container, void** document) {
  static const char kName[] = "DVOpenDocumentOfStream";
  FuncTracer tracer(kName, __LINE__);
  if (!container || !document) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(kName, [&]() {
    // A stream carries no file name, so the null leaves the document name unset.
    return OpenDocument(kName, DocMedium::OfStream(container), nullptr, document);
  });
}

// Ends the life of a handle from the create and open exports. The pointer is dangling afterwards,
// so a second close or any further use is undefined behaviour.
SDKErrorCode DVCloseDocument(void* document) {
  static const char kName[] = "DVCloseDocument";
  FuncTracer tracer(kName, __LINE__);
  if (!document) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  // Ownership is taken before Close, so the handle is deleted on leaving the function, after Close
  // has run.
  std::unique_ptr<DVSecurityDocument> handle(Handle(document));
  handle->Close();
  return SDK_SUCCESS;
}

// A null path is turned into an empty one and goes on to the open step, so it is not rejected up
// front as an invalid argument the way DVOpenDocumentOfFile does it.
SDKErrorCode DVCheckSecurityDocumentCompatible(const char16_t* path, int32_t type) {
  static const char kName[] = "DVCheckSecurityDocumentCompatible";
  return dv::GuardExport(
      kName, [&]() { return CheckCompatible(kName, DocMedium::OfPath(path ? path : u""), type); });
}

SDKErrorCode DVCheckSecurityDocumentCompatibleOfStream(IStream* container, int32_t type) {
  static const char kName[] = "DVCheckSecurityDocumentCompatibleOfStream";
  // Opens the storage from the stream for the check alone; no document handle is created.
  return dv::GuardExport(
      kName, [&]() { return CheckCompatible(kName, DocMedium::OfStream(container), type); });
}

SDKErrorCode DVExportDocumentToFile(void* document, const char16_t* path) {
  return ExportContainer("DVExportDocumentToFile", document, path,
                         [](const char16_t* to) { return DocMedium::OfPath(to); });
}

SDKErrorCode DVExportDocumentToStorage(void* document, IStorage* storage) {
  return ExportContainer("DVExportDocumentToStorage", document, storage,
                         [](IStorage* to) { return DocMedium::OfStorage(to); });
}

SDKErrorCode DVGetDocumentDocID(void* document, int64_t* docid) {
  static const char kName[] = "DVGetDocumentDocID";
  FuncTracer tracer(kName, __LINE__);
  if (!document || !docid) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  const int64_t id = Handle(document)->DocID();
  // An id of 0 stands for "none", so it is reported as an error and *docid is left alone.
  if (id == 0) return LogErrorCode(kName, __LINE__, SDK_NO_DOC_ID);
  *docid = id;
  return SDK_SUCCESS;
}

SDKErrorCode DVGetDocumentGUID(void* document, char16_t** guid) {
  static const char kName[] = "DVGetDocumentGUID";
  FuncTracer tracer(kName, __LINE__);
  if (!document || !guid) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    const std::u16string text = Handle(document)->GUID();
    // The allocator takes an int32_t count that includes the terminator. The largest length let
    // through is INT32_MAX - 1, for which size + 1 is exactly INT32_MAX.
    if (text.size() >= static_cast<size_t>(INT32_MAX)) {
      return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
    }
    // The text is a local string that dies with this call, so the caller receives an allocated
    // copy and becomes responsible for freeing it.
    char16_t* copy = DVAllocateWchar(static_cast<int32_t>(text.size() + 1), text.c_str());
    if (!copy) return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
    *guid = copy;
    return SDK_SUCCESS;
  });
}

// Reports the type held by the handle; no container is read again for it.
SDKErrorCode DVGetSecurityDocumentType(void* document, int32_t* type) {
  static const char kName[] = "DVGetSecurityDocumentType";
  FuncTracer tracer(kName, __LINE__);
  if (!document || !type) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  *type = Handle(document)->Type();
  return SDK_SUCCESS;
}

SDKErrorCode DVSetTemplateDiretory(const char16_t* folder) {
  static const char kName[] = "DVSetTemplateDiretory";
  FuncTracer tracer(kName, __LINE__);
  if (!folder) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  // The HRESULT is translated and logged in one step, on success as well as on failure.
  return LogErrorCode(kName, __LINE__, HResult2ErrorCode(SetTemplateDirectory(folder)));
}
