// The segmented package encryption: a plain stream becomes a package (u64 plaintext size,
// then 4096-byte CBC segments) and an EncryptionInfo record, with AES or, in the SM4
// classes, SM4. Streams are borrowed: no class adds or releases a reference. Each object
// serves one call of the entry points at the end of this file.
#ifndef DVSECDOC_CRYPTO_PACKAGE_ENCRYPTOR_H_
#define DVSECDOC_CRYPTO_PACKAGE_ENCRYPTOR_H_

#include <cstdint>
#include <memory>
#include <string>

#include "crypto/block_cipher.h"
#include "crypto/package_format.h"
#include "dvsecdoc/com.h"
#include "foundation/fast_stream.h"

// Status numbers of the entry points.
inline constexpr int kEncryptOk = 4;
inline constexpr int kEncryptFailed = 5;
inline constexpr int kDecryptOk = 0;
inline constexpr int kDecryptBadRecord = 1;
inline constexpr int kDecryptBadPassword = 2;
inline constexpr int kDecryptFailed = 3;

// The largest plaintext the format carries: its reader takes the size as a signed 32-bit
// count.
inline constexpr uint64_t kMaxPackagePlaintext = 0x7FFFFFFF;

// The key record of one package; its cipher is AES-CBC, SM4-CBC in SM4CryptEncryptionInfo.
class CryptEncryptionInfo : public EncryptionInfoFields {
 public:
  CryptEncryptionInfo() = default;
  virtual ~CryptEncryptionInfo() = default;
  // Unpadded CBC decryption of the whole input; empty on failure.
  virtual Bytes DecryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input);
  // Reads the fields after the header; see ReadEncryptionInfoFields.
  bool Read(IStream* stream) { return ReadEncryptionInfoFields(stream, this); }
  // The password checks for hash kinds 0x1000 and 0x2000; true sets dataKey.
  bool VerifyPasswordSha1(const Bytes& password, const PackageBlockKeys& keys);
  bool VerifyPasswordSha512(const Bytes& password, const PackageBlockKeys& keys);
};

class SM4CryptEncryptionInfo : public CryptEncryptionInfo {
 public:
  Bytes DecryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input) override;
};

// Writes one package and its record.
class Encryptor {
 public:
  Encryptor(IStream* input, IStream* packageOut, IStream* infoOut);
  virtual ~Encryptor() = default;
  Encryptor(const Encryptor&) = delete;
  Encryptor& operator=(const Encryptor&) = delete;

  // BuildKeyInfo, rewind the input, EncryptPackage, WriteEncryptionInfo. True on success.
  bool Encrypt(const std::u16string& password);
  // Fills the key record for writing; false when the block keys or a cipher fail.
  bool BuildKeyInfo(const Bytes& password);
  // The record, from the stream's current position; false at the first failed write.
  bool WriteEncryptionInfo(IStream* out);
  // The package, from the input's current position to its end. False when Stat, a read
  // or a write fails, the plaintext is larger than the format carries, or the input
  // delivers another count of bytes than its Stat reported.
  bool EncryptPackage(IStream* out);

  // Unpadded CBC of `count` bytes rounded up to a multiple of 16 (the bytes after `count`
  // read as zero) into `output`, resized to the rounded count; empty on failure.
  virtual void EncryptBlockInto(const Bytes& key, const Bytes& iv, const uint8_t* input,
                                size_t count, Bytes* output);
  virtual Bytes EncryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input);
  virtual Bytes DecryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input);

  const CryptEncryptionInfo& info() const { return info_; }

 protected:
  Encryptor(IStream* input, IStream* packageOut, IStream* infoOut, BlockCipher cipher);

 private:
  IStream* input_;
  IStream* packageOut_;
  IStream* infoOut_;
  CryptEncryptionInfo info_;
  BlockCipher cipher_;
  CbcContext context_;
  AesCbcLanes lanes_;  // AES batches: the segments of a batch encrypted side by side
};

class SM4Encryptor : public Encryptor {
 public:
  SM4Encryptor(IStream* input, IStream* packageOut, IStream* infoOut);
};

// Reads one record and one package.
class Decryptor {
 public:
  Decryptor(IStream* dataStream, IStream* infoStream);
  virtual ~Decryptor() = default;
  Decryptor(const Decryptor&) = delete;
  Decryptor& operator=(const Decryptor&) = delete;

  // Reads the header (it must be 4, 4, 0x40) and the record from the record stream's
  // current position.
  bool ReadEncryptionInfo();
  // True when the password opens the record (the data key is then set); false for an
  // unknown hash kind, a hashSize below the digest or a verifier mismatch.
  bool VerifyPassword(const std::u16string& password, const PackageBlockKeys& keys);
  // Writes the plaintext to `output` from its current position: between two of the
  // library's in-memory streams that hold different bytes straight from chunk to chunk,
  // else in writes of whole segments (up to 64 KiB each, the last one cut at the plaintext
  // size). False when the package is short, a segment cannot be read or decrypted while
  // plaintext is still owed, its size field exceeds kMaxPackagePlaintext, or a write
  // fails; the output then keeps the whole segments written before.
  bool DecryptPackage(IStream* output);
  // Makes the next decrypted segment current and returns its length; 0 when nothing more
  // can be read or decrypted. Reads no more ciphertext than the plaintext still owed needs.
  size_t ReadSegment();

  // Unpadded CBC decryption of the first `count` bytes of `input`; empty on failure.
  virtual Bytes DecryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input, size_t count);

 protected:
  Decryptor(IStream* dataStream, IStream* infoStream, BlockCipher cipher);
  // Creates the key record into info_.
  virtual void CreateEncryptionInfo();

  std::unique_ptr<CryptEncryptionInfo> info_;

 private:
  int64_t bytesDelivered_ = 0;
  int64_t plaintextSize_ = 0;
  const uint8_t* segment_ = nullptr;  // the current decrypted segment, inside batch_
  size_t segmentSize_ = 0;
  IStream* dataStream_;
  IStream* infoStream_;
  uint16_t versionMajor_ = 0;
  uint16_t versionMinor_ = 0;
  uint32_t flags_ = 0;
  BlockCipher cipher_;
  CbcContext context_;
  // Reads and decrypts, in place, the next batch of up to 16 segments (64 KiB).
  bool ReadBatch();
  // DecryptPackage between two in-memory streams of the library that hold different
  // bytes: each segment goes from the package's chunks straight into the output's.
  bool DecryptBetween(xfc::XFastStreamSpecial* in, xfc::XFastStreamSpecial* out);
  // One segment: `cipher_bytes` of ciphertext at in's position, the first `plain_bytes`
  // of its plaintext to out's position, whose room is reserved.
  bool DecryptSegmentBetween(xfc::XFastStreamSpecial* in, xfc::XFastStreamSpecial* out,
                             uint32_t cipher_bytes, uint32_t plain_bytes);
  Bytes batch_;  // the current batch of segments, decrypted in place
  size_t batchSize_ = 0;
  size_t batchPos_ = 0;
  uint32_t segmentsRead_ = 0;  // segments read and decrypted so far; the next one's number
  bool readFailed_ = false;
  Bytes iv_;
  std::unique_ptr<SegmentIvDeriver> ivs_;
};

class SM4Decryptor : public Decryptor {
 public:
  SM4Decryptor(IStream* dataStream, IStream* infoStream);

 protected:
  void CreateEncryptionInfo() override;
};

// Encrypts `plaintext` into a package and a record with AES (SD_EncryptData) or SM4
// (SD_SM4EncryptData), both outputs written from where they stand. Answers 4 on success,
// 5 on failure: a null stream, a null or empty password (no decryptor opens such a
// package), a failed Stat, read, seek or write, or a plaintext of 2^31 bytes or more.
int SD_EncryptData(IStream* plaintext, IStream* infoOut, IStream* packageOut,
                   const char16_t* password);
int SD_SM4EncryptData(IStream* plaintext, IStream* infoOut, IStream* packageOut,
                      const char16_t* password);
// Decrypts a package into `plaintextOut` from its current position. Answers 0 success; 1
// bad header or record; 2 null or empty password, unknown hash kind or password refused;
// 3 null stream, a stream that cannot be rewound, a short or undecryptable package, a
// size field of 2^31 or more, missing block keys, or a failed write.
int SD_DecryptData(IStream* package, IStream* info, IStream* plaintextOut,
                   const char16_t* password);
int SD_SM4DecryptData(IStream* package, IStream* info, IStream* plaintextOut,
                      const char16_t* password);

#endif  // DVSECDOC_CRYPTO_PACKAGE_ENCRYPTOR_H_
