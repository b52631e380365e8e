// One transform of a protected container and the parts stored for it.
#ifndef DVSECDOC_CONTAINER_TRANSFORM_H_
#define DVSECDOC_CONTAINER_TRANSFORM_H_

#include <cstdint>
#include <string>

#include "dvsecdoc/container.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

class XTxSecurityDocument;

// Made by the container core with one reference (type 0, version 2.2, value 0, empty
// texts, no parts); holds one reference to each part. `owner` is not referenced: the core
// outlives the use it makes of its transforms. Not for several threads.
class XTransform final
    : public dv::ComObject<dv::SingleThreadModel, dv::Face<IXTransform, IID_IXTransform>> {
 public:
  explicit XTransform(XTxSecurityDocument* owner);
  XTransform(const XTransform&) = delete;
  XTransform& operator=(const XTransform&) = delete;

  uint32_t GetType() override { return type_; }
  void SetType(uint32_t type) override { type_ = type; }
  uint16_t GetVersionMajor() override { return version_major_; }
  void SetVersionMajor(uint16_t major) override { version_major_ = major; }
  uint16_t GetVersionMinor() override { return version_minor_; }
  void SetVersionMinor(uint16_t minor) override { version_minor_ = minor; }
  const char16_t* GetName() override { return name_.c_str(); }
  void SetName(const char16_t* name) override;
  const char16_t* GetDisplayName() override { return display_name_.c_str(); }
  void SetDisplayName(const char16_t* name) override;
  uint32_t GetValue() override { return value_; }
  void SetValue(uint32_t value) override { value_ = value; }
  const char16_t* GetStorageName() override { return storage_name_.c_str(); }
  void SetStorageName(const char16_t* name) override;

  HRESULT GetSecurityTicket(IStream** out) override;
  HRESULT SetSecurityTicket(IUnknown* part) override;
  HRESULT GetEncryptionInfo(IStream** out) override;
  HRESULT SetEncryptionInfo(IUnknown* part) override;
  HRESULT GetOutwardInfo(IStorage** out) override;
  HRESULT SetOutwardInfo(IUnknown* part) override;
  HRESULT GetOfflineTicket(IStream** out) override;
  HRESULT SetOfflineTicket(IUnknown* part) override;
  HRESULT GetGoldenKeyTicket(IStream** out) override;
  HRESULT SetGoldenKeyTicket(IUnknown* part) override;
  HRESULT ClearTickets() override;

  XTxSecurityDocument* owner() const { return owner_; }

 private:
  ~XTransform() override = default;

  XTxSecurityDocument* owner_;
  uint32_t type_ = 0;
  uint16_t version_major_ = 2;
  uint16_t version_minor_ = 2;
  std::u16string name_;
  std::u16string display_name_;
  uint32_t value_ = 0;
  std::u16string storage_name_;
  dv::ComPtr<IStream> security_ticket_;
  dv::ComPtr<IStream> encryption_info_;
  dv::ComPtr<IStorage> outward_info_;
  dv::ComPtr<IStream> golden_key_ticket_;
  dv::ComPtr<IStream> offline_ticket_;
};

#endif  // DVSECDOC_CONTAINER_TRANSFORM_H_
