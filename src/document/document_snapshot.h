// The state of a document handle as it stood before an operation that rewrites its content
// (new cipher streams and key, new tickets, new recorded crypt type), kept so that a failed
// operation can put the handle back and leave a document that still opens as before and that
// the server still knows. Not for several threads; borrowed pointers must outlive the copy.
#ifndef DVSECDOC_DOCUMENT_DOCUMENT_SNAPSHOT_H_
#define DVSECDOC_DOCUMENT_DOCUMENT_SNAPSHOT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "dvsecdoc/com.h"
#include "dvsecdoc/container.h"
#include "platform/com_ptr.h"

class DVSecurityDocument;
class XTxSecurityDocument;

namespace dv {

// Metadata attributes of a core as they stood when taken.
class AttributeSnapshot {
 public:
  AttributeSnapshot() = default;
  // Reads each of `names` from `core`. May throw std::bad_alloc. Requires: `core` is not
  // null; it and the names outlive the copy.
  AttributeSnapshot(XTxSecurityDocument* core, std::vector<const char16_t*> names);

  // Sets back each attribute that is present now and was absent or had another text. An
  // attribute cannot be removed and an absent one reads like an empty one, so one that was
  // absent is set empty. May throw std::bad_alloc while comparing; those before are back.
  void Restore();

 private:
  struct Value {
    bool present = false;
    std::u16string text;
  };
  Value Read(const char16_t* name) const;

  XTxSecurityDocument* core_ = nullptr;
  std::vector<const char16_t*> names_;
  std::vector<Value> saved_;
};

// The crypt-type attributes: "cryptType", "cryptTypeOfOutward" and "cryptMode".
std::vector<const char16_t*> CryptTypeAttributeNames();

// What a DocumentSnapshot copies beside the cipher streams, the key and the crypt-type
// attributes, which it always copies.
struct DocumentSnapshotScope {
  // The online transform whose security, offline and golden-key tickets, outward
  // information and encryption information are copied; null for none. Borrowed.
  IXTransform* online = nullptr;
  // The handle's identity: its ticket texts, GUID and DocID.
  bool identity = false;
  // More metadata attributes, after the crypt-type ones.
  std::vector<const char16_t*> extra_attributes;
};

// Unless Keep() is called, the destructor puts back what the scope covers. Parts of the
// online transform absent before are dropped; a handle ticket or GUID it did not have
// before cannot be removed and stays.
class DocumentSnapshot {
 public:
  // May throw std::bad_alloc, before anything has changed. Requires: the handle has a core.
  DocumentSnapshot(DVSecurityDocument* document, const DocumentSnapshotScope& scope);
  ~DocumentSnapshot();
  DocumentSnapshot(const DocumentSnapshot&) = delete;
  DocumentSnapshot& operator=(const DocumentSnapshot&) = delete;

  // The operation succeeded: the handle keeps what it has now.
  void Keep() { kept_ = true; }

 private:
  void Restore() noexcept;
  void RestoreTransformTickets();
  void RestoreIdentity();

  DVSecurityDocument* document_;
  IXTransform* online_;
  bool identity_;
  bool kept_ = false;
  ComPtr<IStream> cipher_;
  ComPtr<IStream> encryption_info_;
  // The signature kept for cipher_ and the write generation of its content then: it comes
  // back with the stream unless the content was written since.
  bool signature_kept_ = false;
  std::string signature_;
  uint64_t signature_generation_ = 0;
  std::u16string key_;
  ComPtr<IStream> transform_info_;
  ComPtr<IStream> security_ticket_;
  ComPtr<IStorage> outward_info_;
  ComPtr<IStream> offline_ticket_;
  ComPtr<IStream> golden_key_ticket_;
  std::u16string guid_;
  int64_t doc_id_ = 0;
  std::vector<std::u16string> tickets_;
  AttributeSnapshot attributes_;
};

}  // namespace dv

#endif  // DVSECDOC_DOCUMENT_DOCUMENT_SNAPSHOT_H_
