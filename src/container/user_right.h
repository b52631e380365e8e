// The right of one principal inside a document's rights.
#ifndef DVSECDOC_CONTAINER_USER_RIGHT_H_
#define DVSECDOC_CONTAINER_USER_RIGHT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "dvsecdoc/container.h"
#include "platform/com_object.h"

namespace dv {

// Sets *target to `text` (the empty text for null); E_OUTOFMEMORY keeps the old text.
HRESULT AssignText(std::u16string* target, const char16_t* text);

}  // namespace dv

// Made with one reference (type 1, mask 0, limits -1, no owner). The owner is the set the
// entry reports mask changes to; it is held weakly, so an entry that outlives its set (or
// was taken out of it) stops calling back. Not for several threads.
class DVUserRight final
    : public dv::ComObject<dv::SingleThreadModel, dv::Face<IXUserRight, IID_IXUserRight>> {
 public:
  // A new entry with one reference, or null when memory runs out.
  static DVUserRight* Create();
  DVUserRight(const DVUserRight&) = delete;
  DVUserRight& operator=(const DVUserRight&) = delete;

  const char16_t* GetText1() override { return text1_.c_str(); }
  HRESULT SetText1(const char16_t* text) override;
  const char16_t* GetPrincipalId() override { return principal_id_.c_str(); }
  void SetPrincipalId(const char16_t* id) override;
  int32_t GetMask() override { return mask_; }
  HRESULT SetMask(int32_t mask) override;
  const char16_t* GetText2() override { return text2_.c_str(); }
  HRESULT SetText2(const char16_t* text) override;
  int32_t GetPrincipalType() override { return principal_type_; }
  HRESULT SetPrincipalType(int32_t type) override;
  HRESULT Reserved13(void* unused) override;
  int32_t Reserved14() override { return 0; }
  HRESULT Clone(IXUserRight** out) override;
  const char16_t* GetText3() override { return text3_.c_str(); }
  HRESULT SetText3(const char16_t* text) override;
  HRESULT SetLimits(int64_t limit1, int64_t limit2, int64_t limit3, int64_t limit4) override;
  HRESULT GetLimits(int64_t* limit1, int64_t* limit2, int64_t* limit3, int64_t* limit4) override;
  int32_t HasLimits() override;
  HRESULT SetOwner(DVRights* owner) override;

  // 1 for the signed-in user's own right (made by SetMyRight), else 0.
  int32_t mine() const { return mine_; }
  void set_mine(int32_t mine) { mine_ = mine; }
  // The set it belongs to, or null once that set is gone or let the entry go.
  DVRights* owner() const;
  // The copy of Clone with a new reference, or null when memory runs out.
  DVUserRight* Copy() const;

 private:
  DVUserRight() = default;
  ~DVUserRight() override = default;

  std::weak_ptr<DVRights*> owner_;
  std::u16string text1_;
  std::u16string principal_id_;
  std::u16string text2_;
  std::u16string text3_;
  int32_t mask_ = 0;
  int32_t principal_type_ = 1;
  int32_t mine_ = 0;
  int64_t limits_[4] = {-1, -1, -1, -1};
};

#endif  // DVSECDOC_CONTAINER_USER_RIGHT_H_
