// The EncryptionInfo record shared by the package encryptors and the stream encryptors:
// its fields, its stream form, the building of a key record for writing and the password
// check. All integers are little-endian; each byte field is preceded by its u32 size.
#ifndef DVSECDOC_CRYPTO_PACKAGE_FORMAT_H_
#define DVSECDOC_CRYPTO_PACKAGE_FORMAT_H_

#include <cstdint>
#include <functional>
#include <string>

#include "crypto/block_cipher.h"
#include "crypto/key_derivation.h"
#include "dvsecdoc/com.h"

inline constexpr uint16_t kInfoVersionMajor = 4;
inline constexpr uint16_t kInfoVersionMinor = 4;
inline constexpr uint32_t kInfoFlags = 0x40;
inline constexpr uint32_t kHashKindSha1 = 0x1000;
inline constexpr uint32_t kHashKindSha512 = 0x2000;
inline constexpr int32_t kWriteSpinCount = 100000;
// The largest spin count a record may ask for: the bound the Office format sets for the
// same derivation. A larger count would keep a password check busy for minutes.
inline constexpr uint32_t kMaxSpinCount = 10000000;
inline constexpr size_t kSegmentSize = 4096;
inline constexpr size_t kWrittenRecordSize = 152;

// The fields of one record, in the order of the key record classes. `dataKey` lives only
// in memory and is wiped on destruction.
struct EncryptionInfoFields {
  EncryptionInfoFields() = default;
  ~EncryptionInfoFields();
  EncryptionInfoFields(const EncryptionInfoFields&) = delete;
  EncryptionInfoFields& operator=(const EncryptionInfoFields&) = delete;

  uint32_t keyBits = 0;
  uint32_t blockSize = 0;
  uint32_t reserved = 0;
  uint32_t keyType = 0;
  uint32_t hashSize = 0;
  uint32_t hashKind = 0;
  uint32_t spinCount = 0;
  Bytes keyDataSalt;
  Bytes passwordSalt;
  Bytes encryptedKeyValue;
  Bytes encryptedVerifierHashValue;
  Bytes encryptedVerifierHashInput;
  Bytes dataKey;
};

// An unpadded CBC encryption or decryption of a whole vector (empty on failure).
using RecordCipher = std::function<Bytes(const Bytes& key, const Bytes& iv, const Bytes& in)>;

// The password bytes: the UTF-16LE code units of the text, without terminator.
Bytes PasswordBytes(const std::u16string& password);

// Reads the 8 header bytes. False when fewer than 8 bytes could be read.
bool ReadEncryptionInfoHeader(IStream* stream, uint16_t* major, uint16_t* minor, uint32_t* flags);
// True for the header 4, 4, 0x40.
bool IsKnownEncryptionInfoHeader(uint16_t major, uint16_t minor, uint32_t flags);
// Reads the fields after the header. False when the stream ends inside a field, a read
// fails, or the spin count exceeds kMaxSpinCount; `fields` may then be partly filled.
bool ReadEncryptionInfoFields(IStream* stream, EncryptionInfoFields* fields);
// Writes the header and the fields, with the constant integers of a written record, from
// the stream's current position. False at the first failed write.
bool WriteEncryptionInfoRecord(IStream* stream, const EncryptionInfoFields& fields);

// Fills `fields` for writing: new salts, verifier and data key, SHA-1, spin count 100000,
// key type 1, with the record cipher given. False when a draw or a cipher fails.
bool BuildKeyInfoFields(const Bytes& password, const PackageBlockKeys& block_keys,
                        const RecordCipher& encrypt, const RecordCipher& decrypt,
                        EncryptionInfoFields* fields);

// The password check with SHA-1 (`sha512` false) or SHA-512. Refuses a record whose
// hashSize is smaller than the digest. On success sets fields->dataKey. `record_iv`, when
// given, receives FitToKeySize(keyType, passwordSalt) whatever the outcome.
bool VerifyPasswordFields(const Bytes& password, bool sha512, const PackageBlockKeys& block_keys,
                          const RecordCipher& decrypt, EncryptionInfoFields* fields,
                          Bytes* record_iv = nullptr);

#endif  // DVSECDOC_CRYPTO_PACKAGE_FORMAT_H_
