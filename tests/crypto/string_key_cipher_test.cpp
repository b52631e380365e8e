/*
 * Compares the string-key ciphers with the openssl command, reverses them, and pins their status
 * numbers. Encryption answers 4 when done and 5 for missing input, decryption 0 and 1, and both
 * answer 2 for a key or data the cipher cannot use. Results are appended to the caller's buffer,
 * which a failure leaves as it was. EncryptByMethod and DecryptByMethod reach the same ciphers by
 * method number and answer true or false.
 */
#include "crypto/string_key_cipher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/hashing.h"
#include "support/test_support.h"

namespace {

Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Takes the vector from the library itself, so that openssl runs with the same one and the two
// outputs can be compared byte for byte.
std::string IvHex() {
  Bytes iv;
  EXPECT_TRUE(GetStringKeyIv(&iv));
  return HexEncode(std::string(iv.begin(), iv.end()));
}

// Runs `openssl enc` over `input` and returns its output.
std::string OpenSslEnc(const std::string& cipher, const std::string& key_hex,
                       const std::string& input, bool decrypt) {
  dvtest::TempDir dir;
  dvtest::WriteFile(dir.File("in"), input);
  const std::string command = "openssl enc -" + cipher + (decrypt ? " -d" : "") + " -K " + key_hex +
                              " -iv " + IvHex() + " -in " + dir.File("in") + " -out " +
                              dir.File("out") + " 2>/dev/null";
  // The command's error text is discarded, so a failure shows only through the exit status and the
  // command printed here.
  EXPECT_EQ(0, std::system(command.c_str())) << command;
  return dvtest::ReadFile(dir.File("out"));
}

// The number of characters in the key selects the AES variant: 16, 24 or 32 characters for 128,
// 192 or 256 bits.
TEST(StringKeyCipher, AesMatchesOpenSsl) {
  const struct {
    const char* key;
    const char* cipher;
  } cases[] = {{"0123456789abcdef", "aes-128-cbc"},
               {"0123456789abcdef01234567", "aes-192-cbc"},
               {"0123456789abcdef0123456789abcdef", "aes-256-cbc"}};
  for (const auto& c : cases) {
    for (size_t size : {1, 15, 16, 17, 100}) {
      const std::string plain(size, 'p');
      // The byte already present must survive, so the cipher text starts at index 1. For 15 plain
      // bytes the buffer ends at 17 bytes, for 16 at 33.
      Bytes sealed = {0xAA};
      ASSERT_EQ(4, EncryptDataWithKey(B(plain), c.key, &sealed));
      EXPECT_EQ(size / 16 * 16 + 16 + 1, sealed.size());
      const std::string ours(sealed.begin() + 1, sealed.end());
      // The key's characters are themselves the AES key bytes, hence the hex encoding for the
      // command line.
      EXPECT_EQ(OpenSslEnc(c.cipher, HexEncode(c.key), plain, false), ours) << c.key << size;
      Bytes opened = {0xBB};
      ASSERT_EQ(0, DecryptDataWithKey(B(ours), c.key, &opened));
      EXPECT_EQ(Bytes({0xBB}), Bytes(opened.begin(), opened.begin() + 1));
      EXPECT_EQ(plain, std::string(opened.begin() + 1, opened.end()));
    }
  }
}

TEST(StringKeyCipher, Sm4MatchesOpenSsl) {
  // For SM4 the key text is hex instead: 32 digits spell 16 bytes. Upper and lower case digits
  // give the same key.
  const char* key = "00112233445566778899AABBCCDDEEFF";
  const std::string plain = "classification mark data";
  Bytes sealed;
  ASSERT_EQ(4, SM4EncryptDataWithKey(B(plain), key, &sealed));
  const std::string ours(sealed.begin(), sealed.end());
  EXPECT_EQ(OpenSslEnc("sm4-cbc", "00112233445566778899aabbccddeeff", plain, false), ours);
  const std::string from_openssl =
      OpenSslEnc("sm4-cbc", "00112233445566778899aabbccddeeff", plain, false);
  Bytes opened;
  ASSERT_EQ(0, SM4DecryptDataWithKey(B(from_openssl), key, &opened));
  EXPECT_EQ(plain, std::string(opened.begin(), opened.end()));
  // 40 digits: the first 16 bytes they spell.
  Bytes longer;
  ASSERT_EQ(4,
            SM4EncryptDataWithKey(B(plain), "00112233445566778899aabbccddeeff01234567", &longer));
  EXPECT_EQ(sealed, longer);
}

TEST(StringKeyCipher, StatusNumbers) {
  Bytes out = {7};
  EXPECT_EQ(1, DecryptDataWithKey({}, "0123456789abcdef", &out));
  EXPECT_EQ(1, DecryptDataWithKey(B("x"), nullptr, &out));
  EXPECT_EQ(5, EncryptDataWithKey({}, "0123456789abcdef", &out));
  EXPECT_EQ(5, EncryptDataWithKey(B("x"), nullptr, &out));
  EXPECT_EQ(2, EncryptDataWithKey(B("x"), "0123456789", &out));  // not 16, 24 or 32 bytes
  EXPECT_EQ(2, DecryptDataWithKey(Bytes(16, 1), "0123456789", &out));
  EXPECT_EQ(2, DecryptDataWithKey(Bytes(15, 1), "0123456789abcdef", &out));  // length
  // Sixteen bytes make a whole block, so this input passes the length check and fails only once
  // its padding is examined.
  EXPECT_EQ(2, DecryptDataWithKey(Bytes(16, 1), "0123456789abcdef", &out));  // padding
  // Empty input is reported before the key is judged: "00" is too short as well, yet the answer is
  // 1, not 2.
  EXPECT_EQ(1, SM4DecryptDataWithKey({}, "00", &out));
  EXPECT_EQ(5, SM4EncryptDataWithKey(B("x"), nullptr, &out));
  EXPECT_EQ(2, SM4EncryptDataWithKey(B("x"), "00112233445566778899aabbccddee", &out));  // 15 bytes
  EXPECT_EQ(2, SM4DecryptDataWithKey(Bytes(16, 1), "00112233445566778899aabbccddee", &out));
  EXPECT_EQ((Bytes{7}), out);  // nothing appended by any failure
}

TEST(StringKeyCipher, HexToKey) {
  EXPECT_EQ((Bytes{0x00, 0x11, 0xAB}), HexToKey("0011ab"));
  // These 36 digits spell 18 bytes, of which 16 are kept. Shorter text is not filled up, as the
  // three-byte result above shows, so the length still needs checking before use.
  EXPECT_EQ(16u, HexToKey("00112233445566778899aabbccddeeff0011").size());
  EXPECT_TRUE(HexToKey(nullptr).empty());
}

TEST(StringKeyCipher, ByMethodAppendsForBuiltInMethods) {
  const Bytes aes_key = B("0123456789abcdef");
  Bytes sealed = {1, 2};
  ASSERT_TRUE(EncryptByMethod(0, aes_key, B("plain"), &sealed));
  // Five plain bytes pad to 16, and the two bytes already in the buffer make 18. Those two are
  // skipped again before decrypting.
  EXPECT_EQ(18u, sealed.size());
  Bytes opened = {9};
  ASSERT_TRUE(DecryptByMethod(0, aes_key, Bytes(sealed.begin() + 2, sealed.end()), &opened));
  EXPECT_EQ((Bytes{9, 'p', 'l', 'a', 'i', 'n'}), opened);

  // Method 2 expects the hex text of the key as bytes, 32 of them, not the 16 bytes it spells.
  const Bytes sm4_key = B("00112233445566778899aabbccddeeff");
  Bytes sm4;
  ASSERT_TRUE(EncryptByMethod(2, sm4_key, B("plain"), &sm4));
  Bytes sm4_opened;
  ASSERT_TRUE(DecryptByMethod(2, sm4_key, sm4, &sm4_opened));
  EXPECT_EQ(B("plain"), sm4_opened);

  // A zero byte ends the key text: two bytes are no AES key.
  Bytes cut_key = aes_key;
  cut_key[2] = 0;
  Bytes none;
  EXPECT_FALSE(DecryptByMethod(0, cut_key, Bytes(sealed.begin() + 2, sealed.end()), &none));
  EXPECT_FALSE(EncryptByMethod(0, cut_key, B("plain"), &none));
  EXPECT_FALSE(DecryptByMethod(7, aes_key, sm4, &none));  // no plug-in of kind 7
}

}  // namespace
