#include "document/mark_data.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>

#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "crypto/key_derivation.h"
#include "crypto/string_key_cipher.h"
#include "document/mark_json.h"
#include "foundation/conversions.h"
#include "foundation/deployment_settings.h"
#include "foundation/error_codes.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"
#include "foundation/text_utils.h"
#include "platform/com_ptr.h"

namespace {

constexpr int kMarkCipherMethod = 2;  // SM4-CBC keyed by the 16 bytes the key text spells
constexpr size_t kMarkKeyConstantSize = 32;

bool IsLowerHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The values the plain copies are made of, checked before anything is written.
struct MarkCopies {
  int32_t status = 0;
  int64_t level = 0;
  std::string guid;
  std::string info_guid;
};

// Whether an attribute holds `text` as it is: UTF-8 that converts (JSON escapes can spell
// lone surrogates) without a zero byte (the attribute would end there).
bool StorableText(const std::string& text) {
  return text.find('\0') == std::string::npos && (text.empty() || !Utf8ToWide(text).empty());
}

// The member `key` of `parent` when `is_type` holds for it, else null.
const Json::Value* TypedMember(const Json::Value* parent, const char* key,
                               bool (Json::Value::*is_type)() const) {
  const Json::Value* member = dv::MarkMember(parent, key);
  return member && (member->*is_type)() ? member : nullptr;
}

// Checks the members the plain copies need, in a fixed order; false at the first missing
// or ill-typed one. The status must fit 32 bits and the level 64, and the GUIDs must be
// storable as they are, so that the plain copies never differ from the data.
bool ReadMarkCopies(const Json::Value& data, MarkCopies* copies) {
  const Json::Value* current = TypedMember(&data, "_curMBData", &Json::Value::isObject);
  if (!current) return false;
  const Json::Value* guid = TypedMember(&data, "_mbguid", &Json::Value::isString);
  if (!guid) return false;
  const Json::Value* status = dv::MarkMember(current, "_status");
  if (!dv::IsIntegralMember(status)) return false;
  const Json::Value* info_guid = TypedMember(current, "_mbInfoGuid", &Json::Value::isString);
  if (!info_guid) return false;
  const Json::Value* level_item = TypedMember(current, "_levelItem", &Json::Value::isObject);
  if (!level_item) return false;
  const Json::Value* level = dv::MarkMember(level_item, "_level");
  if (!dv::IsIntegralMember(level)) return false;
  int64_t status_value = 0;
  if (!dv::IntegralValue(status, &status_value) || status_value < INT32_MIN ||
      status_value > INT32_MAX || !dv::IntegralValue(level, &copies->level)) {
    return false;
  }
  copies->status = static_cast<int32_t>(status_value);
  copies->guid = guid->asString();
  copies->info_guid = info_guid->asString();
  return StorableText(copies->guid) && StorableText(copies->info_guid);
}

// Whether the reader will parse `text` back into an object. A value nested up to the
// reader's depth limit can be moved deeper by the mark rules (a current item entering the
// history); stored, it would no longer open, and with it the content's key part.
bool ReadsBack(const std::string& text) {
  Json::Value parsed;
  return dv::ParseMarkJson(text, &parsed) && parsed.isObject();
}

// The mark key as the cipher takes it, in `key`, which the caller wipes; false when it
// cannot be formed.
bool MarkKeyBytes(DVSecurityDocument* document, Bytes* key) {
  std::string text;
  const ScopedWipe<std::string> wipe(&text);
  if (GetDocMBKey(document, &text) != SDK_SUCCESS) return false;
  key->assign(text.begin(), text.end());
  return true;
}

// Base64 of the SM4 encryption of the Base64 of the compact JSON text; false when the key
// cannot be formed or the cipher fails.
bool EncipherMarkData(DVSecurityDocument* document, const std::string& text, std::string* stored) {
  Bytes key;
  const ScopedWipe<Bytes> wipe_key(&key);
  if (!MarkKeyBytes(document, &key)) return false;
  std::string encoded_text = Base64Encode(text);
  const ScopedWipe<std::string> wipe_encoded_text(&encoded_text);
  Bytes encoded = ToBytes(encoded_text);
  const ScopedWipe<Bytes> wipe_encoded(&encoded);
  Bytes cipher;
  if (!EncryptByMethod(kMarkCipherMethod, key, encoded, &cipher)) return false;
  *stored = Base64Encode(std::string(cipher.begin(), cipher.end()));
  return true;
}

// The stored text deciphered into the JSON text; false when it cannot be.
bool DecipherMarkData(DVSecurityDocument* document, const std::string& stored, std::string* text) {
  Bytes key;
  const ScopedWipe<Bytes> wipe_key(&key);
  if (!MarkKeyBytes(document, &key)) return false;
  const std::string cipher = Base64Decode(stored);
  Bytes plain;
  const ScopedWipe<Bytes> wipe_plain(&plain);
  if (cipher.empty() || !DecryptByMethod(kMarkCipherMethod, key, ToBytes(cipher), &plain)) {
    return false;
  }
  // Only the bytes before a zero byte hold the Base64 text.
  const auto end = std::find(plain.begin(), plain.end(), 0);
  std::string encoded(plain.begin(), end);
  const ScopedWipe<std::string> wipe_encoded(&encoded);
  *text = Base64Decode(encoded);
  return true;
}

// Whether the handle has a cipher stream that may hold content: one whose size is not
// zero or cannot be told. Its signature is then needed; keying without it would encipher
// mark data that no later read of the content can decipher.
bool HasCipherContent(DVSecurityDocument* document) {
  dv::ComPtr<IStream> cipher;
  document->GetCipherStream(cipher.Put(), nullptr);
  if (!cipher) return false;
  STATSTG stat{};
  return FAILED(cipher->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > 0;
}

// Writes one attribute through the core; the HRESULT.
HRESULT WriteAttribute(XTxSecurityDocument* core, const char16_t* name, const std::string& utf8) {
  return core->SetMetaAttribute(name, Utf8ToWide(utf8).c_str());
}

HRESULT WriteMarkAttributes(DVSecurityDocument* document, const std::string& stored,
                            const MarkCopies& copies) {
  XTxSecurityDocument* core = document->GetCore();
  HRESULT hr = WriteAttribute(core, kMarkDataAttribute, stored);
  if (SUCCEEDED(hr)) hr = WriteAttribute(core, kMarkStatusAttribute, Interger2Char(copies.status));
  if (SUCCEEDED(hr)) hr = WriteAttribute(core, kMarkLevelAttribute, Interger2Char(copies.level));
  if (SUCCEEDED(hr)) hr = WriteAttribute(core, kMarkGuidAttribute, copies.guid);
  if (SUCCEEDED(hr)) hr = WriteAttribute(core, kMarkInfoGuidAttribute, copies.info_guid);
  if (FAILED(hr)) return hr;
  const std::string crypt_type = WideToUtf8(document->GetExtAttribute(kCryptTypeAttribute));
  const int32_t type = static_cast<int32_t>(Str2Int64Base10(crypt_type.c_str()));
  return WriteAttribute(core, kCryptTypeAttribute, Interger2Char(CryptTypeWithMarkBit(type)));
}

}  // namespace

SDKErrorCode GetDocMBKey(DVSecurityDocument* document, std::string* key) {
  static const char kName[] = "GetDocMBKey";
  if (!document || !key) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  try {
    std::string constant;
    const ScopedWipe<std::string> wipe_constant(&constant);
    if (!GetDeploymentString("mark_key_constant", &constant)) {
      return LogErrorCode(kName, __LINE__, SDK_FAILED);
    }
    if (constant.size() != kMarkKeyConstantSize || !IsLowerHex(constant)) {
      LogMessage(kLogError, kName, __LINE__, "mark_key_constant is not 32 lowercase hex digits");
      return LogErrorCode(kName, __LINE__, SDK_FAILED);
    }
    // The signature goes first, so that growing the text never leaves a copy of the
    // constant behind in freed memory.
    std::string material;
    const ScopedWipe<std::string> wipe_material(&material);
    const char16_t* signature = document->CipherSignature();
    if (signature) {
      material = WideToUtf8(signature);
    } else if (HasCipherContent(document)) {
      LogMessage(kLogError, kName, __LINE__, "the cipher stream cannot be read");
      return LogErrorCode(kName, __LINE__, SDK_FAILED);
    }
    material += constant;
    *key = StringMd5Hex32(material);
  } catch (const std::bad_alloc&) {
    return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
  }
  return SDK_SUCCESS;
}

SDKErrorCode DVGetDocMBData(DVSecurityDocument* document, Json::Value* data) {
  static const char kName[] = "DVGetDocMBData";
  if (!document || !data || !document->GetCore()) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  try {
    const std::string stored = WideToUtf8(document->GetExtAttribute(kMarkDataAttribute));
    if (stored.empty()) return LogErrorCode(kName, __LINE__, SDK_NO_MB_DATA);
    std::string text;
    const ScopedWipe<std::string> wipe(&text);
    if (!DecipherMarkData(document, stored, &text)) {
      return LogErrorCode(kName, __LINE__, SDK_NO_MB_DATA);
    }
    // Without a MAC, a wrong key passes the padding check about once in 256 tries and
    // deciphers to garbage: anything but an object is taken as data that does not open.
    Json::Value root;
    if (!dv::ParseMarkJson(text, &root) || !root.isObject()) {
      return LogErrorCode(kName, __LINE__, SDK_NO_MB_DATA);
    }
    data->swap(root);
  } catch (const std::exception&) {  // memory: JsonCpp and the texts allocate
    return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
  }
  return SDK_SUCCESS;
}

SDKErrorCode CheckDocMBData(const Json::Value& data) {
  static const char kName[] = "CheckDocMBData";
  try {
    MarkCopies copies;
    if (!data.isObject() || !ReadMarkCopies(data, &copies)) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    std::string text = dv::CompactJson(data);
    const ScopedWipe<std::string> wipe_text(&text);
    if (!ReadsBack(text)) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  } catch (const std::exception&) {
    return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
  }
  return SDK_SUCCESS;
}

SDKErrorCode DVUpdateDocMBData(DVSecurityDocument* document, const Json::Value& data) {
  static const char kName[] = "DVUpdateDocMBData";
  if (!document || !data.isObject() || !document->GetCore()) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  try {
    MarkCopies copies;
    if (!ReadMarkCopies(data, &copies)) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    std::string text = dv::CompactJson(data);
    const ScopedWipe<std::string> wipe_text(&text);
    if (!ReadsBack(text)) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    std::string stored;
    if (!EncipherMarkData(document, text, &stored)) {
      return LogErrorCode(kName, __LINE__, SDK_MB_DATA_ENCIPHER_FAILED);
    }
    const HRESULT hr = WriteMarkAttributes(document, stored, copies);
    if (FAILED(hr)) return LogErrorCode(kName, __LINE__, HResult2ErrorCode(hr));
  } catch (const std::exception&) {
    return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
  }
  return SDK_SUCCESS;
}
