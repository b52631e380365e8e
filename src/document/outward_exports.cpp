// The two outward-document exports. Making a document outward changes several parts of the
// handle in turn (the online transform's tickets and outward information, the content, the
// key and the crypt-type attributes); a failure on the way puts every one of them back, so
// that a failed call leaves a document that still opens as before.
#include <openssl/crypto.h>

#include <exception>
#include <string>

#include "container/container_checks.h"
#include "container/container_writer.h"
#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "crypto/key_derivation.h"
#include "document/document_pipeline.h"
#include "document/document_snapshot.h"
#include "document/outward_documents.h"
#include "dvsecdoc/outward.h"
#include "foundation/conversions.h"
#include "foundation/fast_stream.h"
#include "foundation/lock_bytes.h"
#include "foundation/logging.h"
#include "foundation/system_info.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"

namespace {

using dv::ComPtr;

constexpr char kCreateName[] = "DVCreateOutwardDocument";
constexpr char kCheckName[] = "DVCheckOutwardDocument";

std::u16string OnlineTransformName() {
  dv::ScopedBstr name;
  if (FAILED(GetNimbOnlineTransGuid(name.Put()))) return std::u16string();
  return name.Str();
}

// The handle behind a host's pointer when it and its core exist; null otherwise.
DVSecurityDocument* HandleWithCore(void* document) {
  auto* handle = static_cast<DVSecurityDocument*>(document);
  return handle && handle->GetCore() ? handle : nullptr;
}

// Wipes the secrets of a record when it goes out of scope.
class DetailSecretsWipe {
 public:
  explicit DetailSecretsWipe(OutwardDetail* detail) : detail_(detail) {}
  ~DetailSecretsWipe() {
    OPENSSL_cleanse(detail_->password.data(), detail_->password.size());
    OPENSSL_cleanse(detail_->secret_key.data(), detail_->secret_key.size());
  }
  DetailSecretsWipe(const DetailSecretsWipe&) = delete;
  DetailSecretsWipe& operator=(const DetailSecretsWipe&) = delete;

 private:
  OutwardDetail* detail_;
};

// Steps 9 to 11 of creation: the record of the new content, enciphered and written into the
// new outward information.
SDKErrorCode WriteOutwardRecord(DVSecurityDocument* handle, IStorage* outward,
                                OutwardDetail* detail) {
  detail->guid = WideToUtf8(handle->GUID());
  detail->secret_key = WideToUtf8(handle->SecretKey());
  detail->cipher_signature = WideToUtf8(handle->CipherSignature());
  if (!_BuildOutwardDetail(*detail))
    return LogErrorCode(kCreateName, __LINE__, SDK_INVALID_ARGUMENT);
  if (FAILED(_TxWriteOutwardInfo(outward, *detail))) {
    return LogErrorCode(kCreateName, __LINE__, SDK_STREAM_FAILED);
  }
  return SDK_SUCCESS;
}

SDKErrorCode CreateOutward(DVSecurityDocument* handle, const char16_t* arguments) {
  OutwardDetail detail;
  const DetailSecretsWipe wipe(&detail);
  SDKErrorCode code = _ParseOutwardArgs(arguments, &detail);
  if (code != SDK_SUCCESS) return code;
  ComPtr<IStream> plain;
  if (FAILED(CreateFastStreamSpecial(plain.Put())) || !plain) {
    return LogErrorCode(kCreateName, __LINE__, SDK_STREAM_FAILED);
  }
  code = _exportPlainDocumentToStream(handle, plain.Get());
  if (code != SDK_SUCCESS) return code;
  ComPtr<IStorage> outward;
  if (FAILED(CreateStorageOnHGlobal(outward.Put())) || !outward) {
    return LogErrorCode(kCreateName, __LINE__, SDK_STREAM_FAILED);
  }
  XTxSecurityDocument* core = handle->GetCore();
  const std::u16string online_name = OnlineTransformName();
  ComPtr<IXTransform> online;
  if (FAILED(core->FindTransform(online_name.c_str(), online.Put())) || !online) {
    return LogErrorCode(kCreateName, __LINE__, SDK_UNRECOGNISED_DOCUMENT);
  }
  // Everything that making the document outward changes, put back unless it succeeds.
  dv::DocumentSnapshotScope scope;
  scope.online = online.Get();
  dv::DocumentSnapshot rollback(handle, scope);
  online->ClearTickets();
  // From here on the core counts the document as outward, which selects its crypt type.
  if (FAILED(core->SetOutwardInfo(online_name.c_str(), outward.Get()))) {
    return LogErrorCode(kCreateName, __LINE__, SDK_STREAM_FAILED);
  }
  code = _UpdateDocument(handle, plain.Get(), std::string());
  if (code != SDK_SUCCESS) return code;
  code = WriteOutwardRecord(handle, outward.Get(), &detail);
  if (code != SDK_SUCCESS) return code;
  rollback.Keep();
  return SDK_SUCCESS;
}

// Sets the deciphered key and the stored GUID on the handle, both or neither.
SDKErrorCode InstallOutwardKey(DVSecurityDocument* handle, const OutwardDetail& detail) {
  const std::u16string guid = Utf8ToWide(detail.guid);
  std::u16string key = Utf8ToWide(detail.secret_key);
  const ScopedWipe<std::u16string> wipe_key(&key);
  if (guid.empty() || key.empty()) return LogErrorCode(kCheckName, __LINE__, SDK_INVALID_ARGUMENT);
  std::u16string old_key = handle->SecretKey() ? handle->SecretKey() : u"";
  const ScopedWipe<std::u16string> wipe_old_key(&old_key);
  SDKErrorCode code = handle->SetSecretKey(key.c_str());
  if (code != SDK_SUCCESS) return LogErrorCode(kCheckName, __LINE__, code);
  // Setting a GUID also writes the handle's ticket texts back into the online transform; on
  // the handle that made the document those are the tickets it dropped, so an unchanged GUID
  // is left alone.
  const char16_t* current_guid = handle->GUID();
  if (current_guid && guid == current_guid) return SDK_SUCCESS;
  code = handle->SetGUID(guid.c_str());
  if (code != SDK_SUCCESS) {
    handle->SetSecretKey(old_key.c_str());
    return LogErrorCode(kCheckName, __LINE__, code);
  }
  return SDK_SUCCESS;
}

SDKErrorCode CheckOutward(DVSecurityDocument* handle, const char16_t* arguments) {
  OutwardDetail detail;
  const DetailSecretsWipe wipe(&detail);
  const SDKErrorCode code = _ParseOutwardArgs(arguments, &detail);
  if (code != SDK_SUCCESS) return code;
  const std::u16string online_name = OnlineTransformName();
  ComPtr<IStorage> outward;
  if (FAILED(handle->GetCore()->GetOutwardInfo(online_name.c_str(), outward.Put())) || !outward ||
      FAILED(_TxReadOutwardInfo(outward.Get(), &detail))) {
    return LogErrorCode(kCheckName, __LINE__, SDK_STREAM_FAILED);
  }
  if (!_CheckOutwardDetail(detail)) return LogErrorCode(kCheckName, __LINE__, SDK_INVALID_ARGUMENT);
  return InstallOutwardKey(handle, detail);
}

// The frame of both exports: a handle with a core and the arguments are required, and
// anything thrown on the way (memory, the JSON reader's refusal of deep nesting) is 5002.
SDKErrorCode RunOutward(const char* name, void* document, const char16_t* arguments,
                        SDKErrorCode (*run)(DVSecurityDocument*, const char16_t*)) {
  DVSecurityDocument* handle = HandleWithCore(document);
  if (!handle || !arguments) return LogErrorCode(name, __LINE__, SDK_INVALID_ARGUMENT);
  try {
    return run(handle, arguments);
  } catch (const std::exception&) {
    return LogErrorCode(name, __LINE__, SDK_OUT_OF_MEMORY);
  }
}

}  // namespace

SDKErrorCode DVCreateOutwardDocument(void* document, const char16_t* arguments) {
  FuncTracer tracer(kCreateName, __LINE__);
  return RunOutward(kCreateName, document, arguments, CreateOutward);
}

SDKErrorCode DVCheckOutwardDocument(void* document, const char16_t* arguments) {
  FuncTracer tracer(kCheckName, __LINE__);
  return RunOutward(kCheckName, document, arguments, CheckOutward);
}
