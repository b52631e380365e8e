/*
 * Encrypts and decrypts a whole content stream together with the key record that belongs to it.
 * Encrypting builds the record from the password, runs the cipher over the input and writes the
 * record last; decrypting reads the record, checks the password and only then touches the content.
 * The base classes fix that order and the result codes, while the subclasses supply the content
 * cipher, either SM4 through EVP or a plug-in object. The record must exist before Encrypt or
 * Decrypt is called: CreateEncryptionInfo makes it, and the plug-in variants do so in Bind.
 */
#include "crypto/stream_encryptor.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <new>

#include "crypto/stream_io.h"
#include "foundation/conversions.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"

namespace {

constexpr size_t kReadBlock = 4096;
// EVP_CipherUpdate can put out up to a block more than it is given, so the output buffer needs
// 4096 + 16 = 4112 bytes at least. Raising kReadBlock means checking this size too.
constexpr size_t kWorkBuffer = 5130;
constexpr size_t kSm4Size = 16;

const EVP_CIPHER* Sm4Cipher(int mode) {
  switch (mode) {
    case 0:
      return EVP_sm4_ecb();
    case 1:
      return EVP_sm4_cbc();
    case 2:
      return EVP_sm4_ctr();
    case 3:
      return EVP_sm4_cfb128();
    case 4:
      return EVP_sm4_ofb();
    // Null makes Sm4EvpCryptStream return false before it touches either stream.
    default:
      return nullptr;
  }
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// A key the document can carry: valid UTF-8 without a NUL.
bool UsableDocumentKey(const std::vector<uint8_t>& key) {
  if (std::find(key.begin(), key.end(), 0) != key.end()) return false;
  std::string text(key.begin(), key.end());
  // Declared after the string it points at, so it is destroyed first, while the string is still
  // alive.
  const ScopedWipe<std::string> wipe_text(&text);
  std::u16string wide = Utf8ToWide(text);
  const ScopedWipe<std::u16string> wipe_wide(&wide);
  // An empty result stands for text that did not convert; an empty key ends up here as unusable
  // too.
  return !wide.empty();
}

}  // namespace

// Feeds the source to EVP block by block until the Stat size is used up, then lets the final step
// add or check the padding. In ECB and CBC a 4096-byte plaintext becomes 4112 bytes, because a
// full last block still gains 16 bytes of padding; CTR, CFB128 and OFB keep the length. A failure
// midway leaves in the output what was already written.
bool Sm4EvpCryptStream(bool encrypt, int mode, const Bytes& key, const Bytes& iv, IStream* source,
                       IStream* output) {
  const EVP_CIPHER* cipher = Sm4Cipher(mode);
  // OpenSSL reads 16 key and IV bytes whatever the vectors hold.
  if (!cipher || key.size() < kSm4Size || iv.size() < kSm4Size) return false;
  uint64_t remaining = 0;
  // Stat gives the size of the whole stream while reading starts at the current position, so the
  // caller must rewind the source first, as EncryptSteps and DecryptSteps do.
  if (!StreamStatSize(source, &remaining)) return false;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  EVP_CIPHER_CTX_set_padding(ctx.get(), 1);
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1) {
    return false;
  }
  EVP_CIPHER_CTX_set_padding(ctx.get(), 1);
  if (!StreamSeekStart(output)) return false;
  Bytes in(kWorkBuffer, 0), out(kWorkBuffer, 0);
  while (remaining > 0) {
    // A 10000-byte source is read as 4096, 4096 and 1808 bytes; one that ends early fails in
    // StreamReadBytes.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, kReadBlock));
    int produced = 0;
    if (!StreamReadBytes(source, in.data(), n) ||
        EVP_CipherUpdate(ctx.get(), out.data(), &produced, in.data(), static_cast<int>(n)) != 1) {
      return false;
    }
    // The count can differ from n: when CBC decrypts the first 4096 bytes, EVP gives 4080 and
    // holds back the last block, which might be padding.
    if (produced > 0 && !StreamWriteBytes(output, out.data(), static_cast<size_t>(produced))) {
      return false;
    }
    remaining -= n;
  }
  // A source that holds more than its Stat said would lose the rest without a word.
  if (!StreamAtEnd(source)) return false;
  int produced = 0;
  // When encrypting in ECB or CBC this yields the padded last block, 16 bytes even for an empty
  // source. When decrypting in those modes it fails on bad padding or an incomplete block.
  if (EVP_CipherFinal_ex(ctx.get(), out.data(), &produced) != 1) return false;
  if (produced > 0 && !StreamWriteBytes(output, out.data(), static_cast<size_t>(produced))) {
    return false;
  }
  OPENSSL_cleanse(in.data(), in.size());
  OPENSSL_cleanse(out.data(), out.size());
  // Bytes of an older, longer output would otherwise trail the new content.
  if (!StreamTruncateHere(output)) return false;
  output->Commit(STGC_DEFAULT);
  return true;
}

// ---------------------------------------------------------------------------------------
// Key record

XSecDocEncryptionInfo::~XSecDocEncryptionInfo() = default;

bool XSecDocEncryptionInfo::EncryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input,
                                         Bytes* output) {
  *output = AesCbcEncryptNoPadding(key, iv, input);
  return true;
}

bool XSecDocEncryptionInfo::DecryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input,
                                         Bytes* output) {
  *output = AesCbcDecryptNoPadding(key, iv, input);
  return true;
}

// Wraps the virtual DecryptBlock in a callback, so a derived record can change the block cipher
// without touching the check. The bool passed on picks the hash: false here, true in
// VerifyPasswordSha512.
bool XSecDocEncryptionInfo::VerifyPasswordSha1(const Bytes& password,
                                               const PackageBlockKeys& keys) {
  auto decrypt = [this](const Bytes& k, const Bytes& iv, const Bytes& in) {
    Bytes out;
    DecryptBlock(k, iv, in, &out);
    return out;
  };
  return VerifyPasswordFields(password, false, keys, decrypt, this, &recordIv);
}

bool XSecDocEncryptionInfo::VerifyPasswordSha512(const Bytes& password,
                                                 const PackageBlockKeys& keys) {
  auto decrypt = [this](const Bytes& k, const Bytes& iv, const Bytes& in) {
    Bytes out;
    DecryptBlock(k, iv, in, &out);
    return out;
  };
  return VerifyPasswordFields(password, true, keys, decrypt, this, &recordIv);
}

// ---------------------------------------------------------------------------------------
// Encryptors

XSecDocEncryptor::XSecDocEncryptor(IStream* input, IStream* infoOut, int cipherMode)
    : input_(input), infoOut_(infoOut), cipherMode_(cipherMode) {}

// The nothrow new turns a failed allocation into a null record, which Encrypt would answer with 5.
// A second call replaces the record and drops its fields.
bool XSecDocEncryptor::CreateEncryptionInfo() {
  info_.reset(new (std::nothrow) XSecDocEncryptionInfo());
  return info_ != nullptr;
}

// The hex digits themselves are the key bytes, not the values they spell, so the key also meets
// the rule UsableDocumentKey sets for plug-in keys.
Bytes XSecDocEncryptor::GenerateKey(int /*length*/) {
  const std::string hex = GenerateRandomHexId();
  return Bytes(hex.begin(), hex.end());
}

// The base has no content cipher, so Encrypt answers 5 unless a subclass overrides this.
bool XSecDocEncryptor::_EncryptData(IStream* /*output*/) { return false; }

bool XSecDocEncryptor::EncryptBlock(const Bytes&, const Bytes&, const Bytes&, Bytes*) {
  return false;
}

bool XSecDocEncryptor::AcceptsPassword(const std::u16string& /*password*/) const { return true; }

// Both callbacks use the record's own block cipher, not this class's EncryptBlock, so a plug-in
// variant changes how the content is encrypted but not how the record is protected.
bool XSecDocEncryptor::BuildKeyInfo(const Bytes& password) {
  PackageBlockKeys keys;
  if (!info_ || !GetPackageBlockKeys(&keys)) return false;
  XSecDocEncryptionInfo* info = info_.get();
  auto encrypt = [info](const Bytes& k, const Bytes& iv, const Bytes& in) {
    Bytes out;
    info->EncryptBlock(k, iv, in, &out);
    return out;
  };
  auto decrypt = [info](const Bytes& k, const Bytes& iv, const Bytes& in) {
    Bytes out;
    info->DecryptBlock(k, iv, in, &out);
    return out;
  };
  if (!BuildKeyInfoFields(password, keys, encrypt, decrypt, info)) return false;
  // _EncryptData takes its IV from here. It depends on the record's key type and password salt, so
  // it is derived only after BuildKeyInfoFields has succeeded.
  info->recordIv = DeriveIv(info->keyType, info->passwordSalt);
  return true;
}

bool XSecDocEncryptor::WriteEncryptionInfo(IStream* out) {
  return info_ && WriteEncryptionInfoRecord(out, *info_);
}

// Reports a std::exception from the steps, such as a failed allocation, as the ordinary failure
// code.
int XSecDocEncryptor::Encrypt(const std::u16string& password, IStream* output) {
  try {
    return EncryptSteps(password, output);
  } catch (const std::exception&) {
    return 5;
  }
}

int XSecDocEncryptor::EncryptSteps(const std::u16string& password, IStream* output) {
  if (!output || !info_ || !input_ || !infoOut_ || !AcceptsPassword(password)) return 5;
  Bytes bytes = PasswordBytes(password);
  const ScopedWipe<Bytes> wipe(&bytes);
  // Must come before _EncryptData, which reads dataKey and recordIv from the record.
  if (!BuildKeyInfo(bytes)) return 5;
  if (!StreamSeekStart(input_)) return 5;
  if (!_EncryptData(output)) return 5;
  return WriteEncryptionInfo(infoOut_) ? 4 : 5;
}

bool XSecDocEncryptorOfStdSM4::_EncryptData(IStream* output) {
  FuncTracer tracer("XSecDocEncryptorOfStdSM4::_EncryptData", __LINE__);
  return Sm4EvpCryptStream(true, cipherMode_, info_->dataKey, info_->recordIv, input_, output);
}

bool XSecDocEncryptorOfDVCryptoInterface::Bind(int kind) {
  // The qualified name is needed because this class's one-argument Bind hides the inherited one.
  // The record is created only after the plug-in is bound, so a new object whose Bind failed makes
  // Encrypt answer 5.
  if (!XSecDocOfDVCryptoInterface::Bind(kind, cipherMode_,
                                        static_cast<int>(CryptoUsage::Document))) {
    return false;
  }
  return CreateEncryptionInfo();
}

Bytes XSecDocEncryptorOfDVCryptoInterface::GenerateKey(int length) {
  try {
    return GenerateKeySteps(length);
  } catch (const std::exception&) {
    key_refused_ = true;  // no key: Encrypt answers 5
    return Bytes();
  }
}

Bytes XSecDocEncryptorOfDVCryptoInterface::GenerateKeySteps(int length) {
  IDVCryptoInterface* object = cryptoInterface();
  CryptoControlValue key;
  key.tag = CryptoControlValue::kBytes;
  const ScopedWipe<std::vector<uint8_t>> wipe(&key.bytes);
  bool answered = false;
  if (object && CryptoControlInteger(object, CryptoControlId::GenerateKey, length)) {
    try {
      answered = object->Control(static_cast<int>(CryptoControlId::GetKey), &key);
    } catch (...) {
      answered = false;
    }
  }
  if (!answered || key.bytes.empty()) return XSecDocEncryptor::GenerateKey(length);
  if (!UsableDocumentKey(key.bytes)) {
    // Nothing resets this flag, so the object refuses every later password and a new one is
    // needed.
    key_refused_ = true;
    return Bytes();
  }
  return Bytes(key.bytes.begin(), key.bytes.end());
}

bool XSecDocEncryptorOfDVCryptoInterface::AcceptsPassword(const std::u16string& password) const {
  return !password.empty() && !key_refused_;
}

bool XSecDocEncryptorOfDVCryptoInterface::_EncryptData(IStream* output) {
  IDVCryptoInterface* object = cryptoInterface();
  // The steps run left to right and stop at the first failure: direction, key, IV, then the
  // content.
  return object && CryptoControl(object, CryptoControlId::Encrypt) &&
         CryptoControlBytes(object, CryptoControlId::SetKey, info_->dataKey) &&
         CryptoControlBytes(object, CryptoControlId::SetIv, info_->recordIv) &&
         CryptStreamWithInterface(object, input_, output);
}

bool XSecDocEncryptorOfDVCryptoInterface::EncryptBlock(const Bytes& key, const Bytes& iv,
                                                       const Bytes& input, Bytes* output) {
  return CryptBufferWithInterface(cryptoInterface(), key, iv, input, output);
}

// ---------------------------------------------------------------------------------------
// Decryptors

XSecDocDecryptor::XSecDocDecryptor(IStream* dataStream, IStream* infoStream, int cipherMode)
    : dataStream_(dataStream), infoStream_(infoStream), cipherMode_(cipherMode) {}

bool XSecDocDecryptor::CreateEncryptionInfo() {
  info_.reset(new (std::nothrow) XSecDocEncryptionInfo());
  return info_ != nullptr;
}

bool XSecDocDecryptor::_DecryptData(IStream* /*output*/) { return false; }

bool XSecDocDecryptor::DecryptBlock(const Bytes&, const Bytes&, const Bytes&, Bytes*) {
  return false;
}

int XSecDocDecryptor::Decrypt(const std::u16string& password, IStream* output) {
  try {
    return DecryptSteps(password, output);
  } catch (const std::exception&) {
    return 3;
  }
}

// Moves from record to password to content, so the output is not written before the password is
// accepted.
int XSecDocDecryptor::DecryptSteps(const std::u16string& password, IStream* output) {
  if (!output || !info_ || !StreamSeekStart(infoStream_)) return 3;
  // The header is read first because info_->Read goes on from where it ends; an unknown header
  // stops before any field is parsed.
  if (!ReadEncryptionInfoHeader(infoStream_, &versionMajor_, &versionMinor_, &flags_) ||
      !IsKnownEncryptionInfoHeader(versionMajor_, versionMinor_, flags_) ||
      !info_->Read(infoStream_)) {
    return 1;
  }
  // Needed before the choice below, which treats every kind other than SHA-1 as SHA-512.
  if (info_->hashKind != kHashKindSha1 && info_->hashKind != kHashKindSha512) return 2;
  PackageBlockKeys keys;
  if (!GetPackageBlockKeys(&keys)) return 3;
  Bytes bytes = PasswordBytes(password);
  const ScopedWipe<Bytes> wipe(&bytes);
  const bool accepted = info_->hashKind == kHashKindSha1 ? info_->VerifyPasswordSha1(bytes, keys)
                                                         : info_->VerifyPasswordSha512(bytes, keys);
  if (!accepted) return 2;
  // A null data stream is also caught here, but only after a wrong password has been answered with
  // 2.
  if (!StreamSeekStart(dataStream_)) return 3;
  return _DecryptData(output) ? 0 : 3;
}

// The mode comes from the constructor, not from the record, so the caller must pass the one used
// for encryption.
bool XSecDocDecryptorOfStdSM4::_DecryptData(IStream* output) {
  FuncTracer tracer("XSecDocDecryptorOfStdSM4::_DecryptData", __LINE__);
  return Sm4EvpCryptStream(false, cipherMode_, info_->dataKey, info_->recordIv, dataStream_,
                           output);
}

bool XSecDocDecryptorOfDVCryptoInterface::Bind(int kind) {
  if (!XSecDocOfDVCryptoInterface::Bind(kind, cipherMode_,
                                        static_cast<int>(CryptoUsage::Document))) {
    return false;
  }
  return CreateEncryptionInfo();
}

bool XSecDocDecryptorOfDVCryptoInterface::_DecryptData(IStream* output) {
  IDVCryptoInterface* object = cryptoInterface();
  return object && CryptoControl(object, CryptoControlId::Decrypt) &&
         CryptoControlBytes(object, CryptoControlId::SetKey, info_->dataKey) &&
         CryptoControlBytes(object, CryptoControlId::SetIv, info_->recordIv) &&
         CryptStreamWithInterface(object, dataStream_, output);
}

bool XSecDocDecryptorOfDVCryptoInterface::DecryptBlock(const Bytes& key, const Bytes& iv,
                                                       const Bytes& input, Bytes* output) {
  return CryptBufferWithInterface(cryptoInterface(), key, iv, input, output);
}
