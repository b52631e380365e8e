// The permissions of a document as the host and the server see them.
#ifndef DVSECDOC_CONTAINER_DOCUMENT_PERMISSIONS_H_
#define DVSECDOC_CONTAINER_DOCUMENT_PERMISSIONS_H_

#include <vector>

#include "dvsecdoc/permissions.h"

// Records in insertion order; look-ups are linear and take the first record of a key.
// Failures (code 1, and 2 for a null record pointer) are logged under
// "DVDocumentPermissions::<operation>". Not for several threads.
class DVDocumentPermissions : public IDVDocumentPermissions {
 public:
  DVDocumentPermissions() = default;
  ~DVDocumentPermissions() override = default;
  DVDocumentPermissions(const DVDocumentPermissions&) = delete;
  DVDocumentPermissions& operator=(const DVDocumentPermissions&) = delete;

  int32_t Get(int32_t principaltype, int64_t principalid, tagDVDocumentPermission* out) override;
  int32_t Update(const tagDVDocumentPermission* permission) override;
  uint32_t Count() override;
  int32_t GetAt(uint32_t index, tagDVDocumentPermission* out) override;
  int32_t Add(const tagDVDocumentPermission* permission) override;
  int32_t Del(int32_t principaltype, int64_t principalid) override;
  int32_t Clear() override;

 private:
  std::vector<tagDVDocumentPermission>::iterator Find(int32_t principaltype, int64_t principalid);

  std::vector<tagDVDocumentPermission> records_;
};

#endif  // DVSECDOC_CONTAINER_DOCUMENT_PERMISSIONS_H_
