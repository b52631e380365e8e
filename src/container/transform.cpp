#include "container/transform.h"

#include <new>

namespace {

void AssignText(std::u16string* target, const char16_t* text) {
  try {
    target->assign(text ? text : u"");
  } catch (const std::bad_alloc&) {
    // These setters report nothing; the old text stays.
  }
}

// Hands out a held part with a new reference.
template <typename T>
HRESULT GetPart(const dv::ComPtr<T>& part, T** out) {
  if (!out) return E_INVALIDARG;
  // *out is not written here, so a caller that tests the pointer instead of the result must set it
  // to null first.
  if (!part) return E_FAIL;
  return part.CopyTo(out);
}

// Replaces the held part by what `object` answers for `iid`. A null `object` keeps the
// part unless `drop_on_null` (the tickets that may be taken away).
template <typename T>
HRESULT SetPart(dv::ComPtr<T>* part, IUnknown* object, REFIID iid, bool drop_on_null) {
  if (!object) {
    // E_FAIL comes back even when the drop worked: SetOfflineTicket(nullptr) removes the ticket
    // and still reports failure.
    if (drop_on_null) part->Reset();
    return E_FAIL;
  }
  void* answer = nullptr;
  // An object without the interface leaves a null answer, so the old part is released and the slot
  // ends up empty. Attach takes over the reference QueryInterface added; `iid` must therefore name
  // T's interface.
  if (FAILED(object->QueryInterface(iid, &answer))) answer = nullptr;
  *part = dv::ComPtr<T>::Attach(static_cast<T*>(answer));
  return *part ? S_OK : E_FAIL;
}

// The offline and golden-key tickets are handed out by asking the held object again.
HRESULT AskForStream(const dv::ComPtr<IStream>& part, IStream** out) {
  if (!out) return E_INVALIDARG;
  if (!part) return E_FAIL;
  return part->QueryInterface(IID_IStream, reinterpret_cast<void**>(out));
}

}  // namespace

XTransform::XTransform(XTxSecurityDocument* owner) : owner_(owner) {}

void XTransform::SetName(const char16_t* name) { AssignText(&name_, name); }
void XTransform::SetDisplayName(const char16_t* name) { AssignText(&display_name_, name); }
void XTransform::SetStorageName(const char16_t* name) { AssignText(&storage_name_, name); }

HRESULT XTransform::GetSecurityTicket(IStream** out) { return GetPart(security_ticket_, out); }

HRESULT XTransform::SetSecurityTicket(IUnknown* part) {
  return SetPart(&security_ticket_, part, IID_IStream, false);
}

HRESULT XTransform::GetEncryptionInfo(IStream** out) { return GetPart(encryption_info_, out); }

HRESULT XTransform::SetEncryptionInfo(IUnknown* part) {
  return SetPart(&encryption_info_, part, IID_IStream, false);
}

HRESULT XTransform::GetOutwardInfo(IStorage** out) { return GetPart(outward_info_, out); }

HRESULT XTransform::SetOutwardInfo(IUnknown* part) {
  return SetPart(&outward_info_, part, IID_IStorage, false);
}

HRESULT XTransform::GetOfflineTicket(IStream** out) { return AskForStream(offline_ticket_, out); }

HRESULT XTransform::SetOfflineTicket(IUnknown* part) {
  return SetPart(&offline_ticket_, part, IID_IStream, true);
}

HRESULT XTransform::GetGoldenKeyTicket(IStream** out) {
  return AskForStream(golden_key_ticket_, out);
}

HRESULT XTransform::SetGoldenKeyTicket(IUnknown* part) {
  return SetPart(&golden_key_ticket_, part, IID_IStream, true);
}

// The encryption information is kept, while the outward information goes with the three tickets.
HRESULT XTransform::ClearTickets() {
  security_ticket_.Reset();
  outward_info_.Reset();
  offline_ticket_.Reset();
  golden_key_ticket_.Reset();
  return S_OK;
}
