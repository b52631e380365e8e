// Hashing, encoding and random values. Every value is a byte string. Only the random values
// can fail: when the system refuses random bytes, the caller gets a failure to report, never
// a predictable value.
#ifndef DVSECDOC_FOUNDATION_HASHING_H_
#define DVSECDOC_FOUNDATION_HASHING_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dvsecdoc/com.h"

// Standard Base64, padded, on one line.
std::string Base64Encode(const std::string& bytes);
// Skips characters outside the alphabet; empty for an empty or undecodable text.
std::string Base64Decode(const std::string& text);
// Lowercase hexadecimal, two digits a byte.
std::string HexEncode(const std::string& bytes);
// Decodes hexadecimal digits of either case, skipping other characters; an odd trailing
// digit is dropped.
std::string HexDecode(const std::string& text);

std::string Md5OfString(const std::string& bytes);   // 16 raw bytes
std::string Sha1OfString(const std::string& bytes);  // 20 raw bytes
// MD5 of the stream from its current position to its end (it is not rewound); empty when
// the stream is null, cannot report its size or a read fails before the end.
std::string Md5OfStream(IStream* stream);

// Fills the whole block from a random pool seeded afresh from the system. False when the
// system refuses its random bytes (an interrupted call is retried, nothing else); the block
// is then zeroed and is no random value.
[[nodiscard]] bool GenerateRandomBytes(std::vector<uint8_t>* bytes);
[[nodiscard]] bool GenerateRandomBytes(uint8_t* bytes, size_t count);
// 16 random bytes as 32 lowercase hexadecimal characters; empty when GenerateRandomBytes
// fails, which every caller must treat as a failure.
[[nodiscard]] std::string GenerateRandomPassword();
[[nodiscard]] std::string GenerateRandomHexId();
// The system call that seeds the random pool, with the contract of getrandom(2).
using GetRandomFunction = ssize_t (*)(void* buffer, size_t length, unsigned int flags);
// Replaces that call (tests make the system refuse through it) and returns the previous one.
GetRandomFunction SetGetRandomFunction(GetRandomFunction function);

// HexEncode(Md5OfString(bytes)), exactly 32 characters.
std::string StringMd5Hex32(const std::string& bytes);

#endif  // DVSECDOC_FOUNDATION_HASHING_H_
