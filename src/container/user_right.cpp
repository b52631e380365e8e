#include "container/user_right.h"

#include <new>

#include "container/rights.h"

HRESULT dv::AssignText(std::u16string* target, const char16_t* text) {
  try {
    target->assign(text ? text : u"");
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

DVUserRight* DVUserRight::Create() { return new (std::nothrow) DVUserRight(); }

HRESULT DVUserRight::SetText1(const char16_t* text) { return dv::AssignText(&text1_, text); }

void DVUserRight::SetPrincipalId(const char16_t* id) { dv::AssignText(&principal_id_, id); }

HRESULT DVUserRight::SetMask(int32_t mask) {
  mask_ = mask;
  // The mask is stored first so that the callback can read the new value. The call is made even
  // when the value did not change.
  if (DVRights* set = owner()) set->OnUserRightChanged(this);
  return S_OK;
}

HRESULT DVUserRight::SetText2(const char16_t* text) { return dv::AssignText(&text2_, text); }

HRESULT DVUserRight::SetPrincipalType(int32_t type) {
  principal_type_ = type;
  return S_OK;
}

HRESULT DVUserRight::Reserved13(void*) { return E_NOTIMPL; }

HRESULT DVUserRight::Clone(IXUserRight** out) {
  if (!out) return E_INVALIDARG;
  DVUserRight* copy = Copy();
  if (!copy) return E_OUTOFMEMORY;
  *out = copy;
  return S_OK;
}

DVUserRight* DVUserRight::Copy() const {
  DVUserRight* copy = Create();
  if (!copy) return nullptr;
  try {
    copy->principal_id_ = principal_id_;
    copy->text2_ = text2_;
    copy->text1_ = text1_;
    if (!text3_.empty()) copy->text3_ = text3_;
  } catch (const std::bad_alloc&) {
    copy->Release();
    return nullptr;
  }
  // Written directly instead of through SetMask, so copying does not call the set.
  copy->mask_ = mask_;
  copy->principal_type_ = principal_type_;
  // The copy shares the weak link, so its own later mask changes reach the same set.
  copy->owner_ = owner_;
  copy->mine_ = 0;
  for (int i = 0; i < 4; ++i) copy->limits_[i] = limits_[i];
  return copy;
}

HRESULT DVUserRight::SetText3(const char16_t* text) { return dv::AssignText(&text3_, text); }

HRESULT DVUserRight::SetLimits(int64_t limit1, int64_t limit2, int64_t limit3, int64_t limit4) {
  limits_[0] = limit1;
  limits_[1] = limit2;
  limits_[2] = limit3;
  limits_[3] = limit4;
  return S_OK;
}

HRESULT DVUserRight::GetLimits(int64_t* limit1, int64_t* limit2, int64_t* limit3, int64_t* limit4) {
  int64_t* outs[4] = {limit1, limit2, limit3, limit4};
  for (int i = 0; i < 4; ++i) {
    if (outs[i]) *outs[i] = limits_[i];
  }
  return S_OK;
}

int32_t DVUserRight::HasLimits() {
  for (int64_t limit : limits_) {
    // -1 stands for no limit, so 0 counts as one: {-1, 0, -1, -1} gives 1.
    if (limit != -1) return 1;
  }
  return 0;
}

HRESULT DVUserRight::SetOwner(DVRights* owner) {
  owner_ = owner ? owner->link() : std::weak_ptr<DVRights*>();
  return S_OK;
}

DVRights* DVUserRight::owner() const {
  // The lock ends with this function, so the returned pointer does not keep the set alive.
  std::shared_ptr<DVRights*> link = owner_.lock();
  return link ? *link : nullptr;
}
