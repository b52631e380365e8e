// The container core: the in-memory model of one protected container.
#ifndef DVSECDOC_CONTAINER_SECURITY_DOCUMENT_H_
#define DVSECDOC_CONTAINER_SECURITY_DOCUMENT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "container/ext_data.h"
#include "container/rights.h"
#include "container/transform.h"
#include "dvsecdoc/container.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

// Made with one reference, version 1.0, no transforms, no ext data (Init adds the online
// transform and the default ext data). Holds one reference to each transform, to the
// evidence stream and to the rights; owns the ext data. Not for several threads.
class XTxSecurityDocument final
    : public dv::ComObject<dv::SingleThreadModel,
                           dv::Face<IXSecurityDocument, IID_IXSecurityDocument>> {
 public:
  // A new core with one reference, or null when memory runs out.
  static XTxSecurityDocument* Create();
  XTxSecurityDocument(const XTxSecurityDocument&) = delete;
  XTxSecurityDocument& operator=(const XTxSecurityDocument&) = delete;

  // Sets the origin suffix (null: empty) and IntC, registers the online transform and
  // builds the default ext data, whose result it returns.
  HRESULT Init(const char16_t* origin_suffix, int32_t int_c);
  // The transform of that name (null: the empty name) without a new reference, or null.
  XTransform* FindTransformByName(const char16_t* name);
  ExtDataDocument* ext_data() { return ext_data_.get(); }

  HRESULT GetOrCreateTransform(const char16_t* name, IXTransform** out) override;
  uint16_t GetVersionMajor() override { return version_major_; }
  HRESULT SetVersionMajor(uint16_t major) override;
  uint16_t GetVersionMinor() override { return version_minor_; }
  HRESULT SetVersionMinor(uint16_t minor) override;
  HRESULT GetSecurityTicket(const char16_t* transform, IStream** out) override;
  HRESULT SetSecurityTicket(const char16_t* transform, IUnknown* part) override;
  HRESULT GetEncryptionInfo(const char16_t* transform, IStream** out) override;
  HRESULT SetEncryptionInfo(const char16_t* transform, IUnknown* part) override;
  HRESULT GetOutwardInfo(const char16_t* transform, IStorage** out) override;
  HRESULT SetOutwardInfo(const char16_t* transform, IUnknown* part) override;
  HRESULT GetOfflineTicket(const char16_t* transform, IStream** out) override;
  HRESULT SetOfflineTicket(const char16_t* transform, IUnknown* part) override;
  HRESULT GetGoldenKeyTicket(const char16_t* transform, IStream** out) override;
  HRESULT SetGoldenKeyTicket(const char16_t* transform, IUnknown* part) override;
  HRESULT GetStringA(BSTR* out) override;
  HRESULT SetStringA(const char16_t* text) override;
  bool IsOutward() override;
  int32_t GetCryptTypeMaskFlag() override { return crypt_type_mask_flag_; }
  HRESULT SetCryptTypeMaskFlag(int32_t flag) override;
  bool GetFlagG() override { return flag_g_; }
  int32_t GetIntC() override { return int_c_; }
  HRESULT SetFlagG(int32_t flag) override;
  HRESULT RegisterOnlineTransform() override;
  HRESULT GetTransformCount(uint32_t* out) override;
  HRESULT GetTransformAt(int32_t index, IXTransform** out) override;
  HRESULT FindTransform(const char16_t* name, IXTransform** out) override;
  int64_t GetCreatorId() override { return creator_id_; }
  HRESULT SetCreatorId(int64_t id) override;
  HRESULT ImportExtData(IStream* stream) override;
  const char16_t* GetExtDataDigest() override { return ext_data_->digest().c_str(); }
  void SetExtDataDigest(const char16_t* digest) override { ext_data_->set_digest(digest); }
  HRESULT ExportExtData(IStream** out) override;
  HRESULT CreateDefaultExtData() override;
  HRESULT SetOriginSuffix(const char16_t* suffix) override;
  const char16_t* GetOriginSuffix() override { return origin_suffix_.c_str(); }
  HRESULT SetStringB(const char16_t* text) override;
  const char16_t* GetStringB() override { return string_b_.c_str(); }
  HRESULT ImportEvidenceData(IStream* source) override;
  HRESULT ExportEvidenceData(IStream** out) override;
  HRESULT SetEvidenceData(IStream* stream) override;
  HRESULT SetInt64D(int64_t value) override;
  int64_t GetInt64D() override { return int64_d_; }
  HRESULT SetStringE(const char16_t* text) override;
  const char16_t* GetStringE() override { return string_e_.c_str(); }
  const char16_t* GetStringF() override { return string_f_.c_str(); }
  void SetStringF(const char16_t* text) override;
  HRESULT SetMetaAttribute(const char16_t* name, const char16_t* value) override;
  HRESULT GetMetaAttribute(const char16_t* name, BSTR* out) override;
  IXRights* GetRights() override;

 private:
  XTxSecurityDocument() = default;
  ~XTxSecurityDocument() override;

  std::vector<dv::ComPtr<XTransform>> transforms_;
  std::map<std::u16string, XTransform*> transform_index_;
  std::u16string string_a_;
  std::u16string origin_suffix_;
  uint16_t version_major_ = 1;
  uint16_t version_minor_ = 0;
  int64_t creator_id_ = 0;
  std::u16string string_b_;
  std::unique_ptr<ExtDataDocument> ext_data_;
  dv::ComPtr<IStream> evidence_;
  dv::ComPtr<DVRights> rights_;
  int32_t int_c_ = 0;
  int64_t int64_d_ = -1;
  std::u16string string_e_;
  std::u16string string_f_;
  bool flag_g_ = false;
  int32_t crypt_type_mask_flag_ = 0;
};

#endif  // DVSECDOC_CONTAINER_SECURITY_DOCUMENT_H_
