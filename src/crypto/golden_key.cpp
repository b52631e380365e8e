#include "crypto/golden_key.h"

#include <crypto++/oaep.h>
#include <crypto++/osrng.h>
#include <crypto++/sha.h>

#include <climits>
#include <cstring>

#include "crypto/private_key_store.h"
#include "crypto/secure_buffer.h"
#include "foundation/hashing.h"

namespace {

Sm9DecryptFunction g_sm9_decrypt = nullptr;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The decimal length between `begin` and `end` (leading white space and a "+" allowed, as
// the ticket writers' decimal reader takes them). False for no digits, any other character,
// or a value above `limit`.
bool ParseItemLength(const std::string& text, size_t begin, size_t end, size_t limit,
                     size_t* length) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  if (begin < end && text[begin] == '+') ++begin;
  if (begin == end) return false;
  size_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<size_t>(c - '0');
    if (value > limit) return false;
  }
  *length = value;
  return true;
}

void Append(WipingBytes* key, const uint8_t* data, size_t size) {
  key->insert(key->end(), data, data + size);
}

bool DecryptRsaParts(const std::vector<std::string>& parts, WipingBytes* output) {
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string plain;
    const bool ok = RsaOaepDecrypt(RsaPrivateKeyList[i], Base64Decode(parts[i]), &plain);
    if (ok) Append(output, reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
    SecureWipe(plain.data(), plain.size());
    if (!ok) return false;
  }
  return true;
}

bool DecryptSm9Part(const WipingBytes& key, const std::string& cipher, WipingBytes* output) {
  if (cipher.empty() || key.empty() || !g_sm9_decrypt) return false;
  if (cipher.size() > INT_MAX || key.size() > INT_MAX) return false;
  WipingBytes plain(cipher.size());
  const int size = static_cast<int>(plain.size());
  int length = size;
  const int ok =
      g_sm9_decrypt(key.data(), static_cast<int>(key.size()),
                    reinterpret_cast<const uint8_t*>(cipher.data()), size, plain.data(), &length);
  // A length outside the buffer would read past it or mean nothing: a failed part.
  if (ok == 0 || length < 0 || length > size) return false;
  Append(output, plain.data(), static_cast<size_t>(length));
  return true;
}

bool DecryptSm9Parts(const std::vector<std::string>& parts, WipingBytes* output) {
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!DecryptSm9Part(Sm9PrivateKeyList[i], Base64Decode(parts[i]), output)) return false;
  }
  return true;
}

}  // namespace

void SetSm9DecryptFunction(Sm9DecryptFunction function) { g_sm9_decrypt = function; }

bool SplitGoldenKeyText(const std::string& text, std::vector<std::string>* parts,
                        size_t max_parts) {
  parts->clear();
  size_t p = 0;
  while (p < text.size()) {
    const size_t colon = text.find(':', p);
    if (colon == std::string::npos) break;
    if (parts->size() == max_parts) return false;
    const size_t left = text.size() - colon - 1;
    size_t length = 0;
    if (!ParseItemLength(text, p, colon, left, &length)) return false;
    parts->push_back(text.substr(colon + 1, length));
    p = colon + 1 + length;  // each item moves forward by at least its colon
  }
  return true;
}

HRESULT _DecryptGoldenKey(const std::string& text, std::string* output, int key_type) {
  output->clear();
  size_t key_count = 0;
  if (key_type == kKeyTypeRsa) {
    key_count = RsaPrivateKeyList.size();
  } else if (key_type == kKeyTypeSm9) {
    key_count = Sm9PrivateKeyList.size();
  }
  if (key_count == 0) return kKeyStoreNoKey;

  try {
    // A ticket with more items than keys is refused while it is cut, so a text of many
    // empty items costs no more than its own size.
    std::vector<std::string> parts;
    if (!SplitGoldenKeyText(text, &parts, key_count) || parts.size() != key_count) {
      return kKeyStoreTicketMismatch;
    }
    // The plaintexts gather in wiped storage: growing a plain string would leave copies of
    // the partial key behind in freed blocks.
    WipingBytes key;
    const bool ok =
        key_type == kKeyTypeRsa ? DecryptRsaParts(parts, &key) : DecryptSm9Parts(parts, &key);
    if (!ok) return kKeyStoreTicketMismatch;
    output->assign(reinterpret_cast<const char*>(key.data()), key.size());
    return S_OK;
  } catch (const std::exception&) {  // allocation
    output->clear();
    return kKeyStoreTicketMismatch;
  }
}

bool RsaOaepDecrypt(const CryptoPP::RSA::PrivateKey& key, const std::string& ciphertext,
                    std::string* output) {
  output->clear();
  try {
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(key);
    if (ciphertext.size() != decryptor.FixedCiphertextLength()) return false;
    WipingBytes plain(decryptor.MaxPlaintextLength(ciphertext.size()));
    const CryptoPP::DecodingResult result =
        decryptor.Decrypt(rng, reinterpret_cast<const CryptoPP::byte*>(ciphertext.data()),
                          ciphertext.size(), plain.data());
    if (!result.isValidCoding) return false;
    output->assign(reinterpret_cast<const char*>(plain.data()), result.messageLength);
    return true;
  } catch (const std::exception&) {
    output->clear();
    return false;
  }
}
