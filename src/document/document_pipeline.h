// The steps that carry a document between plain and protected form on a document handle:
// making the content of a new protected document, re-encrypting it, writing the container
// to a medium and decrypting the content into a caller's stream. The cipher is chosen by
// the crypt-type dispatch (document/crypt_dispatch.h). Results are SDK codes, 0 success;
// each step logs the failures it finds itself under its own name and passes on the codes of
// the steps it calls. Streams are borrowed.
#ifndef DVSECDOC_DOCUMENT_DOCUMENT_PIPELINE_H_
#define DVSECDOC_DOCUMENT_DOCUMENT_PIPELINE_H_

#include <memory>
#include <string>

#include "document/crypt_dispatch.h"
#include "dvsecdoc/com.h"
#include "dvsecdoc/result_codes.h"

class DVSecurityDocument;
struct DocMedium;

// Encrypts `plain` as the content of a new protected document in `document`, and records
// the configured server ("server_id") when multi-server support is on. 0; 2 for a null
// argument; 4 when the stream already holds a protected container (the handle is left
// untouched); the code of _UpdateDocument.
SDKErrorCode _CreateSecDocument(DVSecurityDocument* document, IStream* plain);

// Encrypts the whole of `plain` into two new in-memory streams and installs them and the
// new document key in the handle. `key_part` is empty or the key part of the document's
// mark data. 0; 2 for a null argument; a stream-creation failure through HResult2ErrorCode;
// the code of _encryptData. On failure the handle keeps its streams, its key and the
// crypt-type attributes it had.
SDKErrorCode _UpdateDocument(DVSecurityDocument* document, IStream* plain,
                             const std::string& key_part);

// Writes the handle's container (its core and cipher stream, as its document type) to
// `destination`, a file path or a storage. The writer's HRESULT through HResult2ErrorCode;
// 2 for a null document. A file destination is replaced only when the whole export
// succeeded.
SDKErrorCode _exportDocument(DVSecurityDocument* document, const DocMedium& destination);

// Decrypts the handle's cipher stream with its document key (and the key part of its mark
// data, when that data can be read; reading it sets the core's crypt-type mask flag) into
// `output` at its position, whatever the crypt type; bytes past the written end are kept.
// 0; 2 for a null argument; the code of _decryptData. `output` is written only when the
// decryption succeeded, unless it is a scratch output (PlainOutput::kScratch: empty, at
// its start, dropped by the caller on failure), which is written as the plaintext comes.
SDKErrorCode _exportPlainDocumentToStream(DVSecurityDocument* document, IStream* output,
                                          PlainOutput kind = PlainOutput::kKeptOnFailure);

// The content password: `key` itself for an empty `part`; else the lowercase hex MD5 of
// key followed by part, cut to the key's length. Always S_OK. Requires: out is not null.
HRESULT _mixKeyPart(const std::string& key, const std::string& part, std::string* out);

// Holds a handle that an export is still setting up: when destroyed while it holds one, it
// closes and destroys it. Release hands the handle on and leaves the guard empty.
class DocumentCloseGuard {
 public:
  explicit DocumentCloseGuard(DVSecurityDocument* document = nullptr);
  ~DocumentCloseGuard();
  DocumentCloseGuard(const DocumentCloseGuard&) = delete;
  DocumentCloseGuard& operator=(const DocumentCloseGuard&) = delete;

  DVSecurityDocument* Get() const { return document_.get(); }
  DVSecurityDocument* Release() { return document_.release(); }

 private:
  std::unique_ptr<DVSecurityDocument> document_;
};

#endif  // DVSECDOC_DOCUMENT_DOCUMENT_PIPELINE_H_
