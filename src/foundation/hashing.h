// Hashing, encoding and random values. Every value is a byte string; nothing here fails
// towards its caller.
#ifndef DVSECDOC_FOUNDATION_HASHING_H_
#define DVSECDOC_FOUNDATION_HASHING_H_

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

// Fills the whole vector from a freshly seeded random pool.
void GenerateRandomBytes(std::vector<uint8_t>* bytes);
void GenerateRandomBytes(uint8_t* bytes, size_t count);
// 16 random bytes as 32 lowercase hexadecimal characters.
std::string GenerateRandomPassword();
std::string GenerateRandomHexId();
// HexEncode(Md5OfString(bytes)), exactly 32 characters.
std::string StringMd5Hex32(const std::string& bytes);

#endif  // DVSECDOC_FOUNDATION_HASHING_H_
