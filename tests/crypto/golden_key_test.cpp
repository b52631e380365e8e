/*
 * Checks how a golden-key text is cut into length-prefixed items and how each item is decrypted
 * with the private key at the same place in the loaded list. SplitGoldenKeyText does the cutting;
 * _DecryptGoldenKey joins the decrypted parts into one key, or answers an error and leaves the key
 * empty. RSA tickets come from an outside Python script, SM9 tickets from Sm9Part with FakeSm9 as
 * the matching decryption. The loaded keys and the SM9 function are not owned by the fixtures, so
 * what one test sets can reach the next in the same process.
 */
#include "crypto/golden_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/key_fixtures.h"
#include "crypto/private_key_store.h"
#include "foundation/hashing.h"

namespace {

using dvtest::KeyPath;
using dvtest::PythonGoldenTicket;

struct SplitCase {
  std::string text;
  bool ok;
  std::vector<std::string> parts;
};

TEST(SplitGoldenKeyTextTest, CutsItemsAndRefusesBadLengths) {
  // The number before a colon is the item's length, so the second colon in 3:a:b is data. Leading
  // blanks and a plus sign pass; a minus sign does not, even before 0. 4294967299 is 2^32 + 3:
  // kept in 32 bits it would shrink to 3 and match abc.
  const std::vector<SplitCase> cases = {
      {"", true, {}},
      {"no colon", true, {}},
      {"3:abc2:de", true, {"abc", "de"}},
      {"3:a:b", true, {"a:b"}},
      {"0:", true, {""}},
      {"0:0:", true, {"", ""}},
      {" \t3:abc+1:x", true, {"abc", "x"}},
      {"3:abc\n", true, {"abc"}},  // trailing bytes without a colon end the text
      {"1:a1", true, {"a"}},
      {"4:abc", false, {}},  // longer than what is left
      {"-1:abc", false, {}},
      {"-0:", false, {}},
      {":abc", false, {}},
      {"x:abc", false, {}},
      {"3 :abc", false, {}},
      {"2:ab1 :c", false, {}},
      {"99999999999999999999999999:a", false, {}},
      {"4294967299:abc", false, {}},
  };
  for (const SplitCase& c : cases) {
    std::vector<std::string> parts;
    EXPECT_EQ(c.ok, SplitGoldenKeyText(c.text, &parts)) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.parts, parts) << c.text;
    }
  }
}

TEST(SplitGoldenKeyTextTest, MoreItemsThanAllowedAreRefused) {
  std::vector<std::string> parts;
  EXPECT_TRUE(SplitGoldenKeyText("0:1:a0:", &parts, 3));
  EXPECT_FALSE(SplitGoldenKeyText("0:1:a0:", &parts, 2));
  EXPECT_TRUE(SplitGoldenKeyText("0:1:a0:tail", &parts, 3));  // trailing bytes are no item
  // A long run of empty items stops at the limit instead of growing a part per colon.
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "0:";
  EXPECT_FALSE(SplitGoldenKeyText(many, &parts, 3));
  EXPECT_LE(parts.size(), 3u);
}

class GoldenKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Added out of order: the list orders them 1024, 2048, 3072.
    for (const char* name : {"rsa2048.pkcs1.pem", "rsa1024.pkcs8.pem", "rsa3072.pkcs1.pem"}) {
      ASSERT_HR_OK(_AddRsaPrivateKeyFile(KeyPath(name)));
    }
  }
  // The parts are listed out of order, and the script sorts them by modulus into
  // first-second-third. Each names the other file format of a key that SetUp loads, such as PKCS#1
  // for the 1024-bit key loaded from PKCS#8, so both formats must yield the same key.
  static std::vector<std::string> ThreeParts() {
    return {KeyPath("rsa3072.pkcs8.pem") + "=third", KeyPath("rsa1024.pkcs1.pem") + "=first-",
            KeyPath("rsa2048.pkcs8.pem") + "=second-"};
  }
  HRESULT Decrypt(const std::string& text, std::string* out, int type = kKeyTypeRsa) {
    return _DecryptGoldenKey(text, out, type);
  }
};

TEST_F(GoldenKeyTest, IndependentTicketDecryptsToTheKey) {
  std::string key;
  ASSERT_HR_OK(Decrypt(PythonGoldenTicket(ThreeParts()), &key));
  EXPECT_EQ("first-second-third", key);
}

TEST_F(GoldenKeyTest, PartsOutOfKeyOrderAreRefused) {
  // keep_order stops the script from sorting, so the first part is made for the 2048-bit key but
  // meets the 1024-bit one.
  const std::string swapped =
      PythonGoldenTicket({KeyPath("rsa2048.pkcs8.pem") + "=a", KeyPath("rsa1024.pkcs8.pem") + "=b",
                          KeyPath("rsa3072.pkcs8.pem") + "=c"},
                         true);
  std::string key;
  EXPECT_HR_EQ(kKeyStoreTicketMismatch, Decrypt(swapped, &key));
}

TEST_F(GoldenKeyTest, TicketNotMadeForTheLoadedKeysIsRefused) {
  std::string key;
  // Made for two of the three keys: the count differs.
  const std::string two = PythonGoldenTicket(
      {KeyPath("rsa1024.pkcs8.pem") + "=a", KeyPath("rsa2048.pkcs8.pem") + "=b"});
  EXPECT_HR_EQ(kKeyStoreTicketMismatch, Decrypt(two, &key));
  // Made for a key set that lacks the loaded 2048-bit key.
  const std::string other =
      PythonGoldenTicket({KeyPath("rsa1024.pkcs8.pem") + "=a", KeyPath("rsa1024.pkcs8.pem") + "=b",
                          KeyPath("rsa3072.pkcs8.pem") + "=c"});
  // The count is right here; what fails is the second part, made for the 1024-bit key, against the
  // 2048-bit one.
  EXPECT_HR_EQ(kKeyStoreTicketMismatch, Decrypt(other, &key));
}

TEST_F(GoldenKeyTest, MalformedTicketsAreRefused) {
  const std::string good = PythonGoldenTicket(ThreeParts());
  std::vector<std::string> parts;
  ASSERT_TRUE(SplitGoldenKeyText(good, &parts));
  // tail keeps the second and third items intact, so the entries built on it are wrong in the
  // first item only. With a length one too large, that item swallows the first digit of the next
  // length and shifts what follows.
  const std::string tail = std::to_string(parts[1].size()) + ":" + parts[1] +
                           std::to_string(parts[2].size()) + ":" + parts[2];
  const std::vector<std::string> bad = {
      "",
      "no colon at all",
      "4:QUJD",
      "-" + good,
      "x" + good,
      "999999999999:" + parts[0] + tail,
      "-5:" + parts[0] + tail,
      std::to_string(parts[0].size() + 1) + ":" + parts[0] + tail,
      good.substr(0, good.size() - 1),
      "3:!!!" + tail,
      good + "0:",  // one item too many
  };
  for (const std::string& text : bad) {
    std::string key;
    EXPECT_HR_EQ(kKeyStoreTicketMismatch, Decrypt(text, &key)) << text.substr(0, 40);
  }
}

TEST_F(GoldenKeyTest, FailingLastPartLeavesNoPartOfTheKey) {
  // The first two parts decrypt; the third is made for the 2048-bit key, not the 3072-bit.
  const std::string text = PythonGoldenTicket({KeyPath("rsa1024.pkcs8.pem") + "=first-",
                                               KeyPath("rsa2048.pkcs8.pem") + "=second-",
                                               KeyPath("rsa2048.pkcs1.pem") + "=third"});
  std::string key = "stale";
  EXPECT_HR_EQ(kKeyStoreTicketMismatch, Decrypt(text, &key));
  EXPECT_EQ("", key);
}

TEST_F(GoldenKeyTest, NoKeysOrUnknownTypeAnswerNoKey) {
  std::string key = "stale";
  EXPECT_HR_EQ(kKeyStoreNoKey, Decrypt(PythonGoldenTicket(ThreeParts()), &key, 2));
  EXPECT_EQ("", key);
  key = "stale";
  EXPECT_HR_EQ(kKeyStoreNoKey, Decrypt("1:a", &key, kKeyTypeSm9));
  EXPECT_EQ("", key);
  _ClearAllPrivateKeys(kKeyTypeRsa);
  // 1:a is no usable ticket, yet the answer is kKeyStoreNoKey and not a mismatch: the empty list
  // decides first.
  EXPECT_HR_EQ(kKeyStoreNoKey, Decrypt("1:a", &key, kKeyTypeRsa));
}

TEST_F(GoldenKeyTest, OaepRefusesCiphertextsThatDoNotDecode) {
  // The front of the list is the 1024-bit key, so a ciphertext has 128 bytes: 127 is too short,
  // while 128 times x is below the modulus and fails in the OAEP decoding.
  const CryptoPP::RSA::PrivateKey& key = RsaPrivateKeyList.front();
  std::string plain = "stale";
  EXPECT_FALSE(RsaOaepDecrypt(key, std::string(), &plain));
  EXPECT_EQ("", plain);
  EXPECT_FALSE(RsaOaepDecrypt(key, std::string(127, 'x'), &plain));
  EXPECT_FALSE(RsaOaepDecrypt(key, std::string(128, 'x'), &plain));
  EXPECT_FALSE(RsaOaepDecrypt(key, std::string(128, '\xff'), &plain));  // above the modulus
}

// A stand-in SM9 decryption: the plaintext is the input with each byte XOR the key's first
// byte; key "long" and "negative" report lengths outside the buffer.
int FakeSm9(const uint8_t* key, int key_length, const uint8_t* in, int in_length, uint8_t* out,
            int* out_length) {
  // The blob's first byte is the XOR key, so the key must have at least one byte. Output is
  // written before the name is compared, so the key "fail" also leaves bytes in out.
  const std::string name(reinterpret_cast<const char*>(key), key_length);
  if (*out_length != in_length) return 0;
  for (int i = 0; i < in_length; ++i) out[i] = in[i] ^ key[0];
  if (name == "long") {
    *out_length = in_length + 1;
  } else if (name == "negative") {
    *out_length = -1;
  } else if (name == "fail") {
    return 0;
  } else {
    *out_length = in_length - 1;  // shorter than the buffer: the output is cut
  }
  return 1;
}

// FakeSm9 drops the last output byte, so a # is added at the end to be lost. For "one-" the cipher
// has 5 bytes, its Base64 text has 8 characters, and the item starts with 8 and a colon.
std::string Sm9Part(char key, const std::string& plain) {
  std::string cipher;
  for (char c : plain + "#") cipher += static_cast<char>(c ^ key);
  const std::string part = Base64Encode(cipher);
  return std::to_string(part.size()) + ":" + part;
}

class GoldenKeySm9Test : public ::testing::Test {
 protected:
  void Add(const std::string& blob) {
    const std::string path = dir_.File("k" + std::to_string(count_++));
    dvtest::WriteFile(path, blob);
    ASSERT_HR_OK(_AddSm9PrivateKeyFile(path));
  }
  dvtest::TempDir dir_;
  int count_ = 0;
};

TEST_F(GoldenKeySm9Test, PartsGoThroughTheSm9DecryptionInListOrder) {
  SetSm9DecryptFunction(&FakeSm9);
  // B is added first, yet the part for A leads the ticket: parts follow the list, not the order of
  // loading.
  Add("B");
  Add("A");
  std::string key;
  ASSERT_HR_OK(_DecryptGoldenKey(Sm9Part('A', "one-") + Sm9Part('B', "two"), &key, kKeyTypeSm9));
  EXPECT_EQ("one-two", key);
}

TEST_F(GoldenKeySm9Test, FailingSecondPartLeavesNoPartOfTheKey) {
  SetSm9DecryptFunction(&FakeSm9);
  Add("A");
  // The second part is XORed with f, the first byte of this blob, so it fails by FakeSm9's return
  // value and not by a wrong key.
  Add("fail");
  std::string key = "stale";
  EXPECT_HR_EQ(kKeyStoreTicketMismatch,
               _DecryptGoldenKey(Sm9Part('A', "one-") + Sm9Part('f', "two"), &key, kKeyTypeSm9));
  EXPECT_EQ("", key);
}

TEST_F(GoldenKeySm9Test, FailuresOfThePartOrTheLibraryRefuseTheTicket) {
  SetSm9DecryptFunction(&FakeSm9);
  const struct {
    std::string blob;
    std::string text;
  } cases[] = {
      {"long", Sm9Part('l', "x")},
      {"negative", Sm9Part('n', "x")},
      {"fail", Sm9Part('f', "x")},
      {"", Sm9Part('A', "x")},  // empty key blob
      {"A", "0:"},              // empty part
      {"A", "4:!!!!"},          // decodes to nothing
  };
  for (const auto& c : cases) {
    // Leaves this case's key alone in the list, to match the ticket's single part; leftovers could
    // cause the refusal instead.
    _ClearAllPrivateKeys(kKeyTypeSm9);
    Add(c.blob);
    std::string key;
    EXPECT_HR_EQ(kKeyStoreTicketMismatch, _DecryptGoldenKey(c.text, &key, kKeyTypeSm9)) << c.blob;
  }
}

TEST_F(GoldenKeySm9Test, WithoutTheBindingSm9TicketsAreRefused) {
  // A function set by an earlier test would stay in force, so it is cleared here. A key is still
  // loaded, hence a mismatch and not kKeyStoreNoKey.
  SetSm9DecryptFunction(nullptr);
  Add("A");
  std::string key;
  EXPECT_HR_EQ(kKeyStoreTicketMismatch, _DecryptGoldenKey(Sm9Part('A', "x"), &key, kKeyTypeSm9));
}

}  // namespace
