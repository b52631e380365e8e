#include "container/rights.h"

#include <iterator>
#include <new>

#include "foundation/text_utils.h"

namespace {

// Hands a reference to `entry` out through `out` when it is given.
void HandOut(const dv::ComPtr<DVUserRight>& entry, IXUserRight** out) {
  if (!out) return;
  *out = entry.Get();
  entry->AddRef();
}

// A new entry of `owner` with one reference, or null when memory runs out.
dv::ComPtr<DVUserRight> MakeEntry(DVRights* owner, const char16_t* id, int32_t type, int32_t mask,
                                  int32_t mine) {
  dv::ComPtr<DVUserRight> made = dv::ComPtr<DVUserRight>::Attach(DVUserRight::Create());
  if (!made) return made;
  made->SetPrincipalId(id);
  made->SetMask(mask);
  made->SetPrincipalType(type);
  made->SetOwner(owner);
  made->set_mine(mine);
  return made;
}

}  // namespace

DVRights* DVRights::Create() {
  DVRights* rights = new (std::nothrow) DVRights();
  if (!rights) return nullptr;
  try {
    // The link holds the object's own address, so it can only be made after construction.
    rights->link_ = std::make_shared<DVRights*>(rights);
  } catch (const std::bad_alloc&) {
    delete rights;
    return nullptr;
  }
  return rights;
}

DVRights::~DVRights() {
  // Hosts may still hold entries, so these lose their owner before the set goes.
  Clear();
  link_.reset();
}

std::u16string DVRights::MakeKey(const char16_t* id, int32_t type) {
  std::u16string key(id ? id : u"");
  key += Interger2Widechar(type);
  return key;
}

void DVRights::LetGo(const dv::ComPtr<DVUserRight>& entry) {
  // An entry that a host pointed at another set keeps reporting there.
  if (entry && entry->owner() == this) entry->SetOwner(nullptr);
}

HRESULT DVRights::Insert(const std::u16string& key, const char16_t* id, int32_t type, int32_t mask,
                         dv::ComPtr<DVUserRight>* entry) {
  dv::ComPtr<DVUserRight> made = MakeEntry(this, id, type, mask, 0);
  if (!made) return E_OUTOFMEMORY;
  entries_[key] = made;
  if (entry) *entry = std::move(made);
  return S_OK;
}

// An existing key gives E_FAIL and keeps its mask, yet the existing entry is still handed out with
// a reference, so the caller must release it after this failure too.
HRESULT DVRights::AddUserRight(const char16_t* id, int32_t type, int32_t mask, IXUserRight** out) {
  try {
    std::u16string key = MakeKey(id, type);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      HandOut(it->second, out);
      return E_FAIL;
    }
    dv::ComPtr<DVUserRight> entry;
    HRESULT hr = Insert(key, id, type, mask, &entry);
    if (FAILED(hr)) return hr;
    HandOut(entry, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Only adds bits to an existing entry: mask 5 set with 2 becomes 7 and marks the set dirty, while
// 5 set with 4 stays 5 and does not.
HRESULT DVRights::SetUserRight(const char16_t* id, int32_t type, int32_t mask, IXUserRight** out) {
  dv::ComPtr<IXUserRight> entry;
  HRESULT hr = GetUserRight(id, type, entry.Put());
  bool changed = false;
  if (SUCCEEDED(hr)) {
    int32_t merged = entry->GetMask() | mask;
    if (merged != entry->GetMask()) {
      entry->SetMask(merged);
      changed = true;
    }
  } else {
    hr = AddUserRight(id, type, mask, entry.Put());
    changed = SUCCEEDED(hr);
  }
  if (changed) dirty_ |= 1;
  if (out && entry) *out = entry.Detach();
  return hr;
}

HRESULT DVRights::RemoveUserRight(const char16_t* id, int32_t type) {
  try {
    auto it = entries_.find(MakeKey(id, type));
    if (it == entries_.end()) return E_FAIL;
    LetGo(it->second);
    entries_.erase(it);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  dirty_ |= 1;
  return S_OK;
}

HRESULT DVRights::Clear() {
  for (auto& entry : entries_) LetGo(entry.second);
  entries_.clear();
  LetGo(my_right_);
  my_right_.Reset();
  value_ = 0;
  // Assigned rather than or-ed, so other bits are lost, and clearing an empty set marks it dirty
  // as well.
  dirty_ = 1;
  return S_OK;
}

HRESULT DVRights::GetUserRight(const char16_t* id, int32_t type, IXUserRight** out) {
  if (!out) return E_FAIL;
  try {
    auto it = entries_.find(MakeKey(id, type));
    if (it == entries_.end()) return E_FAIL;
    HandOut(it->second, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT DVRights::GetCount(int32_t* out) {
  if (!out) return E_INVALIDARG;
  *out = static_cast<int32_t>(entries_.size());
  return S_OK;
}

HRESULT DVRights::GetUserRightAt(int32_t index, IXUserRight** out) {
  int64_t count = static_cast<int64_t>(entries_.size());
  // With three entries, 0 to 2 are found, 3 gives E_FAIL, and -1 or 4 gives E_INVALIDARG.
  if (index < 0 || index > count) return E_INVALIDARG;
  if (index == count || !out) return E_FAIL;
  HandOut(std::next(entries_.begin(), index)->second, out);
  return S_OK;
}

HRESULT DVRights::SetMyRight(const char16_t* id, int32_t type, int32_t mask, IXUserRight** out) {
  dv::ComPtr<DVUserRight> made = MakeEntry(this, id, type, mask, 1);
  if (!made) return E_OUTOFMEMORY;
  LetGo(my_right_);
  my_right_ = made;
  HandOut(made, out);
  return S_OK;
}

HRESULT DVRights::GetMyRight(IXUserRight** out) {
  if (!my_right_ || !out) return E_FAIL;
  HandOut(my_right_, out);
  return S_OK;
}

HRESULT DVRights::Clone(IXRights** out) {
  if (!out) return E_INVALIDARG;
  dv::ComPtr<DVRights> copy = dv::ComPtr<DVRights>::Attach(Create());
  if (!copy) return E_OUTOFMEMORY;
  for (const auto& entry : entries_) {
    const dv::ComPtr<DVUserRight>& source = entry.second;
    dv::ComPtr<IXUserRight> made;
    HRESULT hr = copy->AddUserRight(source->GetPrincipalId(), source->GetPrincipalType(),
                                    source->GetMask(), made.Put());
    // AddUserRight gives E_FAIL for a key already in the copy but still hands out that entry, so
    // the texts below go to it. Other failures end the clone, and the partial copy is released.
    if (FAILED(hr) && hr != E_FAIL) return hr;
    if (!made) continue;
    if (FAILED(hr = made->SetText1(source->GetText1()))) return hr;
    if (FAILED(hr = made->SetText2(source->GetText2()))) return hr;
    if (FAILED(hr = made->SetText3(source->GetText3()))) return hr;
  }
  if (my_right_) {
    copy->my_right_ = dv::ComPtr<DVUserRight>::Attach(my_right_->Copy());
    if (!copy->my_right_) return E_OUTOFMEMORY;
    copy->my_right_->SetOwner(copy.Get());
  }
  copy->value_ = value_;
  // Comes last, so the clone starts unmodified whatever the calls above did to the flag.
  copy->dirty_ = 0;
  *out = copy.Detach();
  return S_OK;
}

HRESULT DVRights::AdoptCopy(const std::u16string& key, const DVUserRight& source) {
  dv::ComPtr<DVUserRight> copy = dv::ComPtr<DVUserRight>::Attach(source.Copy());
  if (!copy) return E_OUTOFMEMORY;
  copy->SetOwner(this);
  entries_[key] = std::move(copy);
  return S_OK;
}

// Replaces this set's content with copies from the other set, rather than uniting the two, and
// changes the source as well. Entries with mask 4 and type 1, or mask 0 and type 5, are copied;
// one with mask 0 and type 1 is erased from the source.
HRESULT DVRights::MergeFrom(IXRights* other) {
  auto* source = dynamic_cast<DVRights*>(other);
  if (!source) return E_INVALIDARG;
  // Without this check Clear would empty the very set that is about to be read.
  if (source == this) return S_OK;
  try {
    Clear();
    value_ = source->value_;
    if (source->my_right_) {
      my_right_ = dv::ComPtr<DVUserRight>::Attach(source->my_right_->Copy());
      if (!my_right_) return E_OUTOFMEMORY;
      my_right_->SetOwner(this);
    }
    for (auto it = source->entries_.begin(); it != source->entries_.end();) {
      const dv::ComPtr<DVUserRight>& entry = it->second;
      if (entry->GetMask() != 0 || entry->GetPrincipalType() == 5) {
        HRESULT hr = AdoptCopy(it->first, *entry);
        if (FAILED(hr)) return hr;
        ++it;
      } else {
        source->LetGo(entry);
        // The erase returns the next position, so the iterator is advanced by hand only in the
        // other branch.
        it = source->entries_.erase(it);
      }
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Clear has already set the flag to 1, so the result is dirty even when the source was not.
  dirty_ |= source->dirty_;
  source->dirty_ = 0;
  OnMerged();
  return S_OK;
}

HRESULT DVRights::SetValue(int32_t value) {
  value_ = value;
  return S_OK;
}

HRESULT DVRights::SetDirty(int32_t dirty) {
  dirty_ = dirty;
  return S_OK;
}

int32_t DVRights::CheckMyRight(int32_t bits) {
  // One shared bit is enough: mask 6 checked with 3 gives 1, but with 1 gives 0.
  return my_right_ && (my_right_->GetMask() & bits) != 0 ? 1 : 0;
}
