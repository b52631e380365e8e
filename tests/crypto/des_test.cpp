/*
 * Checks the DES block functions and desDecrypt against the FIPS 81 vector and against ciphertext
 * made by OpenSSL. FromHex turns hex text into bytes, desKeySchedule prepares the round keys for
 * one direction, and desEcbCrypt runs whole 8-byte blocks through them. EncryptEcb adds no
 * padding, so the tests of desDecrypt choose the tail of the plaintext themselves. A valid tail
 * repeats the complement of the last data byte, and desDecrypt cuts it off in the caller's vector.
 */
#include "crypto/des.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/hashing.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string& hex) {
  const std::string bytes = HexDecode(hex);
  return Bytes(bytes.begin(), bytes.end());
}

const Bytes kKey = FromHex("0123456789abcdef");

// FIPS 81, appendix B, the ECB example.
TEST(Des, Fips81EcbVector) {
  const Bytes plain = FromHex(
      "4e6f772069732074"
      "68652074696d6520"
      "666f7220616c6c20");
  const Bytes cipher = FromHex(
      "3fa40e8a984d4815"
      "6a271787ab8883f9"
      "893d51ec4b563b53");
  DesRoundKeys encrypt, decrypt;
  ASSERT_TRUE(desKeySchedule(kKey.data(), DesDirection::kEncrypt, &encrypt));
  ASSERT_TRUE(desKeySchedule(kKey.data(), DesDirection::kDecrypt, &decrypt));
  Bytes out(plain.size());
  desEcbCrypt(encrypt, plain.data(), out.data(), 3);
  EXPECT_EQ(cipher, out);
  desEcbCrypt(decrypt, out.data(), out.data(), 3);  // in place
  EXPECT_EQ(plain, out);

  // The parity bits (the low bit of each key byte) take no part.
  DesRoundKeys other_parity;
  const Bytes flipped = FromHex("0022446688aaccee");
  ASSERT_TRUE(desKeySchedule(flipped.data(), DesDirection::kEncrypt, &other_parity));
  desEcbCrypt(other_parity, plain.data(), out.data(), 3);
  EXPECT_EQ(cipher, out);

  // desCryptBlock takes a block as two words with the first byte on top, so 4e 6f 77 20 becomes
  // 0x4e6f7720; the results are the first 8 cipher bytes above.
  uint32_t block[2] = {0x4e6f7720, 0x69732074};
  desCryptBlock(block, encrypt);
  EXPECT_EQ(0x3fa40e8au, block[0]);
  EXPECT_EQ(0x984d4815u, block[1]);
}

// Meant for whole blocks: with a size that is no multiple of 8, the last bytes are not enciphered
// and stay zero in the result.
Bytes EncryptEcb(const Bytes& key, const Bytes& plain) {
  DesRoundKeys keys;
  EXPECT_TRUE(desKeySchedule(key.data(), DesDirection::kEncrypt, &keys));
  Bytes out(plain.size());
  desEcbCrypt(keys, plain.data(), out.data(), plain.size() / 8);
  return out;
}

TEST(Des, ComplementPadding) {
  // The pad value is the last data byte XOR 0xFF: 0x41 gives 0xbe and 0x77 gives 0x88. A refused
  // tail still leaves all 8 decrypted bytes in data, so kept is then the full size and the
  // comparison with plain holds there too.
  const struct {
    const char* plain_hex;
    bool ok;
    size_t kept;
  } cases[] = {
      {"0102030441bebebe", true, 5},   // cut after the 41
      {"0102030442bebebe", false, 8},  // 42 is not the complement of be
      {"bebebebebebebebe", false, 8},  // nothing but pad bytes
      {"41bebebebebebebe", true, 1},
      {"00112233445566778899aabbccddeeff"
       "1122334455667788",
       true, 23},  // one pad byte: 88 after 77
  };
  for (const auto& c : cases) {
    const Bytes plain = FromHex(c.plain_hex);
    Bytes data = EncryptEcb(kKey, plain);
    EXPECT_EQ(c.ok, desDecrypt(kKey, &data)) << c.plain_hex;
    EXPECT_EQ(c.kept, data.size()) << c.plain_hex;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), plain.begin())) << c.plain_hex;
  }
}

TEST(Des, KeyAndLengthChecks) {
  Bytes data = EncryptEcb(kKey, FromHex("41bebebebebebebe"));
  const Bytes original = data;
  EXPECT_FALSE(desDecrypt(Bytes(7, 1), &data));
  EXPECT_EQ(original, data);
  Bytes twelve(12, 1);
  EXPECT_FALSE(desDecrypt(kKey, &twelve));
  EXPECT_EQ(Bytes(12, 1), twelve);
  Bytes empty;
  EXPECT_FALSE(desDecrypt(kKey, &empty));
  Bytes long_key = kKey;
  long_key.resize(16, 0xEE);  // only the first 8 bytes count
  // This relies on the refused 7-byte key having left the ciphertext in data as it was.
  EXPECT_TRUE(desDecrypt(long_key, &data));
  EXPECT_EQ(Bytes{0x41}, data);
}

TEST(Des, OpensWhatOpenSslEnciphers) {
  dvtest::TempDir dir;
  const std::string plain = "clipboard describe data";  // 23 bytes, ends in 'a' (0x61)
  // 0x9e is 0x61 XOR 0xFF and brings the 23 bytes to 24, three whole blocks, which -nopad
  // requires.
  dvtest::WriteFile(dir.File("in"), plain + "\x9e");
  const std::string command =
      "openssl enc -des-ecb -provider legacy -provider default -nopad -K "
      "133457799bbcdff1 -in " +
      dir.File("in") + " -out " + dir.File("out") + " 2>/dev/null";
  ASSERT_EQ(0, std::system(command.c_str()));
  const std::string sealed = dvtest::ReadFile(dir.File("out"));
  Bytes data(sealed.begin(), sealed.end());
  ASSERT_TRUE(desDecrypt(FromHex("133457799bbcdff1"), &data));
  EXPECT_EQ(plain, std::string(data.begin(), data.end()));
}

}  // namespace
