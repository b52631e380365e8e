// The document handle: one container core with what the document operations need around
// it (the cipher and encryption-information streams, the tickets by name as Base64 text,
// the document's GUID, id, type, names and key, its two signatures and the server
// connection). The exports hand it to the host as an opaque pointer. A handle is used by
// one thread at a time.
#ifndef DVSECDOC_CONTAINER_SECURITY_DOCUMENT_HANDLE_H_
#define DVSECDOC_CONTAINER_SECURITY_DOCUMENT_HANDLE_H_

#include <cstdint>
#include <map>
#include <string>

#include "dvsecdoc/com.h"
#include "dvsecdoc/result_codes.h"
#include "platform/com_ptr.h"

class IDVServerConnect;
class XTxSecurityDocument;
struct DocMedium;

// Names of the tickets the handle keeps in step with the online transform.
inline constexpr char16_t kOnlineTicketName[] = u"OnlineTicket";
inline constexpr char16_t kGoldenKeyTicketName[] = u"GoldenKeyTicket";
inline constexpr char16_t kOfflineTicketName[] = u"OfflineTicket";

// Integer results are SDK codes: 0 success, 1 failure, 2 bad argument, 1004 not a
// protected container, 2000 import failed; failures are logged under the operation's name.
// Texts point into the handle and stay valid until that property changes.
class IDVSecurityDocument {
 public:
  virtual ~IDVSecurityDocument() = default;
  // Reads the protected container of `medium` (file path, stream or storage): the kind,
  // the core, the cipher stream and the tickets. 2 for a null medium; 1004 when it does not
  // open as a compound file; the type check's code; 2000 when the import fails; 1 when the
  // online transform has no encryption information or (not outward) no security ticket.
  virtual SDKErrorCode Init(DocMedium* medium) = 0;
  virtual const char16_t* GUID() = 0;  // empty text when none
  virtual int64_t DocID() = 0;
  // The Base64 text stored under `name`; null for a null or unknown name.
  virtual const char16_t* Ticket(const char16_t* name) = 0;
  // Lowercase hex MD5 of the whole cipher stream; null when there is no cipher stream or it
  // is empty. It is kept while the content it was made from stays the same: an in-memory
  // cipher stream tells every change of its bytes (through any reference or clone of it),
  // and any other cipher stream is hashed afresh on each call.
  virtual const char16_t* CipherSignature() = 0;
  virtual const char16_t* SecretKey() = 0;   // null when empty
  virtual const char16_t* SourceName() = 0;  // null when empty
  virtual const char16_t* DocName() = 0;     // null when empty
  virtual int32_t Type() = 0;
  // 2 for a null or empty text (GUID kept); else stores it, rewrites the ticket streams of
  // the online transform and gives 0.
  virtual SDKErrorCode SetGUID(const char16_t* guid) = 0;
  virtual SDKErrorCode SetDocID(int64_t id) = 0;
  // 2 for a null or empty name or text; else stores it, rewrites the ticket streams of the
  // online transform once the GUID is known (a failure there is logged, not returned; until
  // then SetGUID writes them) and gives 0.
  virtual SDKErrorCode SetTicket(const char16_t* name, const char16_t* text) = 0;
  virtual SDKErrorCode SetSecretKey(const char16_t* key) = 0;    // null empties; 0
  virtual SDKErrorCode SetSourceName(const char16_t* name) = 0;  // null empties; 0
  virtual SDKErrorCode SetDocName(const char16_t* name) = 0;     // null empties; 0
  virtual SDKErrorCode Close() = 0;                              // 0; nothing else
  // Lowercase hex MD5 of the compact ext-data XML, computed afresh; null on failure.
  virtual const char16_t* ExtraDataSign() = 0;
  virtual IDVServerConnect* ServerConnect() = 0;
  // Remembers the connection without a reference. 0.
  virtual SDKErrorCode SetServerConnect(IDVServerConnect* connect) = 0;
  // Sets a metadata attribute. 2 for a null name or value, or when the core refuses it.
  virtual SDKErrorCode SetExtAttrite(const char16_t* name, const char16_t* value) = 0;
};

class DVSecurityDocument : public IDVSecurityDocument {
 public:
  // A handle of document `type` with a new core (online transform, default ext data whose
  // "originSuffix" follows the type: "docx", "xlxs", "pptx", "pdf" or empty).
  explicit DVSecurityDocument(int32_t type);
  ~DVSecurityDocument() override;
  DVSecurityDocument(const DVSecurityDocument&) = delete;
  DVSecurityDocument& operator=(const DVSecurityDocument&) = delete;

  SDKErrorCode Init(DocMedium* medium) override;
  const char16_t* GUID() override { return guid_.c_str(); }
  int64_t DocID() override { return doc_id_; }
  const char16_t* Ticket(const char16_t* name) override;
  const char16_t* CipherSignature() override;
  const char16_t* SecretKey() override { return NullWhenEmpty(secret_key_); }
  const char16_t* SourceName() override { return NullWhenEmpty(source_name_); }
  const char16_t* DocName() override { return NullWhenEmpty(doc_name_); }
  int32_t Type() override { return type_; }
  SDKErrorCode SetGUID(const char16_t* guid) override;
  SDKErrorCode SetDocID(int64_t id) override;
  SDKErrorCode SetTicket(const char16_t* name, const char16_t* text) override;
  SDKErrorCode SetSecretKey(const char16_t* key) override;
  SDKErrorCode SetSourceName(const char16_t* name) override;
  SDKErrorCode SetDocName(const char16_t* name) override;
  SDKErrorCode Close() override { return SDK_SUCCESS; }
  const char16_t* ExtraDataSign() override;
  IDVServerConnect* ServerConnect() override { return connect_; }
  SDKErrorCode SetServerConnect(IDVServerConnect* connect) override;
  SDKErrorCode SetExtAttrite(const char16_t* name, const char16_t* value) override;

  // New references to the cipher stream and (when `encryption_info` is given) the
  // encryption-information stream, null when the handle has none. 2 for a null `cipher`.
  SDKErrorCode GetCipherStream(IStream** cipher, IStream** encryption_info);
  // Keeps both streams (new references) and gives the second to the core as the online
  // transform's encryption information. `signature`, when given, is the cipher signature
  // of the cipher stream's content as it stands (from a tap that saw it written), kept as
  // CipherSignature keeps one; otherwise the signature is made when first asked for. 0.
  SDKErrorCode SetCipherStream(IStream* cipher, IStream* encryption_info,
                               const std::string* signature = nullptr);
  // The cipher signature (hex) kept for the cipher stream's content as it stands, into
  // *signature, without making one: false when none is kept. May throw std::bad_alloc.
  bool KeptCipherSignature(std::string* signature) const;
  // The core, without a new reference; null only when memory ran out at construction.
  XTxSecurityDocument* GetCore() { return core_.Get(); }
  // The metadata attribute's value; empty when it or the ext data is missing.
  std::u16string GetExtAttribute(const char16_t* name);

 private:
  static const char16_t* NullWhenEmpty(const std::u16string& text) {
    return text.empty() ? nullptr : text.c_str();
  }
  SDKErrorCode _addTicket(const char16_t* name, const std::u16string& text);
  SDKErrorCode _setGUID(const std::u16string& guid);
  // Reads a ticket record from the stream's start: its GUID and the ticket as Base64.
  HRESULT _readTicket(IStream* stream, std::u16string* guid, std::u16string* ticket);
  SDKErrorCode _syncFromCore();
  // Writes every ticket record into the core; 1 (logged) for a record that cannot be
  // written, which an empty GUID makes of each.
  SDKErrorCode _syncToCore();
  // Init after its argument checks; may throw std::bad_alloc.
  SDKErrorCode _init(DocMedium* medium);
  // Keeps `signature` (hex) as that of the cipher stream's content as it stands; it is
  // trusted only for an in-memory cipher stream. May throw std::bad_alloc.
  void _keepCipherSignature(const std::string& signature);
  // Writes a ticket record of every ticket that can be written into the online transform;
  // the first failure. May throw std::bad_alloc.
  HRESULT _writeTicketsToCore();

  std::u16string source_name_;
  std::u16string doc_name_;
  std::u16string guid_;
  std::u16string cipher_signature_;
  // Whether cipher_signature_ is that of the cipher stream's content: it is while the
  // stream is an in-memory one whose generation is still signature_generation_.
  bool signature_current_ = false;
  uint64_t signature_generation_ = 0;
  std::u16string ext_data_signature_;
  std::u16string secret_key_;
  int64_t doc_id_ = 0;
  int32_t type_;
  dv::ComPtr<XTxSecurityDocument> core_;
  dv::ComPtr<IStream> cipher_stream_;
  dv::ComPtr<IStream> encryption_info_;
  std::map<std::u16string, std::u16string> tickets_;
  IDVServerConnect* connect_ = nullptr;
};

// The document's "server_id" metadata attribute when the handle is not null and
// multi-server support is on; otherwise empty.
std::u16string GetDocServerId(DVSecurityDocument* document);

#endif  // DVSECDOC_CONTAINER_SECURITY_DOCUMENT_HANDLE_H_
