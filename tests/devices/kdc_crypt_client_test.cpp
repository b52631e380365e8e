/*
 * Drives a client's encryption, decryption and key export against a scripted SDK loaded from the
 * test's folder. A test puts answer codes, buffer faults or texts on Fake(), runs an operation,
 * then compares the HRESULT, the login and service states and the log of SDK calls. The codes are
 * queues used up by successive calls, so their order is the order of the attempts. Resetting
 * client_ starts again without a session or a checked PIN, while the fake keeps its script and log
 * until a test changes them.
 */
#include "devices/kdc_crypt_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/kdc_fixture.h"

namespace {

using dvtest::MemoryStream;
using Calls = std::vector<std::string>;

// The service plaintext: little-endian n, n header bytes, the payload.
std::string Layout(uint32_t n, const std::string& rest) {
  // The low byte goes first, so Layout(6, "sealed...") begins 06 00 00 00. The value of n is not
  // compared with the length of rest, which lets a test write a header length that does not fit.
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  return bytes + rest;
}

// Adds to the fixture a filtered view of the call log, a check of the buffer balance and ways to
// fire the two status callbacks as the SDK would.
class KdcClientTest : public dvtest::KdcTest {
 protected:
  // The calls since the last look, without the buffer releases.
  Calls TakeCalls() {
    // Releases are left out so that an expected list holds just the order of the session and data
    // calls. Clearing the log also makes the next look start from here.
    Calls calls;
    for (const std::string& call : Fake().calls) {
      if (call != "FreeBuffer") calls.push_back(call);
    }
    Fake().calls.clear();
    return calls;
  }
  // The first count finds a buffer that was not handed back, the second a release that the fake
  // counted as wrong. Failure paths need both, because a half-filled result must still be released
  // once.
  void ExpectBuffersReleased() {
    EXPECT_EQ(0, Fake().outstanding_buffers);
    EXPECT_EQ(0, Fake().bad_frees);
  }
  void FireService(int code) {
    // Constructing the client is what registers the service callback, so it must exist before the
    // callback is used. Tests may therefore fire a status before any operation has run.
    Client();
    Fake().service_callback(&code, Fake().service_context);
  }
  // Needs an earlier FireService(0): the USB-key callback is registered when the service reports
  // that it is running, not by an encryption.
  void FireUKey(int code) { Fake().ukey_callback(&code, Fake().ukey_context); }
};

TEST_F(KdcClientTest, EncryptsAndDecryptsThroughOneSession) {
  // With n = 6 the header is "sealed" and the rest, "package bytes", is the payload. Encryption
  // passes these bytes through whole; the split happens after decryption.
  const std::string plain = Layout(6, "sealedpackage bytes");
  std::string cipher, key;
  ASSERT_HR_OK(Encrypt(plain, &cipher, &key));
  EXPECT_EQ("FKDC" + plain, cipher);
  EXPECT_EQ("fake-key-1", key);
  // The order is fixed by what each step needs: the PIN check precedes the challenge, and the
  // answer to the challenge is an argument of InitSDK.
  EXPECT_EQ((Calls{"RegSrvStatusRealTimeMonitor", "VerifyPIN", "GetChallenge", "InitSDK",
                   "EncryptData_Ex"}),
            TakeCalls());
  EXPECT_EQ("1234", Fake().last["pin"]);
  EXPECT_EQ("0", Fake().last["flag"]);
  EXPECT_EQ(folder_ + "token.txt", Fake().last["token"]);
  // The challenge travels from the SDK to the server binding, where the fixture puts "signed:"
  // before it, and comes back as the answer given to InitSDK.
  EXPECT_EQ("signed:challenge-1", Fake().last["answer"]);
  EXPECT_EQ("index-1", Fake().last["index"]);
  EXPECT_EQ("42", Fake().last["user"]);
  EXPECT_EQ("session-1", Fake().last["session"]);
  EXPECT_EQ(KDC_LOGIN_VERIFIED, Client().login_state());
  EXPECT_EQ(KDC_SERVICE_RUNNING, Client().service_state());

  std::string payload, header;
  ASSERT_HR_OK(Decrypt(cipher, &payload, &header));
  EXPECT_EQ("sealed", header);
  EXPECT_EQ("package bytes", payload);
  // The session opened by the encryption is still ready, so decryption adds a single call and
  // neither the PIN nor a challenge is asked for again.
  EXPECT_EQ((Calls{"DecryptData_Ex"}), TakeCalls());
  EXPECT_EQ("the-key", Fake().last["key"]);
  EXPECT_EQ(cipher, Fake().last["data"]);
  EXPECT_TRUE(launches_.empty());
  ExpectBuffersReleased();
}

TEST_F(KdcClientTest, OutputsAreWrittenAtTheStreamsPosition) {
  MemoryStream in("xx" + Layout(1, "hp"));
  MemoryStream out("head:");
  // The two positions are treated differently. The input stands at 3, yet its leading "xx" is
  // encrypted too, because it is read from the start; the output stands at 5, after "head:", and
  // those bytes must survive.
  LARGE_INTEGER at;
  at.QuadPart = 5;
  out.Seek(at, STREAM_SEEK_SET, nullptr);
  at.QuadPart = 3;
  in.Seek(at, STREAM_SEEK_SET, nullptr);
  std::string key;
  ASSERT_HR_OK(Client().EncryptStream(KDC_MODE_ONLINE, &in, &out, &key));
  EXPECT_EQ("head:FKDCxx" + Layout(1, "hp"), out.data());
}

TEST_F(KdcClientTest, ChangeOfUserOpensANewSession) {
  ASSERT_HR_OK(EncryptSomething());
  TakeCalls();
  // The same user and a ready session need just the data call. This is the baseline for the
  // changes below.
  ASSERT_HR_OK(EncryptSomething());
  EXPECT_EQ((Calls{"EncryptData_Ex"}), TakeCalls());

  user_id_ = -1;  // the PIN stays verified: only the session is new
  ASSERT_HR_OK(EncryptSomething());
  EXPECT_EQ((Calls{"GetChallenge", "InitSDK", "EncryptData_Ex"}), TakeCalls());
  // A negative id is passed on as text like any other and does not count as a failure.
  EXPECT_EQ("-1", Fake().last["user"]);

  FireService(0);  // which registers the USB-key monitor
  TakeCalls();
  FireUKey(10001);  // the key was pulled: the next session checks the PIN again
  EXPECT_EQ(KDC_LOGIN_PIN_10001, Client().login_state());
  user_id_ = 7;
  ASSERT_HR_OK(EncryptSomething());
  EXPECT_EQ((Calls{"VerifyPIN", "GetChallenge", "InitSDK", "EncryptData_Ex"}), TakeCalls());
  EXPECT_EQ("7", Fake().last["user"]);
}

TEST_F(KdcClientTest, PinCodesSetTheStatesAndTheResult) {
  struct Case {
    int code;
    HRESULT result;
    int login;
    int service;
  } cases[] = {
      {10001, KDC_E_PIN_10001, KDC_LOGIN_PIN_10001, KDC_SERVICE_UNKNOWN},
      {10004, KDC_E_PIN_10004, KDC_LOGIN_PIN_10004, KDC_SERVICE_UNKNOWN},
      {10005, KDC_E_PIN_10005, KDC_LOGIN_PIN_10005, KDC_SERVICE_UNKNOWN},
      {10012, KDC_E_PIN_10012, KDC_LOGIN_PIN_10012, KDC_SERVICE_UNKNOWN},
      {10020, KDC_E_INSTALL_SERVICE, KDC_LOGIN_NONE, KDC_SERVICE_TO_INSTALL},
      {10021, KDC_E_START_SERVICE, KDC_LOGIN_NONE, KDC_SERVICE_TO_START},
      {1, KDC_E_PIN_OTHER, KDC_LOGIN_NONE, KDC_SERVICE_UNKNOWN},
      {-1, KDC_E_PIN_OTHER, KDC_LOGIN_NONE, KDC_SERVICE_UNKNOWN},
  };
  // A new client for each row brings both states back to their initial values, so a row cannot
  // pass on what the previous one left. Codes 10020 and 10021 describe the service and leave the
  // login state at none; 1 and -1 stand for codes without a state of their own.
  for (const Case& c : cases) {
    client_.reset();
    Fake().verify_pin_codes = {c.code};
    EXPECT_HR_EQ(c.result, EncryptSomething()) << c.code;
    EXPECT_EQ(c.login, Client().login_state()) << c.code;
    EXPECT_EQ(c.service, Client().service_state()) << c.code;
    EXPECT_FALSE(Client().session_ready());
  }
  // Checked once for the whole table: a refused PIN must end the set-up before a challenge is
  // requested.
  EXPECT_EQ(0, Fake().Count("GetChallenge"));
  // A failed check is repeated by the next operation.
  client_.reset();
  // The queue gives 10001 to the first operation and 0 to the second, on one client, so a failure
  // must not be remembered as final.
  Fake().verify_pin_codes = {10001, 0};
  EXPECT_HR_EQ(KDC_E_PIN_10001, EncryptSomething());
  EXPECT_HR_OK(EncryptSomething());
}

TEST_F(KdcClientTest, WithoutAnAnswerToTheChallengeTheSessionFails) {
  struct Case {
    const char* name;
    bool connected;
    bool bound;
    std::u16string prefix;
  } cases[] = {
      {"no connection", false, true, u"signed:"},
      {"server answers nothing", true, true, u""},
      {"no binding installed", true, false, u"signed:"},
  };
  // The three causes end in one result, since an empty answer is all that the client sees of them.
  // The PIN was checked before, so the login state stays verified although no session opens.
  for (const Case& c : cases) {
    client_.reset();
    GetSDKConfig().current_connect = c.connected ? Connection() : nullptr;
    // Nothing in the loop installs the binding again, so this row has to remain the last; a row
    // after it would run without a binding too.
    if (!c.bound) SetKdcServerBinding({});
    answer_prefix_ = c.prefix;
    EXPECT_HR_EQ(KDC_E_CHALLENGE_ANSWER_EMPTY, EncryptSomething()) << c.name;
    EXPECT_EQ(KDC_LOGIN_VERIFIED, Client().login_state()) << c.name;
    EXPECT_EQ(0, Fake().Count("InitSDK")) << c.name;
  }
  ExpectBuffersReleased();
}

TEST_F(KdcClientTest, BadChallengesFailCleanly) {
  struct Case {
    const char* name;
    int code;
    FakeBufferFault fault;
    std::string text;
  } cases[] = {
      {"code", 10999, FakeBufferFault::kNone, "{}"},
      {"no buffer", 0, FakeBufferFault::kNoBuffer, "{}"},
      {"null data address", 0, FakeBufferFault::kNullData, "{}"},
      {"null length address", 0, FakeBufferFault::kNullLength, "{}"},
      {"null bytes", 0, FakeBufferFault::kNullBytes, "{}"},
      {"huge length", 0, FakeBufferFault::kHugeLength, "{}"},
      {"not JSON", 0, FakeBufferFault::kNone, "challenge=1"},
      {"empty", 0, FakeBufferFault::kNone, ""},
      {"cut at the zero byte", 0, FakeBufferFault::kNone, std::string("{\"a\":\0}", 7)},
      {"nested too deep", 0, FakeBufferFault::kNone, std::string(60000, '[')},
      {"objects nested too deep", 0, FakeBufferFault::kNone,
       [] {
         // Builds 20000 copies of a five-byte opening, 100000 bytes with no closing brace. The
         // depth must end in a failure code and not exhaust the stack of a recursive parser.
         std::string text;
         for (int i = 0; i < 20000; ++i) text += "{\"a\":";
         return text;
       }()},
  };
  // One client serves the whole table. A failed challenge leaves no session, so the next operation
  // asks for a challenge again and meets the next row's script.
  for (const Case& c : cases) {
    Fake().challenge_codes = {c.code};
    Fake().challenge_fault = c.fault;
    Fake().challenge = c.text;
    EXPECT_HR_EQ(KDC_E_CHALLENGE_FAILED, EncryptSomething()) << c.name;
    ExpectBuffersReleased();
  }
  EXPECT_EQ(0, Fake().Count("InitSDK"));
  // The binding must not be asked to sign anything taken from a refused challenge.
  EXPECT_TRUE(signed_.empty());
}

TEST_F(KdcClientTest, ChallengeMembersAreTakenOnlyAsStrings) {
  // The leading comment is accepted and the text ends at the zero byte, so "{junk" is not parsed.
  // The number 5 is no string and becomes an empty challenge, which is still sent to the server;
  // the session opens because the answer "signed:" is not empty.
  Fake().challenge = std::string("/* c */{\"challenge\":5,\"index\":\"i\"}") + '\0' + "{junk";
  ASSERT_HR_OK(EncryptSomething());
  EXPECT_EQ((std::vector<std::u16string>{u""}), signed_);
  EXPECT_EQ("i", Fake().last["index"]);

  client_.reset();
  // The six UTF-8 bytes become two UTF-16 units for the binding, and the answer is turned back
  // into UTF-8 for InitSDK. The array given as index counts as empty.
  Fake().challenge = "{\"challenge\":\"\xe6\x8c\x91\xe6\x88\x98\",\"index\":[1]}";
  ASSERT_HR_OK(EncryptSomething());
  EXPECT_EQ(u"挑战", signed_.back());
  EXPECT_EQ("", Fake().last["index"]);
  EXPECT_EQ("signed:\xe6\x8c\x91\xe6\x88\x98", Fake().last["answer"]);

  // Any JSON value is a challenge text; one that is no object holds neither member.
  for (const char* root : {"[\"challenge\",\"index\"]", "\"challenge\"", "5", "null"}) {
    client_.reset();
    // Emptied so that the whole vector can be compared, which also proves that the binding was
    // called exactly once for this root.
    signed_.clear();
    Fake().challenge = root;
    ASSERT_HR_OK(EncryptSomething()) << root;
    EXPECT_EQ((std::vector<std::u16string>{u""}), signed_) << root;
    EXPECT_EQ("", Fake().last["index"]) << root;
  }
  ExpectBuffersReleased();
}

TEST_F(KdcClientTest, SessionSetUpReleasesTheOfflineSessionOnce) {
  struct Case {
    std::deque<int> init;
    std::deque<int> release;
    HRESULT result;
    int init_calls;
  } cases[] = {
      {{10030, 0}, {0}, S_OK, 2},
      {{10030}, {1}, KDC_E_INIT_FAILED, 1},
      {{10030, 10030}, {0}, KDC_E_INIT_FAILED, 2},
      {{5}, {}, KDC_E_INIT_FAILED, 1},
  };
  // Code 10030 from InitSDK leads to one Release_OffLine and, if that answers 0, one more InitSDK.
  // In the third row the second 10030 is final: 2 calls of InitSDK but still 1 release. Code 5
  // releases nothing.
  for (const Case& c : cases) {
    client_.reset();
    // Count works on this log, so it has to be emptied for the numbers to belong to one row.
    Fake().calls.clear();
    Fake().init_codes = c.init;
    Fake().release_offline_codes = c.release;
    EXPECT_HR_EQ(c.result, EncryptSomething());
    EXPECT_EQ(c.init_calls, Fake().Count("InitSDK"));
    EXPECT_EQ(c.init.front() == 10030 ? 1 : 0, Fake().Count("Release_OffLine"));
    EXPECT_EQ(c.result == S_OK, Client().session_ready());
    EXPECT_EQ(0, Fake().Count("Release"));
  }
  ExpectBuffersReleased();
}

TEST_F(KdcClientTest, RetryCodesOpenANewSessionAndRepeatTheCall) {
  for (int code : {40012, 106870, 106871}) {
    client_.reset();
    Fake().calls.clear();
    // One code in each queue makes the first call fail and its repeat succeed. The new session
    // repeats GetChallenge and InitSDK but not VerifyPIN, because these codes do not undo the
    // verified login.
    Fake().encrypt_codes = {code};
    Fake().decrypt_codes = {code};
    std::string cipher, key, plain, header;
    ASSERT_HR_OK(Encrypt(Layout(1, "hp"), &cipher, &key)) << code;
    ASSERT_HR_OK(Decrypt(cipher, &plain, &header)) << code;
    EXPECT_EQ((Calls{"RegSrvStatusRealTimeMonitor", "VerifyPIN", "GetChallenge", "InitSDK",
                     "EncryptData_Ex", "GetChallenge", "InitSDK", "EncryptData_Ex",
                     "DecryptData_Ex", "GetChallenge", "InitSDK", "DecryptData_Ex"}),
              TakeCalls())
        << code;
  }
  ExpectBuffersReleased();
}

TEST_F(KdcClientTest, RetriesEndWithTheOperationsFailure) {
  // Three retry codes use up the first attempt and both repeats, so the operation gives up. Its
  // result is the general encryption failure and not a code of the session.
  Fake().encrypt_codes = {40012, 106870, 106871};
  EXPECT_HR_EQ(KDC_E_ENCRYPT_FAILED, EncryptSomething());
  EXPECT_FALSE(Client().session_ready());
  // The failed encryption left no session, so this operation opens one itself and two more for its
  // repeats: 3 + 3 = 6 calls of InitSDK.
  Fake().decrypt_codes = {40012, 40012, 40012};
  std::string plain, header;
  EXPECT_HR_EQ(KDC_E_DECRYPT_FAILED, Decrypt("FKDC" + Layout(1, "hp"), &plain, &header));
  EXPECT_EQ(6, Fake().Count("InitSDK"));  // the first session and two for each operation
  // A session that cannot be reopened ends the operation with the set-up's code.
  Fake().encrypt_codes = {40012};
  // No session is ready here either. The 0 serves the session opened first; 40012 then asks for a
  // new one, which gets the 7.
  Fake().init_codes = {0, 7};
  EXPECT_HR_EQ(KDC_E_INIT_FAILED, EncryptSomething());
  ExpectBuffersReleased();
}

TEST_F(KdcClientTest, BadEncryptionResultsFail) {
  struct Case {
    const char* name;
    int code;
    FakeBufferFault cipher_fault;
    FakeBufferFault key_fault;
    std::string key;
    HRESULT result;
  } cases[] = {
      {"code", 1, FakeBufferFault::kNone, FakeBufferFault::kNone, "k", KDC_E_ENCRYPT_FAILED},
      {"no cipher", 0, FakeBufferFault::kNoBuffer, FakeBufferFault::kNone, "k",
       KDC_E_ENCRYPT_FAILED},
      {"no key", 0, FakeBufferFault::kNone, FakeBufferFault::kNoBuffer, "k", KDC_E_ENCRYPT_FAILED},
      {"cipher without data", 0, FakeBufferFault::kNullData, FakeBufferFault::kNone, "k",
       KDC_E_ENCRYPT_FAILED},
      {"cipher without length", 0, FakeBufferFault::kNullLength, FakeBufferFault::kNone, "k",
       KDC_E_ENCRYPT_FAILED},
      {"cipher null bytes", 0, FakeBufferFault::kNullBytes, FakeBufferFault::kNone, "k",
       KDC_E_ENCRYPT_FAILED},
      {"cipher too long", 0, FakeBufferFault::kHugeLength, FakeBufferFault::kNone, "k",
       KDC_E_ENCRYPT_FAILED},
      {"key null bytes", 0, FakeBufferFault::kNone, FakeBufferFault::kNullBytes, "k",
       KDC_E_ENCRYPT_FAILED},
      {"key too long", 0, FakeBufferFault::kNone, FakeBufferFault::kHugeLength, "k",
       KDC_E_ENCRYPT_FAILED},
      {"empty key", 0, FakeBufferFault::kNone, FakeBufferFault::kNone, "", KDC_E_ENCRYPT_FAILED},
  };
  // Each row spoils one part of an otherwise good result. One bad buffer fails the operation
  // although the other is usable, and both still have to be released.
  for (const Case& c : cases) {
    Fake().encrypt_codes = {c.code};
    Fake().cipher_fault = c.cipher_fault;
    Fake().key_fault = c.key_fault;
    Fake().key = c.key;
    // The key starts with a marker because an empty string could not show whether a failed call
    // had overwritten it.
    std::string cipher, key = "untouched";
    EXPECT_HR_EQ(c.result, Encrypt("plain", &cipher, &key)) << c.name;
    EXPECT_EQ("untouched", key) << c.name;
    EXPECT_EQ("", cipher) << c.name;
    ExpectBuffersReleased();
  }
}

TEST_F(KdcClientTest, CipherMayBeAnEncodingOfTheInput) {
  // A service that hands out its cipher text as hex doubles the size.
  const std::string plain(256 * 1024, 'p');
  // Replaces the fake's derived cipher with the given text: 262144 input bytes give 524288 cipher
  // bytes. A limit on the reported length must admit this and still refuse the huge length of the
  // table above.
  Fake().cipher_set = true;
  Fake().cipher = std::string(2 * plain.size(), 'c');
  std::string cipher, key;
  ASSERT_HR_OK(Encrypt(plain, &cipher, &key));
  EXPECT_EQ(Fake().cipher, cipher);
  ExpectBuffersReleased();
}

TEST_F(KdcClientTest, EmptyCipherOrShortWriteFails) {
  // No cipher text is assigned, so the service reports success with nothing to write. That counts
  // as a failed write, E_FAIL, and not as a failure of the service.
  Fake().cipher_set = true;
  std::string cipher, key = "untouched";
  EXPECT_HR_EQ(E_FAIL, Encrypt("plain", &cipher, &key));
  EXPECT_EQ("untouched", key);
  Fake().cipher_set = false;
  MemoryStream in("plain");
  MemoryStream out;
  // The cipher "FKDCplain" has 9 bytes and the stream takes 3. The key may be handed out only once
  // the cipher is written in full, since a key for a cut file would be useless.
  out.fail_write_after = 3;
  EXPECT_HR_EQ(E_FAIL, Client().EncryptStream(KDC_MODE_ONLINE, &in, &out, &key));
  EXPECT_EQ("untouched", key);
  ExpectBuffersReleased();
}

TEST_F(KdcClientTest, DecryptedLayoutIsChecked) {
  struct Case {
    const char* name;
    std::string plain;
    HRESULT result;
  } cases[] = {
      {"three bytes", std::string(3, '\1'), KDC_E_DECRYPT_FAILED},
      {"only the length", Layout(1, ""), KDC_E_DECRYPT_FAILED},
      {"n is 0", Layout(0, "payload"), KDC_E_DECRYPT_FAILED},
      {"n past the end", Layout(5, "four"), KDC_E_DECRYPT_FAILED},
      {"n far past the end", Layout(0xFFFFFFFFu, "four"), KDC_E_DECRYPT_FAILED},
      {"no payload", Layout(4, "four"), E_FAIL},
      {"one payload byte", Layout(3, "hdrp"), S_OK},
  };
  // The header needs n from 1 up to the bytes that follow the length. For n = 0xFFFFFFFF a 32-bit
  // n + 4 would wrap to 3 and seem to fit. Layout(4, "four") passes the split with an empty
  // payload, so it fails later, as a write, with E_FAIL.
  for (const Case& c : cases) {
    Fake().plain_set = true;
    Fake().plain = c.plain;
    std::string plain, header = "untouched";
    EXPECT_HR_EQ(c.result, Decrypt("cipher", &plain, &header)) << c.name;
    // The header is an output of success alone: the row without a payload has a valid header and
    // must still leave the caller's string as it was.
    EXPECT_EQ(c.result == S_OK ? "hdr" : "untouched", header) << c.name;
    EXPECT_EQ(c.result == S_OK ? "p" : "", plain) << c.name;
  }
  ExpectBuffersReleased();
}

TEST_F(KdcClientTest, BadDecryptionResultsFail) {
  const FakeBufferFault faults[] = {FakeBufferFault::kNoBuffer, FakeBufferFault::kNullData,
                                    FakeBufferFault::kNullLength, FakeBufferFault::kNullBytes,
                                    FakeBufferFault::kHugeLength};
  for (FakeBufferFault fault : faults) {
    Fake().plain_fault = fault;
    std::string plain, header;
    EXPECT_HR_EQ(KDC_E_DECRYPT_FAILED, Decrypt("FKDC" + Layout(1, "hp"), &plain, &header));
    ExpectBuffersReleased();
  }
  // The last fault would otherwise remain and cause the expected failure by itself, hiding whether
  // code 3 is noticed.
  Fake().plain_fault = FakeBufferFault::kNone;
  Fake().decrypt_codes = {3};
  std::string plain, header;
  EXPECT_HR_EQ(KDC_E_DECRYPT_FAILED, Decrypt("FKDC" + Layout(1, "hp"), &plain, &header));
}

TEST_F(KdcClientTest, EmptyInputFailsAfterTheSessionSetUp) {
  std::string cipher, key, plain, header;
  // The input is looked at after the session is set up, so the log below shows a full set-up and
  // no data call. The four operations share that one session.
  EXPECT_HR_EQ(E_FAIL, Encrypt("", &cipher, &key));
  EXPECT_HR_EQ(E_FAIL, Decrypt("", &plain, &header));
  MemoryStream failing("data");
  failing.fail_stat = true;
  // The null output does not matter here: the input has already failed before anything could be
  // written.
  EXPECT_HR_EQ(E_FAIL, Client().EncryptStream(KDC_MODE_ONLINE, &failing, nullptr, &key));
  EXPECT_HR_EQ(E_FAIL, Client().EncryptStream(KDC_MODE_ONLINE, nullptr, nullptr, &key));
  EXPECT_EQ((Calls{"RegSrvStatusRealTimeMonitor", "VerifyPIN", "GetChallenge", "InitSDK"}),
            TakeCalls());
}

TEST_F(KdcClientTest, ExportsKeysIntoABufferSizedByTheSessionId) {
  std::string key;
  // The session id comes from the caller and not from the configuration, which holds "session-1".
  // Its 4 characters make a buffer of 2 * 4 + 328 = 336 bytes.
  ASSERT_HR_OK(Client().GetOfflineDocsKey("abcd", "chip-9", &key));
  EXPECT_EQ("exported-keys", key);
  EXPECT_EQ("abcd", Fake().last["session"]);
  EXPECT_EQ("chip-9", Fake().last["chip"]);
  EXPECT_EQ(std::to_string(2 * 4 + 328), Fake().last["size"]);

  struct Case {
    int code;
    bool lie;
    int length;
  } cases[] = {{1, false, 0}, {0, true, -1}, {0, true, 337}, {0, true, INT32_MIN}};
  // The length reported by the SDK is checked against those 336 bytes before it is used: 337 is
  // one too many, and a negative value would turn into a huge size.
  for (const Case& c : cases) {
    Fake().export_codes = {c.code};
    Fake().export_length_set = c.lie;
    Fake().export_length = c.length;
    key = "untouched";
    EXPECT_HR_EQ(KDC_E_EXPORT_KEY_FAILED, Client().GetOfflineDocsKey("abcd", "chip", &key));
    EXPECT_EQ("untouched", key);
  }
  // The last row left export_length_set on, so the fake reports this length. 336 equals the buffer
  // and is accepted, which fixes the limit as inclusive.
  Fake().export_length = 336;  // the whole buffer
  ASSERT_HR_OK(Client().GetOfflineDocsKey("abcd", "chip", &key));
  EXPECT_EQ(336u, key.size());
}

TEST_F(KdcClientTest, ServiceStatusCallback) {
  ASSERT_HR_OK(EncryptSomething());
  struct Case {
    int code;
    int service;
  } cases[] = {{10020, KDC_SERVICE_TO_INSTALL},
               {10021, KDC_SERVICE_TO_START},
               {5, KDC_SERVICE_UNKNOWN},
               {0, KDC_SERVICE_RUNNING}};
  // The row with 0 comes last because the checks after the loop need a running service and a
  // USB-key monitor registered exactly once.
  for (const Case& c : cases) {
    FireService(c.code);
    EXPECT_EQ(c.service, Client().service_state()) << c.code;
    if (c.code != 0) {
      EXPECT_EQ(KDC_LOGIN_NONE, Client().login_state()) << c.code;
      EXPECT_FALSE(Client().session_ready()) << c.code;
    }
  }
  EXPECT_EQ(1, Fake().Count("RegUKeyStatusRealTimeMonitor"));
  // The callbacks are static, so the context has to be the client's own address for a status to
  // reach its states.
  EXPECT_EQ(Fake().ukey_context, &Client());
  // A running service keeps the session; so do null arguments.
  ASSERT_HR_OK(EncryptSomething());
  FireService(0);
  EXPECT_TRUE(Client().session_ready());
  EXPECT_EQ(0, XKdcCryptClient::OnServiceStatus(nullptr, &Client()));
  int code = 10020;
  // The code asks for an installation but there is no client to tell, so the state below must
  // still be running.
  EXPECT_EQ(0, XKdcCryptClient::OnServiceStatus(&code, nullptr));
  EXPECT_EQ(KDC_SERVICE_RUNNING, Client().service_state());
}

TEST_F(KdcClientTest, UKeyStatusCallback) {
  // Registers the USB-key callback that the loop fires.
  FireService(0);
  struct Case {
    int code;
    int login;
    bool keeps_session;
  } cases[] = {{0, KDC_LOGIN_VERIFIED, true},       {10028, KDC_LOGIN_VERIFIED, true},
               {10001, KDC_LOGIN_PIN_10001, false}, {10004, KDC_LOGIN_PIN_10004, false},
               {10012, KDC_LOGIN_PIN_10012, false}, {10005, KDC_LOGIN_NONE, false},
               {-3, KDC_LOGIN_NONE, false}};
  for (const Case& c : cases) {
    // Opens a session again if the previous row dropped it, so that keeping and losing it can be
    // told apart. Code 10005 sets the login state to none here, while the same code from the PIN
    // check has a state of its own.
    ASSERT_HR_OK(EncryptSomething());
    FireUKey(c.code);
    EXPECT_EQ(c.login, Client().login_state()) << c.code;
    EXPECT_EQ(c.keeps_session, Client().session_ready()) << c.code;
  }
  // A verified state from the key lets the next session skip the PIN.
  FireUKey(10028);
  Fake().calls.clear();
  ASSERT_HR_OK(EncryptSomething());
  EXPECT_EQ((Calls{"GetChallenge", "InitSDK", "EncryptData_Ex"}), TakeCalls());
  EXPECT_EQ(0, XKdcCryptClient::OnUKeyStatus(nullptr, &Client()));
}

TEST_F(KdcClientTest, ServiceProgramIsLaunchedForItsState) {
  // The PIN check keeps asking for an installation: the operation launches the program
  // once in the session choice and twice in the set-up, then fails with the check's code.
  Fake().verify_pin_codes = {10020, 10020};
  EXPECT_HR_EQ(KDC_E_INSTALL_SERVICE, EncryptSomething());
  EXPECT_TRUE(launches_.empty());  // the state was unknown until the check
  EXPECT_HR_EQ(KDC_E_INSTALL_SERVICE, EncryptSomething());
  const std::vector<std::string> install = {program_, "-spappID1 Install"};
  EXPECT_EQ((std::vector<std::vector<std::string>>{install, install, install}), launches_);

  launches_.clear();
  // The state is still "to install" when the first operation begins, so it launches Install three
  // times before 10021 changes the state. The second launches Start three times, and the 0 then
  // marks the service as running.
  Fake().verify_pin_codes = {10021, 0};
  EXPECT_HR_EQ(KDC_E_START_SERVICE, EncryptSomething());
  ASSERT_HR_OK(EncryptSomething());
  const std::vector<std::string> start = {program_, "-spappID1 Start"};
  EXPECT_EQ((std::vector<std::vector<std::string>>{install, install, install, start, start, start}),
            launches_);
  EXPECT_EQ(KDC_SERVICE_RUNNING, Client().service_state());
}

TEST_F(KdcClientTest, MissingOrUnsignedServiceProgramMakesTheServiceUnavailable) {
  // An absent program is noticed even while the service state is unknown, before the PIN is
  // checked: the log holds the registration alone.
  std::remove(program_.c_str());
  EXPECT_HR_EQ(KDC_E_NOT_AVAILABLE, EncryptSomething());
  EXPECT_EQ((Calls{"RegSrvStatusRealTimeMonitor"}), TakeCalls());

  dvtest::WriteFile(program_, "#!/bin/sh\nexit 1\n");  // its signature no longer fits
  ASSERT_HR_OK(EncryptSomething());  // not launched, so not checked while the state is unknown
  // This state makes the next operation launch the program, and with that the signature matters.
  // The refusal must come before the launcher is called.
  FireService(10021);
  EXPECT_HR_EQ(KDC_E_NOT_AVAILABLE, EncryptSomething());
  EXPECT_TRUE(launches_.empty());
  // A signature over the new content is enough for recovery on the same client; the three launches
  // are those of one operation.
  signing_.Sign("vendor", program_);
  Fake().verify_pin_codes = {0};
  ASSERT_HR_OK(EncryptSomething());
  EXPECT_EQ(3u, launches_.size());
}

TEST_F(KdcClientTest, ProcessClientUsesTheConfiguration) {
  // This is the process-wide client and not the fixture's client_. It must find the same SDK and
  // settings, and register itself as the context of the service callback.
  XKdcCryptClient& client = XKdcCryptClient::GetInstance();
  EXPECT_EQ(&client, &XKdcCryptClient::GetInstance());
  MemoryStream in("bytes");
  MemoryStream out;
  std::string key;
  ASSERT_HR_OK(client.EncryptStream(KDC_MODE_ONLINE, &in, &out, &key));
  EXPECT_EQ("FKDCbytes", out.data());
  EXPECT_EQ(Fake().service_context, &client);
}

TEST_F(KdcClientTest, NullOutputsAreRefused) {
  MemoryStream in("bytes");
  MemoryStream out;
  // The streams are valid here, so the refusal can come from the null string output alone.
  EXPECT_HR_EQ(E_INVALIDARG, Client().EncryptStream(KDC_MODE_ONLINE, &in, &out, nullptr));
  EXPECT_HR_EQ(E_INVALIDARG, Client().DecryptStream(KDC_MODE_ONLINE, &in, &out, "k", nullptr));
  EXPECT_HR_EQ(E_INVALIDARG, Client().GetOfflineDocsKey("s", "c", nullptr));
}

}  // namespace
