#include "container/security_document_handle.h"

#include <new>

#include "container/cipher_signature.h"
#include "container/container_checks.h"
#include "container/container_reader.h"
#include "container/container_records.h"
#include "container/doc_medium.h"
#include "container/doc_types.h"
#include "container/security_document.h"
#include "container/storage_helpers.h"
#include "foundation/conversions.h"
#include "foundation/error_codes.h"
#include "foundation/fast_stream.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"
#include "foundation/system_info.h"
#include "platform/bstr.h"
#include "platform/hglobal_stream.h"

using dv::ComPtr;

namespace {

// The transform that tickets and encryption info are written to, and the first one searched on
// reading. Building the name may throw bad_alloc, so the callers run under a try block.
std::u16string PersonalTransformName() {
  dv::ScopedBstr name;
  GetPersonalOSDGuid(name.Put());
  return name.Str();
}

// Names the transform tried when the personal one has no security ticket.
std::u16string EnterpriseTransformName() {
  dv::ScopedBstr name;
  GetEnterpriseOSDGuid(name.Put());
  return name.Str();
}

std::u16string TextOrEmpty(const char16_t* text) { return text ? std::u16string(text) : u""; }

// Stores `text` (null empties); 5002 when it cannot be copied.
SDKErrorCode AssignText(std::u16string* field, const char16_t* text) {
  try {
    *field = TextOrEmpty(text);
  } catch (const std::bad_alloc&) {
    return SDK_OUT_OF_MEMORY;
  }
  return SDK_SUCCESS;
}

}  // namespace

DVSecurityDocument::DVSecurityDocument(int32_t type) : type_(type) {
  // A constructor has no result to return, so a failed creation shows as a null core_, which the
  // public methods that use the core test for.
  core_ = ComPtr<XTxSecurityDocument>::Attach(XTxSecurityDocument::Create());
  if (core_) core_->Init(OriginSuffixOf(type), 0);
}

DVSecurityDocument::~DVSecurityDocument() = default;

SDKErrorCode DVSecurityDocument::Init(DocMedium* medium) {
  static const char kName[] = "DVSecurityDocument::Init";
  FuncTracer tracer(kName, __LINE__);
  if (!medium || !core_) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  // _init and the sync below it build strings without catching bad_alloc; this is where it becomes
  // a result code.
  try {
    return _init(medium);
  } catch (const std::bad_alloc&) {
    return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
  }
}

SDKErrorCode DVSecurityDocument::_init(DocMedium* medium) {
  static const char kName[] = "DVSecurityDocument::Init";
  {
    ComPtr<IStorage> storage;
    if (FAILED(OpenStorageForReading(*medium, storage.Put())) || !storage) {
      return LogErrorCode(kName, __LINE__, SDK_NOT_PROTECTED_DOCUMENT);
    }
    int32_t type = kDocTypeNone;
    const SDKErrorCode code = _TxCheckSecurityDocumentType(storage.Get(), nullptr, &type);
    if (code != SDK_SUCCESS) return code;
    type_ = type;
    // Released before the import opens the container again.
  }
  XTxSecurityDocumentReader reader(core_.Get());
  DocMedium content;
  std::string signature;
  if (FAILED(reader.Import(*medium, &content, type_, &signature))) {
    return LogErrorCode(kName, __LINE__, SDK_STREAM_FAILED);
  }
  cipher_stream_ = content.stream;
  signature_current_ = false;
  if (!signature.empty()) _keepCipherSignature(signature);
  return _syncFromCore();
}

const char16_t* DVSecurityDocument::Ticket(const char16_t* name) {
  FuncTracer tracer("DVSecurityDocument::Ticket", __LINE__);
  if (!name) return nullptr;
  try {
    const auto found = tickets_.find(name);
    // The pointer leads into the stored ticket, so it is good only until that ticket is replaced
    // or this object is destroyed.
    return found == tickets_.end() ? nullptr : found->second.c_str();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

const char16_t* DVSecurityDocument::CipherSignature() {
  FuncTracer tracer("DVSecurityDocument::CipherSignature", __LINE__);
  if (!cipher_stream_) return nullptr;
  const xfc::XFastStreamSpecial* fast = xfc::XFastStreamSpecial::FromStream(cipher_stream_.Get());
  if (signature_current_ && fast && fast->generation() == signature_generation_) {
    return cipher_signature_.c_str();
  }
  signature_current_ = false;
  std::string hex;
  try {
    if (FAILED(CipherStreamMd5Hex(cipher_stream_.Get(), &hex))) return nullptr;
    _keepCipherSignature(hex);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return cipher_signature_.c_str();
}

bool DVSecurityDocument::KeptCipherSignature(std::string* signature) const {
  const xfc::XFastStreamSpecial* fast = xfc::XFastStreamSpecial::FromStream(cipher_stream_.Get());
  if (!signature_current_ || !fast || fast->generation() != signature_generation_) return false;
  *signature = WideToUtf8(cipher_signature_);
  return true;
}

void DVSecurityDocument::_keepCipherSignature(const std::string& signature) {
  signature_current_ = false;
  cipher_signature_ = Utf8ToWide(signature);
  const xfc::XFastStreamSpecial* fast = xfc::XFastStreamSpecial::FromStream(cipher_stream_.Get());
  if (!fast) return;
  signature_generation_ = fast->generation();
  signature_current_ = true;
}

const char16_t* DVSecurityDocument::ExtraDataSign() {
  FuncTracer tracer("DVSecurityDocument::ExtraDataSign", __LINE__);
  if (!core_) return nullptr;
  ComPtr<IStream> xml;
  // The digest covers the ext data as exported at this moment, so attributes set through
  // SetExtAttrite beforehand can change it. As in CipherSignature, the returned pointer lasts
  // until the next call.
  if (FAILED(core_->ExportExtData(xml.Put())) || !xml) return nullptr;
  std::string hex;
  try {
    if (FAILED(StreamMd5Hex(xml.Get(), &hex))) return nullptr;
    ext_data_signature_ = Utf8ToWide(hex);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return ext_data_signature_.c_str();
}

SDKErrorCode DVSecurityDocument::SetGUID(const char16_t* guid) {
  static const char kName[] = "DVSecurityDocument::SetGUID";
  FuncTracer tracer(kName, __LINE__);
  if (!guid || !*guid) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  try {
    guid_ = guid;
  } catch (const std::bad_alloc&) {
    return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
  }
  // Each ticket record carries the GUID, so a new GUID means writing all tickets again. The
  // outcome of the sync goes to the log and does not change this call's result.
  _syncToCore();
  return SDK_SUCCESS;
}

SDKErrorCode DVSecurityDocument::SetDocID(int64_t id) {
  // Held in this object only; nothing is passed to the core.
  doc_id_ = id;
  return SDK_SUCCESS;
}

SDKErrorCode DVSecurityDocument::SetTicket(const char16_t* name, const char16_t* text) {
  static const char kName[] = "DVSecurityDocument::SetTicket";
  FuncTracer tracer(kName, __LINE__);
  try {
    if (!name || _addTicket(name, TextOrEmpty(text)) != SDK_SUCCESS) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
  } catch (const std::bad_alloc&) {
    return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
  }
  // A ticket record carries the GUID: a new document gets its tickets from the server
  // before its GUID, and SetGUID then writes them all.
  if (!guid_.empty()) _syncToCore();
  return SDK_SUCCESS;
}

SDKErrorCode DVSecurityDocument::SetSecretKey(const char16_t* key) {
  return AssignText(&secret_key_, key);
}

SDKErrorCode DVSecurityDocument::SetSourceName(const char16_t* name) {
  return AssignText(&source_name_, name);
}

SDKErrorCode DVSecurityDocument::SetDocName(const char16_t* name) {
  return AssignText(&doc_name_, name);
}

SDKErrorCode DVSecurityDocument::SetServerConnect(IDVServerConnect* connect) {
  connect_ = connect;
  return SDK_SUCCESS;
}

SDKErrorCode DVSecurityDocument::SetExtAttrite(const char16_t* name, const char16_t* value) {
  static const char kName[] = "DVSecurityDocument::SetExtAttrite";
  FuncTracer tracer(kName, __LINE__);
  // The attribute goes straight into the core's ext data, with no copy kept here.
  if (!name || !value || !core_ || FAILED(core_->SetMetaAttribute(name, value))) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  return SDK_SUCCESS;
}

SDKErrorCode DVSecurityDocument::GetCipherStream(IStream** cipher, IStream** encryption_info) {
  static const char kName[] = "DVSecurityDocument::GetCipherStream";
  FuncTracer tracer(kName, __LINE__);
  if (!cipher) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  cipher_stream_.CopyTo(cipher);
  if (encryption_info) encryption_info_.CopyTo(encryption_info);
  return SDK_SUCCESS;
}

SDKErrorCode DVSecurityDocument::SetCipherStream(IStream* cipher, IStream* encryption_info,
                                                 const std::string* signature) {
  FuncTracer tracer("DVSecurityDocument::SetCipherStream", __LINE__);
  cipher_stream_ = ComPtr<IStream>(cipher);
  encryption_info_ = ComPtr<IStream>(encryption_info);
  signature_current_ = false;
  try {
    if (signature && !signature->empty()) _keepCipherSignature(*signature);
    if (core_) core_->SetEncryptionInfo(PersonalTransformName().c_str(), encryption_info);
  } catch (const std::bad_alloc&) {
    // The core's result is not used; the streams are kept all the same.
  }
  return SDK_SUCCESS;
}

std::u16string DVSecurityDocument::GetExtAttribute(const char16_t* name) {
  dv::ScopedBstr value;
  // A missing core, a failed lookup and an empty value all give the empty text, so a caller cannot
  // tell them apart.
  if (!core_ || FAILED(core_->GetMetaAttribute(name, value.Put()))) return std::u16string();
  try {
    return value.Str();
  } catch (const std::bad_alloc&) {
    return std::u16string();
  }
}

// Changes only the map, replacing a ticket of the same name. Writing to the core is left to
// SetTicket, so that _syncFromCore can fill the map without sending half-read data back.
SDKErrorCode DVSecurityDocument::_addTicket(const char16_t* name, const std::u16string& text) {
  if (!name || !*name || text.empty()) {
    return LogErrorCode("DVSecurityDocument::_addTicket", __LINE__, SDK_INVALID_ARGUMENT);
  }
  tickets_[name] = text;
  return SDK_SUCCESS;
}

// Unlike SetGUID this does not sync: during _syncFromCore a write would put the tickets held so
// far into the core under the GUID just read.
SDKErrorCode DVSecurityDocument::_setGUID(const std::u16string& guid) {
  if (guid.empty()) {
    return LogErrorCode("DVSecurityDocument::_setGUID", __LINE__, SDK_INVALID_ARGUMENT);
  }
  guid_ = guid;
  return SDK_SUCCESS;
}

HRESULT DVSecurityDocument::_readTicket(IStream* stream, std::u16string* guid,
                                        std::u16string* ticket) {
  static const char kName[] = "DVSecurityDocument::_readTicket";
  FuncTracer tracer(kName, __LINE__);
  if (!stream) return E_INVALIDARG;
  // The record starts at the beginning, but the stream may have been left at another position by
  // an earlier read or write.
  HRESULT hr = stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) {
    LogErrorCode(kName, __LINE__, HResult2ErrorCode(hr));
    return hr;
  }
  std::string guid_bytes;
  std::string ticket_bytes;
  hr = ReadTicketRecord(stream, &guid_bytes, &ticket_bytes);
  if (FAILED(hr)) {
    LogErrorCode(kName, __LINE__, HResult2ErrorCode(hr));
    return hr;
  }
  // Neither output is touched before the whole record has been read. The binary ticket becomes
  // Base64 so that it can be held as text.
  try {
    *guid = Utf8ToWide(guid_bytes);
    *ticket = Utf8ToWide(Base64Encode(ticket_bytes));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

SDKErrorCode DVSecurityDocument::_syncFromCore() {
  static const char kName[] = "DVSecurityDocument::_syncFromCore";
  FuncTracer tracer(kName, __LINE__);
  std::u16string transform = PersonalTransformName();
  // Cleared first, so that encryption info from an earlier sync does not survive a failure.
  encryption_info_.Reset();
  if (FAILED(core_->GetEncryptionInfo(transform.c_str(), encryption_info_.Put())) ||
      !encryption_info_) {
    encryption_info_.Reset();
    return LogErrorCode(kName, __LINE__, SDK_FAILED);
  }
  ComPtr<IStorage> outward;
  // With outward info present no ticket is looked for: the sync succeeds and leaves the GUID and
  // tickets as they were.
  if (SUCCEEDED(core_->GetOutwardInfo(transform.c_str(), outward.Put())) && outward) {
    return SDK_SUCCESS;
  }
  ComPtr<IStream> ticket;
  if (FAILED(core_->GetSecurityTicket(transform.c_str(), ticket.Put())) || !ticket) {
    // The name stays changed from here on, so the golden key and offline tickets are read from the
    // same transform as the security ticket.
    transform = EnterpriseTransformName();
    if (FAILED(core_->GetSecurityTicket(transform.c_str(), ticket.Put())) || !ticket) {
      return LogErrorCode(kName, __LINE__, SDK_FAILED);
    }
  }
  std::u16string guid;
  std::u16string text;
  // An unreadable record ends the reading but not the opening: the encryption info is already
  // held, and the sync still reports success. The same holds for the two optional records below,
  // where the tickets read so far are kept.
  if (FAILED(_readTicket(ticket.Get(), &guid, &text))) return SDK_SUCCESS;
  _setGUID(guid);
  _addTicket(kOnlineTicketName, text);
  // The GUIDs of the other two records are read and not used.
  ComPtr<IStream> golden;
  if (SUCCEEDED(core_->GetGoldenKeyTicket(transform.c_str(), golden.Put())) && golden) {
    if (FAILED(_readTicket(golden.Get(), &guid, &text))) return SDK_SUCCESS;
    _addTicket(kGoldenKeyTicketName, text);
  }
  ComPtr<IStream> offline;
  if (SUCCEEDED(core_->GetOfflineTicket(transform.c_str(), offline.Put())) && offline) {
    if (FAILED(_readTicket(offline.Get(), &guid, &text))) return SDK_SUCCESS;
    _addTicket(kOfflineTicketName, text);
  }
  return SDK_SUCCESS;
}

// Only the GUID and tickets go this way; the encryption info and attributes are written to the
// core by their own setters.
SDKErrorCode DVSecurityDocument::_syncToCore() {
  static const char kName[] = "DVSecurityDocument::_syncToCore";
  FuncTracer tracer(kName, __LINE__);
  if (!core_) return LogErrorCode(kName, __LINE__, SDK_FAILED);
  try {
    return LogErrorCode(kName, __LINE__, HResult2ErrorCode(_writeTicketsToCore()));
  } catch (const std::bad_alloc&) {
    return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
  }
}

HRESULT DVSecurityDocument::_writeTicketsToCore() {
  // _syncFromCore searches this transform before the enterprise one, so tickets written here are
  // found first by a later sync. The core gives E_FAIL for a name it does not hold, so the
  // transform has to exist there before a ticket can be stored.
  const std::u16string transform = PersonalTransformName();
  const std::string guid = WideToUtf8(guid_);
  // Every ticket that can be written is; the first failure is the result.
  HRESULT first_failure = S_OK;
  for (const auto& [name, text] : tickets_) {
    ComPtr<IStream> stream;
    HRESULT hr = dv::CreateStreamOnHGlobal(nullptr, true, stream.Put());
    try {
      // The reverse of _readTicket: the text goes back through UTF-8 and Base64 to the binary
      // ticket, and the GUID goes into the record with it.
      if (SUCCEEDED(hr)) hr = WriteTicketRecord(stream.Get(), guid, Base64Decode(WideToUtf8(text)));
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;  // this ticket only: the others are still written
    }
    if (SUCCEEDED(hr)) {
      // A ticket under any other name has no part in the core: it stays in the map only and does
      // not count as a failure.
      if (name == kOnlineTicketName) {
        hr = core_->SetSecurityTicket(transform.c_str(), stream.Get());
      } else if (name == kGoldenKeyTicketName) {
        hr = core_->SetGoldenKeyTicket(transform.c_str(), stream.Get());
      } else if (name == kOfflineTicketName) {
        hr = core_->SetOfflineTicket(transform.c_str(), stream.Get());
      }
    }
    // If one ticket gives E_FAIL and a later one E_OUTOFMEMORY, E_FAIL is returned.
    if (FAILED(hr) && SUCCEEDED(first_failure)) first_failure = hr;
  }
  return first_failure;
}
