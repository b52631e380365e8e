// Custom document kinds: the description a host fills and registers.
#ifndef DVSECDOC_CONTAINER_CUSTOM_DOC_TYPE_H_
#define DVSECDOC_CONTAINER_CUSTOM_DOC_TYPE_H_

#include "container/doc_types.h"
#include "dvsecdoc/doc_types.h"

// Owns one DocTypeInfo: type -1, kind 0, default suffix "doc", content stream
// "UserContent", template "secdoctemplate.doc", no suffixes, until the host changes them.
// A registered kind carries no origin suffix and no main stream, and the server's content
// type 0. Setters keep the old text when memory runs out.
class DVSecurityDocumentCustom : public IDVSecurityDocumentCustom {
 public:
  DVSecurityDocumentCustom();
  ~DVSecurityDocumentCustom() override = default;
  DVSecurityDocumentCustom(const DVSecurityDocumentCustom&) = delete;
  DVSecurityDocumentCustom& operator=(const DVSecurityDocumentCustom&) = delete;

  int32_t SetType(int32_t type) override;
  int32_t SetKind(int32_t kind) override;
  int32_t AddSuffix(const char16_t* suffix) override;
  int32_t SetDefaultSuffix(const char16_t* suffix) override;
  int32_t SetContentStreamName(const char16_t* name) override;
  int32_t SetTemplateName(const char16_t* name) override;

  const DocTypeInfo& GetInfo() const { return info_; }

 private:
  DocTypeInfo info_;
};

#endif  // DVSECDOC_CONTAINER_CUSTOM_DOC_TYPE_H_
