// The rights of a document: per-principal entries and the signed-in user's own right.
#ifndef DVSECDOC_CONTAINER_RIGHTS_H_
#define DVSECDOC_CONTAINER_RIGHTS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "container/user_right.h"
#include "dvsecdoc/container.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

// Made with one reference, empty. Holds one reference to each entry and to the own right.
// An entry leaves the set's notice (its owner becomes null) when the set clears or removes
// it, and when the set is destroyed. Not for several threads.
class DVRights final
    : public dv::ComObject<dv::SingleThreadModel, dv::Face<IXRights, IID_IXRights>> {
 public:
  // A new empty set with one reference, or null when memory runs out.
  static DVRights* Create();
  DVRights(const DVRights&) = delete;
  DVRights& operator=(const DVRights&) = delete;

  HRESULT AddUserRight(const char16_t* id, int32_t type, int32_t mask, IXUserRight** out) override;
  HRESULT SetUserRight(const char16_t* id, int32_t type, int32_t mask, IXUserRight** out) override;
  HRESULT RemoveUserRight(const char16_t* id, int32_t type) override;
  HRESULT Clear() override;
  HRESULT GetUserRight(const char16_t* id, int32_t type, IXUserRight** out) override;
  HRESULT GetCount(int32_t* out) override;
  HRESULT GetUserRightAt(int32_t index, IXUserRight** out) override;
  HRESULT SetMyRight(const char16_t* id, int32_t type, int32_t mask, IXUserRight** out) override;
  HRESULT GetMyRight(IXUserRight** out) override;
  HRESULT Clone(IXRights** out) override;
  HRESULT MergeFrom(IXRights* other) override;
  HRESULT OnMerged() override { return S_OK; }
  HRESULT OnUserRightChanged(IXUserRight*) override { return S_OK; }
  int32_t GetValue() override { return value_; }
  HRESULT SetValue(int32_t value) override;
  int32_t GetDirty() override { return dirty_; }
  HRESULT SetDirty(int32_t dirty) override;
  int32_t CheckMyRight(int32_t bits) override;

  // What entries hold to reach this set; it expires with the set.
  std::weak_ptr<DVRights*> link() const { return link_; }

  // The entry key: principal id (null: empty) followed by the type in decimal.
  static std::u16string MakeKey(const char16_t* id, int32_t type);

 private:
  typedef std::map<std::u16string, dv::ComPtr<DVUserRight>> EntryMap;

  DVRights() = default;
  ~DVRights() override;

  // A new entry (mine 0, owned by this set) stored under `key`; S_OK or E_OUTOFMEMORY.
  HRESULT Insert(const std::u16string& key, const char16_t* id, int32_t type, int32_t mask,
                 dv::ComPtr<DVUserRight>* entry);
  HRESULT AdoptCopy(const std::u16string& key, const DVUserRight& source);
  // Stops `entry` from reporting to this set (when it still does).
  void LetGo(const dv::ComPtr<DVUserRight>& entry);

  EntryMap entries_;
  dv::ComPtr<DVUserRight> my_right_;
  int32_t value_ = 0;
  int32_t dirty_ = 0;
  std::shared_ptr<DVRights*> link_;
};

#endif  // DVSECDOC_CONTAINER_RIGHTS_H_
