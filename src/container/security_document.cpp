#include "container/security_document.h"

#include <new>

#include "container/storage_helpers.h"
#include "container/user_right.h"
#include "foundation/fast_stream.h"
#include "foundation/system_info.h"
#include "platform/bstr.h"

namespace {

// The online transform's name, or the empty text.
std::u16string OnlineTransformName() {
  // A failure shows as an empty name, which RegisterOnlineTransform refuses.
  dv::ScopedBstr guid;
  if (FAILED(GetNimbOnlineTransGuid(guid.Put()))) return std::u16string();
  return guid.Str();
}

}  // namespace

XTxSecurityDocument* XTxSecurityDocument::Create() {
  XTxSecurityDocument* core = new (std::nothrow) XTxSecurityDocument();
  if (!core) return nullptr;
  // The ext data object is given a pointer to its core, so the core has to exist first. A core
  // that Create returns has ext data, which is why the forwarding methods use ext_data_ without a
  // test.
  core->ext_data_.reset(new (std::nothrow) ExtDataDocument(core));
  if (!core->ext_data_) {
    delete core;
    return nullptr;
  }
  return core;
}

XTxSecurityDocument::~XTxSecurityDocument() {
  // The index goes first: its bare pointers would dangle once the list gives up its references.
  transform_index_.clear();
  transforms_.clear();
}

HRESULT XTxSecurityDocument::Init(const char16_t* origin_suffix, int32_t int_c) {
  HRESULT hr = dv::AssignText(&origin_suffix_, origin_suffix);
  if (FAILED(hr)) return hr;
  int_c_ = int_c;
  RegisterOnlineTransform();
  return CreateDefaultExtData();
}

XTransform* XTxSecurityDocument::FindTransformByName(const char16_t* name) {
  try {
    // The lookup builds a string key and may allocate; running out of memory looks like an unknown
    // name to the caller.
    auto it = transform_index_.find(name ? name : u"");
    return it == transform_index_.end() ? nullptr : it->second;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

HRESULT XTxSecurityDocument::GetOrCreateTransform(const char16_t* name, IXTransform** out) {
  if (XTransform* present = FindTransformByName(name)) {
    // Only a caller that takes the transform gets it; a name is never entered twice.
    if (out) {
      present->AddRef();
      *out = present;
    }
    return S_OK;
  }
  dv::ComPtr<XTransform> made = dv::ComPtr<XTransform>::Attach(new (std::nothrow) XTransform(this));
  if (!made) return E_OUTOFMEMORY;
  made->SetName(name);
  // The list grows geometrically; a failed index insert takes the new entry back out.
  try {
    transforms_.push_back(made);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  try {
    // The key is the name as the transform reports it, not the argument, so the index agrees with
    // GetName.
    transform_index_[made->GetName()] = made.Get();
  } catch (const std::bad_alloc&) {
    transforms_.pop_back();
    return E_OUTOFMEMORY;
  }
  // With an out pointer the local reference passes to the caller. Without one it is dropped here,
  // and the list's own reference keeps the transform alive.
  if (out) *out = made.Detach();
  return S_OK;
}

HRESULT XTxSecurityDocument::SetVersionMajor(uint16_t major) {
  version_major_ = major;
  return S_OK;
}

HRESULT XTxSecurityDocument::SetVersionMinor(uint16_t minor) {
  version_minor_ = minor;
  return S_OK;
}

namespace {

// The ten part forwarders: the named transform, held for the call, does the work.
template <typename Method, typename Arg>
HRESULT Forward(XTransform* found, Method method, Arg arg) {
  // An unknown name gives E_FAIL and no transform is made, so GetOrCreateTransform has to come
  // before the first part is set. The method pointer lets one template serve getters and setters
  // with different argument types.
  if (!found) return E_FAIL;
  dv::ComPtr<XTransform> transform(found);
  return (transform.Get()->*method)(arg);
}

}  // namespace

HRESULT XTxSecurityDocument::GetSecurityTicket(const char16_t* transform, IStream** out) {
  return Forward(FindTransformByName(transform), &XTransform::GetSecurityTicket, out);
}
HRESULT XTxSecurityDocument::SetSecurityTicket(const char16_t* transform, IUnknown* part) {
  return Forward(FindTransformByName(transform), &XTransform::SetSecurityTicket, part);
}
HRESULT XTxSecurityDocument::GetEncryptionInfo(const char16_t* transform, IStream** out) {
  return Forward(FindTransformByName(transform), &XTransform::GetEncryptionInfo, out);
}
HRESULT XTxSecurityDocument::SetEncryptionInfo(const char16_t* transform, IUnknown* part) {
  return Forward(FindTransformByName(transform), &XTransform::SetEncryptionInfo, part);
}
// The getter hands out a storage, where the other four part getters hand out streams.
HRESULT XTxSecurityDocument::GetOutwardInfo(const char16_t* transform, IStorage** out) {
  return Forward(FindTransformByName(transform), &XTransform::GetOutwardInfo, out);
}
HRESULT XTxSecurityDocument::SetOutwardInfo(const char16_t* transform, IUnknown* part) {
  return Forward(FindTransformByName(transform), &XTransform::SetOutwardInfo, part);
}
HRESULT XTxSecurityDocument::GetOfflineTicket(const char16_t* transform, IStream** out) {
  return Forward(FindTransformByName(transform), &XTransform::GetOfflineTicket, out);
}
HRESULT XTxSecurityDocument::SetOfflineTicket(const char16_t* transform, IUnknown* part) {
  return Forward(FindTransformByName(transform), &XTransform::SetOfflineTicket, part);
}
HRESULT XTxSecurityDocument::GetGoldenKeyTicket(const char16_t* transform, IStream** out) {
  return Forward(FindTransformByName(transform), &XTransform::GetGoldenKeyTicket, out);
}
HRESULT XTxSecurityDocument::SetGoldenKeyTicket(const char16_t* transform, IUnknown* part) {
  return Forward(FindTransformByName(transform), &XTransform::SetGoldenKeyTicket, part);
}

// Empty text counts as not set and gives E_FAIL. On success the caller owns the new BSTR; on
// failure *out is not touched.
HRESULT XTxSecurityDocument::GetStringA(BSTR* out) {
  if (!out || string_a_.empty()) return E_FAIL;
  BSTR text = dv::AllocBstr(string_a_);
  if (!text) return E_OUTOFMEMORY;
  *out = text;
  return S_OK;
}

HRESULT XTxSecurityDocument::SetStringA(const char16_t* text) {
  if (!text) return E_INVALIDARG;
  return dv::AssignText(&string_a_, text);
}

bool XTxSecurityDocument::IsOutward() {
  std::u16string name = OnlineTransformName();
  XTransform* online = FindTransformByName(name.c_str());
  if (!online) return false;
  dv::ComPtr<IStorage> outward;
  // The storage is fetched only to learn whether there is one, and is released on return. Both a
  // success code and a non-null storage are required.
  return SUCCEEDED(online->GetOutwardInfo(outward.Put())) && outward;
}

HRESULT XTxSecurityDocument::SetCryptTypeMaskFlag(int32_t flag) {
  crypt_type_mask_flag_ = flag;
  return S_OK;
}

HRESULT XTxSecurityDocument::SetFlagG(int32_t flag) {
  // Stored as a bool: 2 and -1 both become true.
  flag_g_ = flag != 0;
  return S_OK;
}

HRESULT XTxSecurityDocument::RegisterOnlineTransform() {
  std::u16string name = OnlineTransformName();
  if (name.empty()) return E_FAIL;
  dv::ComPtr<IXTransform> online;
  // A second call finds the transform already present and sets the same values again, so the list
  // does not grow.
  if (FAILED(GetOrCreateTransform(name.c_str(), online.Put())) || !online) return E_FAIL;
  online->SetType(1);
  online->SetVersionMajor(1);
  online->SetVersionMinor(0);
  online->SetDisplayName(u"Nimb Security Document");
  online->SetValue(1);
  online->SetStorageName(u"NimbSecurityInfo");
  return S_OK;
}

HRESULT XTxSecurityDocument::GetTransformCount(uint32_t* out) {
  if (!out) return E_INVALIDARG;
  *out = static_cast<uint32_t>(transforms_.size());
  return S_OK;
}

HRESULT XTxSecurityDocument::GetTransformAt(int32_t index, IXTransform** out) {
  // With one transform, index 0 passes while 1 and -1 give E_INVALIDARG. A null out turns the call
  // into a plain test of the index.
  if (index < 0 || static_cast<size_t>(index) >= transforms_.size()) return E_INVALIDARG;
  if (out) {
    transforms_[static_cast<size_t>(index)]->AddRef();
    *out = transforms_[static_cast<size_t>(index)].Get();
  }
  return S_OK;
}

HRESULT XTxSecurityDocument::FindTransform(const char16_t* name, IXTransform** out) {
  if (!out) return E_INVALIDARG;
  XTransform* found = FindTransformByName(name);
  if (!found) return E_FAIL;
  // This reference belongs to the caller, who has to release it; the list keeps its own.
  found->AddRef();
  *out = found;
  return S_OK;
}

HRESULT XTxSecurityDocument::SetCreatorId(int64_t id) {
  creator_id_ = id;
  return S_OK;
}

HRESULT XTxSecurityDocument::ImportExtData(IStream* stream) { return ext_data_->Import(stream); }

HRESULT XTxSecurityDocument::ExportExtData(IStream** out) { return ext_data_->Export(out); }

HRESULT XTxSecurityDocument::CreateDefaultExtData() {
  return ext_data_->CreateDefault(origin_suffix_);
}

HRESULT XTxSecurityDocument::SetOriginSuffix(const char16_t* suffix) {
  return dv::AssignText(&origin_suffix_, suffix);
}

HRESULT XTxSecurityDocument::SetStringB(const char16_t* text) {
  return dv::AssignText(&string_b_, text);
}

HRESULT XTxSecurityDocument::ImportEvidenceData(IStream* source) {
  dv::ComPtr<IStream> copy;
  HRESULT hr = CreateFastStreamSpecial(copy.Put());
  if (FAILED(hr)) return hr;
  // The copy replaces the evidence only once it is whole: a failed import keeps the old.
  hr = CopyStream(source, copy.Get());
  if (FAILED(hr)) return hr;
  evidence_ = std::move(copy);
  return S_OK;
}

HRESULT XTxSecurityDocument::ExportEvidenceData(IStream** out) {
  // *out has to be null on entry, because a pointer already there would be overwritten without
  // being released.
  if (!out || *out) return E_INVALIDARG;
  if (!evidence_) return E_FAIL;
  return evidence_.CopyTo(out);
}

// Keeps the caller's stream itself, so its content and position stay shared, unlike the private
// copy made by ImportEvidenceData. Passing null removes the evidence, and ExportEvidenceData then
// gives E_FAIL.
HRESULT XTxSecurityDocument::SetEvidenceData(IStream* stream) {
  evidence_ = dv::ComPtr<IStream>(stream);
  return S_OK;
}

HRESULT XTxSecurityDocument::SetInt64D(int64_t value) {
  int64_d_ = value;
  return S_OK;
}

HRESULT XTxSecurityDocument::SetStringE(const char16_t* text) {
  return dv::AssignText(&string_e_, text);
}

void XTxSecurityDocument::SetStringF(const char16_t* text) { dv::AssignText(&string_f_, text); }

HRESULT XTxSecurityDocument::SetMetaAttribute(const char16_t* name, const char16_t* value) {
  return ext_data_->SetMetaAttribute(name, value);
}

HRESULT XTxSecurityDocument::GetMetaAttribute(const char16_t* name, BSTR* out) {
  return ext_data_->GetMetaAttribute(name, out);
}

// Made on first use, with ComPtr taking over the one reference from Create. The pointer is
// returned without a new reference, so a caller that keeps it beyond the document's life needs its
// own. After a null for lack of memory the next call tries again.
IXRights* XTxSecurityDocument::GetRights() {
  if (!rights_) rights_ = dv::ComPtr<DVRights>::Attach(DVRights::Create());
  return rights_.Get();
}
