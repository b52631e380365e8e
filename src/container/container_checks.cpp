#include "container/container_checks.h"

#include <new>
#include <set>
#include <string>

#include "container/container_reader.h"
#include "container/doc_types.h"
#include "foundation/logging.h"
#include "platform/com_ptr.h"

using dv::ComPtr;

namespace {

// Opening is the test: a failed open and a success that yields no stream both count as absent.
// Without `out` the stream is released again on return.
bool HasStream(IStorage* parent, const char16_t* name, ComPtr<IStream>* out = nullptr) {
  ComPtr<IStream> stream;
  if (FAILED(parent->OpenStream(name, nullptr, kOpenElementMode, 0, stream.Put())) || !stream) {
    return false;
  }
  if (out) *out = std::move(stream);
  return true;
}

// The first kind, in ascending type id, whose main stream the root holds, or kDocTypeNone.
int32_t OfficeKindOf(IStorage* root, const DocTypeTable& table) {
  for (const auto& [id, row] : table) {
    if (!row.main_stream_name.empty() && HasStream(root, row.main_stream_name.c_str())) {
      return row.type;
    }
  }
  return kDocTypeNone;
}

constexpr char kTypeCheckName[] = "_TxCheckSecurityDocumentType";
constexpr char kCompatibleCheckName[] = "_TxCheckSecurityDocumentCompatible";

SDKErrorCode CheckType(IStorage* root, IStream** content, int32_t* type) {
  static const char* const kName = kTypeCheckName;
  const DocTypeTable& table = GetDocTypeTable();
  std::set<std::u16string> untried;
  for (const auto& [id, row] : table) untried.insert(row.content_stream_name);
  for (const auto& [id, row] : table) {
    // Each name is tried once, at its first row: later kinds sharing it are never told.
    if (untried.erase(row.content_stream_name) == 0) continue;
    ComPtr<IStream> stream;
    if (!HasStream(root, row.content_stream_name.c_str(), &stream)) continue;
    int32_t detected = row.type;
    if (type && !row.main_stream_name.empty()) {
      detected = OfficeKindOf(root, table);
      // The content stream is released with `stream`: nothing is handed out on failure.
      if (detected == kDocTypeNone) return LogErrorCode(kName, __LINE__, SDK_UNRECOGNISED_DOCUMENT);
    }
    if (content) *content = stream.Detach();
    if (type) *type = detected;
    return SDK_SUCCESS;
  }
  return LogErrorCode(kName, __LINE__, SDK_NOT_PROTECTED_DOCUMENT);
}

// The order of the checks picks the code: a file lacking both the transform storage and a content
// stream gets SDK_NO_TRANSFORM_STORAGE.
SDKErrorCode CheckCompatible(IStorage* root, int32_t type) {
  static const char* const kName = kCompatibleCheckName;
  ComPtr<IStorage> transform;
  if (FAILED(root->OpenStorage(kNimbTransformName, nullptr, kOpenElementMode, nullptr, 0,
                               transform.Put())) ||
      !transform) {
    return LogErrorCode(kName, __LINE__, SDK_NO_TRANSFORM_STORAGE);
  }
  if (type == kDocTypeNone) {
    // No kind was named, so any content stream of the table will do.
    const SDKErrorCode code = _TxCheckSecurityDocumentType(root, nullptr, nullptr);
    if (code != SDK_SUCCESS) return code;
  } else {
    const DocTypeInfo* row = FindDocTypeInfo(type);
    if (!row || !HasStream(root, row->content_stream_name.c_str())) {
      return LogErrorCode(kName, __LINE__, SDK_NOT_PROTECTED_DOCUMENT);
    }
  }
  ComPtr<IStream> version_stream;
  if (!HasStream(transform.Get(), kVersionStreamName, &version_stream)) {
    return LogErrorCode(kName, __LINE__, SDK_NO_TRANSFORM_STORAGE);
  }
  TransformVersion version;
  // The record must be readable and carry the right feature name; its two version numbers are not
  // compared with anything.
  if (FAILED(_TxReadVersion(version_stream.Get(), &version))) {
    return LogErrorCode(kName, __LINE__, SDK_FEATURE_NAME_MISMATCH);
  }
  return SDK_SUCCESS;
}

HRESULT ReadOutwardInfo(IStorage* storage, OutwardDetail* detail) {
  ComPtr<IStream> detail_stream;
  if (!HasStream(storage, kOutwardDetailStreamName, &detail_stream)) return E_FAIL;
  // Both records are read into this copy. It starts from the caller's values so that fields
  // outside the records survive the final assignment.
  OutwardDetail read = *detail;
  if (FAILED(ReadOutwardDetailRecord(detail_stream.Get(), &read))) return E_FAIL;
  ComPtr<IStorage> tickets;
  HRESULT hr = storage->OpenStorage(kOutwardTicketsStorageName, nullptr, kOpenElementMode, nullptr,
                                    0, tickets.Put());
  if (FAILED(hr)) return hr;
  if (!tickets) return E_FAIL;
  ComPtr<IStream> ticket;
  hr = tickets->OpenStream(kOutwardTicketStreamName, nullptr, kOpenElementMode, 0, ticket.Put());
  if (FAILED(hr)) return hr;
  if (!ticket) return E_FAIL;
  if (FAILED(ReadOutwardTicketRecord(ticket.Get(), &read))) return E_FAIL;
  *detail = read;
  return S_OK;
}

}  // namespace

SDKErrorCode _TxCheckSecurityDocumentType(IStorage* root, IStream** content, int32_t* type) {
  FuncTracer tracer(kTypeCheckName, __LINE__);
  if (!root) return LogErrorCode(kTypeCheckName, __LINE__, SDK_INVALID_ARGUMENT);
  // Building the set of names can throw, and the exception must not leave a function that reports
  // by code.
  try {
    return CheckType(root, content, type);
  } catch (const std::bad_alloc&) {
    return LogErrorCode(kTypeCheckName, __LINE__, SDK_OUT_OF_MEMORY);
  }
}

SDKErrorCode _TxCheckSecurityDocumentCompatible(IStorage* root, int32_t type) {
  FuncTracer tracer(kCompatibleCheckName, __LINE__);
  if (!root) return LogErrorCode(kCompatibleCheckName, __LINE__, SDK_INVALID_ARGUMENT);
  try {
    return CheckCompatible(root, type);
  } catch (const std::bad_alloc&) {
    return LogErrorCode(kCompatibleCheckName, __LINE__, SDK_OUT_OF_MEMORY);
  }
}

HRESULT _TxReadOutwardInfo(IStorage* storage, OutwardDetail* detail) {
  if (!storage || !detail) return E_INVALIDARG;
  try {
    return ReadOutwardInfo(storage, detail);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
