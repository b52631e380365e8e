#include "container/container_writer.h"

#include <atomic>
#include <new>
#include <string_view>
#include <unordered_map>

#include "container/doc_medium.h"
#include "container/doc_types.h"
#include "container/security_document.h"
#include "container/staged_file.h"
#include "container/storage_helpers.h"
#include "foundation/conversions.h"
#include "foundation/logging.h"
#include "platform/cfb/storage_api.h"
#include "platform/com_ptr.h"

using dv::ComPtr;

namespace {

std::atomic<uint64_t> g_name_comparisons{0};

// STGM_CREATE in kCreateMode makes a new stream replace an element of the same name. Success with
// a null pointer is turned into E_FAIL, so callers may use *out after checking the HRESULT alone.
HRESULT CreateStreamIn(IStorage* parent, const char16_t* name, ComPtr<IStream>* out) {
  HRESULT hr = parent->CreateStream(name, kCreateMode, 0, 0, out->Put());
  if (SUCCEEDED(hr) && !*out) hr = E_FAIL;
  return hr;
}

HRESULT CreateStorageIn(IStorage* parent, const char16_t* name, ComPtr<IStorage>* out) {
  HRESULT hr = parent->CreateStorage(name, kCreateMode, 0, 0, out->Put());
  if (SUCCEEDED(hr) && !*out) hr = E_FAIL;
  return hr;
}

// A stream element holding a copy of `part`: the creation's or the copy's HRESULT
// (CopyStream answers E_INVALIDARG for a missing part).
HRESULT WritePartStream(IStorage* parent, const char16_t* name, IStream* part) {
  ComPtr<IStream> stream;
  HRESULT hr = CreateStreamIn(parent, name, &stream);
  if (FAILED(hr)) return hr;
  // The element exists before the copy starts, so a missing part or a failed copy leaves an empty
  // or partial stream in the parent. Callers must treat the parent as unfinished on failure.
  return CopyStream(part, stream.Get());
}

HRESULT _ExportTemplate(XTxSecurityDocumentWriter* writer, IStorage* root, int32_t type) {
  FuncTracer tracer("XTxSecurityDocumentWriter::_ExportTemplate", __LINE__);
  const std::u16string path = writer->_GetTemplatePath(type);
  ComPtr<IStorage> source;
  HRESULT hr = path.empty() ? E_FAIL
                            : dv::StgOpenStorage(path.c_str(), nullptr, kOpenFileMode, nullptr, 0,
                                                 source.Put());
  if (SUCCEEDED(hr) && !source) hr = E_FAIL;
  if (FAILED(hr)) {
    // The export's result code alone does not tell a host that its template folder is wrong.
    LogMessage(kLogError, "XTxSecurityDocumentWriter::_ExportTemplate", __LINE__,
               path.empty() ? "No template: the template folder is not set (DVSetTemplateDiretory)"
                            : "Template missing: " + WideToUtf8(path));
    return hr;
  }
  return source->CopyTo(0, nullptr, nullptr, root);
}

// The source medium's stream with a new reference, or null.
ComPtr<IStream> _TxGetStreamFromMedium(const DocMedium& medium) {
  FuncTracer tracer("_TxGetStreamFromMedium", __LINE__);
  ComPtr<IStream> stream;
  // A source of another kind passes Export's check and ends here as null, which
  // _TxExportNimbContent reports as E_FAIL.
  if (medium.kind != kDocMediumStream || !medium.stream) return stream;
  if (FAILED(medium.stream->QueryInterface(IID_IStream, stream.PutVoid()))) stream.Reset();
  return stream;
}

HRESULT _TxExportNimbContent(IStorage* root, const DocTypeInfo& row, const DocMedium& source) {
  FuncTracer tracer("_TxExportNimbContent", __LINE__);
  ComPtr<IStream> content;
  if (FAILED(CreateStreamIn(root, row.content_stream_name.c_str(), &content))) return E_FAIL;
  ComPtr<IStream> input = _TxGetStreamFromMedium(source);
  if (!input) return E_FAIL;
  return CopyStream(input.Get(), content.Get());
}

// Metadata and evidence are written when the core has them; a stream that cannot be
// written in full fails the export rather than leaving the document without them.
HRESULT ExportOptionalStream(IStorage* root, const char16_t* name, IStream* data) {
  return SUCCEEDED(WritePartStream(root, name, data)) ? S_OK : E_FAIL;
}

HRESULT _TxExportExtData(XTxSecurityDocument* core, IStorage* root) {
  FuncTracer tracer("_TxExportExtData", __LINE__);
  ComPtr<IStream> xml;
  // A failed call and a null stream both count as having no metadata, so the export goes on
  // without the element. Only a failed write stops it.
  if (FAILED(core->ExportExtData(xml.Put())) || !xml) return S_OK;
  return ExportOptionalStream(root, kExtDataStreamName, xml.Get());
}

HRESULT _TxExportEvidenceData(XTxSecurityDocument* core, IStorage* root) {
  FuncTracer tracer("_TxExportEvidenceData", __LINE__);
  ComPtr<IStream> evidence;
  // Same rule as for the metadata: no evidence is a success, evidence that cannot be stored is
  // not.
  if (FAILED(core->ExportEvidenceData(evidence.Put())) || !evidence) return S_OK;
  return ExportOptionalStream(root, kEvidenceDataStreamName, evidence.Get());
}

// Every step after the destination root exists.
HRESULT ExportToRoot(XTxSecurityDocumentWriter* writer, IStorage* root, const DocMedium& source,
                     const DocTypeInfo& row, int32_t type) {
  XTxSecurityDocument* core = writer->core();
  // The template has to go first: the later steps replace its elements of the same name, whereas a
  // later template copy would land on top of the document's own content.
  HRESULT hr = _ExportTemplate(writer, root, type);
  if (FAILED(hr)) return hr;
  hr = _TxExportNimbContent(root, row, source);
  if (FAILED(hr)) return hr;
  ComPtr<IStorage> transform;
  if (FAILED(CreateStorageIn(root, kNimbTransformName, &transform))) return E_FAIL;
  hr = _TxExportNimbTransform(core, transform.Get());
  if (FAILED(hr)) return hr;
  transform.Reset();
  hr = _TxExportExtData(core, root);
  if (FAILED(hr)) return hr;
  hr = _TxExportEvidenceData(core, root);
  if (FAILED(hr)) return hr;
  // Reached only when every step succeeded. On a destination storage opened in transacted mode,
  // the changes take effect only through this commit.
  return root->Commit(STGC_DEFAULT);
}

void _TxExportTransformMapEntry(IXTransform* transform, std::vector<TransformMapEntry>* entries) {
  FuncTracer tracer("_TxExportTransformMapEntry", __LINE__);
  TransformMapEntry entry;
  entry.type = transform->GetType();
  entry.version_major = transform->GetVersionMajor();
  entry.version_minor = transform->GetVersionMinor();
  // A null name becomes an empty text here and an empty key in _TxExportTransformItem, so the
  // lookup by name still matches.
  entry.name.SetData(transform->GetName());
  entry.display_name.SetData(transform->GetDisplayName());
  // The same for each entry. Its 11 code units take 4 + 22 + 2 = 28 bytes in the record, the last
  // two being padding because 11 is odd.
  entry.content_name.SetData(kMapContentName);
  entry.value = transform->GetValue();
  entry.storage_name.SetData(transform->GetStorageName());
  entries->push_back(entry);
}

HRESULT _TxWriteVersion(XTxSecurityDocument* core, IStorage* storage) {
  FuncTracer tracer("_TxWriteVersion", __LINE__);
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamIn(storage, kVersionStreamName, &stream))) return E_FAIL;
  if (FAILED(WriteVersionRecord(stream.Get(), core->GetVersionMajor(), core->GetVersionMinor()))) {
    return E_FAIL;
  }
  return stream->Commit(STGC_DEFAULT);
}

HRESULT _TxWriteTransformMap(IStorage* storage, const std::vector<TransformMapEntry>& entries) {
  FuncTracer tracer("_TxWriteTransformMap", __LINE__);
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamIn(storage, kTransformMapStreamName, &stream))) return E_FAIL;
  if (FAILED(WriteTransformMapRecord(stream.Get(), entries))) return E_FAIL;
  return stream->Commit(STGC_DEFAULT);
}

// Compares two transform names, counting the comparison.
struct CountedNameEqual {
  bool operator()(std::u16string_view a, std::u16string_view b) const {
    g_name_comparisons.fetch_add(1, std::memory_order_relaxed);
    return a == b;
  }
};

// Transform name -> storage name of the first map entry with that name. Made in one pass so
// that writing n transforms takes n lookups, not n scans of the map. Borrows the entries'
// texts.
using PartStorageNames = std::unordered_map<std::u16string_view, const char16_t*,
                                            std::hash<std::u16string_view>, CountedNameEqual>;

PartStorageNames IndexPartStorageNames(const std::vector<TransformMapEntry>& entries) {
  PartStorageNames names;
  names.reserve(entries.size());
  for (const TransformMapEntry& entry : entries) {
    names.try_emplace(entry.name.text(), entry.storage_name.text().c_str());  // keeps the first
  }
  return names;
}

const char16_t* _TxGetTransformItemName(const PartStorageNames& names, const std::u16string& name) {
  FuncTracer tracer("_TxGetTransformItemName", __LINE__);
  const auto found = names.find(name);
  return found != names.end() ? found->second : kFallbackPartStorageName;
}

HRESULT WriteOutwardPart(IStorage* part, IStorage* outward) {
  ComPtr<IStorage> copy;
  HRESULT hr = CreateStorageIn(part, kOutwardInfoStorageName, &copy);
  if (FAILED(hr)) return hr;
  hr = CopyStorage(outward, copy.Get());
  if (FAILED(hr)) return hr;
  return copy->Commit(STGC_DEFAULT);
}

HRESULT WritePartStorage(IStorage* part, const TransformItem& item) {
  HRESULT hr = S_OK;
  if (item.security_ticket) {
    hr = WritePartStream(part, kSecurityTicketStreamName, item.security_ticket.Get());
    if (FAILED(hr)) return hr;
  }
  // The one part written without a check: a null stream makes the copy fail with E_INVALIDARG and
  // ends the export, while the other four parts are simply left out when absent.
  hr = WritePartStream(part, kEncryptionInfoStreamName, item.encryption_info.Get());
  if (FAILED(hr)) return hr;
  if (item.outward_info) {
    hr = WriteOutwardPart(part, item.outward_info.Get());
    if (FAILED(hr)) return hr;
  }
  if (item.offline_ticket) {
    hr = WritePartStream(part, kOfflineTicketStreamName, item.offline_ticket.Get());
    if (FAILED(hr)) return hr;
  }
  if (item.golden_key_ticket) {
    hr = WritePartStream(part, kGoldenKeyTicketStreamName, item.golden_key_ticket.Get());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Export once the arguments passed the type check: the destination root, then every step.
HRESULT ExportTo(XTxSecurityDocumentWriter* writer, const DocMedium& source,
                 const DocMedium& destination, const DocTypeInfo& row, int32_t type) {
  // A storage destination is written in place, with no staging, so a failure part way leaves the
  // elements created so far in the caller's storage object, uncommitted at the root.
  if (destination.kind == kDocMediumStorage) {
    ComPtr<IStorage> root;
    if (!destination.storage) return E_INVALIDARG;
    if (FAILED(destination.storage->QueryInterface(IID_IStorage, root.PutVoid())) || !root) {
      return E_INVALIDARG;
    }
    return ExportToRoot(writer, root.Get(), source, row, type);
  }
  if (destination.kind != kDocMediumFile) return E_INVALIDARG;
  // Declared before the root so that it is destroyed after it: on an early return or an exception
  // the root lets go of the file before the staged file is removed.
  StagedFile file;
  if (FAILED(file.Create(destination.path))) return E_FAIL;
  ComPtr<IStorage> root;
  if (FAILED(dv::StgCreateDocfile(file.temp_path().c_str(), kCreateMode, 0, root.Put())) || !root) {
    return E_FAIL;
  }
  HRESULT hr = ExportToRoot(writer, root.Get(), source, row, type);
  // The root's last release closes the file; only a complete file takes the destination.
  root.Reset();
  if (FAILED(hr)) return hr;
  return file.Publish();
}

}  // namespace

HRESULT XTxSecurityDocumentWriter::Export(const DocMedium& source, const DocMedium& destination,
                                          int32_t type) {
  FuncTracer tracer("XTxSecurityDocumentWriter::Export", __LINE__);
  const DocTypeInfo* row = FindDocTypeInfo(type);
  if (!row || source.kind == kDocMediumNone) return E_INVALIDARG;
  // The strings, vectors and maps built below may throw; catching here keeps an allocation failure
  // within the HRESULT contract.
  try {
    return ExportTo(this, source, destination, *row, type);
  } catch (const std::bad_alloc&) {
    // Unwinding released the root and removed a staged file: the destination is as it was.
    return E_OUTOFMEMORY;
  }
}

HRESULT _TxExportTransformItem(IXTransform* transform, TransformItemMap* items) {
  FuncTracer tracer("_TxExportTransformItem", __LINE__);
  if (!transform || !items) return E_FAIL;
  TransformItem item;
  // The getters' results are not checked: a part left null counts as absent. Only the encryption
  // information is required, and WritePartStorage enforces that later.
  transform->GetEncryptionInfo(item.encryption_info.Put());
  transform->GetSecurityTicket(item.security_ticket.Put());
  transform->GetOutwardInfo(item.outward_info.Put());
  transform->GetOfflineTicket(item.offline_ticket.Put());
  transform->GetGoldenKeyTicket(item.golden_key_ticket.Put());
  const char16_t* name = transform->GetName();
  (*items)[name ? std::u16string(name) : std::u16string()] = item;
  return S_OK;
}

HRESULT _TxExportNimbTransform(XTxSecurityDocument* core, IStorage* storage) {
  FuncTracer tracer("_TxExportNimbTransform", __LINE__);
  if (!core || !storage) return E_FAIL;
  uint32_t count = 0;
  if (FAILED(core->GetTransformCount(&count)) || count == 0) return E_FAIL;
  std::vector<TransformMapEntry> entries;
  TransformItemMap items;
  for (uint32_t i = 0; i < count; ++i) {
    ComPtr<IXTransform> transform;
    if (FAILED(core->GetTransformAt(static_cast<int32_t>(i), transform.Put())) || !transform) {
      return E_FAIL;
    }
    _TxExportTransformMapEntry(transform.Get(), &entries);
    _TxExportTransformItem(transform.Get(), &items);
  }
  // Assigning to the map under a name already present replaces the earlier item, so a shortfall
  // reveals duplicate names. Three transforms of which two are named "A" give 3 entries but 2
  // items, and the export fails before anything is created in `storage`.
  if (entries.size() != items.size()) return E_FAIL;
  // E_FAIL when the stream cannot be made or filled; a failing commit gives its own HRESULT.
  HRESULT hr = _TxWriteVersion(core, storage);
  if (FAILED(hr)) return hr;
  if (FAILED(_TxWriteTransformMap(storage, entries))) return E_FAIL;
  ComPtr<IStorage> info;
  if (FAILED(CreateStorageIn(storage, kTransformInfoStorageName, &info))) return E_FAIL;
  hr = _TxWriteTransformInfo(info.Get(), entries, items);
  if (FAILED(hr)) return hr;
  // Releases the child, already committed by _TxWriteTransformInfo, before its parent commits.
  info.Reset();
  return storage->Commit(STGC_DEFAULT);
}

HRESULT _TxWriteTransformInfo(IStorage* storage, const std::vector<TransformMapEntry>& entries,
                              const TransformItemMap& items) {
  FuncTracer tracer("_TxWriteTransformInfo", __LINE__);
  if (!storage) return E_FAIL;
  PartStorageNames names;
  try {
    names = IndexPartStorageNames(entries);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  for (const auto& [name, item] : items) {
    ComPtr<IStorage> part;
    // A transform whose parts cannot be stored would leave a container that cannot be
    // opened: fail instead of skipping it.
    if (FAILED(CreateStorageIn(storage, _TxGetTransformItemName(names, name), &part))) {
      return E_FAIL;
    }
    HRESULT hr = WritePartStorage(part.Get(), item);
    if (FAILED(hr)) return hr;
  }
  return storage->Commit(STGC_DEFAULT);
}

HRESULT _TxWriteOutwardInfo(IStorage* storage, const OutwardDetail& detail) {
  FuncTracer tracer("_TxWriteOutwardInfo", __LINE__);
  if (!storage) return E_INVALIDARG;
  ComPtr<IStream> detail_stream;
  if (FAILED(CreateStreamIn(storage, kOutwardDetailStreamName, &detail_stream))) return E_FAIL;
  // A text that cannot be written in full would shift every field after it.
  if (FAILED(WriteOutwardDetailRecord(detail_stream.Get(), detail))) return E_FAIL;
  ComPtr<IStorage> tickets;
  ComPtr<IStream> ticket;
  // The short-circuit matters: `tickets` is dereferenced only once its creation has succeeded.
  if (FAILED(CreateStorageIn(storage, kOutwardTicketsStorageName, &tickets)) ||
      FAILED(CreateStreamIn(tickets.Get(), kOutwardTicketStreamName, &ticket))) {
    return E_FAIL;
  }
  // An empty GUID or enciphered detail is refused only here, when the detail stream is already
  // written, so on E_FAIL the caller must discard `storage` rather than commit it.
  if (FAILED(WriteOutwardTicketRecord(ticket.Get(), detail))) return E_FAIL;
  return S_OK;
}

uint64_t TransformNameComparisonsForTesting() {
  return g_name_comparisons.load(std::memory_order_relaxed);
}
