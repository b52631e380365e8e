#include "container/container_reader.h"

#include <sys/stat.h>

#include <map>
#include <new>

#include "container/cipher_signature.h"
#include "container/container_checks.h"
#include "container/doc_medium.h"
#include "container/doc_types.h"
#include "container/security_document.h"
#include "container/storage_helpers.h"
#include "foundation/conversions.h"
#include "foundation/fast_stream.h"
#include "foundation/lock_bytes.h"
#include "foundation/logging.h"
#include "foundation/system_info.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/hglobal_stream.h"

using dv::ComPtr;

namespace {

// A success that yields no stream becomes E_FAIL, so callers may use `*out` after testing the
// HRESULT alone. OpenStorageIn keeps the same rule.
HRESULT OpenStreamIn(IStorage* parent, const char16_t* name, ComPtr<IStream>* out) {
  HRESULT hr = parent->OpenStream(name, nullptr, kOpenElementMode, 0, out->Put());
  if (SUCCEEDED(hr) && !*out) hr = E_FAIL;
  return hr;
}

HRESULT OpenStorageIn(IStorage* parent, const char16_t* name, ComPtr<IStorage>* out) {
  HRESULT hr = parent->OpenStorage(name, nullptr, kOpenElementMode, nullptr, 0, out->Put());
  if (SUCCEEDED(hr) && !*out) hr = E_FAIL;
  return hr;
}

// Counts the bytes of the parts copied so far against what the container can hold.
class PartBudget {
 public:
  explicit PartBudget(uint64_t limit) : left_(limit) {}
  bool Take(uint64_t bytes) {
    // Comparing before subtracting keeps `left_` from wrapping below zero. With a limit of 100,
    // taking 60 leaves 40; a request for 50 is then refused and the 40 stay available.
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }

 private:
  uint64_t left_;
};

// A copy of `part` in a new stream on global memory.
HRESULT CopyToMemory(IStream* part, PartBudget* budget, ComPtr<IStream>* out) {
  // The size is charged before any memory is taken, so a part beyond the budget costs no
  // allocation. A charge is not given back when the copy fails later.
  if (!budget->Take(StreamGetSize(part))) return E_FAIL;
  ComPtr<IStream> copy;
  HRESULT hr = dv::CreateStreamOnHGlobal(nullptr, true, copy.Put());
  if (FAILED(hr)) return hr;
  hr = CopyStream(part, copy.Get());
  if (FAILED(hr)) return hr;
  *out = std::move(copy);
  return S_OK;
}

// A copy of an optional stream; a part that is absent or cannot be copied stays none.
void CopyOptionalPart(IStorage* parent, const char16_t* name, PartBudget* budget,
                      ComPtr<IStream>* out) {
  ComPtr<IStream> part;
  if (FAILED(OpenStreamIn(parent, name, &part))) return;
  // A part that exceeds the budget is dropped like one that is absent; only the security ticket
  // and the encryption information make the import fail.
  if (FAILED(CopyToMemory(part.Get(), budget, out))) out->Reset();
}

void CopyOutwardInfo(IStorage* parent, ComPtr<IStorage>* out) {
  ComPtr<IStorage> outward;
  if (FAILED(OpenStorageIn(parent, kOutwardInfoStorageName, &outward))) return;
  ComPtr<IStorage> copy;
  if (FAILED(CreateStorageOnHGlobal(copy.Put())) || !copy) return;
  if (FAILED(CopyStorage(outward.Get(), copy.Get()))) return;
  *out = std::move(copy);
}

// Reads one part storage into `item`. Both main streams are opened before either is copied, so a
// storage without encryption information is refused before it uses budget. The security ticket may
// be absent, but one that is present must copy in full.
HRESULT ReadPartStorage(IStorage* info, const std::u16string& name, PartBudget* budget,
                        TransformItem* item) {
  ComPtr<IStorage> part;
  if (FAILED(OpenStorageIn(info, name.c_str(), &part))) return E_FAIL;
  ComPtr<IStream> ticket;
  const bool has_ticket = SUCCEEDED(OpenStreamIn(part.Get(), kSecurityTicketStreamName, &ticket));
  ComPtr<IStream> encryption;
  if (FAILED(OpenStreamIn(part.Get(), kEncryptionInfoStreamName, &encryption))) return E_FAIL;
  HRESULT hr = S_OK;
  if (has_ticket) {
    hr = CopyToMemory(ticket.Get(), budget, &item->security_ticket);
    if (FAILED(hr)) return hr;
  }
  hr = CopyToMemory(encryption.Get(), budget, &item->encryption_info);
  if (FAILED(hr)) return hr;
  CopyOutwardInfo(part.Get(), &item->outward_info);
  CopyOptionalPart(part.Get(), kOfflineTicketStreamName, budget, &item->offline_ticket);
  CopyOptionalPart(part.Get(), kGoldenKeyTicketStreamName, budget, &item->golden_key_ticket);
  return S_OK;
}

// A stream sharing the bytes of `stream` with a position of its own; the stream itself
// when it cannot be cloned.
ComPtr<IStream> Share(const ComPtr<IStream>& stream) {
  ComPtr<IStream> clone;
  if (stream && SUCCEEDED(stream->Clone(clone.Put())) && clone) return clone;
  return stream;
}

// Each stream is cloned so that reading it through one transform does not move the position seen
// by another. The outward information is a storage and is shared by reference.
TransformItem ShareItem(const TransformItem& item) {
  TransformItem shared;
  shared.security_ticket = Share(item.security_ticket);
  shared.encryption_info = Share(item.encryption_info);
  shared.outward_info = item.outward_info;
  shared.offline_ticket = Share(item.offline_ticket);
  shared.golden_key_ticket = Share(item.golden_key_ticket);
  return shared;
}

// The name a map entry is imported under: the enterprise transform is read as the online
// transform.
std::u16string _GetTransformGuid(const std::u16string& name) {
  FuncTracer tracer("_GetTransformGuid", __LINE__);
  dv::ScopedBstr enterprise;
  if (SUCCEEDED(GetEnterpriseOSDGuid(enterprise.Put())) &&
      BstrEqualsString(enterprise.Get(), name.c_str())) {
    dv::ScopedBstr personal;
    // Without the online GUID the entry keeps the name it has in the map.
    if (SUCCEEDED(GetPersonalOSDGuid(personal.Put()))) return personal.Str();
  }
  return name;
}

// The import's null check of the core: it stops here, before the map and the parts are read.
HRESULT _TxImportVersion(XTxSecurityDocument* core, const TransformVersion& version) {
  FuncTracer tracer("_TxImportVersion", __LINE__);
  if (!core) return E_FAIL;
  core->SetVersionMajor(version.major);
  core->SetVersionMinor(version.minor);
  return S_OK;
}

// The stream is optional: when it is missing the core is left as it was, and the import goes on.
// _TxImportEvidenceData works the same way.
void _TxImportExtData(XTxSecurityDocument* core, IStorage* root) {
  FuncTracer tracer("_TxImportExtData", __LINE__);
  ComPtr<IStream> stream;
  if (SUCCEEDED(OpenStreamIn(root, kExtDataStreamName, &stream))) core->ImportExtData(stream.Get());
}

void _TxImportEvidenceData(XTxSecurityDocument* core, IStorage* root) {
  FuncTracer tracer("_TxImportEvidenceData", __LINE__);
  ComPtr<IStream> stream;
  if (SUCCEEDED(OpenStreamIn(root, kEvidenceDataStreamName, &stream))) {
    core->ImportEvidenceData(stream.Get());
  }
}

// The most bytes of parts a container from `source` can legitimately hold: its own size,
// when it is known.
uint64_t PartBudgetOf(const DocMedium& source) {
  // Each part storage is copied once, so the parts taken together should fit in the container: a
  // 4096-byte stream gives a budget of 4096.
  if (source.kind == kDocMediumStream) return StreamGetSize(source.stream.Get());
  if (source.kind == kDocMediumFile) {
    struct stat info {};
    const std::string path = WideToUtf8(source.path);
    if (!path.empty() && stat(path.c_str(), &info) == 0 && info.st_size > 0) {
      return static_cast<uint64_t>(info.st_size);
    }
  }
  // A storage source, or a file whose size cannot be found or is 0, sets no effective limit.
  return std::numeric_limits<uint64_t>::max();
}

// A copy of the content in a new in-memory stream of its size, signed while it is copied.
HRESULT CopyIntoMemory(IStream* content, ComPtr<IStream>* copy, std::string* signature) {
  ComPtr<IStream> delivered;
  HRESULT hr = CreateFastStreamSpecial(delivered.Put());
  if (FAILED(hr)) return hr;
  const uint64_t size = StreamGetSize(content);
  if (size <= xfc::XFastStreamSpecial::kMaxSize) {
    // Only a hint: without it the copy grows as it goes.
    xfc::XFastStreamSpecial::FromStream(delivered.Get())->Reserve(static_cast<uint32_t>(size));
  }
  ComPtr<SignatureTap> tap = SignatureTap::Create(delivered.Get());
  // A content that cannot be copied in full is not handed out as if it were whole.
  hr = CopyStream(content, tap ? static_cast<IStream*>(tap.Get()) : delivered.Get());
  if (FAILED(hr)) return hr;
  if (signature && tap && !tap->Signature(signature)) signature->clear();
  *copy = std::move(delivered);
  return S_OK;
}

HRESULT DeliverContent(IStream* content, const DocMedium& source, DocMedium* out,
                       std::string* signature) {
  if (out->kind == kDocMediumStream) {
    if (!out->stream) return E_INVALIDARG;
    return CopyStream(content, out->stream.Get());
  }
  if (out->kind != kDocMediumNone) return E_INVALIDARG;
  ComPtr<IStream> delivered;
  if (source.kind == kDocMediumStorage) {
    delivered = ComPtr<IStream>(content);
  } else {
    HRESULT hr = CopyIntoMemory(content, &delivered, signature);
    if (FAILED(hr)) return hr;
  }
  out->stream = std::move(delivered);
  out->kind = kDocMediumStream;
  return S_OK;
}

// The root storage of the source. A container held in a stream is read in place, unless the
// content is to be copied into that very stream.
HRESULT OpenRoot(const DocMedium& source, const DocMedium& content, ComPtr<IStorage>* root) {
  if (source.kind == kDocMediumStream && content.kind == kDocMediumStream &&
      content.stream.Get() == source.stream.Get()) {
    return OpenStorageFromMedium(source, root->Put());
  }
  return OpenStorageForReading(source, root->Put());
}

// Import once the arguments passed the type check.
HRESULT ImportFrom(XTxSecurityDocument* core, const DocMedium& source, DocMedium* content,
                   int32_t type, std::string* signature) {
  ComPtr<IStorage> root;
  if (FAILED(OpenRoot(source, *content, &root)) || !root) return E_FAIL;
  ComPtr<IStorage> transform;
  if (FAILED(OpenStorageIn(root.Get(), kNimbTransformName, &transform))) return E_FAIL;
  HRESULT hr = _TxImportNimbTransform(core, transform.Get(), PartBudgetOf(source));
  if (FAILED(hr)) return hr;
  transform.Reset();
  ComPtr<IStream> content_stream;
  int32_t detected = kDocTypeNone;
  if (_TxCheckSecurityDocumentType(root.Get(), content_stream.Put(), &detected) != 0 ||
      !content_stream || detected != type) {
    return E_FAIL;
  }
  _TxImportExtData(core, root.Get());
  _TxImportEvidenceData(core, root.Get());
  return DeliverContent(content_stream.Get(), source, content, signature);
}

}  // namespace

// The lengths are compared first, so the loop stays inside both texts. SysStringLen counts stored
// units, so a zero unit within the BSTR counts as part of its text.
bool BstrEqualsString(BSTR bstr, const char16_t* text) {
  const size_t length = SysStringLen(bstr);
  const size_t text_length = WideLength(text);
  if (length != text_length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (bstr[i] != text[i]) return false;
  }
  return true;
}

HRESULT XTxSecurityDocumentReader::Import(const DocMedium& source, DocMedium* content, int32_t type,
                                          std::string* content_signature) {
  FuncTracer tracer("XTxSecurityDocumentReader::Import", __LINE__);
  if (!FindDocTypeInfo(type) || source.kind == kDocMediumNone || !content) return E_INVALIDARG;
  if (content_signature) content_signature->clear();
  try {
    return ImportFrom(core(), source, content, type, content_signature);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT _TxReadVersion(IStream* stream, TransformVersion* version) {
  FuncTracer tracer("_TxReadVersion", __LINE__);
  // All failures become E_FAIL, including the E_INVALIDARG of a null argument.
  return ReadVersionRecord(stream, version) == S_OK ? S_OK : E_FAIL;
}

HRESULT _TxReadTransformMap(IStream* stream, std::vector<TransformMapEntry>* entries) {
  FuncTracer tracer("_TxReadTransformMap", __LINE__);
  return ReadTransformMapRecord(stream, entries);
}

// The version numbers enter the core before the map is read and stay there if a later step fails.
// All parts are read before the first transform is made, so a missing part storage leaves the
// core's transforms untouched. A map without entries passes the reading steps and is refused by
// _TxImportTransforms.
HRESULT _TxImportNimbTransform(XTxSecurityDocument* core, IStorage* storage, uint64_t part_budget) {
  FuncTracer tracer("_TxImportNimbTransform", __LINE__);
  if (!storage) return E_FAIL;
  ComPtr<IStream> version_stream;
  if (FAILED(OpenStreamIn(storage, kVersionStreamName, &version_stream))) return E_FAIL;
  TransformVersion version;
  if (FAILED(_TxReadVersion(version_stream.Get(), &version))) return E_FAIL;
  HRESULT hr = _TxImportVersion(core, version);
  if (FAILED(hr)) return hr;
  ComPtr<IStream> map_stream;
  if (FAILED(OpenStreamIn(storage, kTransformMapStreamName, &map_stream))) return E_FAIL;
  std::vector<TransformMapEntry> entries;
  hr = _TxReadTransformMap(map_stream.Get(), &entries);
  if (FAILED(hr)) return hr;
  ComPtr<IStorage> info;
  if (FAILED(OpenStorageIn(storage, kTransformInfoStorageName, &info))) return E_FAIL;
  TransformItemMap items;
  hr = _TxReadTransformInfo(info.Get(), entries, &items, part_budget);
  if (FAILED(hr)) return hr;
  return _TxImportTransforms(core, entries, items);
}

HRESULT _TxReadTransformInfo(IStorage* storage, const std::vector<TransformMapEntry>& entries,
                             TransformItemMap* items, uint64_t part_budget) {
  FuncTracer tracer("_TxReadTransformInfo", __LINE__);
  if (!storage || !items) return E_INVALIDARG;
  // One budget covers all entries of the call, not one entry each.
  PartBudget budget(part_budget);
  // Part storages already read, by name: many entries naming one storage share its copy.
  std::map<std::u16string, TransformItem> read;
  try {
    for (const TransformMapEntry& entry : entries) {
      const std::u16string& storage_name = entry.storage_name.text();
      auto found = read.find(storage_name);
      // Two entries naming storage "S" read and charge it once; the second finds the first one's
      // copy. Even the first entry gets clones, so the kept streams are not moved by users of the
      // items.
      if (found == read.end()) {
        TransformItem item;
        HRESULT hr = ReadPartStorage(storage, storage_name, &budget, &item);
        if (FAILED(hr)) return hr;
        found = read.emplace(storage_name, item).first;
      }
      (*items)[entry.name.text()] = ShareItem(found->second);
    }
  } catch (const std::bad_alloc&) {
    // Items entered before a failure remain in `items`.
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT _TxImportTransforms(XTxSecurityDocument* core,
                            const std::vector<TransformMapEntry>& entries,
                            const TransformItemMap& items) {
  FuncTracer tracer("_TxImportTransforms", __LINE__);
  if (!core || entries.empty() || items.empty()) return E_FAIL;
  for (const TransformMapEntry& entry : entries) {
    // The mapped name serves only to find the transform. An enterprise entry and an online entry
    // both ask for the online name, and the later one's values are set last.
    const std::u16string name = _GetTransformGuid(entry.name.text());
    ComPtr<IXTransform> transform;
    if (FAILED(core->GetOrCreateTransform(name.c_str(), transform.Put())) || !transform) {
      return E_FAIL;
    }
    transform->SetType(entry.type);
    transform->SetVersionMajor(entry.version_major);
    transform->SetVersionMinor(entry.version_minor);
    transform->SetDisplayName(entry.display_name.text().c_str());
    transform->SetValue(entry.value);
    transform->SetStorageName(entry.storage_name.text().c_str());
    // Items are keyed by the name in the map, so the lookup must not use the mapped name.
    const auto found = items.find(entry.name.text());
    // An entry without an item sets null parts. This object is named because `item` refers to it
    // until the last setter has run.
    const TransformItem none;
    const TransformItem& item = found == items.end() ? none : found->second;
    transform->SetSecurityTicket(item.security_ticket.Get());
    transform->SetEncryptionInfo(item.encryption_info.Get());
    transform->SetOutwardInfo(item.outward_info.Get());
    transform->SetGoldenKeyTicket(item.golden_key_ticket.Get());
    transform->SetOfflineTicket(item.offline_ticket.Get());
  }
  return S_OK;
}
