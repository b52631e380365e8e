// The CBC functions run on OpenSSL's EVP interface: its output is the standard CBC, the
// same bytes as Crypto++'s filters, and cipherbench measured it faster for both ciphers.
#include "crypto/block_cipher.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// AES and SM4 share this block size, whatever the key length, so one constant serves both.
constexpr size_t kBlock = 16;

// The AES ciphers of one mode by key size, fetched once per process; EVP keeps them for the
// process's lifetime.
class AesByKeySize {
 public:
  explicit AesByKeySize(const char* mode) {
    static const char* const kSizes[] = {"128", "192", "256"};
    for (size_t i = 0; i < 3; ++i) {
      char name[16];
      std::snprintf(name, sizeof(name), "AES-%s-%s", kSizes[i], mode);
      ciphers_[i] = EVP_CIPHER_fetch(nullptr, name, nullptr);
    }
  }

  // Null for a key size AES does not take.
  const EVP_CIPHER* For(size_t key_size) const {
    if (key_size != 16 && key_size != 24 && key_size != 32) return nullptr;
    return ciphers_[(key_size - 16) / 8];
  }

 private:
  EVP_CIPHER* ciphers_[3];
};

const EVP_CIPHER* FetchCipher(BlockCipher cipher, size_t key_size) {
  static const AesByKeySize aes("CBC");
  static EVP_CIPHER* const sm4 = EVP_CIPHER_fetch(nullptr, "SM4-CBC", nullptr);
  if (cipher == BlockCipher::kSm4) return key_size == 16 ? sm4 : nullptr;
  return aes.For(key_size);
}

const EVP_CIPHER* FetchAesEcb(size_t key_size) {
  static const AesByKeySize aes("ECB");
  return aes.For(key_size);
}

// Lets the context be freed on every early return of RunOnce and when the output allocation
// throws.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// One padded or unpadded run over the whole input.
Bytes RunOnce(BlockCipher cipher, bool encrypt, bool pad, const Bytes& key, const Bytes& iv,
              const uint8_t* in, size_t count) {
  const EVP_CIPHER* evp = FetchCipher(cipher, key.size());
  if (!evp || iv.size() < kBlock) return Bytes();
  // Without padding EVP would hold back a partial block and fail at the end. Encryption callers
  // round up first, so this mainly rejects ciphertext of a wrong length.
  if (!pad && count % kBlock != 0) return Bytes();
  // EVP takes and reports lengths as int, so the input and the extra output block must both fit in
  // one.
  if (count > static_cast<size_t>(INT32_MAX) - 2 * kBlock) return Bytes();
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Bytes();
  if (EVP_CipherInit_ex(ctx.get(), evp, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1) {
    return Bytes();
  }
  // Padding is on by default in EVP, and the setting belongs after the context is initialised.
  EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0);
  try {
    // Padding can add up to a full block: 16 input bytes encrypt to 32, and 20 also to 32. The
    // surplus is cut off below by the lengths EVP reports.
    Bytes out(count + kBlock);
    int produced = 0;
    int last = 0;
    // With padding on, decryption checks it in the final call, so bad padding ends here and the
    // plaintext already produced is dropped.
    if (EVP_CipherUpdate(ctx.get(), out.data(), &produced, in, static_cast<int>(count)) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + produced, &last) != 1) {
      return Bytes();
    }
    out.resize(static_cast<size_t>(produced) + static_cast<size_t>(last));
    return out;
  } catch (const std::bad_alloc&) {
    return Bytes();
  }
}

}  // namespace

Bytes CbcEncryptNoPadding(BlockCipher cipher, const Bytes& key, const Bytes& iv,
                          const Bytes& input) {
  const size_t rounded = (input.size() + kBlock - 1) / kBlock * kBlock;
  if (rounded == input.size()) return RunOnce(cipher, true, false, key, iv, input.data(), rounded);
  try {
    Bytes padded(input);
    padded.resize(rounded, 0);
    return RunOnce(cipher, true, false, key, iv, padded.data(), rounded);
  } catch (const std::bad_alloc&) {
    return Bytes();
  }
}

Bytes CbcDecryptNoPadding(BlockCipher cipher, const Bytes& key, const Bytes& iv, const Bytes& input,
                          size_t count) {
  if (count > input.size()) return Bytes();
  return RunOnce(cipher, false, false, key, iv, input.data(), count);
}

Bytes CbcEncryptPkcs(BlockCipher cipher, const Bytes& key, const Bytes& iv, const Bytes& input) {
  return RunOnce(cipher, true, true, key, iv, input.data(), input.size());
}

Bytes CbcDecryptPkcs(BlockCipher cipher, const Bytes& key, const Bytes& iv, const Bytes& input) {
  return RunOnce(cipher, false, true, key, iv, input.data(), input.size());
}

// The allocation may yield null, which Run checks before using the context.
CbcContext::CbcContext() : ctx_(EVP_CIPHER_CTX_new()) {}

CbcContext::~CbcContext() {
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_));
  OPENSSL_cleanse(key_.data(), key_.size());
}

// Makes the context ready for this cipher, direction and key. The IV is not compared: when the
// rest matches, the context keeps its carried block and Run makes up for the different IV.
bool CbcContext::Prepare(BlockCipher cipher, bool encrypt, const uint8_t* key, size_t key_size,
                         const uint8_t* iv) {
  const bool same_key = !key_.empty() && cipher == cipher_ && encrypt == encrypt_ &&
                        key_.size() == key_size && std::memcmp(key_.data(), key, key_size) == 0;
  if (same_key) return true;
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
  // The old key is forgotten before the new setup starts, so a failure below cannot leave a key
  // that seems to match the context.
  OPENSSL_cleanse(key_.data(), key_.size());
  key_.clear();
  const EVP_CIPHER* evp = FetchCipher(cipher, key_size);
  if (!evp) return false;
  if (EVP_CipherInit_ex(ctx, evp, nullptr, key, iv, encrypt ? 1 : 0) != 1) return false;
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  // A fresh context chains to the IV itself, so the correction in Run comes out as zero for this
  // first run.
  std::memcpy(chain_, iv, kBlock);
  try {
    // The context is already usable here, so a failed copy of the key costs only a new setup on
    // the next run, not this one.
    key_.assign(key, key + key_size);
  } catch (const std::bad_alloc&) {
    key_.clear();  // the next run makes the schedule again
  }
  cipher_ = cipher;
  encrypt_ = encrypt;
  return true;
}

// CBC chains every block to the one before it, and the context carries the last
// ciphertext block of its previous run on as the next IV. Instead of setting a new IV for
// every run (a costly re-initialisation), the first block is corrected by the difference
// between the carried block and the IV wanted: encrypting P0 under IV is encrypting
// P0 ^ IV ^ carried under the carried block, and decrypting under IV gives the carried
// result ^ carried ^ IV.
bool CbcContext::Run(BlockCipher cipher, bool encrypt, const uint8_t* key, size_t key_size,
                     const uint8_t* iv, size_t iv_size, const uint8_t* in, size_t count,
                     uint8_t* out) {
  if (!ctx_ || iv_size < kBlock || count % kBlock != 0 || count > INT32_MAX) return false;
  if (!Prepare(cipher, encrypt, key, key_size, iv)) return false;
  // Returns before the last block is located, since with no input that address would lie before
  // the buffer.
  if (count == 0) return true;
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
  uint8_t delta[kBlock];
  // For one byte with carried 0x5A and wanted IV 0x0F the delta is 0x55. Encryption feeds P ^
  // 0x55, EVP adds 0x5A, and P ^ 0x0F enters the cipher, as the wanted IV demands.
  for (size_t i = 0; i < kBlock; ++i) delta[i] = static_cast<uint8_t>(chain_[i] ^ iv[i]);
  uint8_t last_input[kBlock];
  // Saved up front because decrypting in place overwrites the ciphertext that the next run chains
  // to.
  std::memcpy(last_input, in + count - kBlock, kBlock);
  int produced = 0;
  bool ok;
  if (encrypt) {
    // One EVP call in place: the plaintext moves to `out` first, unless it is there.
    if (out != in) std::memmove(out, in, count);
    // Only the first block depends on the IV; the later ones chain to ciphertext made within this
    // run.
    for (size_t i = 0; i < kBlock; ++i) out[i] ^= delta[i];
    ok = EVP_CipherUpdate(ctx, out, &produced, out, static_cast<int>(count)) == 1;
    if (ok) std::memcpy(chain_, out + count - kBlock, kBlock);
  } else {
    ok = EVP_CipherUpdate(ctx, out, &produced, in, static_cast<int>(count)) == 1;
    if (ok) {
      for (size_t i = 0; i < kBlock; ++i) out[i] ^= delta[i];
      std::memcpy(chain_, last_input, kBlock);
    }
  }
  // Whole blocks without padding come out in full, so no final call is needed and the context
  // stays open for the next run. After a failure the carried block is unknown, so dropping the key
  // forces a new setup.
  if (!ok || static_cast<size_t>(produced) != count) {
    OPENSSL_cleanse(key_.data(), key_.size());
    key_.clear();
    return false;
  }
  return true;
}

AesCbcLanes::AesCbcLanes() : ctx_(EVP_CIPHER_CTX_new()) {}

AesCbcLanes::~AesCbcLanes() {
  EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_));
  OPENSSL_cleanse(key_.data(), key_.size());
}

bool AesCbcLanes::Encrypt(const uint8_t* key, size_t key_size, const uint8_t* ivs, size_t lanes,
                          size_t count, uint8_t* data) {
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
  // The lane limit keeps the two stack buffers below from overflowing.
  if (!ctx || lanes == 0 || lanes > kMaxLanes || count % kBlock != 0) return false;
  // ECB has no IV and carries nothing between calls, so a matching key is all that is needed to
  // reuse the context.
  const bool same_key =
      !key_.empty() && key_.size() == key_size && std::memcmp(key_.data(), key, key_size) == 0;
  if (!same_key) {
    OPENSSL_cleanse(key_.data(), key_.size());
    key_.clear();
    const EVP_CIPHER* evp = FetchAesEcb(key_size);
    if (!evp || EVP_EncryptInit_ex(ctx, evp, nullptr, key, nullptr) != 1) return false;
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    try {
      key_.assign(key, key + key_size);
    } catch (const std::bad_alloc&) {
      key_.clear();  // the next call makes the schedule again
    }
  }
  // step[i] holds the next input block of chain i, then its ciphertext, which is what the
  // chain's following block is combined with.
  uint8_t step[kMaxLanes * kBlock];
  uint8_t chain[kMaxLanes * kBlock];
  // The chain buffer starts with the IVs and then receives the ciphertext of each step, ready to
  // be combined with the next blocks.
  std::memcpy(chain, ivs, lanes * kBlock);
  const int width = static_cast<int>(lanes * kBlock);
  bool ok = true;
  // Each pass takes the block at the same offset from every lane. With 3 lanes of 4096 bytes there
  // are 256 passes of 48 bytes, and lane 2 at offset 16 is read from data + 8208.
  for (size_t at = 0; ok && at < count; at += kBlock) {
    for (size_t lane = 0; lane < lanes; ++lane) {
      const uint8_t* block = data + lane * count + at;
      for (size_t i = 0; i < kBlock; ++i) {
        step[lane * kBlock + i] = static_cast<uint8_t>(block[i] ^ chain[lane * kBlock + i]);
      }
    }
    int produced = 0;
    ok = EVP_EncryptUpdate(ctx, chain, &produced, step, width) == 1 && produced == width;
    // The plaintext is replaced only after its step succeeded, but a later failure leaves the
    // earlier blocks already encrypted in place.
    for (size_t lane = 0; ok && lane < lanes; ++lane) {
      std::memcpy(data + lane * count + at, chain + lane * kBlock, kBlock);
    }
  }
  // The step buffer holds plaintext combined with IVs or ciphertext, so it is wiped; the chain
  // buffer holds only IVs or ciphertext.
  OPENSSL_cleanse(step, sizeof(step));
  if (!ok) {
    OPENSSL_cleanse(key_.data(), key_.size());
    key_.clear();
  }
  return ok;
}
