#include "document/crypt_dispatch.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "container/storage_helpers.h"
#include "crypto/key_derivation.h"
#include "crypto/package_encryptor.h"
#include "crypto/stream_encryptor.h"
#include "devices/kdc_crypt_client.h"
#include "devices/text_sealing.h"
#include "devices/ukey_manager.h"
#include "document/document_pipeline.h"
#include "document/mark_data.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/error_codes.h"
#include "foundation/fast_stream.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"
#include "foundation/text_utils.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"

namespace {

using WipeText = ScopedWipe<std::string>;
using WipeWide = ScopedWipe<std::u16string>;

constexpr char kEncryptName[] = "_encryptDocData";
constexpr char kDecryptName[] = "_decryptDocData";
constexpr uint64_t kDeliverChunk = 64 * 1024;

// The two sealing devices of crypt types 1 and 3.
enum class Device { kKdc, kUKey };

void LogStatus(const char* step, int32_t line, const char* text, int status) {
  LogMessage(kLogDebug, step, line, std::string(text) + Interger2Char(status));
}

// The provider's password: the mix of the base key and the key part, as UTF-16.
std::u16string ProviderPassword(const std::string& base, const std::string& key_part) {
  // An empty key part leaves the password equal to the base key, so a document made without a part
  // must be opened without one too.
  std::string mixed = base;
  if (!key_part.empty()) _mixKeyPart(base, key_part, &mixed);
  // Declared after the string it points at, so it is destroyed first and still finds the string
  // alive. The returned wide copy is a separate secret that this guard does not cover.
  const WipeText wipe(&mixed);
  return Utf8ToWide(mixed);
}

// The unsigned comparison folds negative types in with the large ones: -1 becomes 4294967295,
// which is above 5. Types 0 to 5 give false.
bool IsPluginType(int32_t crypt_type) { return static_cast<uint32_t>(crypt_type) > 5; }

// The cipher mode of crypt types 4 (always ECB) and 5 (the mode given).
int StdSm4Mode(int32_t crypt_type, int32_t crypt_mode) { return crypt_type == 4 ? 0 : crypt_mode; }

// Writes all of `size` bytes, taking short writes as progress; a write that takes nothing
// is a failure.
HRESULT WriteAll(IStream* out, const uint8_t* data, ULONG size) {
  // A write of 10 bytes that takes 4 leaves data advanced by 4 and size at 6 for the next round.
  // With size 0 the stream is not touched and the result is S_OK.
  while (size > 0) {
    ULONG written = 0;
    const HRESULT hr = out->Write(data, size, &written);
    if (FAILED(hr)) return hr;
    // Zero progress would loop forever, and a count above size would wrap the unsigned remainder
    // and push data past the buffer.
    if (written == 0 || written > size) return STG_E_WRITEFAULT;
    data += written;
    size -= written;
  }
  return S_OK;
}

// Hands the staged plaintext to the caller's stream once it is whole, at the stream's
// position, whatever the crypt type: the host chooses where the plaintext goes, and bytes
// before the position or past the written end stay as they were.
HRESULT DeliverStaged(IStream* staged, IStream* plain) {
  // An empty in-memory output at its start takes the bytes over: nothing to keep, no copy.
  xfc::XFastStreamSpecial* to = xfc::XFastStreamSpecial::FromStream(plain);
  xfc::XFastStreamSpecial* from = xfc::XFastStreamSpecial::FromStream(staged);
  if (to && from && to->TakeOver(from)) return S_OK;
  if (!StreamRewind(staged)) return E_FAIL;
  const uint64_t size = StreamGetSize(staged);
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(size, kDeliverChunk)));
  for (uint64_t done = 0; done < size;) {
    const ULONG want = static_cast<ULONG>(std::min<uint64_t>(size - done, chunk.size()));
    HRESULT hr = StreamReadExact(staged, chunk.data(), want);
    if (SUCCEEDED(hr)) hr = WriteAll(plain, chunk.data(), want);
    if (FAILED(hr)) return hr;
    done += want;
  }
  return S_OK;
}

HRESULT EncryptPackageType(bool sm4, IStream* plain, IStream* info, IStream* cipher,
                           const std::string& key_part, std::u16string* key) {
  std::string random = GenerateRandomHexId();
  const WipeText wipe(&random);
  if (random.empty()) return E_FAIL;  // the system gave no random bytes
  std::u16string password = ProviderPassword(random, key_part);
  const WipeWide wipe_password(&password);
  const int status = sm4 ? SD_SM4EncryptData(plain, info, cipher, password.c_str())
                         : SD_EncryptData(plain, info, cipher, password.c_str());
  LogStatus(kEncryptName, __LINE__,
            sm4 ? "SD_SM4EncryptData result code = " : "SD_EncryptData result code = ", status);
  if (status != kEncryptOk) return E_FAIL;
  *key = Utf8ToWide(random);
  return S_OK;
}

// Writes [u32 n][n bytes of the sealed password] at the start of `device_plain`.
HRESULT WriteSealedHeader(IStream* device_plain, const std::string& sealed) {
  // The narrowing loses nothing because EncryptDeviceType refuses a sealed text longer than
  // UINT32_MAX before calling this.
  const uint32_t n = static_cast<uint32_t>(sealed.size());
  // Spelled out byte by byte, lowest first, so the layout does not depend on the machine's byte
  // order: a length of 300 is stored as 2C 01 00 00.
  const uint8_t length[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                             static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  HRESULT hr = StreamWriteExact(device_plain, length, sizeof(length));
  if (FAILED(hr)) return hr;
  return StreamWriteExact(device_plain, sealed.data(), n);
}

HRESULT EncryptDeviceType(Device device, IStream* plain, IStream* info, IStream* cipher,
                          const std::string& key_part, std::u16string* key) {
  dv::ComPtr<IStream> device_plain;
  HRESULT hr = CreateFastStreamSpecial(device_plain.Put());
  if (FAILED(hr)) return hr;
  std::string random = GenerateRandomHexId();
  const WipeText wipe(&random);
  if (random.empty()) return E_FAIL;  // the system gave no random bytes
  const std::string sealed = device == Device::kKdc ? KdcSealText(random) : UKeySealText(random);
  if (sealed.size() > UINT32_MAX) return E_FAIL;
  hr = WriteSealedHeader(device_plain.Get(), sealed);
  if (FAILED(hr)) return hr;
  std::u16string password = ProviderPassword(random, key_part);
  const WipeWide wipe_password(&password);
  const int status = SD_EncryptData(plain, info, device_plain.Get(), password.c_str());
  LogStatus(kEncryptName, __LINE__, "SD_EncryptData result code = ", status);
  if (status != kEncryptOk) return E_FAIL;
  std::string key_text;
  const WipeText wipe_key(&key_text);
  hr = device == Device::kKdc ? XKdcCryptClient::GetInstance().EncryptStream(
                                    KDC_MODE_ONLINE, device_plain.Get(), cipher, &key_text)
                              : UKeyEncryptStream(device_plain.Get(), cipher, &key_text);
  if (FAILED(hr)) return hr;
  // A document whose key is lost could never be opened again: refuse it now.
  std::u16string wide_key = Utf8ToWide(key_text);
  if (wide_key.empty()) return E_FAIL;
  *key = std::move(wide_key);
  return hr;
}

HRESULT EncryptStdSm4Type(int32_t crypt_type, int32_t crypt_mode, IStream* plain, IStream* info,
                          IStream* cipher, const std::string& key_part, std::u16string* key) {
  std::string random = GenerateRandomHexId();
  const WipeText wipe(&random);
  if (random.empty()) return E_FAIL;  // the system gave no random bytes
  std::u16string password = ProviderPassword(random, key_part);
  const WipeWide wipe_password(&password);
  XSecDocEncryptorOfStdSM4 encryptor(plain, info, StdSm4Mode(crypt_type, crypt_mode));
  if (!encryptor.CreateEncryptionInfo()) return E_FAIL;
  const int status = encryptor.Encrypt(password, cipher);
  LogStatus(kEncryptName, __LINE__, "XSecDocEncryptorOfStdSM4 encryptor result code = ", status);
  if (status != kEncryptOk) return E_FAIL;
  *key = Utf8ToWide(random);
  return S_OK;
}

HRESULT EncryptPluginType(int32_t crypt_type, int32_t crypt_mode, IStream* plain, IStream* info,
                          IStream* cipher, const std::string& key_part, std::u16string* key) {
  XSecDocEncryptorOfDVCryptoInterface encryptor(plain, info, crypt_mode);
  if (!encryptor.Bind(crypt_type)) return E_FAIL;
  Bytes generated = encryptor.GenerateKey(16);
  const ScopedWipe<Bytes> wipe_generated(&generated);
  if (generated.empty()) return E_FAIL;
  std::string random(generated.begin(), generated.end());
  const WipeText wipe(&random);
  std::u16string password = ProviderPassword(random, key_part);
  const WipeWide wipe_password(&password);
  if (encryptor.Encrypt(password, cipher) != kEncryptOk) return E_FAIL;
  *key = Utf8ToWide(random);
  return S_OK;
}

// Where the provider writes: the output itself when it is scratch, else a new stage.
HRESULT ProviderOutput(IStream* plain, PlainOutput output, dv::ComPtr<IStream>* target) {
  if (output == PlainOutput::kScratch) {
    *target = dv::ComPtr<IStream>(plain);
    return S_OK;
  }
  return CreateFastStreamSpecial(target->Put());
}

// Hands a provider's output on: nothing to do for a scratch output.
HRESULT Deliver(IStream* written, IStream* plain) {
  return written == plain ? S_OK : DeliverStaged(written, plain);
}

HRESULT DecryptPackageType(bool sm4, IStream* cipher, IStream* info, IStream* plain,
                           const std::u16string& password, PlainOutput output) {
  dv::ComPtr<IStream> target;
  HRESULT hr = ProviderOutput(plain, output, &target);
  if (FAILED(hr)) return hr;
  const int status = sm4 ? SD_SM4DecryptData(cipher, info, target.Get(), password.c_str())
                         : SD_DecryptData(cipher, info, target.Get(), password.c_str());
  LogStatus(kDecryptName, __LINE__,
            sm4 ? "SD_SM4DecryptData result code = " : "SD_DecryptData result code = ", status);
  if (status != kDecryptOk) return E_FAIL;
  return Deliver(target.Get(), plain);
}

HRESULT DecryptDeviceType(Device device, IStream* cipher, IStream* info, IStream* plain,
                          const std::string& key, const std::string& key_part, PlainOutput output) {
  if (key.empty()) return E_FAIL;
  dv::ComPtr<IStream> device_plain;
  HRESULT hr = CreateFastStreamSpecial(device_plain.Put());
  if (FAILED(hr)) return hr;
  std::string header;
  hr = device == Device::kKdc ? XKdcCryptClient::GetInstance().DecryptStream(
                                    KDC_MODE_ONLINE, cipher, device_plain.Get(), key, &header)
                              : UKeyDecryptStream(cipher, device_plain.Get(), key, &header);
  if (FAILED(hr)) return hr;
  std::string random = device == Device::kKdc ? KdcUnsealText(header) : UKeyUnsealText(header);
  const WipeText wipe(&random);
  const std::u16string password = ProviderPassword(random, key_part);
  return DecryptPackageType(false, device_plain.Get(), info, plain, password, output);
}

template <typename Decryptor>
HRESULT DecryptStreamType(Decryptor* decryptor, IStream* plain, IStream* staged,
                          const std::u16string& password) {
  if (!decryptor->CreateEncryptionInfo()) return E_FAIL;
  const int status = decryptor->Decrypt(password, staged);
  LogStatus(kDecryptName, __LINE__, "decryptor.Decrypt result code = ", status);
  if (status != kDecryptOk) return E_FAIL;
  return Deliver(staged, plain);
}

HRESULT DecryptOtherType(int32_t crypt_type, int32_t crypt_mode, IStream* cipher, IStream* info,
                         IStream* plain, const std::u16string& password, PlainOutput output) {
  dv::ComPtr<IStream> staged;
  HRESULT hr = ProviderOutput(plain, output, &staged);
  if (FAILED(hr)) return hr;
  if (!IsPluginType(crypt_type)) {
    XSecDocDecryptorOfStdSM4 decryptor(cipher, info, StdSm4Mode(crypt_type, crypt_mode));
    return DecryptStreamType(&decryptor, plain, staged.Get(), password);
  }
  XSecDocDecryptorOfDVCryptoInterface decryptor(cipher, info, crypt_mode);
  if (!decryptor.Bind(crypt_type)) return E_FAIL;
  return DecryptStreamType(&decryptor, plain, staged.Get(), password);
}

// A decimal metadata attribute; 0 when it is missing or empty.
int32_t ReadDecimalAttribute(XTxSecurityDocument* core, const char16_t* name) {
  dv::ScopedBstr value;
  // A missing attribute and a failed read look the same to the caller. For the crypt type that 0
  // selects the AES package route, and for the mode it means mode 0.
  if (FAILED(core->GetMetaAttribute(name, value.Put())) || !value.Get()) return 0;
  const std::string text = WideToUtf8(value.Str());
  return text.empty() ? 0 : static_cast<int32_t>(Str2Int64Base10(text.c_str()));
}

}  // namespace

SDKErrorCode _encryptData(DVSecurityDocument* document, IStream* plain, IStream* encryption_info,
                          IStream* cipher, std::u16string* key, const std::string& key_part) {
  FuncTracer tracer("_encryptData", __LINE__);
  XTxSecurityDocument* core = document ? document->GetCore() : nullptr;
  if (!core || !key) return LogErrorCode("_encryptData", __LINE__, SDK_INVALID_ARGUMENT);
  try {
    const SDKConfig& config = GetSDKConfig();
    int32_t used_type = config.crypt_type;
    // Records the configured type even for an outward document, which is encrypted with the other
    // one. Decryption therefore has to check IsOutward before it chooses which attribute to read.
    core->SetMetaAttribute(kCryptTypeAttribute, Interger2Widechar(config.crypt_type).c_str());
    if (core->IsOutward()) {
      used_type = config.crypt_type_of_outward;
      core->SetMetaAttribute(kCryptTypeOfOutwardAttribute, Interger2Widechar(used_type).c_str());
    }
    // A negative type takes the plug-in road like any type above 5, and the plug-in is
    // opened again in the mode it encrypted with.
    if (static_cast<uint32_t>(used_type) >= 5) {
      core->SetMetaAttribute(kCryptModeAttribute, Interger2Widechar(config.crypt_mode).c_str());
    }
    const HRESULT hr = _encryptDocData(used_type, config.crypt_mode, plain, encryption_info, cipher,
                                       key, key_part);
    return LogErrorCode("_encryptData", __LINE__, HResult2ErrorCode(hr));
  } catch (const std::exception&) {
    // Any standard exception that gets this far is reported as out of memory, whatever its kind.
    return LogErrorCode("_encryptData", __LINE__, HResult2ErrorCode(E_OUTOFMEMORY));
  }
}

SDKErrorCode _decryptData(DVSecurityDocument* document, IStream* cipher, IStream* encryption_info,
                          const std::u16string& key, IStream* plain, const std::string& key_part,
                          PlainOutput output) {
  FuncTracer tracer("_decryptData", __LINE__);
  XTxSecurityDocument* core = document ? document->GetCore() : nullptr;
  if (!core) return LogErrorCode("_decryptData", __LINE__, SDK_INVALID_ARGUMENT);
  try {
    const char16_t* name = core->IsOutward() ? kCryptTypeOfOutwardAttribute : kCryptTypeAttribute;
    int32_t crypt_type = ReadDecimalAttribute(core, name);
    if (core->GetCryptTypeMaskFlag() != 0) crypt_type = CryptTypeWithoutMarkBit(crypt_type);
    const int32_t crypt_mode = ReadDecimalAttribute(core, kCryptModeAttribute);
    const HRESULT hr = _decryptDocData(crypt_type, crypt_mode, cipher, encryption_info, plain, key,
                                       key_part, output);
    return LogErrorCode("_decryptData", __LINE__, HResult2ErrorCode(hr));
  } catch (const std::exception&) {
    return LogErrorCode("_decryptData", __LINE__, HResult2ErrorCode(E_OUTOFMEMORY));
  }
}

HRESULT _encryptDocData(int32_t crypt_type, int32_t crypt_mode, IStream* plain,
                        IStream* encryption_info, IStream* cipher, std::u16string* key,
                        const std::string& key_part) {
  FuncTracer tracer(kEncryptName, __LINE__);
  if (!key) return E_INVALIDARG;
  return dv::GuardHResult([&]() -> HRESULT {
    switch (crypt_type) {
      case kCryptTypeAesPackage:
      case kCryptTypeSm4Package:
        return EncryptPackageType(crypt_type == kCryptTypeSm4Package, plain, encryption_info,
                                  cipher, key_part, key);
      case kCryptTypeKeyDistribution:
      case kCryptTypeUsbKey:
        return EncryptDeviceType(
            crypt_type == kCryptTypeKeyDistribution ? Device::kKdc : Device::kUKey, plain,
            encryption_info, cipher, key_part, key);
      case kCryptTypeSm4Ecb:
      case kCryptTypeSm4Mode:
        return EncryptStdSm4Type(crypt_type, crypt_mode, plain, encryption_info, cipher, key_part,
                                 key);
      default:
        return EncryptPluginType(crypt_type, crypt_mode, plain, encryption_info, cipher, key_part,
                                 key);
    }
  });
}

HRESULT _decryptDocData(int32_t crypt_type, int32_t crypt_mode, IStream* cipher,
                        IStream* encryption_info, IStream* plain, const std::u16string& key,
                        const std::string& key_part, PlainOutput output) {
  FuncTracer tracer(kDecryptName, __LINE__);
  if (!plain) return E_INVALIDARG;
  return dv::GuardHResult([&]() -> HRESULT {
    std::string narrow_key = WideToUtf8(key);
    const WipeText wipe(&narrow_key);
    if (crypt_type == kCryptTypeKeyDistribution || crypt_type == kCryptTypeUsbKey) {
      return DecryptDeviceType(
          crypt_type == kCryptTypeKeyDistribution ? Device::kKdc : Device::kUKey, cipher,
          encryption_info, plain, narrow_key, key_part, output);
    }
    std::u16string password = ProviderPassword(narrow_key, key_part);
    const WipeWide wipe_password(&password);
    if (crypt_type == kCryptTypeAesPackage || crypt_type == kCryptTypeSm4Package) {
      return DecryptPackageType(crypt_type == kCryptTypeSm4Package, cipher, encryption_info, plain,
                                password, output);
    }
    return DecryptOtherType(crypt_type, crypt_mode, cipher, encryption_info, plain, password,
                            output);
  });
}
