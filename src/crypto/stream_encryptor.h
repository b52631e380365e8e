// Content encryptors and decryptors of crypt types 4 and 5 (SM4 through OpenSSL's EVP in
// one of five modes) and above 5 (a crypto plug-in of that kind). The key side is the
// EncryptionInfo record of the package format, always protected with AES; the content is
// one cipher run over the whole plaintext, keyed with the record's data key and IV.
// Streams are borrowed; each object serves one call.
#ifndef DVSECDOC_CRYPTO_STREAM_ENCRYPTOR_H_
#define DVSECDOC_CRYPTO_STREAM_ENCRYPTOR_H_

#include <cstdint>
#include <memory>
#include <string>

#include "crypto/block_cipher.h"
#include "crypto/crypto_plugin_host.h"
#include "crypto/package_format.h"
#include "dvsecdoc/com.h"

// Cipher modes of crypt type 5: 0 ECB, 1 CBC, 2 CTR, 3 CFB128, 4 OFB.
inline constexpr int kSm4ModeCount = 5;

// The key record; its block cipher is AES-CBC without padding.
class XSecDocEncryptionInfo : public EncryptionInfoFields {
 public:
  XSecDocEncryptionInfo() = default;
  virtual ~XSecDocEncryptionInfo();
  // AES-CBC of the input zero-extended to a multiple of 16 into `output`; always true.
  virtual bool EncryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input, Bytes* output);
  // AES-CBC decryption of the whole input (empty output on failure); always true.
  virtual bool DecryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input, Bytes* output);
  // Reads the fields after the header; see ReadEncryptionInfoFields.
  bool Read(IStream* stream) { return ReadEncryptionInfoFields(stream, this); }
  // The password checks; both set recordIv first, and dataKey on success.
  bool VerifyPasswordSha1(const Bytes& password, const PackageBlockKeys& keys);
  bool VerifyPasswordSha512(const Bytes& password, const PackageBlockKeys& keys);

  Bytes recordIv;
};

class XSecDocEncryptor {
 public:
  XSecDocEncryptor(IStream* input, IStream* infoOut, int cipherMode);
  virtual ~XSecDocEncryptor() = default;
  XSecDocEncryptor(const XSecDocEncryptor&) = delete;
  XSecDocEncryptor& operator=(const XSecDocEncryptor&) = delete;

  // Creates the empty key record; true when it exists.
  virtual bool CreateEncryptionInfo();
  // 32 lowercase hex characters as bytes; the length is not used. Empty when the system
  // gives no random bytes: no key, which callers refuse.
  virtual Bytes GenerateKey(int length);

  // Encrypts the input into `output` (written from its start, its size set to the end
  // written), then writes the record into infoOut. Answers 4, or 5 for a null output, no
  // key record, a refused password, a stream failure or a cipher failure; the record is
  // written only after the content succeeded.
  int Encrypt(const std::u16string& password, IStream* output);
  bool BuildKeyInfo(const Bytes& password);
  bool WriteEncryptionInfo(IStream* out);

 protected:
  int EncryptSteps(const std::u16string& password, IStream* output);
  virtual bool _EncryptData(IStream* output);
  virtual bool EncryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input, Bytes* output);
  // Whether `password` may serve; every password may unless a variant says otherwise.
  virtual bool AcceptsPassword(const std::u16string& password) const;

  IStream* input_;
  IStream* infoOut_;
  int cipherMode_;
  std::unique_ptr<XSecDocEncryptionInfo> info_;
};

class XSecDocEncryptorOfStdSM4 : public XSecDocEncryptor {
 public:
  using XSecDocEncryptor::XSecDocEncryptor;

 protected:
  bool _EncryptData(IStream* output) override;
};

class XSecDocEncryptorOfDVCryptoInterface : public XSecDocEncryptor,
                                            public XSecDocOfDVCryptoInterface {
 public:
  using XSecDocEncryptor::XSecDocEncryptor;
  // Binds a plug-in object of `kind` (mode cipherMode, usage 0) and creates the record.
  bool Bind(int kind);
  // GenerateKey(length), then GetKey. A key the plug-in hands back is used when it is
  // valid UTF-8 without a NUL; another non-empty key, or an allocation failure, is refused
  // (empty result, and Encrypt then answers 5). No key from the plug-in: the base's 32 hex
  // characters (empty when the system gives no random bytes).
  Bytes GenerateKey(int length) override;

 protected:
  bool _EncryptData(IStream* output) override;
  bool EncryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input, Bytes* output) override;
  // Refuses an empty password and any password after a refused plug-in key.
  bool AcceptsPassword(const std::u16string& password) const override;

 private:
  Bytes GenerateKeySteps(int length);
  bool key_refused_ = false;
};

class XSecDocDecryptor {
 public:
  XSecDocDecryptor(IStream* dataStream, IStream* infoStream, int cipherMode);
  virtual ~XSecDocDecryptor() = default;
  XSecDocDecryptor(const XSecDocDecryptor&) = delete;
  XSecDocDecryptor& operator=(const XSecDocDecryptor&) = delete;

  virtual bool CreateEncryptionInfo();
  // Answers 0 success; 1 bad header or record; 2 unknown hash kind or refused password (the
  // empty password is tried like any other); 3 null output, a stream that cannot be
  // rewound, missing block keys, or a failed content decryption. The output is written
  // from its start and its size set to the end written.
  int Decrypt(const std::u16string& password, IStream* output);

 protected:
  int DecryptSteps(const std::u16string& password, IStream* output);
  virtual bool _DecryptData(IStream* output);
  virtual bool DecryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input, Bytes* output);

  IStream* dataStream_;
  IStream* infoStream_;
  int cipherMode_;
  uint16_t versionMajor_ = 0;
  uint16_t versionMinor_ = 0;
  uint32_t flags_ = 0;
  std::unique_ptr<XSecDocEncryptionInfo> info_;
};

class XSecDocDecryptorOfStdSM4 : public XSecDocDecryptor {
 public:
  using XSecDocDecryptor::XSecDocDecryptor;

 protected:
  bool _DecryptData(IStream* output) override;
};

class XSecDocDecryptorOfDVCryptoInterface : public XSecDocDecryptor,
                                            public XSecDocOfDVCryptoInterface {
 public:
  using XSecDocDecryptor::XSecDocDecryptor;
  bool Bind(int kind);

 protected:
  bool _DecryptData(IStream* output) override;
  bool DecryptBlock(const Bytes& key, const Bytes& iv, const Bytes& input, Bytes* output) override;
};

// One SM4 run through EVP with padding on, over as many bytes as the source's Stat size
// read from its current position, into the output from its start; the output's size is
// then set to the end written. False for a mode outside 0-4, a key or IV shorter than 16
// bytes, a source whose byte count differs from its Stat size, a failed Stat, read, write,
// seek or EVP step (bad padding included).
bool Sm4EvpCryptStream(bool encrypt, int mode, const Bytes& key, const Bytes& iv, IStream* source,
                       IStream* output);

#endif  // DVSECDOC_CRYPTO_STREAM_ENCRYPTOR_H_
