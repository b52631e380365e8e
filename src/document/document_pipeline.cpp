#include "document/document_pipeline.h"

#include <json/json.h>

#include <exception>
#include <string>
#include <vector>

#include "container/cipher_signature.h"
#include "container/container_checks.h"
#include "container/doc_medium.h"
#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "container/storage_helpers.h"
#include "container/writer.h"
#include "crypto/key_derivation.h"
#include "document/crypt_dispatch.h"
#include "document/document_snapshot.h"
#include "document/mark_data.h"
#include "document/mark_json.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/error_codes.h"
#include "foundation/fast_stream.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"

namespace {

// The key part kept in the document's mark data; sets the core's mask flag when there is
// mark data to read. Empty when there is none or it cannot be read.
std::string MarkKeyPart(DVSecurityDocument* document) {
  Json::Value data;
  // The failure code is dropped on purpose: a document without readable mark data goes on with an
  // empty key part. Success also shows that the core exists, because DVGetDocMBData rejects a
  // handle without one.
  if (DVGetDocMBData(document, &data) != SDK_SUCCESS || !data.isObject()) return std::string();
  // Set before the member is looked up, so the flag is raised even when the data holds no key
  // part.
  document->GetCore()->SetCryptTypeMaskFlag(1);
  const Json::Value* part = dv::MarkMember(data, "_mbEncryptKeyPart");
  return part && part->isString() ? part->asString() : std::string();
}

// Whether the plain stream holds a protected container. The stream is only read while the
// check runs, so the storage reads it in place: a plain document is told from its first
// bytes and never copied.
bool HoldsProtectedContainer(IStream* plain) {
  dv::ComPtr<IStorage> storage;
  return SUCCEEDED(OpenStorageOnStream(plain, storage.Put())) &&
         _TxCheckSecurityDocumentType(storage.Get(), nullptr, nullptr) == SDK_SUCCESS;
}

// Room for the cipher stream of `plain`: every cipher adds at most a block and a header to
// the plaintext, and a device's larger output grows the stream as it goes.
void ReserveCipherRoom(IStream* cipher, IStream* plain) {
  constexpr uint64_t kCipherOverhead = 64;
  const uint64_t room = StreamGetSize(plain) + kCipherOverhead;
  xfc::XFastStreamSpecial* fast = xfc::XFastStreamSpecial::FromStream(cipher);
  if (fast && room <= xfc::XFastStreamSpecial::kMaxSize) fast->Reserve(static_cast<uint32_t>(room));
}

SDKErrorCode UpdateSteps(DVSecurityDocument* document, IStream* plain,
                         const std::string& key_part) {
  dv::ComPtr<IStream> cipher;
  HRESULT hr = CreateFastStreamSpecial(cipher.Put());
  dv::ComPtr<IStream> info;
  if (SUCCEEDED(hr)) hr = CreateFastStreamSpecial(info.Put());
  if (FAILED(hr)) return LogErrorCode("_UpdateDocument", __LINE__, HResult2ErrorCode(hr));
  XTxSecurityDocument* core = document->GetCore();
  if (!core) return LogErrorCode("_UpdateDocument", __LINE__, SDK_INVALID_ARGUMENT);
  ReserveCipherRoom(cipher.Get(), plain);
  // The cipher signature is made as the content is enciphered, not by reading it again.
  dv::ComPtr<SignatureTap> tap = SignatureTap::Create(cipher.Get());
  IStream* cipher_out = tap ? static_cast<IStream*>(tap.Get()) : cipher.Get();
  dv::AttributeSnapshot attributes(core, dv::CryptTypeAttributeNames());
  std::u16string key;
  const ScopedWipe<std::u16string> wipe_key(&key);
  const SDKErrorCode code = _encryptData(document, plain, info.Get(), cipher_out, &key, key_part);
  if (code != SDK_SUCCESS) {
    attributes.Restore();
    return code;
  }
  std::string signature;
  const bool signed_ = tap && tap->Signature(&signature);
  tap.Reset();
  document->SetCipherStream(cipher.Get(), info.Get(), signed_ ? &signature : nullptr);
  document->SetSecretKey(key.c_str());
  return SDK_SUCCESS;
}

}  // namespace

HRESULT _mixKeyPart(const std::string& key, const std::string& part, std::string* out) {
  *out = key;
  if (part.empty()) return S_OK;
  std::string joined = key + part;
  const ScopedWipe<std::string> wipe(&joined);
  *out = StringMd5Hex32(joined);
  // The digest has 32 characters. A 16-character key therefore gets its first 16, while a
  // 40-character key gets all 32, because the result is cut but never padded.
  if (out->size() > key.size()) out->resize(key.size());
  return S_OK;
}

SDKErrorCode _CreateSecDocument(DVSecurityDocument* document, IStream* plain) {
  FuncTracer tracer("_CreateSecDocument", __LINE__);
  if (!document || !plain)
    return LogErrorCode("_CreateSecDocument", __LINE__, SDK_INVALID_ARGUMENT);
  try {
    if (HoldsProtectedContainer(plain)) {
      return LogErrorCode("_CreateSecDocument", __LINE__, SDK_ALREADY_PROTECTED);
    }
    const SDKErrorCode code = _UpdateDocument(document, plain, std::string());
    if (code != SDK_SUCCESS) return code;
    const SDKConfig& config = GetSDKConfig();
    if (config.support_multi_server && !config.server_id.empty()) {
      document->GetCore()->SetMetaAttribute(u"server_id", Utf8ToWide(config.server_id).c_str());
    }
    return SDK_SUCCESS;
  } catch (const std::exception&) {
    return LogErrorCode("_CreateSecDocument", __LINE__, HResult2ErrorCode(E_OUTOFMEMORY));
  }
}

SDKErrorCode _UpdateDocument(DVSecurityDocument* document, IStream* plain,
                             const std::string& key_part) {
  FuncTracer tracer("_UpdateDocument", __LINE__);
  if (!document || !plain) return LogErrorCode("_UpdateDocument", __LINE__, SDK_INVALID_ARGUMENT);
  try {
    return UpdateSteps(document, plain, key_part);
  } catch (const std::exception&) {
    return LogErrorCode("_UpdateDocument", __LINE__, HResult2ErrorCode(E_OUTOFMEMORY));
  }
}

SDKErrorCode _exportDocument(DVSecurityDocument* document, const DocMedium& destination) {
  FuncTracer tracer("_exportDocument", __LINE__);
  if (!document || !document->GetCore()) {
    return LogErrorCode("_exportDocument", __LINE__, SDK_INVALID_ARGUMENT);
  }
  try {
    dv::ComPtr<IStream> cipher;
    // Only the cipher stream is asked for; the writer gets the rest from the core and the document
    // type.
    document->GetCipherStream(cipher.Put(), nullptr);
    const DocMedium source = DocMedium::OfStream(cipher.Get());
    XTxSecurityDocumentWriter writer(document->GetCore());
    const HRESULT hr = writer.Export(source, destination, document->Type());
    return LogErrorCode("_exportDocument", __LINE__, HResult2ErrorCode(hr));
  } catch (const std::exception&) {
    return LogErrorCode("_exportDocument", __LINE__, HResult2ErrorCode(E_OUTOFMEMORY));
  }
}

SDKErrorCode _exportPlainDocumentToStream(DVSecurityDocument* document, IStream* output,
                                          PlainOutput kind) {
  FuncTracer tracer("_exportPlainDocumentToStream", __LINE__);
  if (!document || !output || !document->GetCore()) {
    return LogErrorCode("_exportPlainDocumentToStream", __LINE__, SDK_INVALID_ARGUMENT);
  }
  try {
    dv::ComPtr<IStream> cipher;
    dv::ComPtr<IStream> info;
    document->GetCipherStream(cipher.Put(), info.Put());
    std::u16string key = document->SecretKey() ? document->SecretKey() : u"";
    const ScopedWipe<std::u16string> wipe_key(&key);
    std::string key_part = MarkKeyPart(document);
    const ScopedWipe<std::string> wipe_part(&key_part);
    return _decryptData(document, cipher.Get(), info.Get(), key, output, key_part, kind);
  } catch (const std::exception&) {
    return LogErrorCode("_exportPlainDocumentToStream", __LINE__, HResult2ErrorCode(E_OUTOFMEMORY));
  }
}

// Takes ownership, so the handle must come from new; null makes an empty guard.
DocumentCloseGuard::DocumentCloseGuard(DVSecurityDocument* document) : document_(document) {}

// Closes the handle before deleting it. After Release the pointer is null, so nothing is closed or
// traced.
DocumentCloseGuard::~DocumentCloseGuard() {
  if (!document_) return;
  FuncTracer tracer("DVCloseDocument", __LINE__);
  document_->Close();
  document_.reset();
}
