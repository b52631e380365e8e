// The crypto plug-in contract. A plug-in is a shared object named in the file
// cfgs/cryptoplugins.cfg in the library's folder; it exports the C function
// "CryptoInterfaceFatoryInstance", which returns its factory of cipher objects (or null).
// The library asks the factory which kinds it supports, creates one cipher object per run,
// drives it through Control, Update, Final and GetOutput, and hands it back to the same
// factory's Destroy. Plug-in objects are used from one thread at a time.
#ifndef DVSECDOC_CRYPTO_PLUGIN_H_
#define DVSECDOC_CRYPTO_PLUGIN_H_

#include <cstdint>
#include <vector>

// The identifiers that IDVCryptoInterface::Control receives; the library sends no other.
enum class CryptoControlId : int32_t {
  SetKey = 2,       // bytes: the key, before every data run
  SetIv = 4,        // bytes: the IV, before every data run
  GenerateKey = 6,  // integer: the key length wanted
  GetKey = 7,       // bytes: an empty vector for the plug-in to fill with the generated key,
                    // which becomes the document key: UTF-8 text without NUL bytes (a key
                    // that is not, such as raw random bytes, makes every create fail with
                    // SDK_FAILED (1); an empty one is replaced by 32 random hexadecimal
                    // characters)
  SetMode = 8,      // integer: a CryptoCipherMode
  SetUsage = 10,    // integer: a CryptoUsage
  Encrypt = 12,     // no value (null): the next run encrypts
  Decrypt = 13,     // no value (null): the next run decrypts
};

// Values of SetMode.
enum class CryptoCipherMode : int32_t { ECB = 0, CBC = 1, CTR = 2, CFB128 = 3, OFB = 4 };
// Values of SetUsage: document content, or short buffers enciphered in one piece.
enum class CryptoUsage : int32_t { Document = 0, Buffer = 3 };

// The value of one Control call. The library creates, fills and frees it; for GetKey the
// plug-in assigns to `bytes`, which the library then copies.
struct CryptoControlValue {
  enum Tag : int32_t { kInteger = 0, kBytes = 2 };
  int32_t tag = kInteger;
  int32_t integer = 0;         // when tag is kInteger
  std::vector<uint8_t> bytes;  // when tag is kBytes
};

// One cipher object, used for one run: direction (Encrypt or Decrypt), SetKey, SetIv, then
// Update calls and one Final.
class IDVCryptoInterface {
 public:
  virtual ~IDVCryptoInterface() = default;  // not called by the library; see Destroy
  // Sets or queries one parameter; `value` is null for the ids that carry none.
  virtual bool Control(int id, CryptoControlValue* value) = 0;
  // Feeds `length` input bytes; on true, *outLength is the count of output bytes waiting.
  virtual bool Update(const uint8_t* input, int length, int* outLength) = 0;
  // Ends the input; on true, *outLength is the count of output bytes waiting.
  virtual bool Final(int* outLength) = 0;
  // Copies the waiting bytes (as many as the last Update or Final reported) to `output`.
  // The library calls it only after an Update or Final that reported a positive count.
  virtual bool GetOutput(uint8_t* output) = 0;
};

class IDVCryptoInterfaceFactory {
 public:
  virtual ~IDVCryptoInterfaceFactory() = default;  // not called by the library
  // Whether this plug-in serves the kind.
  virtual bool Supports(int kind) = 0;
  // The plug-in's identification text (null counts as empty); the configuration's
  // "identify" text must be a prefix of it.
  virtual const char* GetIdentify() = 0;
  // A new cipher object of the kind, or null. Each call must return a distinct object.
  virtual IDVCryptoInterface* Create(int kind) = 0;
  // Takes back an object that this factory created; called once per object.
  virtual void Destroy(IDVCryptoInterface* object) = 0;
};

// The factory export of a plug-in, by the name "CryptoInterfaceFatoryInstance":
//   extern "C" IDVCryptoInterfaceFactory* CryptoInterfaceFatoryInstance();
typedef IDVCryptoInterfaceFactory* (*CryptoInterfaceFatoryInstanceFunction)();

#endif  // DVSECDOC_CRYPTO_PLUGIN_H_
