// Crypt types 1 and 3 end to end: the device plaintext [u32 n][sealed password][package]
// enciphered by the fake key-distribution SDK and by the fake U-key middleware, each signed
// for the test, under the shipped deployment values plus the vendor settings of the fakes.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "devices/text_sealing.h"
#include "devices/ukey_manager.h"
#include "document/crypt_dispatch.h"
#include "fake_sof_fixture.h"
#include "foundation/error_codes.h"
#include "foundation/hashing.h"
#include "foundation/system_info.h"
#include "kdc_fixture.h"
#include "pipeline_fixture.h"

namespace {

using dv::ComPtr;
using dvtest::MemoryStream;
using dvtest::PatternBytes;
using dvtest::PipelineTest;
using dvtest::StreamBytes;

// Writes the shipped deployment values with the members of `vendor` over them (a member
// whose value is null is removed) to `path` and reads the settings from there.
void UseSettings(const std::string& path, const std::string& vendor) {
  // The ASSERT lines below leave only this function when they fail; the calling test goes on
  // unless it checks for the failure itself.
  Json::Value settings, extra;
  Json::Reader reader;
  ASSERT_TRUE(
      reader.parse(dvtest::ReadFile(GetCurrentModuleDirUtf8() + "cfgs/deployment.json"), settings));
  ASSERT_TRUE(reader.parse(vendor, extra));
  for (const std::string& name : extra.getMemberNames()) {
    if (extra[name].isNull()) {
      settings.removeMember(name);
    } else {
      // Replaces the whole member rather than merging into it: a vendor_library_paths object with
      // one entry drops any other entries the shipped file has there.
      settings[name] = extra[name];
    }
  }
  dvtest::WriteFile(path, Json::FastWriter().write(settings));
  // The shipped file stays unchanged, since the merged text goes to a path of the caller's choice.
  // The settings are process-wide and last until the next reload.
  ReloadDeploymentSettingsFrom(path);
}

// The parts of a device plaintext; false when it does not hold [u32 n][n bytes][rest].
bool SplitDevicePlain(const std::string& bytes, std::string* sealed, std::string* package) {
  if (bytes.size() < 4) return false;
  // Little-endian: the bytes 20 00 00 00 in hex give n = 32. The casts to uint8_t keep a byte of
  // 0x80 or more from being sign-extended over the higher bits, and the top byte is widened first
  // because shifting it as an int could overflow.
  const uint32_t n = static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8 |
                     static_cast<uint8_t>(bytes[2]) << 16 |
                     static_cast<uint32_t>(static_cast<uint8_t>(bytes[3])) << 24;
  // Compares by subtracting the 4 bytes already known to be there, since the sum 4 + n could wrap
  // with a 32-bit size_t. An empty sealed part is refused, but an empty package passes.
  if (n == 0 || bytes.size() - 4 < n) return false;
  *sealed = bytes.substr(4, n);
  *package = bytes.substr(4 + n);
  return true;
}

// Whether the independent checker opens `package` with `password` into `plain`.
bool CheckerOpens(const dvtest::TempDir& dir, DVSecurityDocument* handle,
                  const std::string& package, const std::string& password,
                  const std::string& plain) {
  ComPtr<IStream> cipher, info;
  if (handle->GetCipherStream(cipher.Put(), info.Put()) != 0) return false;
  dvtest::WriteFile(dir.File("info"), StreamBytes(info.Get()));
  dvtest::WriteFile(dir.File("package"), package);
  // The shell splits this line and nothing in it is quoted, so the paths and the password must be
  // free of spaces and shell characters. The tests pass passwords of 32 hex digits.
  const std::string line = "/usr/bin/python3 " + dvtest::SourceDir() +
                           "/tests/crypto/package_checker.py decrypt-package " +
                           GetCurrentModuleDirUtf8() + "cfgs/deployment.json aes " + password +
                           " " + dir.File("info") + " " + dir.File("package") + " " +
                           dir.File("out");
  // The output file is read only after the checker exits with 0, and its content must match as
  // well.
  return std::system(line.c_str()) == 0 && dvtest::ReadFile(dir.File("out")) == plain;
}

bool IsLowerHex32(const std::string& text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The return code is not passed on; without a stream the result is an empty string.
std::string CipherBytes(DVSecurityDocument* handle) {
  ComPtr<IStream> cipher;
  handle->GetCipherStream(cipher.Put(), nullptr);
  return cipher ? StreamBytes(cipher.Get()) : std::string();
}

// ---------------------------------------------------------------------------------------
// Crypt type 1: the key-distribution service.

class DocumentCryptTypeKdc : public dvtest::KdcTest {
 protected:
  // The settings come before the crypt type, so type 1 is in force only once the vendor library
  // and its signer are configured. If an ASSERT fails here, gtest skips the test body.
  void SetUp() override {
    KdcTest::SetUp();
    ASSERT_TRUE(dvtest::PrepareTemplates(templates_.path()));
    UseKdcSettings("");
    PipelineTest::UseCryptType(1);
  }
  // The vendor settings of the signed fake SDK, plus `more` members (JSON text without
  // braces, starting with a comma).
  void UseKdcSettings(const std::string& more) {
    // The extra members land just before the closing brace, which is why they have to begin with a
    // comma.
    UseSettings(signing_.File("merged.json"),
                "{\"vendor_trust_bundle\": \"" + signing_.File("bundle.pem") +
                    "\", \"vendor_signer_names\": {\"kdc\": \"" + dvtest::kKdcVendor +
                    "\"}, \"vendor_library_paths\": {\"kdc\": \"" + library_ + "\"}" + more + "}");
  }
  // Holds the document templates and also the files CheckerOpens exchanges with the checker.
  dvtest::TempDir templates_;
};

TEST_F(DocumentCryptTypeKdc, RoundTripAndDevicePlaintext) {
  const std::string plain = PatternBytes(12000, 11);
  auto handle = PipelineTest::Create(plain);
  ASSERT_TRUE(handle);
  // The document's secret key is the one the fake service returned, and the check after decryption
  // shows the same key being sent back to it.
  EXPECT_EQ("fake-key-1", PipelineTest::Text(handle->SecretKey()));
  EXPECT_EQ("1", PipelineTest::Meta(handle.get(), u"cryptType"));
  EXPECT_EQ(plain, PipelineTest::Plain(handle.get()));
  EXPECT_EQ("fake-key-1", Fake().last["key"]);
  PipelineTest::ExpectRoundTrip(templates_.path(), handle.get(), plain);

  // The fake's cipher is "FKDC" + the device plaintext.
  const std::string cipher = CipherBytes(handle.get());
  ASSERT_EQ("FKDC", cipher.substr(0, 4));
  std::string sealed, package;
  ASSERT_TRUE(SplitDevicePlain(cipher.substr(4), &sealed, &package));
  // The service sees the inner password only in sealed form. Unsealing it here lets a separate
  // program open the package, so the format is not checked merely against the code that wrote it.
  const std::string password = KdcUnsealText(sealed);
  EXPECT_TRUE(IsLowerHex32(password));
  EXPECT_TRUE(CheckerOpens(templates_, handle.get(), package, password, plain));
}

TEST_F(DocumentCryptTypeKdc, PlainExportWritesAtTheHostsPosition) {
  for (size_t size : {5000, 9000, 0}) {
    SCOPED_TRACE(size);
    const std::string plain = PatternBytes(size, 13);
    auto handle = PipelineTest::Create(plain);
    ASSERT_TRUE(handle);
    PipelineTest::ExpectPlainAtHostPosition(handle.get(), plain);
  }
}

TEST_F(DocumentCryptTypeKdc, KeyPartGoesIntoTheInnerPassword) {
  auto handle = PipelineTest::NewHandle();
  const std::string part = GenerateRandomHexId();
  ComPtr<IStream> in = MemoryStream("parted");
  ASSERT_EQ(0, _UpdateDocument(handle.get(), in.Get(), part));
  std::string sealed, package;
  ASSERT_TRUE(SplitDevicePlain(CipherBytes(handle.get()).substr(4), &sealed, &package));
  // Only the random half of the password is sealed into the document. The package opens with the
  // MD5 hex of that half followed by the key part, so the part has to be supplied again to
  // decrypt.
  const std::string random = KdcUnsealText(sealed);
  EXPECT_TRUE(
      CheckerOpens(templates_, handle.get(), package, StringMd5Hex32(random + part), "parted"));

  ComPtr<IStream> cipher, info;
  ASSERT_EQ(0, handle->GetCipherStream(cipher.Put(), info.Put()));
  ComPtr<IStream> out = MemoryStream();
  // Without the part the call must fail. The next call reuses the same three streams and must
  // yield exactly "parted", so the refused attempt may leave no stray bytes in the output.
  EXPECT_HR_EQ(E_FAIL,
               _decryptDocData(1, 0, cipher.Get(), info.Get(), out.Get(), handle->SecretKey(), ""));
  EXPECT_HR_OK(
      _decryptDocData(1, 0, cipher.Get(), info.Get(), out.Get(), handle->SecretKey(), part));
  EXPECT_EQ("parted", StreamBytes(out.Get()));
}

TEST_F(DocumentCryptTypeKdc, EmptyKeyDoesNotReachTheService) {
  auto handle = PipelineTest::Create("x");
  ASSERT_TRUE(handle);
  handle->SetSecretKey(nullptr);
  EXPECT_EQ("<code 1>", PipelineTest::Plain(handle.get()));
  // The refusal has to happen before any request is sent, not come back from the service.
  EXPECT_EQ(0, Fake().Count("DecryptData_Ex"));
}

TEST_F(DocumentCryptTypeKdc, ServiceFailuresAreItsCodes) {
  Fake().encrypt_codes = {5};
  auto handle = PipelineTest::NewHandle();
  ComPtr<IStream> in = MemoryStream("x");
  // The caller gets the mapped KDC error, not the fake's raw 5, and the handle is left without a
  // key.
  EXPECT_EQ(HResult2ErrorCode(KDC_E_ENCRYPT_FAILED), _CreateSecDocument(handle.get(), in.Get()));
  EXPECT_EQ(nullptr, handle->SecretKey());

  // The single scripted code is used up by the failed creation above, so this document is made
  // normally and its decryption can then be made to fail.
  auto made = PipelineTest::Create("y");
  ASSERT_TRUE(made);
  Fake().decrypt_codes = {5};
  EXPECT_EQ("<code " + std::to_string(HResult2ErrorCode(KDC_E_DECRYPT_FAILED)) + ">",
            PipelineTest::Plain(made.get()));
}

// A key the handle could not keep would leave a document that never opens again.
TEST_F(DocumentCryptTypeKdc, UnusableServiceKeysAreFailures) {
  // One key is empty; the other starts with bytes that can never occur in UTF-8, so it has no
  // valid UTF-16 form for the handle.
  for (const std::string& key : {std::string(), std::string("\xff\xfekey")}) {
    Fake().key = key;
    auto handle = PipelineTest::NewHandle();
    ComPtr<IStream> in = MemoryStream("x");
    EXPECT_NE(0, _CreateSecDocument(handle.get(), in.Get())) << key.size();
    EXPECT_EQ(nullptr, handle->SecretKey());
  }
  // The fake still returns the malformed key from the loop's last round. A failed encryption must
  // leave the caller's key string as it was.
  std::u16string key = u"untouched";
  ComPtr<IStream> in = MemoryStream("x"), info = MemoryStream(), cipher = MemoryStream();
  EXPECT_HR_EQ(E_FAIL, _encryptDocData(1, 0, in.Get(), info.Get(), cipher.Get(), &key, ""));
  EXPECT_EQ(u"untouched", key);
}

TEST_F(DocumentCryptTypeKdc, EmptySealedTextStopsBeforeTheService) {
  // A null member is removed by UseSettings, so sealing has no constant to work with and the empty
  // result has to stop the call with code 1.
  UseKdcSettings(", \"kdc_seal_constant\": null");
  auto handle = PipelineTest::NewHandle();
  ComPtr<IStream> in = MemoryStream("x");
  EXPECT_EQ(1, _CreateSecDocument(handle.get(), in.Get()));
  EXPECT_EQ(0, Fake().Count("EncryptData_Ex"));
}

TEST_F(DocumentCryptTypeKdc, PasswordThatDoesNotUnsealFails) {
  auto handle = PipelineTest::Create("sealed under session-1");
  ASSERT_TRUE(handle);
  GetSDKConfig().crypt_session_id = "session-2";  // another seal key
  EXPECT_EQ("<code 1>", PipelineTest::Plain(handle.get()));
  // Going back to the first session opens the same document again, so the failure came from the
  // seal key and the failed attempt did no damage.
  GetSDKConfig().crypt_session_id = "session-1";
  EXPECT_EQ("sealed under session-1", PipelineTest::Plain(handle.get()));
}

// ---------------------------------------------------------------------------------------
// Crypt type 3: the USB key.

class DocumentCryptTypeUKey : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    UseUKeySettings("");
    // Written straight into the record. Through DVSetConfig, four bytes under crypt type 3 would
    // be refused with 9000.
    GetSDKConfig().pin = "1234";
    GetSDKConfig().crypt_block_size = 4096;
    UseCryptType(3);
  }
  // Takes merged.json out of use, since its vendor entries point at this fixture's own signed
  // fake.
  void TearDown() override { ReloadDeploymentSettingsFrom(std::string()); }
  void UseUKeySettings(const std::string& more) {
    UseSettings(dir_.File("merged.json"),
                "{\"vendor_trust_bundle\": \"" + fake_.signing().File("bundle.pem") +
                    "\", \"vendor_signer_names\": {\"ukey\": \"" + dvtest::kUKeyVendor +
                    "\"}, \"vendor_library_paths\": {\"ukey\": \"" + fake_.path() + "\"}" + more +
                    "}");
  }
  // Constructed before SetUp runs, which already needs its path and trust bundle.
  dvtest::SignedFakeSof fake_;
};

TEST_F(DocumentCryptTypeUKey, RoundTrip) {
  const std::string plain = PatternBytes(10000, 12);
  auto handle = Create(plain);
  ASSERT_TRUE(handle);
  const std::string key = Text(handle->SecretKey());
  EXPECT_FALSE(key.empty());
  EXPECT_FALSE(Base64Decode(key).empty());
  EXPECT_EQ("3", Meta(handle.get(), u"cryptType"));
  EXPECT_EQ(plain, Plain(handle.get()));
  ExpectRoundTrip(handle.get(), plain);

  // The device deciphers back to [n][sealed][package] and hands the sealed text back.
  ComPtr<IStream> cipher;
  ASSERT_EQ(0, handle->GetCipherStream(cipher.Put(), nullptr));
  ComPtr<IStream> device_plain = MemoryStream();
  std::string header;
  // The sealed text comes back separately in the header and the stream receives only the package,
  // so SplitDevicePlain is not needed here.
  ASSERT_HR_OK(UKeyDecryptStream(cipher.Get(), device_plain.Get(), key, &header));
  EXPECT_TRUE(IsLowerHex32(UKeyUnsealText(header)));
  EXPECT_TRUE(CheckerOpens(dir_, handle.get(), StreamBytes(device_plain.Get()),
                           UKeyUnsealText(header), plain));
}

TEST_F(DocumentCryptTypeUKey, PlainExportWritesAtTheHostsPosition) {
  for (size_t size : {5000, 9000, 0}) {
    SCOPED_TRACE(size);
    const std::string plain = PatternBytes(size, 14);
    auto handle = Create(plain);
    ASSERT_TRUE(handle);
    ExpectPlainAtHostPosition(handle.get(), plain);
  }
}

TEST_F(DocumentCryptTypeUKey, EmptyKeyDoesNotReachTheKey) {
  auto handle = Create("x");
  ASSERT_TRUE(handle);
  ASSERT_TRUE(fake_.Attach());
  // Creating the document already called the middleware. Clearing the record makes the empty call
  // list below speak for the decryption alone.
  fake_.ClearCalls();
  handle->SetSecretKey(u"");
  EXPECT_EQ("<code 1>", Plain(handle.get()));
  EXPECT_EQ("", fake_.calls());
}

TEST_F(DocumentCryptTypeUKey, MiddlewareFailuresAreItsCodes) {
  auto made = Create("made");
  // Made before any failure is scripted, so that a good document is at hand for the decryption
  // half.
  ASSERT_TRUE(made);
  ASSERT_TRUE(fake_.Attach());
  fake_.ClearCalls();  // counts the middleware's calls from here
  // The number picks which encrypt call fails, counted from the ClearCalls above, so the very next
  // one does.
  fake_.script().encrypt_fail_call = 1;
  auto handle = NewHandle();
  ComPtr<IStream> in = MemoryStream("x");
  EXPECT_EQ(HResult2ErrorCode(UKeyError::kEncrypt), _CreateSecDocument(handle.get(), in.Get()));
  EXPECT_EQ(nullptr, handle->SecretKey());
  fake_.script().decrypt_fail_call = 1;
  EXPECT_EQ("<code " + std::to_string(HResult2ErrorCode(UKeyError::kDecrypt)) + ">",
            Plain(made.get()));
}

TEST_F(DocumentCryptTypeUKey, EmptySealedTextFails) {
  // Removes the seal secret from the merged settings. Creation must then end with code 1 and leave
  // no key on the handle.
  UseUKeySettings(", \"ukey_seal_secret\": null");
  auto handle = NewHandle();
  ComPtr<IStream> in = MemoryStream("x");
  EXPECT_EQ(1, _CreateSecDocument(handle.get(), in.Get()));
  EXPECT_EQ(nullptr, handle->SecretKey());
}

}  // namespace
