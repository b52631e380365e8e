#include "crypto/package_encryptor.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <new>

#include "crypto/stream_io.h"
#include "foundation/logging.h"

namespace {

size_t RoundUp16(size_t count) { return (count + 15) / 16 * 16; }

constexpr size_t kBatchSegments = 16;

Bytes CbcWhole(BlockCipher cipher, bool encrypt, const Bytes& key, const Bytes& iv,
               const Bytes& input) {
  if (cipher == BlockCipher::kSm4) {
    return encrypt ? Sm4CbcEncryptNoPadding(key, iv, input)
                   : Sm4CbcDecryptNoPadding(key, iv, input);
  }
  return encrypt ? AesCbcEncryptNoPadding(key, iv, input) : AesCbcDecryptNoPadding(key, iv, input);
}

std::u16string PasswordText(const char16_t* password) {
  return password ? std::u16string(password) : std::u16string();
}

int EncryptWith(Encryptor* encryptor, const char16_t* password) {
  try {
    const std::u16string text = PasswordText(password);
    if (text.empty()) return kEncryptFailed;
    return encryptor->Encrypt(text) ? kEncryptOk : kEncryptFailed;
  } catch (const std::bad_alloc&) {
    return kEncryptFailed;
  }
}

int DecryptSteps(Decryptor* decryptor, IStream* output, const char16_t* password) {
  if (!decryptor->ReadEncryptionInfo()) return kDecryptBadRecord;
  const std::u16string text = PasswordText(password);
  if (text.empty()) return kDecryptBadPassword;
  PackageBlockKeys keys;
  if (!GetPackageBlockKeys(&keys)) return kDecryptFailed;
  if (!decryptor->VerifyPassword(text, keys)) return kDecryptBadPassword;
  return decryptor->DecryptPackage(output) ? kDecryptOk : kDecryptFailed;
}

int DecryptWith(Decryptor* decryptor, IStream* output, const char16_t* password) {
  try {
    return DecryptSteps(decryptor, output, password);
  } catch (const std::bad_alloc&) {
    return kDecryptFailed;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Key record

Bytes CryptEncryptionInfo::DecryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input) {
  return AesCbcDecryptNoPadding(key, iv, input);
}

Bytes SM4CryptEncryptionInfo::DecryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input) {
  return Sm4CbcDecryptNoPadding(key, iv, input);
}

bool CryptEncryptionInfo::VerifyPasswordSha1(const Bytes& password, const PackageBlockKeys& keys) {
  auto decrypt = [this](const Bytes& k, const Bytes& iv, const Bytes& in) {
    return DecryptBlock(k, iv, in);
  };
  return VerifyPasswordFields(password, false, keys, decrypt, this);
}

bool CryptEncryptionInfo::VerifyPasswordSha512(const Bytes& password,
                                               const PackageBlockKeys& keys) {
  auto decrypt = [this](const Bytes& k, const Bytes& iv, const Bytes& in) {
    return DecryptBlock(k, iv, in);
  };
  return VerifyPasswordFields(password, true, keys, decrypt, this);
}

// ---------------------------------------------------------------------------------------
// Encryptor

Encryptor::Encryptor(IStream* input, IStream* packageOut, IStream* infoOut)
    : Encryptor(input, packageOut, infoOut, BlockCipher::kAes) {}

Encryptor::Encryptor(IStream* input, IStream* packageOut, IStream* infoOut, BlockCipher cipher)
    : input_(input), packageOut_(packageOut), infoOut_(infoOut), cipher_(cipher) {}

SM4Encryptor::SM4Encryptor(IStream* input, IStream* packageOut, IStream* infoOut)
    : Encryptor(input, packageOut, infoOut, BlockCipher::kSm4) {}

void Encryptor::EncryptBlockInto(const Bytes& key, const Bytes& iv, const uint8_t* input,
                                 size_t count, Bytes* output) {
  const size_t rounded = RoundUp16(count);
  output->resize(rounded);
  if (!context_.Run(cipher_, true, key.data(), key.size(), iv.data(), iv.size(), input, rounded,
                    output->data())) {
    output->clear();
  }
}

Bytes Encryptor::EncryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input) {
  return CbcWhole(cipher_, true, key, iv, input);
}

Bytes Encryptor::DecryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input) {
  return CbcWhole(cipher_, false, key, iv, input);
}

bool Encryptor::BuildKeyInfo(const Bytes& password) {
  PackageBlockKeys keys;
  if (!GetPackageBlockKeys(&keys)) return false;
  auto encrypt = [this](const Bytes& k, const Bytes& iv, const Bytes& in) {
    return EncryptBlock(k, iv, in);
  };
  auto decrypt = [this](const Bytes& k, const Bytes& iv, const Bytes& in) {
    return DecryptBlock(k, iv, in);
  };
  return BuildKeyInfoFields(password, keys, encrypt, decrypt, &info_);
}

bool Encryptor::WriteEncryptionInfo(IStream* out) { return WriteEncryptionInfoRecord(out, info_); }

bool Encryptor::EncryptPackage(IStream* out) {
  uint64_t size = 0;
  if (!StreamStatSize(input_, &size) || size > kMaxPackagePlaintext) return false;
  uint8_t size_field[8];
  for (int i = 0; i < 8; ++i) size_field[i] = static_cast<uint8_t>(size >> (8 * i));
  if (!StreamWriteBytes(out, size_field, sizeof(size_field))) return false;

  Bytes plain(kSegmentSize);
  Bytes cipher, iv;
  cipher.reserve(kSegmentSize);
  SegmentIvDeriver ivs(1, info_.keyDataSalt, false);
  uint64_t total = 0;
  for (uint32_t index = 0;; ++index) {
    size_t got = 0;
    if (!StreamReadUpTo(input_, plain.data(), plain.size(), &got)) return false;
    if (got == 0) break;
    std::fill(plain.begin() + static_cast<std::ptrdiff_t>(got), plain.end(), 0);
    total += got;
    // A stream that yields more than its Stat said would give a package whose size field
    // hides the rest, so the excess is refused rather than lost.
    if (total > size) return false;
    if (!ivs.Derive(index, &iv)) return false;
    EncryptBlockInto(info_.dataKey, iv, plain.data(), got, &cipher);
    if (cipher.empty() || !StreamWriteBytes(out, cipher.data(), cipher.size())) return false;
  }
  OPENSSL_cleanse(plain.data(), plain.size());
  return total == size;
}

bool Encryptor::Encrypt(const std::u16string& password) {
  if (!input_ || !packageOut_ || !infoOut_) return false;
  if (!BuildKeyInfo(PasswordBytes(password))) return false;
  if (!StreamSeekStart(input_)) return false;
  if (!EncryptPackage(packageOut_)) return false;
  return WriteEncryptionInfo(infoOut_);
}

// ---------------------------------------------------------------------------------------
// Decryptor

Decryptor::Decryptor(IStream* dataStream, IStream* infoStream)
    : Decryptor(dataStream, infoStream, BlockCipher::kAes) {}

Decryptor::Decryptor(IStream* dataStream, IStream* infoStream, BlockCipher cipher)
    : dataStream_(dataStream), infoStream_(infoStream), cipher_(cipher) {}

SM4Decryptor::SM4Decryptor(IStream* dataStream, IStream* infoStream)
    : Decryptor(dataStream, infoStream, BlockCipher::kSm4) {}

void Decryptor::CreateEncryptionInfo() { info_ = std::make_unique<CryptEncryptionInfo>(); }

void SM4Decryptor::CreateEncryptionInfo() { info_ = std::make_unique<SM4CryptEncryptionInfo>(); }

Bytes Decryptor::DecryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input, size_t count) {
  if (count > input.size() || count % 16 != 0) return Bytes();
  Bytes out(count);
  if (!context_.Run(cipher_, false, key.data(), key.size(), iv.data(), iv.size(), input.data(),
                    count, out.data())) {
    return Bytes();
  }
  return out;
}

bool Decryptor::ReadEncryptionInfo() {
  if (!ReadEncryptionInfoHeader(infoStream_, &versionMajor_, &versionMinor_, &flags_) ||
      !IsKnownEncryptionInfoHeader(versionMajor_, versionMinor_, flags_)) {
    return false;
  }
  CreateEncryptionInfo();
  return info_->Read(infoStream_);
}

bool Decryptor::VerifyPassword(const std::u16string& password, const PackageBlockKeys& keys) {
  if (!info_) return false;
  const Bytes bytes = PasswordBytes(password);
  if (info_->hashKind == kHashKindSha1) return info_->VerifyPasswordSha1(bytes, keys);
  if (info_->hashKind == kHashKindSha512) return info_->VerifyPasswordSha512(bytes, keys);
  return false;
}

// One EVP run decrypts a whole batch of segments as if they were chained: CBC decrypts a
// block as D(C) ^ (the ciphertext block before it), so only the first block of each later
// segment comes out wrong, by the last ciphertext block of the segment before it instead of
// its own IV, and is corrected by exactly that difference.
bool Decryptor::ReadBatch() {
  batchSize_ = batchPos_ = 0;
  // Only the ciphertext that the owed plaintext needs is read, so bytes after the last
  // segment never join it and break its block alignment.
  const size_t owed = static_cast<size_t>(std::max<int64_t>(plaintextSize_ - bytesDelivered_, 0));
  const size_t want = std::min(kBatchSegments * kSegmentSize, RoundUp16(owed));
  raw_.resize(kBatchSegments * kSegmentSize);
  plain_.resize(kBatchSegments * kSegmentSize);
  if (readFailed_) return false;
  size_t got = 0;
  // After a failed read, the whole segments delivered before it are still handed out.
  readFailed_ = !StreamReadUpTo(dataStream_, raw_.data(), want, &got);
  if (got == 0) return false;
  // A last segment whose length is not a multiple of 16 cannot be decrypted; the segments
  // before it can.
  const size_t last_start = (got - 1) / kSegmentSize * kSegmentSize;
  const bool last_whole = !readFailed_ && (got - last_start) % 16 == 0;
  const size_t usable = last_whole    ? got
                        : readFailed_ ? got / kSegmentSize * kSegmentSize
                                      : last_start;
  if (usable == 0) return false;
  if (!ivs_) {
    ivs_ = std::make_unique<SegmentIvDeriver>(info_->keyType, info_->keyDataSalt,
                                              info_->hashKind != kHashKindSha1);
  }
  const uint32_t first = static_cast<uint32_t>(bytesDelivered_ / kSegmentSize);
  if (!ivs_->Derive(first, &iv_) ||
      !context_.Run(cipher_, false, info_->dataKey.data(), info_->dataKey.size(), iv_.data(),
                    iv_.size(), raw_.data(), usable, plain_.data())) {
    return false;
  }
  for (size_t at = kSegmentSize; at < usable; at += kSegmentSize) {
    if (!ivs_->Derive(first + static_cast<uint32_t>(at / kSegmentSize), &iv_)) return false;
    for (size_t i = 0; i < 16; ++i) plain_[at + i] ^= raw_[at - 16 + i] ^ iv_[i];
  }
  batchSize_ = usable;
  return true;
}

size_t Decryptor::ReadSegment() {
  segment_ = nullptr;
  segmentSize_ = 0;
  if (batchPos_ >= batchSize_ && !ReadBatch()) return 0;
  segment_ = plain_.data() + batchPos_;
  segmentSize_ = std::min(kSegmentSize, batchSize_ - batchPos_);
  batchPos_ += segmentSize_;
  return segmentSize_;
}

bool Decryptor::DecryptPackage(IStream* output) {
  if (!info_ || !output) return false;
  bytesDelivered_ = 0;
  bytesLeft_ = 0;
  uint8_t size_field[8];
  if (!StreamReadBytes(dataStream_, size_field, sizeof(size_field))) return false;
  uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = (size << 8) | size_field[i];
  if (size > kMaxPackagePlaintext) return false;
  plaintextSize_ = static_cast<int64_t>(size);

  Bytes buffer(kSegmentSize);
  for (;;) {
    size_t filled = 0;
    while (filled < kSegmentSize && bytesDelivered_ < plaintextSize_) {
      if (bytesLeft_ <= 0) {
        bytesLeft_ = static_cast<int64_t>(ReadSegment());
        if (bytesLeft_ == 0) return false;
      }
      const int64_t n = std::min<int64_t>({bytesLeft_, static_cast<int64_t>(kSegmentSize - filled),
                                           plaintextSize_ - bytesDelivered_});
      const size_t from = segmentSize_ - static_cast<size_t>(bytesLeft_);
      if (filled == 0 && n == static_cast<int64_t>(kSegmentSize)) {
        // A whole segment is a whole output write: no copy through the buffer.
        if (!StreamWriteBytes(output, segment_ + from, kSegmentSize)) return false;
        bytesLeft_ -= n;
        bytesDelivered_ += n;
        continue;
      }
      std::copy_n(segment_ + from, n, buffer.begin() + filled);
      filled += static_cast<size_t>(n);
      bytesLeft_ -= n;
      bytesDelivered_ += n;
    }
    if (filled == 0) break;
    if (!StreamWriteBytes(output, buffer.data(), filled)) return false;
  }
  OPENSSL_cleanse(buffer.data(), buffer.size());
  OPENSSL_cleanse(plain_.data(), plain_.size());
  return true;
}

// ---------------------------------------------------------------------------------------
// Entry points

int SD_EncryptData(IStream* plaintext, IStream* infoOut, IStream* packageOut,
                   const char16_t* password) {
  FuncTracer tracer("SD_EncryptData", __LINE__);
  Encryptor encryptor(plaintext, packageOut, infoOut);
  return EncryptWith(&encryptor, password);
}

int SD_SM4EncryptData(IStream* plaintext, IStream* infoOut, IStream* packageOut,
                      const char16_t* password) {
  FuncTracer tracer("SD_SM4EncryptData", __LINE__);
  SM4Encryptor encryptor(plaintext, packageOut, infoOut);
  return EncryptWith(&encryptor, password);
}

int SD_DecryptData(IStream* package, IStream* info, IStream* plaintextOut,
                   const char16_t* password) {
  FuncTracer tracer("SD_DecryptData", __LINE__);
  if (!plaintextOut || !StreamSeekStart(info) || !StreamSeekStart(package)) return kDecryptFailed;
  Decryptor decryptor(package, info);
  return DecryptWith(&decryptor, plaintextOut, password);
}

int SD_SM4DecryptData(IStream* package, IStream* info, IStream* plaintextOut,
                      const char16_t* password) {
  FuncTracer tracer("SD_SM4DecryptData", __LINE__);
  if (!plaintextOut || !StreamSeekStart(info) || !StreamSeekStart(package)) return kDecryptFailed;
  SM4Decryptor decryptor(package, info);
  return DecryptWith(&decryptor, plaintextOut, password);
}
