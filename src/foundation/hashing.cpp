#include "foundation/hashing.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <crypto++/base64.h>
#include <crypto++/filters.h>
#include <crypto++/hex.h>
#include <crypto++/md5.h>
#include <crypto++/misc.h>
#include <crypto++/randpool.h>
#include <crypto++/sha.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Streams are hashed through one buffer of this size, whatever their length.
constexpr ULONG kStreamChunk = 1u << 20;

// The result holds raw bytes, zeros included, so its length is the digest size (16 for MD5, 20 for
// SHA-1) and it must not be handled as a C string.
template <typename Hash>
std::string DigestOf(const std::string& bytes) {
  Hash hash;
  std::string digest(Hash::DIGESTSIZE, '\0');
  hash.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(&digest[0]),
                       reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
  return digest;
}

// Runs `bytes` through a Crypto++ filter as one message; empty when the filter throws.
std::string Filter(CryptoPP::BufferedTransformation* filter_owned, const std::string& bytes,
                   std::string* sink_target) {
  // Takes ownership of the filter, which in turn owns its attached sink. The sink only refers to
  // the caller's string, so sink_target must be that same string and must outlive this call.
  std::unique_ptr<CryptoPP::BufferedTransformation> filter(filter_owned);
  try {
    filter->Put(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
    // Ends the message so that the filter passes on what it still holds, such as the last
    // incomplete Base64 group and its padding.
    filter->MessageEnd();
  } catch (const std::exception&) {
    return std::string();
  }
  return std::move(*sink_target);
}

// The pool is seeded with this many bytes from the system on every call.
constexpr size_t kSeedSize = 32;

std::atomic<GetRandomFunction> g_getrandom{&getrandom};

// Reads exactly `count` bytes from the system's random source. Only an interrupted call is
// retried: a kernel without the call or a sandbox that forbids it answers the same way every
// time, so retrying anything else would never end.
bool ReadSystemRandom(uint8_t* bytes, size_t count) {
  const GetRandomFunction get = g_getrandom.load();
  while (count > 0) {
    const ssize_t n = get(bytes, count, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    const size_t got = static_cast<size_t>(n) < count ? static_cast<size_t>(n) : count;
    bytes += got;
    count -= got;
  }
  return true;
}

}  // namespace

std::string Base64Encode(const std::string& bytes) {
  std::string out;
  // The false turns off line breaks.
  return Filter(new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false), bytes, &out);
}

std::string Base64Decode(const std::string& text) {
  std::string out;
  return Filter(new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)), text, &out);
}

std::string HexEncode(const std::string& bytes) {
  std::string out;
  // The arguments after the sink ask for lower case, no grouping and no separator: byte 0x4F
  // becomes "4f".
  return Filter(new CryptoPP::HexEncoder(new CryptoPP::StringSink(out), false, 0, ""), bytes,
                &out);
}

std::string HexDecode(const std::string& text) {
  std::string out;
  return Filter(new CryptoPP::HexDecoder(new CryptoPP::StringSink(out)), text, &out);
}

std::string Md5OfString(const std::string& bytes) {
  return DigestOf<CryptoPP::Weak::MD5>(bytes);
}

std::string Sha1OfString(const std::string& bytes) { return DigestOf<CryptoPP::SHA1>(bytes); }

std::string Md5OfStream(IStream* stream) {
  if (!stream) return std::string();
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return std::string();
  CryptoPP::Weak::MD5 hash;
  const uint64_t size = stat.cbSize.QuadPart;
  // An empty stream is not read at all and gets the MD5 of the empty message, 16 bytes, unlike the
  // empty string that reports a failure.
  if (size > 0) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kStreamChunk]);
    if (!buffer) return std::string();
    uint64_t total = 0;
    // The size covers the whole stream, not what is left from the position. With 100 bytes and the
    // position at 40, the loop gets 60, then a read of 0 ends it.
    while (total < size) {
      ULONG read = 0;
      // A failing read loses part of the stream: no digest rather than a wrong one.
      if (FAILED(stream->Read(buffer.get(), kStreamChunk, &read))) return std::string();
      if (read == 0) break;  // the end, for a stream not read from its start
      hash.Update(buffer.get(), read);
      total += read;
    }
  }
  std::string digest(CryptoPP::Weak::MD5::DIGESTSIZE, '\0');
  hash.Final(reinterpret_cast<CryptoPP::byte*>(&digest[0]));
  return digest;
}

bool GenerateRandomBytes(uint8_t* bytes, size_t count) {
  if (count == 0) return true;
  uint8_t seed[kSeedSize];
  bool filled = ReadSystemRandom(seed, sizeof(seed));
  if (filled) {
    try {
      CryptoPP::RandomPool pool;
      pool.IncorporateEntropy(seed, sizeof(seed));
      pool.GenerateBlock(bytes, count);
    } catch (const std::exception&) {
      filled = false;
    }
  }
  CryptoPP::SecureWipeArray(seed, sizeof(seed));
  if (!filled) std::memset(bytes, 0, count);
  return filled;
}

bool GenerateRandomBytes(std::vector<uint8_t>* bytes) {
  return bytes != nullptr && GenerateRandomBytes(bytes->data(), bytes->size());
}

std::string GenerateRandomPassword() {
  std::string raw(16, '\0');
  if (!GenerateRandomBytes(reinterpret_cast<uint8_t*>(&raw[0]), raw.size())) return std::string();
  std::string hex = HexEncode(raw);
  CryptoPP::SecureWipeArray(reinterpret_cast<uint8_t*>(&raw[0]), raw.size());
  return hex;
}

GetRandomFunction SetGetRandomFunction(GetRandomFunction function) {
  return g_getrandom.exchange(function);
}

std::string GenerateRandomHexId() { return GenerateRandomPassword(); }

std::string StringMd5Hex32(const std::string& bytes) {
  std::string hex = HexEncode(Md5OfString(bytes));
  // 16 digest bytes already give 32 digits, so this changes nothing unless the encoder failed; its
  // empty result then becomes 32 times 'X'.
  hex.resize(32, 'X');
  return hex;
}
