// Document permissions: one record per principal (type and 64-bit id) with a mask of
// rights bits. A permissions object is used by one thread at a time.
#ifndef DVSECDOC_PERMISSIONS_H_
#define DVSECDOC_PERMISSIONS_H_

#include <cstdint>

// Rights bits and the server's operation ids they stand for: 0x01 (3), 0x02 (4), 0x04 (6),
// 0x08 (7), 0x10 (5), 0x40 (2), 0x80 (8), 0x100 (10), 0x200 (11), 0x400 (12), 0x800 (13);
// operation id 1 reads as 0xDF.
struct tagDVDocumentPermission {
  int32_t principaltype;
  int64_t principalid;
  uint64_t rights;
};

// Records in insertion order, keyed by principal type and id; look-ups take the first
// record of a key. Results: SDK_SUCCESS (0); SDK_FAILED (1) absent or, for Add, already
// present; SDK_INVALID_ARGUMENT (2) for a null record pointer; SDK_OUT_OF_MEMORY (5002) when
// Update or Add cannot grow the list. Destroyed by the library's release function for
// permissions.
class IDVDocumentPermissions {
 public:
  virtual ~IDVDocumentPermissions() = default;
  // Copies the record of that key into *out.
  virtual int32_t Get(int32_t principaltype, int64_t principalid, tagDVDocumentPermission* out) = 0;
  // Overwrites the record of the argument's key when its rights differ, or appends the
  // argument when the key is absent; SDK_SUCCESS (0).
  virtual int32_t Update(const tagDVDocumentPermission* permission) = 0;
  virtual uint32_t Count() = 0;
  // Copies the record at `index` in insertion order; SDK_FAILED (1) when index >= Count().
  virtual int32_t GetAt(uint32_t index, tagDVDocumentPermission* out) = 0;
  // Appends the record when its key is absent; SDK_FAILED (1), changing nothing, when present.
  virtual int32_t Add(const tagDVDocumentPermission* permission) = 0;
  // Removes the first record of the key, keeping the others' order.
  virtual int32_t Del(int32_t principaltype, int64_t principalid) = 0;
  virtual int32_t Clear() = 0;
};

#endif  // DVSECDOC_PERMISSIONS_H_
