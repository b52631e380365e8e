/*
 * Tests the SM9 binding, and the golden-key ticket decryption built on it, against a fake libgm.so
 * beside the test program. Test data is enciphered with the fake's own functions and deciphered
 * through the binding, so both sides have to agree on the key bytes. The fake's call counter tells
 * a key made by the library from one the binding remembered. The load tests construct their own
 * XSM9Lib and call init() themselves, while the others share the process's instance.
 */
#include "devices/sm9_lib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/golden_key.h"
#include "crypto/private_key_store.h"
#include "foundation/config.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"
#include "foundation/system_info.h"
#include "support/test_support.h"

namespace {

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// Builds key bytes that the fake accepts. The secret after the prefix tells keys apart, so "alpha"
// does not open what was enciphered for "beta".
std::string Der(const std::string& secret) { return "FAKE-SM9-KEY:" + secret; }

// The fake library beside the test program, opened a second time to encipher test data
// and read its call counter; the binding shares the same loaded copy.
class FakeGm {
 public:
  // A failed dlopen leaves the three function pointers null through their member initialisers, so
  // ok() is false and SetUp() ends the test before one of them is called.
  FakeGm() : module_(dlopen((GetCurrentModuleDirUtf8() + "libgm.so").c_str(), RTLD_NOW)) {
    if (!module_) return;
    encrypt_ = reinterpret_cast<SM9EncryptFn>(dlsym(module_, "SM9Encrypt"));
    public_key_ = reinterpret_cast<GetPublicKeyFromDerFn>(dlsym(module_, "GetPublicKeyFromDer"));
    calls_ = reinterpret_cast<int (*)()>(dlsym(module_, "FakeGmPrivateKeyCalls"));
  }
  // dlopen counts references, so this gives back the fixture's own one only. Copying is deleted
  // because a copy would close the same handle a second time.
  ~FakeGm() {
    if (module_) dlclose(module_);
  }
  FakeGm(const FakeGm&) = delete;
  FakeGm& operator=(const FakeGm&) = delete;
  bool ok() const { return encrypt_ && public_key_ && calls_; }

  std::string Encrypt(const std::string& secret, const std::string& plain) const {
    const std::string der = Der(secret);
    void* key = public_key_(Bytes(der), static_cast<int>(der.size()));
    // `length` goes in as the capacity and comes back as the size written: the 12 bytes of
    // "document key" get a buffer of 28. A refusal by the fake yields an empty string.
    std::string out(plain.size() + 16, '\0');
    int length = static_cast<int>(out.size());
    if (!encrypt_(key, Bytes(plain), static_cast<int>(plain.size()),
                  reinterpret_cast<uint8_t*>(&out[0]), &length)) {
      return std::string();
    }
    out.resize(static_cast<size_t>(length));
    return out;
  }
  int PrivateKeyCalls() const { return calls_(); }

 private:
  void* module_;
  SM9EncryptFn encrypt_ = nullptr;
  GetPublicKeyFromDerFn public_key_ = nullptr;
  int (*calls_)() = nullptr;
};

// Runs Sm9DecryptWithKeyDer with a buffer as large as the input; the plaintext, or
// "<failed>".
std::string Decrypt(const std::string& der, const std::string& cipher) {
  std::string out(cipher.size(), '\0');
  int length = static_cast<int>(out.size());
  if (!Sm9DecryptWithKeyDer(Bytes(der), static_cast<int>(der.size()), Bytes(cipher),
                            static_cast<int>(cipher.size()), reinterpret_cast<uint8_t*>(&out[0]),
                            &length)) {
    return "<failed>";
  }
  // A negative length let through by the binding would turn into a huge size_t here and make
  // resize() throw, so the binding has to refuse it first.
  out.resize(static_cast<size_t>(length));
  return out;
}

class Sm9LibTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fake_.ok()) << "libgm.so is not beside the test program"; }
  FakeGm fake_;
};

TEST_F(Sm9LibTest, BindsTheLibraryBesideTheProgram) {
  EXPECT_TRUE(XSM9Lib::GetInstance().ready());
  EXPECT_EQ(&XSM9Lib::GetInstance(), &XSM9Lib::GetInstance());
}

TEST_F(Sm9LibTest, DecryptsWithTheKeyOfItsDerBytes) {
  const std::string cipher = fake_.Encrypt("alpha", "document key");
  EXPECT_EQ("document key", Decrypt(Der("alpha"), cipher));
  EXPECT_EQ("<failed>", Decrypt(Der("beta"), cipher));
  EXPECT_EQ("<failed>", Decrypt(Der("alpha"), "not a ciphertext"));
}

TEST_F(Sm9LibTest, KeysAreMadeOncePerDistinctBytesRefusedOnesIncluded) {
  XSM9Lib& library = XSM9Lib::GetInstance();
  // The counter runs on through the whole process, so only differences count. No other test uses
  // these two keys: "gamma", asked for twice, adds one call, and the refused bytes, asked for
  // three times with the one inside Decrypt(), add one more.
  const int before = fake_.PrivateKeyCalls();
  const std::string good = Der("gamma");
  void* first = library.GetPrivateKey(Bytes(good), static_cast<int>(good.size()));
  const std::string copy = good;  // other storage, same bytes
  EXPECT_NE(nullptr, first);
  EXPECT_EQ(first, library.GetPrivateKey(Bytes(copy), static_cast<int>(copy.size())));
  EXPECT_EQ(before + 1, fake_.PrivateKeyCalls());

  const std::string refused = "not a key";
  EXPECT_EQ(nullptr, library.GetPrivateKey(Bytes(refused), static_cast<int>(refused.size())));
  EXPECT_EQ(nullptr, library.GetPrivateKey(Bytes(refused), static_cast<int>(refused.size())));
  EXPECT_EQ("<failed>", Decrypt(refused, fake_.Encrypt("x", "y")));
  EXPECT_EQ(before + 2, fake_.PrivateKeyCalls());
}

TEST_F(Sm9LibTest, LengthsOutsideTheBufferAreFailures) {
  EXPECT_EQ("<failed>", Decrypt(Der("liar-long"), fake_.Encrypt("liar-long", "abc")));
  EXPECT_EQ("<failed>", Decrypt(Der("liar-negative"), fake_.Encrypt("liar-negative", "abc")));
  const std::string der = Der("a");
  // Null output and length pointers have to be answered with 0, without being written through.
  EXPECT_EQ(0, Sm9DecryptWithKeyDer(Bytes(der), static_cast<int>(der.size()), Bytes(der), 1,
                                    nullptr, nullptr));
}

TEST(Sm9LibLoadTest, MissingLibraryIsLoggedOnceAndEveryCallFails) {
  dvtest::TempDir dir;
  SDKConfig& config = GetSDKConfig();
  config.logger_level = kLogDebug;
  config.logger_file = dir.File("log.txt");
  GetLogStream(true);

  // Nothing has been put at this path, so loading must fail. The log settings come first because
  // init() writes the failure line.
  XSM9Lib library(dir.File("libgm.so"));
  library.init();
  library.init();
  EXPECT_FALSE(library.ready());
  const std::string der = Der("alpha");
  EXPECT_EQ(nullptr, library.GetPrivateKey(Bytes(der), static_cast<int>(der.size())));
  uint8_t out[8];
  int length = 8;
  // Any non-null pointer will do as the key, since without the library nothing may look at it.
  EXPECT_EQ(0, library.SM9Decrypt(&length, Bytes("FSM9xabc"), 8, out, &length));

  const std::string log = dvtest::ReadFile(config.logger_file);
  const std::string line = "[XSM9Lib::init][160]: Lode sm9 failed! code: ";
  ASSERT_NE(std::string::npos, log.find(line)) << log;
  // find() and rfind() agree only if the line occurs once, so the second init() must not have
  // tried again.
  EXPECT_EQ(log.find(line), log.rfind(line)) << "loaded twice";
  EXPECT_NE(std::string::npos, log.find("[debug]"));
}

TEST(Sm9LibLoadTest, LibraryWithoutAllFiveNamesIsNotReady) {
  XSM9Lib library(GetCurrentModuleDirUtf8() + "libgm_partial.so");
  library.init();
  // ready() has to depend on every looked-up name and not just on a successful load; otherwise a
  // later call could go through a null pointer.
  EXPECT_FALSE(library.ready());
  const std::string der = Der("alpha");
  EXPECT_EQ(nullptr, library.GetPrivateKey(Bytes(der), static_cast<int>(der.size())));
}

// Golden-key tickets of key type 1 through the binding and the fake library.
class Sm9GoldenKeyTest : public Sm9LibTest {
 protected:
  void SetUp() override {
    Sm9LibTest::SetUp();
    InstallSm9Binding();
    for (const char* secret : {"beta", "alpha"}) {  // listed as alpha, beta
      const std::string path = dir_.File(secret);
      dvtest::WriteFile(path, Der(secret));
      ASSERT_HR_OK(_AddSm9PrivateKeyFile(path));
    }
  }
  // The decimal prefix counts Base64 characters, not cipher bytes: a part of 24 characters becomes
  // "24:" followed by those 24.
  std::string Item(const std::string& secret, const std::string& plain) const {
    const std::string part = Base64Encode(fake_.Encrypt(secret, plain));
    return std::to_string(part.size()) + ":" + part;
  }
  dvtest::TempDir dir_;
};

TEST_F(Sm9GoldenKeyTest, TicketDecryptsToTheConcatenatedParts) {
  std::string key;
  // The files were added as beta, then alpha, yet alpha's part must come first: parts follow the
  // listing order of the keys, not the order of adding.
  ASSERT_HR_OK(_DecryptGoldenKey(Item("alpha", "0123") + Item("beta", "4567"), &key, kKeyTypeSm9));
  EXPECT_EQ("01234567", key);
}

TEST_F(Sm9GoldenKeyTest, SwappedMissingOrLyingPartsAreRefused) {
  std::string key;
  EXPECT_HR_EQ(kKeyStoreTicketMismatch,
               _DecryptGoldenKey(Item("beta", "4567") + Item("alpha", "0123"), &key, kKeyTypeSm9));
  EXPECT_HR_EQ(kKeyStoreTicketMismatch,
               _DecryptGoldenKey(Item("alpha", "0123"), &key, kKeyTypeSm9));
  EXPECT_HR_EQ(kKeyStoreNoKey, _DecryptGoldenKey(Item("alpha", "0123"), &key, kKeyTypeRsa));

  // With the lying key as the only one left, one part for one key is the right number, so the
  // mismatch has to come from the failed decryption.
  _ClearAllPrivateKeys(kKeyTypeSm9);
  const std::string path = dir_.File("liar");
  dvtest::WriteFile(path, Der("liar-long"));
  ASSERT_HR_OK(_AddSm9PrivateKeyFile(path));
  EXPECT_HR_EQ(kKeyStoreTicketMismatch,
               _DecryptGoldenKey(Item("liar-long", "0123"), &key, kKeyTypeSm9));
}

}  // namespace
