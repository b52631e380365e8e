#include "crypto/package_encryptor.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "crypto/stream_io.h"
#include "foundation/logging.h"

namespace {

size_t RoundUp16(size_t count) { return (count + 15) / 16 * 16; }

constexpr size_t kBlockSize = 16;
constexpr size_t kBatchSegments = 16;
constexpr size_t kBatchBytes = kBatchSegments * kSegmentSize;
// Below this many whole segments, side-by-side chains save less than their extra calls.
constexpr size_t kMinLanes = 4;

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
    std::u16string text = PasswordText(password);
    const ScopedWipe<std::u16string> wipe(&text);
    if (text.empty()) return kEncryptFailed;
    return encryptor->Encrypt(text) ? kEncryptOk : kEncryptFailed;
  } catch (const std::exception&) {
    return kEncryptFailed;
  }
}

int DecryptSteps(Decryptor* decryptor, IStream* output, const char16_t* password) {
  if (!decryptor->ReadEncryptionInfo()) return kDecryptBadRecord;
  std::u16string text = PasswordText(password);
  const ScopedWipe<std::u16string> wipe(&text);
  if (text.empty()) return kDecryptBadPassword;
  PackageBlockKeys keys;
  if (!GetPackageBlockKeys(&keys)) return kDecryptFailed;
  if (!decryptor->VerifyPassword(text, keys)) return kDecryptBadPassword;
  return decryptor->DecryptPackage(output) ? kDecryptOk : kDecryptFailed;
}

int DecryptWith(Decryptor* decryptor, IStream* output, const char16_t* password) {
  try {
    return DecryptSteps(decryptor, output, password);
  } catch (const std::exception&) {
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

// The plaintext is read a batch of 16 segments at a time (a short read only at the end of
// the input), each segment is encrypted in place under its own IV, and the batch's
// ciphertext goes out in one write. The bytes are those of one segment at a time.
bool Encryptor::EncryptPackage(IStream* out) {
  uint64_t size = 0;
  if (!StreamStatSize(input_, &size) || size > kMaxPackagePlaintext) return false;
  uint8_t size_field[8];
  for (int i = 0; i < 8; ++i) size_field[i] = static_cast<uint8_t>(size >> (8 * i));
  if (!StreamWriteBytes(out, size_field, sizeof(size_field))) return false;

  Bytes batch(kBatchBytes);
  const ScopedWipe<Bytes> wipe(&batch);
  Bytes iv;
  SegmentIvDeriver ivs(1, info_.keyDataSalt, false);
  uint64_t total = 0;
  for (uint32_t index = 0;;) {
    size_t got = 0;
    if (!StreamReadUpTo(input_, batch.data(), batch.size(), &got)) return false;
    if (got == 0) break;
    total += got;
    // A stream that yields more than its Stat said would give a package whose size field
    // hides the rest, so the excess is refused rather than lost.
    if (total > size) return false;
    const size_t sealed = RoundUp16(got);
    std::fill(batch.begin() + static_cast<std::ptrdiff_t>(got),
              batch.begin() + static_cast<std::ptrdiff_t>(sealed), 0);
    size_t at = 0;
    const size_t whole = got / kSegmentSize;
    // Whole segments go through side-by-side chains, a group of at most kMaxLanes at a time.
    while (cipher_ == BlockCipher::kAes && whole - at / kSegmentSize >= kMinLanes) {
      const size_t lanes = std::min(AesCbcLanes::kMaxLanes, whole - at / kSegmentSize);
      uint8_t ivs_of_lanes[AesCbcLanes::kMaxLanes * kBlockSize];
      for (size_t lane = 0; lane < lanes; ++lane) {
        if (!ivs.Derive(index + static_cast<uint32_t>(lane), &iv)) return false;
        std::memcpy(ivs_of_lanes + lane * kBlockSize, iv.data(), kBlockSize);
      }
      if (!lanes_.Encrypt(info_.dataKey.data(), info_.dataKey.size(), ivs_of_lanes, lanes,
                          kSegmentSize, batch.data() + at)) {
        return false;
      }
      at += lanes * kSegmentSize;
      index += static_cast<uint32_t>(lanes);
    }
    for (; at < sealed; at += kSegmentSize, ++index) {
      const size_t count = std::min(kSegmentSize, sealed - at);
      if (!ivs.Derive(index, &iv) ||
          !context_.Run(cipher_, true, info_.dataKey.data(), info_.dataKey.size(), iv.data(),
                        iv.size(), batch.data() + at, count, batch.data() + at)) {
        return false;
      }
    }
    if (!StreamWriteBytes(out, batch.data(), sealed)) return false;
    if (got < batch.size()) break;  // the input has ended
  }
  return total == size;
}

bool Encryptor::Encrypt(const std::u16string& password) {
  if (!input_ || !packageOut_ || !infoOut_) return false;
  Bytes bytes = PasswordBytes(password);
  const ScopedWipe<Bytes> wipe(&bytes);
  if (!BuildKeyInfo(bytes)) return false;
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
  Bytes bytes = PasswordBytes(password);
  const ScopedWipe<Bytes> wipe(&bytes);
  if (info_->hashKind == kHashKindSha1) return info_->VerifyPasswordSha1(bytes, keys);
  if (info_->hashKind == kHashKindSha512) return info_->VerifyPasswordSha512(bytes, keys);
  return false;
}

// One EVP run decrypts a whole batch of segments in place as if they were chained: CBC
// decrypts a block as D(C) ^ (the ciphertext block before it), so only the first block of
// each later segment comes out wrong, by the last ciphertext block of the segment before it
// instead of its own IV. Those blocks are kept before the run and the first blocks are
// corrected by exactly that difference.
bool Decryptor::ReadBatch() {
  batchSize_ = batchPos_ = 0;
  if (readFailed_) return false;
  // Only the ciphertext that the owed plaintext needs is read, so bytes after the last
  // segment never join it and break its block alignment.
  const int64_t read_before = static_cast<int64_t>(segmentsRead_) * kSegmentSize;
  const size_t owed = static_cast<size_t>(std::max<int64_t>(plaintextSize_ - read_before, 0));
  const size_t want = std::min(kBatchBytes, RoundUp16(owed));
  batch_.resize(kBatchBytes);
  size_t got = 0;
  // After a failed read, the whole segments delivered before it are still handed out.
  readFailed_ = !StreamReadUpTo(dataStream_, batch_.data(), want, &got);
  if (got == 0) return false;
  // A last segment whose length is not a multiple of 16 cannot be decrypted; the segments
  // before it can.
  const size_t last_start = (got - 1) / kSegmentSize * kSegmentSize;
  const bool last_whole = !readFailed_ && (got - last_start) % kBlockSize == 0;
  const size_t usable = last_whole    ? got
                        : readFailed_ ? got / kSegmentSize * kSegmentSize
                                      : last_start;
  if (usable == 0) return false;
  if (!ivs_) {
    ivs_ = std::make_unique<SegmentIvDeriver>(info_->keyType, info_->keyDataSalt,
                                              info_->hashKind != kHashKindSha1);
  }
  uint8_t chained[kBatchSegments][kBlockSize];
  for (size_t at = kSegmentSize; at < usable; at += kSegmentSize) {
    std::memcpy(chained[at / kSegmentSize], batch_.data() + at - kBlockSize, kBlockSize);
  }
  const uint32_t first = segmentsRead_;
  if (!ivs_->Derive(first, &iv_) ||
      !context_.Run(cipher_, false, info_->dataKey.data(), info_->dataKey.size(), iv_.data(),
                    iv_.size(), batch_.data(), usable, batch_.data())) {
    return false;
  }
  for (size_t at = kSegmentSize; at < usable; at += kSegmentSize) {
    const size_t index = at / kSegmentSize;
    if (!ivs_->Derive(first + static_cast<uint32_t>(index), &iv_)) return false;
    uint8_t* block = batch_.data() + at;
    for (size_t i = 0; i < kBlockSize; ++i) block[i] ^= chained[index][i] ^ iv_[i];
  }
  batchSize_ = usable;
  segmentsRead_ += static_cast<uint32_t>((usable + kSegmentSize - 1) / kSegmentSize);
  return true;
}

size_t Decryptor::ReadSegment() {
  segment_ = nullptr;
  segmentSize_ = 0;
  if (batchPos_ >= batchSize_ && !ReadBatch()) return 0;
  segment_ = batch_.data() + batchPos_;
  segmentSize_ = std::min(kSegmentSize, batchSize_ - batchPos_);
  batchPos_ += segmentSize_;
  return segmentSize_;
}

// The plaintext goes to the output a batch at a time, straight from the decrypted batch:
// every segment but the package's last holds 4096 plaintext bytes, so a batch's bytes are
// whole segments, cut at plaintextSize. After a failure the output holds every whole
// segment that could be read and decrypted before it.
bool Decryptor::DecryptPackage(IStream* output) {
  if (!info_ || !output) return false;
  bytesDelivered_ = 0;
  segmentsRead_ = 0;
  batchSize_ = batchPos_ = 0;
  readFailed_ = false;
  uint8_t size_field[8];
  if (!StreamReadBytes(dataStream_, size_field, sizeof(size_field))) return false;
  uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = (size << 8) | size_field[i];
  if (size > kMaxPackagePlaintext) return false;
  plaintextSize_ = static_cast<int64_t>(size);

  xfc::XFastStreamSpecial* in = xfc::XFastStreamSpecial::FromStream(dataStream_);
  xfc::XFastStreamSpecial* out = xfc::XFastStreamSpecial::FromStream(output);
  if (in && out && !in->SharesBytesWith(*out)) return DecryptBetween(in, out);

  bool ok = true;
  while (ok && bytesDelivered_ < plaintextSize_) {
    if (batchPos_ >= batchSize_ && !ReadBatch()) {
      ok = false;
      break;
    }
    const int64_t owed = plaintextSize_ - bytesDelivered_;
    int64_t n = std::min(static_cast<int64_t>(batchSize_ - batchPos_), owed);
    // A short segment before the end means the package ended inside it: only the whole
    // segments before it are handed out.
    if (n < owed) n = n / static_cast<int64_t>(kSegmentSize) * static_cast<int64_t>(kSegmentSize);
    if (n == 0) {
      ok = false;
      break;
    }
    ok = StreamWriteBytes(output, batch_.data() + batchPos_, static_cast<size_t>(n));
    batchPos_ += static_cast<size_t>(n);
    bytesDelivered_ += n;
  }
  OPENSSL_cleanse(batch_.data(), batch_.size());
  return ok;
}

// The same segments and bytes as the batch loop, without the two copies through Read and
// Write: a copy and a decryption one after the other leave the memory idle while the
// cipher runs, where one pass from chunk to chunk lets the two overlap.
bool Decryptor::DecryptBetween(xfc::XFastStreamSpecial* in, xfc::XFastStreamSpecial* out) {
  if (!ivs_) {
    ivs_ = std::make_unique<SegmentIvDeriver>(info_->keyType, info_->keyDataSalt,
                                              info_->hashKind != kHashKindSha1);
  }
  while (bytesDelivered_ < plaintextSize_) {
    const uint32_t plain_bytes = static_cast<uint32_t>(
        std::min<int64_t>(static_cast<int64_t>(kSegmentSize), plaintextSize_ - bytesDelivered_));
    const uint32_t cipher_bytes = static_cast<uint32_t>(RoundUp16(plain_bytes));
    // A package that ends inside a segment: the whole segments before it are out.
    if (in->position() >= in->size() || in->size() - in->position() < cipher_bytes) return false;
    if (!out->Reserve(plain_bytes) || !ivs_->Derive(segmentsRead_, &iv_) ||
        !DecryptSegmentBetween(in, out, cipher_bytes, plain_bytes)) {
      return false;
    }
    ++segmentsRead_;
    bytesDelivered_ += plain_bytes;
  }
  return true;
}

// The segment is deciphered in runs that lie inside one chunk of each stream; a block
// across a chunk border of either, and the last block when the plaintext ends inside it,
// go through a block of our own. A run chains to the last ciphertext block before it.
bool Decryptor::DecryptSegmentBetween(xfc::XFastStreamSpecial* in, xfc::XFastStreamSpecial* out,
                                      uint32_t cipher_bytes, uint32_t plain_bytes) {
  const Bytes& key = info_->dataKey;
  uint8_t chain[kBlockSize];
  std::memcpy(chain, iv_.data(), kBlockSize);
  uint32_t cipher_left = cipher_bytes;
  uint32_t plain_left = plain_bytes;
  bool ok = true;
  while (ok && cipher_left > 0) {
    uint32_t readable = 0, writable = 0;
    const uint8_t* from = in->ReadSpan(&readable);
    uint8_t* to = out->WriteSpan(&writable);
    const uint32_t run = std::min({readable, writable, plain_left}) / kBlockSize * kBlockSize;
    if (run > 0) {
      ok = context_.Run(cipher_, false, key.data(), key.size(), chain, kBlockSize, from, run, to);
      if (!ok) break;
      std::memcpy(chain, from + run - kBlockSize, kBlockSize);
      in->Skip(run);
      out->CommitWrite(run);
      cipher_left -= run;
      plain_left -= run;
      continue;
    }
    uint8_t block[kBlockSize], plain[kBlockSize];
    ULONG moved = 0;
    const uint32_t keep = std::min<uint32_t>(kBlockSize, plain_left);
    ok = SUCCEEDED(in->Read(block, kBlockSize, &moved)) && moved == kBlockSize &&
         context_.Run(cipher_, false, key.data(), key.size(), chain, kBlockSize, block, kBlockSize,
                      plain) &&
         SUCCEEDED(out->Write(plain, keep, &moved)) && moved == keep;
    std::memcpy(chain, block, kBlockSize);
    OPENSSL_cleanse(plain, sizeof(plain));
    cipher_left -= kBlockSize;
    plain_left -= keep;
  }
  return ok;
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
