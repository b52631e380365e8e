#include "devices/ukey_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "crypto/key_fixtures.h"
#include "devices/fake_sof_fixture.h"
#include "fakes/fault_stream.h"
#include "foundation/error_codes.h"
#include "foundation/hashing.h"
#include "platform/bstr.h"
#include "support/test_support.h"

namespace {

using dvtest::FaultPlan;
using dvtest::FaultStream;
using dvtest::SignedFakeSof;
using dvtest::U16;

// Two cipher blocks of 16 bytes, small enough for short texts to span several chunks. A full chunk
// gives a record of 48 bytes, because padding adds a block.
constexpr int kBlock = 32;

std::string Le32(uint32_t n) {
  // Each cast keeps the low eight bits, lowest byte first: 0x80000000 becomes 00 00 00 80.
  return std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 24)};
}

// The plaintext layout the crypt-type dispatch hands over: the header, then the package.
std::string Plaintext(const std::string& header, const std::string& body) {
  // With the header "abc" this puts 4 + 3 = 7 bytes before the body, a number the size arithmetic
  // of later tests counts on.
  return Le32(static_cast<uint32_t>(header.size())) + header + body;
}

std::string Filler(size_t n) {
  std::string text(n, '\0');
  // The letters repeat every 26 bytes and chunks are 32 long, so neighbouring chunks differ and a
  // swapped or repeated one would show.
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// The record lengths of a cipher stream, or {-1} when the records do not fill it exactly.
std::vector<int> RecordLengths(const std::string& cipher) {
  std::vector<int> lengths;
  size_t at = 0;
  while (at < cipher.size()) {
    if (cipher.size() - at < 4) return {-1};
    const auto* p = reinterpret_cast<const uint8_t*>(cipher.data() + at);
    // The top byte is made unsigned before the shift, since as an int a value of 0x80 or more
    // would run into the sign bit.
    const uint32_t n = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    at += 4;
    // Comparing with the bytes that are left avoids adding an untested length to the position,
    // which might wrap.
    if (cipher.size() - at < n) return {-1};
    at += n;
    lengths.push_back(static_cast<int>(n));
  }
  return lengths;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The full sequence from first contact to login, order included. The certificate is exported in
// two calls, one with a null buffer to learn the length of 25 and one to fill it, and it is
// validated before the PIN is handed over.
const std::string kLoginCalls = Lines({
    "InitializeEx callback=set context=set",
    "SetEncryptMethod app=ok 0x401",
    "GetUserListEx app=ok",
    "GetPinRetryCount app=ok cert=CERT-0",
    "ExportUserCert app=ok cert=CERT-0 buffer=null length=0",
    "ExportUserCert app=ok cert=CERT-0 buffer=set length=25",
    "ValidateCert app=ok length=25 cert=exported",
    "Login app=ok cert=CERT-0 pin=1234",
});

// The result of one encryption. `cipher` holds whatever reached the output stream, even after a
// failure, and `key` still reads "unchanged" if the manager did not set it.
struct Sealed {
  HRESULT hr;
  std::string cipher;
  std::string key;
};

struct Opened {
  HRESULT hr;
  std::string plain;
  std::string header;
};

class UKeyManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.WriteSettings();
    table_.Load(U16(fake_.path()));
    ASSERT_TRUE(table_.ready());
    ASSERT_TRUE(fake_.Attach());
    // Stream operations log in with this PIN; VerifyPin() uses the one it is given.
    config_.pin = "1234";
    config_.crypt_block_size = kBlock;
  }

  // A reference into the fake, so a change takes effect from the next call on and stays until it
  // is set back or replaced by a fresh FakeSofScript.
  FakeSofScript& script() { return fake_.script(); }

  Sealed Encrypt(const std::string& plain, FaultPlan plain_plan = FaultPlan(),
                 FaultPlan cipher_plan = FaultPlan()) {
    auto in = FaultStream::Create(plain, plain_plan);
    in->set_position(plain.size());  // the manager rewinds it
    auto out = FaultStream::Create(std::string(), cipher_plan);
    Sealed sealed{E_UNEXPECTED, "", "unchanged"};
    sealed.hr = manager_.EncryptStream(in.Get(), out.Get(), &sealed.key);
    sealed.cipher = out->contents();
    return sealed;
  }

  Opened Decrypt(const std::string& cipher, const std::string& key,
                 FaultPlan cipher_plan = FaultPlan(), FaultPlan plain_plan = FaultPlan()) {
    auto in = FaultStream::Create(cipher, cipher_plan);
    in->set_position(cipher.size());
    auto out = FaultStream::Create(std::string(), plain_plan);
    Opened opened{E_UNEXPECTED, "", "unchanged"};
    opened.hr = manager_.DecryptStream(in.Get(), out.Get(), key, &opened.header);
    opened.plain = out->contents();
    return opened;
  }

  int Status() {
    int status = -1;
    EXPECT_HR_OK(manager_.GetStatus(&status));
    return status;
  }

  // VerifyPin's result, with the flag and retries it reported.
  HRESULT Verify(const std::u16string& pin, bool* success, int* retries) {
    dv::ScopedBstr text(dv::AllocBstr(pin));
    return manager_.VerifyPin(text.Get(), success, retries);
  }

  SignedFakeSof fake_;
  XSofLib table_;
  SDKConfig config_;
  // Declared after the table and the configuration whose addresses it holds, so that it is
  // destroyed before them.
  XUKeyManager manager_{&table_, &config_};
};

TEST_F(UKeyManagerTest, EncryptionLogsInOnceThenEnciphersChunkByChunk) {
  const std::string plain = Plaintext("abc", Filler(33));  // 40 bytes: chunks of 32 and 8
  Sealed sealed = Encrypt(plain);
  ASSERT_HR_OK(sealed.hr);
  // The key is handed out as Base64 of 16 bytes, while the fake logs it as 32 hex digits;
  // converting it lets the log lines be compared whole.
  const std::string key = HexEncode(Base64Decode(sealed.key));
  ASSERT_EQ(32u, key.size());
  EXPECT_EQ(
      kLoginCalls + Lines({
                        "GenRandom app=ok length=16",
                        "SymEncryptData app=ok key=" + key + " keylen=16 in=32 out=null len=0",
                        "SymEncryptData app=ok key=" + key + " keylen=16 in=32 out=set len=48",
                        "SymEncryptData app=ok key=" + key + " keylen=16 in=8 out=null len=0",
                        "SymEncryptData app=ok key=" + key + " keylen=16 in=8 out=set len=16",
                    }),
      fake_.calls());
  EXPECT_EQ((std::vector<int>{48, 16}), RecordLengths(sealed.cipher));
  EXPECT_EQ(kUKeyLoggedIn, manager_.status());

  // From here the log has to show decryption alone: no list, method or login, because the login
  // made for the encryption still holds.
  fake_.ClearCalls();
  Opened opened = Decrypt(sealed.cipher, sealed.key);
  ASSERT_HR_OK(opened.hr);
  EXPECT_EQ(Filler(33), opened.plain);
  EXPECT_EQ("abc", opened.header);
  EXPECT_EQ(Lines({
                "SymDecryptData app=ok key=" + key + " keylen=16 in=48 out=null len=0",
                "SymDecryptData app=ok key=" + key + " keylen=16 in=48 out=set len=48",
                "SymDecryptData app=ok key=" + key + " keylen=16 in=16 out=null len=0",
                "SymDecryptData app=ok key=" + key + " keylen=16 in=16 out=set len=16",
            }),
            fake_.calls());

  // The same plaintext must get a new random key each time.
  Sealed again = Encrypt(plain);
  ASSERT_HR_OK(again.hr);
  EXPECT_NE(sealed.key, again.key);
}

// Chunk borders: every record holds one chunk of at most the block size, and the Python
// reader of the record layout finds the same plaintext.
TEST_F(UKeyManagerTest, ChunkBordersRoundTripAndMatchAnOutsideReader) {
  const std::string script_path = dvtest::SourceDir() + "/tests/devices/ukey_stream_check.py";
  dvtest::TempDir dir;
  for (size_t size : {0, 1, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock, 3 * kBlock + 5}) {
    SCOPED_TRACE(size);
    // Sizes 0 and 1 cannot hold the 7 bytes of length and header, so they are plain filler. They
    // test the records without being a valid package.
    const std::string plain = size >= 7 ? Plaintext("abc", Filler(size - 7)) : Filler(size);
    Sealed sealed = Encrypt(plain);
    ASSERT_HR_OK(sealed.hr);
    EXPECT_EQ(16u, Base64Decode(sealed.key).size());
    std::vector<int> expected;
    for (size_t at = 0; at < size; at += kBlock) {
      // Whole blocks plus one for the padding: 33 bytes are cut into 32 and 1 and give records of
      // 48 and 16. 96 bytes give three of 48 with no empty chunk after them, and size 0 gives no
      // record.
      expected.push_back((static_cast<int>(std::min<size_t>(kBlock, size - at)) / 16 + 1) * 16);
    }
    EXPECT_EQ(expected, RecordLengths(sealed.cipher));

    dvtest::WriteFile(dir.File("cipher"), sealed.cipher);
    int status = 0;
    const std::string printed = dvtest::RunCommand(
        {"/usr/bin/python3", script_path, sealed.key, dir.File("cipher"), dir.File("plain")},
        &status);
    ASSERT_EQ(0, status);
    std::string lengths;
    for (int n : expected) lengths += std::to_string(n) + "\n";
    // The script prints one record length per line and writes the plaintext it recovered, so
    // layout and content are both checked without the manager's own reader.
    EXPECT_EQ(lengths, printed);
    EXPECT_EQ(plain, dvtest::ReadFile(dir.File("plain")));

    Opened opened = Decrypt(sealed.cipher, sealed.key);
    if (size >= 7) {
      EXPECT_HR_OK(opened.hr);
      EXPECT_EQ(plain.substr(7), opened.plain);
      EXPECT_EQ("abc", opened.header);
    } else if (size == 0) {
      EXPECT_HR_OK(opened.hr);  // an empty stream: nothing to write, no header
      EXPECT_EQ("", opened.plain);
      EXPECT_EQ("", opened.header);
    } else {
      // Size 1 was enciphered correctly, as the script has shown, but a single byte cannot hold
      // the header length that decryption looks for.
      EXPECT_HR_EQ(E_FAIL, opened.hr);
    }
  }
}

TEST_F(UKeyManagerTest, BlockSizeBelowOneFailsAfterTheKeyWasMade) {
  for (int block : {0, -1}) {
    config_.crypt_block_size = block;
    fake_.ClearCalls();
    Sealed sealed = Encrypt(Plaintext("abc", "x"));
    EXPECT_HR_EQ(E_FAIL, sealed.hr);
    // The block size is looked at after GenRandom, so a key already exists by then; it still must
    // not reach the caller, and nothing may be written.
    EXPECT_EQ("unchanged", sealed.key);
    EXPECT_EQ("", sealed.cipher);
    EXPECT_NE(std::string::npos, fake_.calls().find("GenRandom app=ok length=16\n"));
    EXPECT_EQ(std::string::npos, fake_.calls().find("SymEncryptData"));
  }
}

TEST_F(UKeyManagerTest, HeaderAndFirstChunkBorder) {
  const std::string header(20, 'h');  // 24 bytes with its length
  const std::string plain = Plaintext(header, Filler(50));
  const struct {
    int block;
    HRESULT decrypted;
  } cases[] = {{23, E_FAIL}, {24, S_OK}, {25, S_OK}, {1, E_FAIL}};
  // The length and header must lie whole in the first chunk. A block of 23 cuts off the last
  // header byte, 24 leaves the first chunk without any body, and 1 does not even hold the length.
  // Encryption accepts all of them, so the failure shows only on decryption.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    config_.crypt_block_size = c.block;
    Sealed sealed = Encrypt(plain);
    ASSERT_HR_OK(sealed.hr);
    config_.crypt_block_size = kBlock;  // decryption does not depend on it
    Opened opened = Decrypt(sealed.cipher, sealed.key);
    EXPECT_HR_EQ(c.decrypted, opened.hr);
    if (c.decrypted == S_OK) {
      EXPECT_EQ(Filler(50), opened.plain);
      EXPECT_EQ(header, opened.header);
    }
  }
}

TEST_F(UKeyManagerTest, FirstChunkWithoutItsHeaderFails) {
  // Encryption does not look into the plaintext, so these texts are enciphered without complaint.
  // In the last one 0xFFFFFFFF + 4 is 3 in 32 bits, which would pass a check against the chunk's 8
  // bytes.
  const std::string cases[] = {
      std::string("\x01\x02\x03", 3),  // too short for the length
      Le32(0) + "body",                // no header
      Le32(9) + "12345678",            // header longer than the chunk
      Le32(0xFFFFFFFFu) + "body",      // a length that wraps when 4 is added
  };
  for (const std::string& plain : cases) {
    Sealed sealed = Encrypt(plain);
    ASSERT_HR_OK(sealed.hr);
    Opened opened = Decrypt(sealed.cipher, sealed.key);
    EXPECT_HR_EQ(E_FAIL, opened.hr);
    EXPECT_EQ("", opened.plain);
    EXPECT_EQ("unchanged", opened.header);
  }
}

TEST_F(UKeyManagerTest, StatusFollowsTheUserList) {
  const struct {
    int users;
    int retries;
    int status;
  } cases[] = {{0, 3, kUKeyAbsent},
               {1, 3, kUKeyPresent},
               {1, 0, kUKeyPinLocked},
               {2, 3, kUKeySeveral},
               {5, 0, kUKeySeveral}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.users);
    // A manager remembers its status, so each row needs a new one.
    XUKeyManager manager(&table_, &config_);
    script().user_count = c.users;
    script().retries = c.retries;
    int status = -1;
    ASSERT_HR_OK(manager.GetStatus(&status));
    EXPECT_EQ(c.status, status);
    fake_.ClearCalls();
    script().user_count = 1;
    ASSERT_HR_OK(manager.GetStatus(&status));  // answered from memory
    EXPECT_EQ(c.status, status);
    EXPECT_EQ("", fake_.calls());
  }
}

TEST_F(UKeyManagerTest, StatusQueryCallsAndFailures) {
  // The first query also opens the middleware, and it stops after the retry count: the method, the
  // certificate and the PIN wait for an operation that needs a login.
  EXPECT_EQ(kUKeyPresent, Status());
  EXPECT_EQ(Lines({"InitializeEx callback=set context=set", "GetUserListEx app=ok",
                   "GetPinRetryCount app=ok cert=CERT-0"}),
            fake_.calls());
  EXPECT_HR_EQ(E_INVALIDARG, manager_.GetStatus(nullptr));

  struct Case {
    const char* name;
    void (*script)(FakeSofScript*);
    HRESULT hr;
  };
  // An answer that claims success but cannot be used, such as a negative count or a user without
  // an identifier, has to give the same error as a call that failed.
  const Case cases[] = {
      {"initialize", [](FakeSofScript* s) { s->initialize_result = 3; }, UKeyError::kInitialize},
      {"list", [](FakeSofScript* s) { s->user_list_result = 2; }, UKeyError::kUserList},
      {"count without entries", [](FakeSofScript* s) { s->entries_missing = true; },
       UKeyError::kUserList},
      {"user without identifier", [](FakeSofScript* s) { s->cert_id_missing = true; },
       UKeyError::kUserList},
      {"negative count", [](FakeSofScript* s) { s->user_count = -2; }, UKeyError::kUserList},
      {"retry count", [](FakeSofScript* s) { s->retry_result = 1; }, UKeyError::kPinRetryCount},
      {"negative retries", [](FakeSofScript* s) { s->retries = -1; }, UKeyError::kPinRetryCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh script leaves each row with its own fault only.
    script() = FakeSofScript();
    c.script(&script());
    XUKeyManager manager(&table_, &config_);
    int status = -1;
    EXPECT_HR_EQ(c.hr, manager.GetStatus(&status));
    EXPECT_EQ(-1, status);
    std::string key = "unchanged";
    auto plain = FaultStream::Create("x");
    auto cipher = FaultStream::Create();
    // The same error must come out of a stream operation, which needs the user list before it can
    // do anything with the key.
    EXPECT_HR_EQ(c.hr, manager.EncryptStream(plain.Get(), cipher.Get(), &key));
    EXPECT_EQ("unchanged", key);
  }
}

TEST_F(UKeyManagerTest, UserListsAreReleasedBeforeTheNextIsRead) {
  script().user_count = 2;
  EXPECT_EQ(kUKeySeveral, Status());
  // The manager keeps the list between operations, because the identifier it passes to later calls
  // belongs to it. It frees the old list just before asking for the next, so the count must stay
  // at one.
  EXPECT_EQ(1, fake_.ListsHeld());
  fake_.ClearCalls();
  script().user_count = 1;
  fake_.FireEvent();
  EXPECT_EQ(Lines({"<event 1>", "FreeUserInfo app=ok count=2", "GetUserListEx app=ok",
                   "GetPinRetryCount app=ok cert=CERT-0"}),
            fake_.calls());
  EXPECT_EQ(1, fake_.ListsHeld());
  EXPECT_EQ(kUKeyPresent, manager_.status());
}

TEST_F(UKeyManagerTest, StreamsNeedExactlyOneUsableKey) {
  const struct {
    int users;
    int retries;
    int status;
  } cases[] = {{0, 3, kUKeyAbsent}, {2, 3, kUKeySeveral}, {1, 0, kUKeyPinLocked}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.users);
    // No event is fired between the rows. A stream operation that finds no usable key therefore
    // has to read the list again; relying on the remembered status would still report an absent
    // key in the row with two users.
    script().user_count = c.users;
    script().retries = c.retries;
    EXPECT_HR_EQ(UKeyError::kNotOneKey, Encrypt("plain").hr);
    // The record is well formed, so the stream itself gives no cause for failure.
    EXPECT_HR_EQ(UKeyError::kNotOneKey, Decrypt(Le32(16) + std::string(16, 'c'), "key").hr);
    EXPECT_EQ(c.status, manager_.status());
    // The PIN must not be sent when there is no single key to send it to, or when that key is
    // locked.
    EXPECT_EQ(std::string::npos, fake_.calls().find("Login"));
  }
}

TEST_F(UKeyManagerTest, LoginFailures) {
  // Login code 7 and certificate codes -1 to -5 have errors of their own. Other codes fall to the
  // general ones, so -6 and 1 both give kCertificate and a login answer of -1 gives kLogin.
  const struct {
    const char* name;
    int set_method;
    int validate;
    int login;
    HRESULT hr;
  } cases[] = {
      {"method", 5, 0, 0, UKeyError::kSetEncryptMethod},
      {"login 7", 0, 0, 7, UKeyError::kLoginCode7},
      {"login 1", 0, 0, 1, UKeyError::kLogin},
      {"login -1", 0, 0, -1, UKeyError::kLogin},
      {"validate -1", 0, -1, 0, UKeyError::kCertificateCode1},
      {"validate -2", 0, -2, 0, UKeyError::kCertificateCode2},
      {"validate -3", 0, -3, 0, UKeyError::kCertificateCode3},
      {"validate -4", 0, -4, 0, UKeyError::kCertificateCode4},
      {"validate -5", 0, -5, 0, UKeyError::kCertificateCode5},
      {"validate -6", 0, -6, 0, UKeyError::kCertificate},
      {"validate 1", 0, 1, 0, UKeyError::kCertificate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script().set_method_result = c.set_method;
    script().validate_result = c.validate;
    script().login_result = c.login;
    // Both directions go through the same login, so each fault has to give the same error in each.
    EXPECT_HR_EQ(c.hr, Encrypt("plain").hr);
    EXPECT_HR_EQ(c.hr, Decrypt(Le32(16) + std::string(16, 'c'), "key").hr);
    EXPECT_NE(kUKeyLoggedIn, manager_.status());
  }
  script() = FakeSofScript();
  EXPECT_HR_OK(Encrypt("plain").hr);  // nothing of the failures sticks
}

TEST_F(UKeyManagerTest, CertificateExportAnswersOutsideTheBufferFail) {
  // The export takes a query for the length and then a call that fills the buffer. Either can fail
  // outright or succeed with a length that does not fit the buffer.
  const struct {
    const char* name;
    int query;
    int fill;
    FakeSofLie query_lie;
    FakeSofLie fill_lie;
  } cases[] = {
      {"query fails", 4, 0, kFakeSofTruthful, kFakeSofTruthful},
      {"fill fails", 0, 4, kFakeSofTruthful, kFakeSofTruthful},
      {"negative length", 0, 0, kFakeSofNegative, kFakeSofTruthful},
      {"huge length", 0, 0, kFakeSofLonger, kFakeSofTruthful},
      {"filled past the buffer", 0, 0, kFakeSofTruthful, kFakeSofLonger},
      {"filled negative", 0, 0, kFakeSofTruthful, kFakeSofNegative},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script().export_result = c.query;
    script().export_fill_result = c.fill;
    script().export_query_lie = c.query_lie;
    script().export_fill_lie = c.fill_lie;
    EXPECT_HR_EQ(UKeyError::kCertificate, Encrypt("plain").hr);
    // A certificate with a wrong length must not be passed on. The log is not cleared between
    // rows, so this covers all rows so far.
    EXPECT_EQ(std::string::npos, fake_.calls().find("ValidateCert"));
  }
}

TEST_F(UKeyManagerTest, ChunkEncryptionFailuresStopAtTheFailingChunk) {
  const std::string plain = Plaintext("abc", Filler(60));  // chunks of 32, 32 and 3
  // Calls are counted from the start of the row, two per chunk: 1 and 2 are the length query and
  // the output of the first chunk, 3 and 4 those of the second. A fault at 3 or 4 thus leaves one
  // finished record behind.
  const struct {
    const char* name;
    int fail_call;
    int lie_call;
    FakeSofLie lie;
    size_t records_kept;
  } cases[] = {
      {"query fails", 1, 0, kFakeSofTruthful, 0},
      {"second chunk fails", 4, 0, kFakeSofTruthful, 1},
      {"query length 0", 0, 1, kFakeSofZero, 0},
      {"query length negative", 0, 1, kFakeSofNegative, 0},
      {"query length huge", 0, 3, kFakeSofLonger, 1},
      {"output length 0", 0, 2, kFakeSofZero, 0},
      {"output negative", 0, 4, kFakeSofNegative, 1},
      {"output past the buffer", 0, 2, kFakeSofLonger, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.ClearCalls();
    script().encrypt_fail_call = c.fail_call;
    script().encrypt_lie_call = c.lie_call;
    script().encrypt_lie = c.lie;
    Sealed sealed = Encrypt(plain);
    EXPECT_HR_EQ(UKeyError::kEncrypt, sealed.hr);
    // Records already written stay in the output, but without the key, which is handed over only
    // when the whole stream has been enciphered.
    EXPECT_EQ("unchanged", sealed.key);
    EXPECT_EQ(c.records_kept, sealed.cipher.empty() ? 0 : RecordLengths(sealed.cipher).size());
    script().encrypt_fail_call = 0;
    script().encrypt_lie_call = 0;
  }
  // A failed GenRandom is reported with the same error as a failed chunk.
  script().random_result = 2;
  EXPECT_HR_EQ(UKeyError::kEncrypt, Encrypt(plain).hr);
}

TEST_F(UKeyManagerTest, ChunkDecryptionFailures) {
  script().random_fill = 0x5c;  // a fixed key, so a wrong key fails the same way each run
  const std::string plain = Plaintext("abc", Filler(60));
  Sealed sealed = Encrypt(plain);
  ASSERT_HR_OK(sealed.hr);
  // The calls are numbered as for encryption. When the second chunk fails, the first has already
  // been written: 32 bytes less the 7 of length and header leave 25.
  const struct {
    const char* name;
    int fail_call;
    int lie_call;
    FakeSofLie lie;
    size_t written;
  } cases[] = {
      {"query fails", 1, 0, kFakeSofTruthful, 0},
      {"second chunk fails", 4, 0, kFakeSofTruthful, 25},
      {"query length 0", 0, 1, kFakeSofZero, 0},
      {"query length negative", 0, 3, kFakeSofNegative, 25},
      {"query length huge", 0, 1, kFakeSofLonger, 0},
      {"output length 0", 0, 2, kFakeSofZero, 0},
      {"output negative", 0, 2, kFakeSofNegative, 0},
      {"output past the buffer", 0, 4, kFakeSofLonger, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.ClearCalls();
    script().decrypt_fail_call = c.fail_call;
    script().decrypt_lie_call = c.lie_call;
    script().decrypt_lie = c.lie;
    Opened opened = Decrypt(sealed.cipher, sealed.key);
    EXPECT_HR_EQ(UKeyError::kDecrypt, opened.hr);
    EXPECT_EQ(c.written, opened.plain.size());
    // The header is handed over only after the last record, even though it was found in the first
    // chunk and plaintext has already been written.
    EXPECT_EQ("unchanged", opened.header);
  }
  script().decrypt_fail_call = 0;
  script().decrypt_lie_call = 0;
  const std::string wrong = Base64Encode(std::string(16, '\x5d'));
  EXPECT_HR_EQ(UKeyError::kDecrypt, Decrypt(sealed.cipher, wrong).hr);
  EXPECT_HR_EQ(UKeyError::kDecrypt, Decrypt(sealed.cipher, "").hr);  // no key at all
  // The right key still works, so the failures came from the faults and the wrong keys, and none
  // of them lasts.
  EXPECT_HR_OK(Decrypt(sealed.cipher, sealed.key).hr);
}

TEST_F(UKeyManagerTest, CutAndLyingCipherStreams) {
  Sealed sealed = Encrypt(Plaintext("abc", Filler(60)));
  ASSERT_HR_OK(sealed.hr);
  const std::string& cipher = sealed.cipher;  // records of 48, 48 and 16 bytes
  const struct {
    const char* name;
    std::string bytes;
    HRESULT hr;
  } cases[] = {
      {"whole", cipher, S_OK},
      {"ends after the first record", cipher.substr(0, 52), S_OK},
      {"ends inside a length", cipher.substr(0, 54), E_FAIL},
      {"ends inside a record", cipher.substr(0, 60), E_FAIL},
      {"partial zero length", cipher.substr(0, 52) + std::string("\0\0", 2), E_INVALIDARG},
      {"zero length", Le32(0) + cipher, E_INVALIDARG},
      {"length above int", cipher.substr(0, 52) + Le32(0x80000000u) + "x", E_INVALIDARG},
      {"lying length", cipher.substr(0, 52) + Le32(0x7FFFFFFFu) + "x", E_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_HR_EQ(c.hr, Decrypt(c.bytes, sealed.key).hr);
  }
}

TEST_F(UKeyManagerTest, StreamFailuresAreReturned) {
  const std::string plain = Plaintext("abc", Filler(60));
  Sealed sealed = Encrypt(plain);
  ASSERT_HR_OK(sealed.hr);

  // Both directions rewind their input first and return the stream's own error if that fails.
  FaultPlan seek;
  seek.seek_fails_on_call = 1;
  seek.failure = STG_E_SEEKERROR;
  EXPECT_HR_EQ(STG_E_SEEKERROR, Encrypt(plain, seek).hr);
  EXPECT_HR_EQ(STG_E_SEEKERROR, Decrypt(sealed.cipher, sealed.key, seek).hr);

  FaultPlan read;
  // For encryption, byte 40 lies in the second chunk, so one record of 48 has been written by
  // then. For decryption it lies inside the first record. Encryption turns the error into E_FAIL,
  // while decryption returns the stream's own code.
  read.read_fails_at = 40;
  read.failure = STG_E_READFAULT;
  Sealed cut = Encrypt(plain, read);
  EXPECT_HR_EQ(E_FAIL, cut.hr);
  EXPECT_EQ((std::vector<int>{48}), RecordLengths(cut.cipher));
  EXPECT_HR_EQ(STG_E_READFAULT, Decrypt(sealed.cipher, sealed.key, read).hr);

  FaultPlan write;
  // The first record ends at 52 and the second length at 56, so the write fails inside the second
  // record.
  write.write_fails_at = 60;
  write.failure = STG_E_MEDIUMFULL;
  EXPECT_HR_EQ(E_FAIL, Encrypt(plain, FaultPlan(), write).hr);
  // The first chunk writes 25 bytes of plaintext, so byte 30 falls into the second. A failed write
  // gives E_FAIL in both directions.
  write.write_fails_at = 30;
  Opened opened = Decrypt(sealed.cipher, sealed.key, FaultPlan(), write);
  EXPECT_HR_EQ(E_FAIL, opened.hr);

  FaultPlan trickle;  // short reads everywhere still give whole chunks and records
  trickle.max_read = 3;
  Sealed slow = Encrypt(plain, trickle);
  ASSERT_HR_OK(slow.hr);
  EXPECT_EQ((std::vector<int>{48, 48, 16}), RecordLengths(slow.cipher));
  Opened back = Decrypt(slow.cipher, slow.key, trickle);
  ASSERT_HR_OK(back.hr);
  EXPECT_EQ(Filler(60), back.plain);

  std::string key;
  EXPECT_HR_EQ(E_INVALIDARG, manager_.EncryptStream(nullptr, nullptr, &key));
  EXPECT_HR_EQ(E_INVALIDARG, manager_.DecryptStream(nullptr, nullptr, key, nullptr));
}

TEST_F(UKeyManagerTest, VerifyPinNeedsAListOfOneKey) {
  bool success = true;
  int retries = 0;
  // Unlike a stream operation, VerifyPin() does not read the user list itself; without an earlier
  // status query it fails before calling the middleware. It clears `success` and reports -3 in
  // place of a number of tries.
  EXPECT_HR_EQ(UKeyError::kNotOneKey, Verify(u"1234", &success, &retries));
  EXPECT_FALSE(success);
  EXPECT_EQ(-3, retries);
  EXPECT_EQ("", fake_.calls());

  script().user_count = 2;
  EXPECT_EQ(kUKeySeveral, Status());
  retries = 0;
  EXPECT_HR_EQ(UKeyError::kNotOneKey, Verify(u"1234", &success, &retries));
  EXPECT_EQ(-3, retries);
}

TEST_F(UKeyManagerTest, VerifyPinLogsInWithTheGivenPin) {
  EXPECT_EQ(kUKeyPresent, Status());
  fake_.ClearCalls();
  bool success = false;
  int retries = 42;
  // The PIN arrives as UTF-16 and must reach the middleware as UTF-8. A success leaves `retries`
  // alone, hence the 42 below.
  EXPECT_HR_OK(Verify(u"密码 12", &success, &retries));
  EXPECT_TRUE(success);
  EXPECT_EQ(42, retries);
  EXPECT_EQ(kUKeyLoggedIn, manager_.status());
  EXPECT_EQ(Lines({"ExportUserCert app=ok cert=CERT-0 buffer=null length=0",
                   "ExportUserCert app=ok cert=CERT-0 buffer=set length=25",
                   "ValidateCert app=ok length=25 cert=exported",
                   "Login app=ok cert=CERT-0 pin=密码 12"}),
            fake_.calls());

  // The next stream operation sets the method again but does not log in.
  fake_.ClearCalls();
  ASSERT_HR_OK(Encrypt("x").hr);
  // A position of 0 means that the log begins with these two calls, one right after the other, so
  // there is no room for a login between them.
  EXPECT_EQ(0u, fake_.calls().find("SetEncryptMethod app=ok 0x401\nGenRandom"));
}

TEST_F(UKeyManagerTest, VerifyPinFailuresReportRetries) {
  EXPECT_EQ(kUKeyPresent, Status());
  // After a refused login `retries` is the number of tries left; if that query fails, its error
  // replaces the login's and `retries` is -3. Certificate codes -1 to -5 are reported as the code
  // less 4, so -1 gives -5 and -5 gives -9, and other codes give -4.
  const struct {
    const char* name;
    int validate;
    int login;
    int retry_result;
    int tries;
    HRESULT hr;
    int retries;
    int status;
  } cases[] = {
      {"login 7", 0, 7, 0, 2, UKeyError::kLoginCode7, 2, kUKeyPresent},
      {"login 3", 0, 3, 0, 1, UKeyError::kLogin, 1, kUKeyPresent},
      {"retry count fails", 0, 7, 1, 2, UKeyError::kPinRetryCount, -3, kUKeyPresent},
      {"negative retries", 0, 7, 0, -2, UKeyError::kPinRetryCount, -3, kUKeyPresent},
      {"validate -1", -1, 0, 0, 2, UKeyError::kCertificateCode1, -5, kUKeyPresent},
      {"validate -2", -2, 0, 0, 2, UKeyError::kCertificateCode2, -6, kUKeyPresent},
      {"validate -3", -3, 0, 0, 2, UKeyError::kCertificateCode3, -7, kUKeyPresent},
      {"validate -4", -4, 0, 0, 2, UKeyError::kCertificateCode4, -8, kUKeyPresent},
      {"validate -5", -5, 0, 0, 2, UKeyError::kCertificateCode5, -9, kUKeyPresent},
      {"validate 9", 9, 0, 0, 2, UKeyError::kCertificate, -4, kUKeyPresent},
      {"no tries left", 0, 7, 0, 0, UKeyError::kLoginCode7, 0, kUKeyPinLocked},  // stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script().validate_result = c.validate;
    script().login_result = c.login;
    script().retry_result = c.retry_result;
    script().retries = c.tries;
    bool success = true;
    int retries = 99;
    EXPECT_HR_EQ(c.hr, Verify(u"0000", &success, &retries));
    EXPECT_FALSE(success);
    EXPECT_EQ(c.retries, retries);
    EXPECT_EQ(c.status, manager_.status());
    // The retries pointer may be null. In the last row the key is already locked, and VerifyPin()
    // still has to give the login error, where a stream operation would answer kNotOneKey.
    EXPECT_HR_EQ(c.hr, Verify(u"0000", &success, nullptr));
  }
}

// What the status callback has seen. With `manager` set, the callback also asks that manager for
// its status and keeps the answer in `status_inside`.
struct Seen {
  std::vector<int> statuses;
  XUKeyManager* manager = nullptr;
  int status_inside = -1;
};

void RecordStatus(void* context, int status) {
  auto* seen = static_cast<Seen*>(context);
  seen->statuses.push_back(status);
  // The host may call the manager from inside its callback. A manager that held an ordinary lock
  // while calling out would hang here.
  if (seen->manager) seen->manager->GetStatus(&seen->status_inside);
}

TEST_F(UKeyManagerTest, DeviceEventsRefreshTheStatusAndReachTheHost) {
  Seen seen;
  seen.manager = &manager_;
  ASSERT_HR_OK(manager_.SetStatusCallback(&RecordStatus, &seen));
  ASSERT_HR_OK(Encrypt("x").hr);
  EXPECT_EQ(kUKeyLoggedIn, manager_.status());

  // The status was "logged in" until now, so the event has to replace the login with what the new
  // list says.
  script().user_count = 0;  // the key is pulled out
  fake_.FireEvent();
  EXPECT_EQ(std::vector<int>{kUKeyAbsent}, seen.statuses);
  EXPECT_EQ(kUKeyAbsent, seen.status_inside);
  fake_.ClearCalls();
  EXPECT_EQ(kUKeyAbsent, Status());  // known without a new query
  EXPECT_EQ("", fake_.calls());

  script().user_count = 1;  // plugged in again: the next stream logs in afresh
  // Middleware may report events on a thread of its own. Joining before the checks means that
  // `seen` needs no lock.
  std::thread other([this] { fake_.FireEvent(); });
  other.join();
  EXPECT_EQ((std::vector<int>{kUKeyAbsent, kUKeyPresent}), seen.statuses);
  fake_.ClearCalls();
  ASSERT_HR_OK(Encrypt("x").hr);
  EXPECT_NE(std::string::npos, fake_.calls().find("Login app=ok cert=CERT-0 pin=1234"));

  script().user_list_result = 1;  // a failed refresh leaves the status unknown
  fake_.FireEvent();
  // The host hears of a failed refresh as well, so that it does not go on showing the status from
  // before.
  EXPECT_EQ(kUKeyNotQueried, seen.statuses.back());

  ASSERT_HR_OK(manager_.SetStatusCallback(nullptr, nullptr));
  script().user_list_result = 0;
  fake_.FireEvent();
  // Without a callback the event still refreshes the manager's status, but the host's list stays
  // at three: absent, present and not queried.
  EXPECT_EQ(3u, seen.statuses.size());
  EXPECT_EQ(kUKeyPresent, manager_.status());
}

// A middleware may deliver a device event on the calling thread from inside one of its
// calls. The event waits until the operation is done: the user list the call was given is
// not freed under it, no list is lost, and the host hears of the event once, with the status
// of a refresh made after the operation, which also ends the login.
TEST_F(UKeyManagerTest, EventFromInsideAMiddlewareCallIsHandledAfterTheOperation) {
  enum Operation { kEncrypt, kQuery, kVerify };
  const struct {
    const char* call;
    Operation operation;
  } cases[] = {
      {"GetUserListEx", kQuery},    {"GetPinRetryCount", kQuery}, {"GetUserListEx", kEncrypt},
      {"ExportUserCert", kEncrypt}, {"Login", kEncrypt},          {"GenRandom", kEncrypt},
      {"ExportUserCert", kVerify},  {"Login", kVerify},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.operation));
    script() = FakeSofScript();
    // Only the difference counts, so lists held before the row do not matter.
    const int lists_held = fake_.ListsHeld();
    XUKeyManager manager(&table_, &config_);
    Seen seen;
    seen.manager = &manager;
    ASSERT_HR_OK(manager.SetStatusCallback(&RecordStatus, &seen));
    int status = -1;
    if (c.operation == kVerify) {
      // VerifyPin() needs a list that has been read before. This comes ahead of arming the event,
      // so the query does not use the event up.
      ASSERT_HR_OK(manager.GetStatus(&status));
    }
    std::strncpy(script().event_inside, c.call, sizeof(script().event_inside) - 1);
    fake_.ClearCalls();
    auto plain = FaultStream::Create("x");
    auto cipher = FaultStream::Create();
    std::string key;
    bool success = false;
    dv::ScopedBstr pin(dv::AllocBstr(u"1234"));
    switch (c.operation) {
      case kEncrypt:
        EXPECT_HR_OK(manager.EncryptStream(plain.Get(), cipher.Get(), &key));
        break;
      case kQuery:
        EXPECT_HR_OK(manager.GetStatus(&status));
        break;
      case kVerify:
        EXPECT_HR_OK(manager.VerifyPin(pin.Get(), &success, nullptr));
        EXPECT_TRUE(success);
        break;
    }
    // The fake clears the name when it delivers the event; a name still there would mean that the
    // row tested nothing.
    EXPECT_EQ('\0', script().event_inside[0]) << "the event was not delivered";
    EXPECT_EQ(std::vector<int>{kUKeyPresent}, seen.statuses);
    EXPECT_EQ(kUKeyPresent, seen.status_inside);
    EXPECT_EQ(kUKeyPresent, manager.status());
    // One more than before is the list of the refresh; the one the interrupted operation worked
    // with must have been freed.
    EXPECT_EQ(lists_held + 1, fake_.ListsHeld());
    // Every identifier the middleware was given was still the one of a held list.
    const std::string calls = fake_.calls();
    for (const char* call : {"GetPinRetryCount", "ExportUserCert", "Login"}) {
      const std::string line = std::string("\n") + call + " app=ok cert=";
      for (size_t at = calls.find(line); at != std::string::npos; at = calls.find(line, at + 1)) {
        EXPECT_EQ(0, calls.compare(at + line.size(), 6, "CERT-0")) << calls;
        // The identifier must end after its six characters, at a space or at the line's end, so a
        // longer text that merely begins with CERT-0 does not pass.
        EXPECT_NE(std::string::npos, std::string(" \n").find(calls[at + line.size() + 6]));
      }
    }
    fake_.ClearCalls();
    // The refresh ended the login, so the next stream operation has to log in again even where the
    // interrupted one had succeeded.
    ASSERT_HR_OK(manager.EncryptStream(plain.Get(), cipher.Get(), &key));
    EXPECT_NE(std::string::npos, fake_.calls().find("\nLogin app=ok cert=CERT-0 pin=1234\n"));
  }
}

// What the host saw of the events of one operation, and on which threads.
struct SeenThreads {
  std::vector<int> statuses;
  std::vector<std::thread::id> threads;
};

void RecordStatusAndThread(void* context, int status) {
  auto* seen = static_cast<SeenThreads*>(context);
  seen->statuses.push_back(status);
  seen->threads.push_back(std::this_thread::get_id());
}

// A middleware commonly serialises its entry points on one lock and holds it while a thread
// of its own delivers a device event. That event must not wait for the operation in progress,
// whose next middleware call waits for the lock: the operation handles the event when it ends
// and the host hears of it then, on the operation's thread. Each case runs in a child process
// that an alarm ends, so that a hang fails the case instead of the test run.
TEST_F(UKeyManagerTest, EventDeliveredUnderTheMiddlewaresLockDoesNotWaitForTheOperation) {
  const struct {
    const char* call;  // the operation's next call waits for the delivery to end
    bool encrypt;      // else a status query
  } cases[] = {{"GetUserListEx", false}, {"Login", true}, {"SymEncryptData", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const auto scenario = [&]() -> std::string {
      XUKeyManager manager(&table_, &config_);
      SeenThreads seen;
      manager.SetStatusCallback(&RecordStatusAndThread, &seen);
      std::strncpy(script().event_thread_after, c.call, sizeof(script().event_thread_after) - 1);
      int status = -1;
      std::string key;
      auto plain = FaultStream::Create("x");
      auto cipher = FaultStream::Create();
      const HRESULT hr = c.encrypt ? manager.EncryptStream(plain.Get(), cipher.Get(), &key)
                                   : manager.GetStatus(&status);
      fake_.AwaitEvents();
      if (hr != S_OK) return "the operation answered " + HrText(hr);
      if (script().event_thread_after[0] != '\0') return "no event was delivered";
      if (seen.statuses != std::vector<int>{kUKeyPresent}) return "the host heard otherwise";
      if (seen.threads[0] != std::this_thread::get_id()) return "heard on another thread";
      if (manager.status() != kUKeyPresent) return "the event left no fresh status";
      return std::string();
    };
    EXPECT_EXIT(
        {
          alarm(10);
          const std::string problem = scenario();
          std::fputs(problem.c_str(), stderr);
          std::_Exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// The process-wide functions, on the process's manager and table.
TEST(UKeyProcessTest, FunctionsForwardToTheProcessManager) {
  SignedFakeSof fake;
  fake.WriteSettings();
  GetSDKConfig().pin = "1234";
  GetSDKConfig().crypt_block_size = kBlock;
  int retries = 7;
  // No status has been asked for in this test, so the process's manager has no list yet and
  // answers without calling the middleware.
  EXPECT_HR_EQ(UKeyError::kNotOneKey, UKeyVerifyPin(u"1234", &retries));
  EXPECT_EQ(-3, retries);
  ASSERT_TRUE(fake.Attach());
  EXPECT_EQ("", fake.calls());

  int status = -1;
  ASSERT_HR_OK(UKeyGetStatus(&status));
  EXPECT_EQ(kUKeyPresent, status);
  retries = 7;
  ASSERT_HR_OK(UKeyVerifyPin(u"1234", &retries));
  // The process-wide function reports 0 on success, whereas the manager's own VerifyPin() leaves
  // the number untouched.
  EXPECT_EQ(0, retries);
  fake.script().login_result = 7;
  fake.script().retries = 2;
  EXPECT_EQ(9003, HResult2ErrorCode(UKeyVerifyPin(u"9999", &retries)));
  EXPECT_EQ(2, retries);
  // Both pointers may be null: a null PIN is passed on as an empty one, which the log line below
  // shows.
  EXPECT_HR_EQ(UKeyError::kLoginCode7, UKeyVerifyPin(nullptr, nullptr));
  EXPECT_NE(std::string::npos, fake.calls().find("Login app=ok cert=CERT-0 pin=\n"));
  fake.script().login_result = 0;

  // 4 + 6 + 70 = 80 bytes, so with the block size of 32 the stream is cut into chunks of 32, 32
  // and 16.
  const std::string plain = Plaintext("sealed", Filler(70));
  auto in = FaultStream::Create(plain);
  auto cipher = FaultStream::Create();
  std::string key;
  ASSERT_HR_OK(UKeyEncryptStream(in.Get(), cipher.Get(), &key));
  auto out = FaultStream::Create();
  std::string header;
  // The cipher stream is passed on as encryption left it, because decryption rewinds its input.
  ASSERT_HR_OK(UKeyDecryptStream(cipher.Get(), out.Get(), key, &header));
  EXPECT_EQ("sealed", header);
  EXPECT_EQ(Filler(70), out->contents());

  Seen seen;
  EXPECT_HR_OK(UKeyMonitorStatusChange(&RecordStatus, &seen));
  fake.script().user_count = 3;
  fake.FireEvent();
  EXPECT_EQ(std::vector<int>{kUKeySeveral}, seen.statuses);
  // The process's manager outlives this test while `seen` lives on the stack, so the callback has
  // to be taken back before returning.
  EXPECT_HR_OK(UKeyMonitorStatusChange(nullptr, nullptr));
}

TEST(UKeyProcessTest, WithoutMiddlewareEveryOperationFailsToOpen) {
  ReloadDeploymentSettingsFrom(std::string());  // the shipped file names no middleware
  int status = -1;
  // The table of the process is not ready and answers -1 to InitializeEx, which the manager
  // reports as a failure to open.
  EXPECT_HR_EQ(UKeyError::kInitialize, UKeyGetStatus(&status));
  EXPECT_EQ(9001, HResult2ErrorCode(UKeyGetStatus(&status)));
  EXPECT_EQ(-1, status);
  auto in = FaultStream::Create("x");
  auto out = FaultStream::Create();
  std::string text = "unchanged";
  EXPECT_HR_EQ(UKeyError::kInitialize, UKeyEncryptStream(in.Get(), out.Get(), &text));
  EXPECT_HR_EQ(UKeyError::kInitialize, UKeyDecryptStream(in.Get(), out.Get(), "k", &text));
  EXPECT_EQ("unchanged", text);
  int retries = 0;
  // Checking a PIN fails earlier than the other operations: it looks for a list first and none has
  // been read, so the error is kNotOneKey and not kInitialize.
  EXPECT_HR_EQ(UKeyError::kNotOneKey, UKeyVerifyPin(u"1234", &retries));
  EXPECT_EQ(-3, retries);
  // Setting or removing the callback only concerns the manager's own state and has to work without
  // middleware.
  EXPECT_HR_OK(UKeyMonitorStatusChange(nullptr, nullptr));
}

}  // namespace
