#include "dvsecdoc/permission_exports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "container/doc_types.h"
#include "container/document_permissions.h"
#include "container/rights_json.h"
#include "container/security_document_handle.h"
#include "crypto/string_key_cipher.h"
#include "devices/kdc_crypt_client.h"
#include "foundation/error_codes.h"
#include "foundation/hashing.h"
#include "server/permission_exports.h"
#include "server/server_connection.h"
#include "server/server_fixture.h"

namespace {

using dvtest::RecordedRequest;
using dvtest::Reply;
using dvtest::U16;
using dvtest::Utf8;

// The exports hand out raw set pointers that the caller must release; owning them lets a failed
// ASSERT leave the test without a leak.
struct SetRelease {
  void operator()(IDVDocumentPermissions* set) const { DVReleasePointer(set); }
};
using OwnedSet = std::unique_ptr<IDVDocumentPermissions, SetRelease>;

// Owns the buffer the bundle call returns. Ciphertext may contain zero bytes, so str() goes by
// size and not by a terminator. A test that frees bytes itself must null it afterwards, or the
// destructor frees it twice.
struct Bundle {
  char* bytes = nullptr;
  uint64_t size = 0;
  ~Bundle() { DVFreeChar(bytes); }
  std::string str() const { return std::string(bytes, bytes + size); }
};

// Compact text: members in ascending order, operation ids in the order of their bits.
const char kRights[] =
    R"({"docrights":[{"operationids":[3,2],"principalid":"42","principaltype":2}]})";

class PermissionExportsTest : public dvtest::ServerFixture {
 protected:
  // The base fixture goes first because connect_ is built on its object_. The id and GUID set here
  // turn up later in request paths and in the X-NIMB-Server-ID header.
  void SetUp() override {
    ServerFixture::SetUp();
    settings_ = dvtest::ReadFile(dvtest::SourceDir() + "/cfgs/deployment.json");
    UseSettings(settings_);
    connect_ = std::make_unique<DVWindowsOnlineServerConnect>(object_.get(), 0, false);
    connect_->SetSessionId(u"s1");
    document_.SetDocID(31);
    document_.SetGUID(u"{G-1}");
  }
  // Runs even after a failed ASSERT, so a test cannot pass its flag or crypt type on to the next
  // one.
  void TearDown() override {
    GetSDKConfig().unit_test_flag = false;
    GetSDKConfig().crypt_type = 0;
    ServerFixture::TearDown();
  }
  // The exports take the connection as void*, which drops its type. Casting to the interface first
  // matters because a base's address may differ from that of the derived object.
  void* c() { return static_cast<IDVServerConnect*>(connect_.get()); }
  // The setting's bundle key.
  static std::string BundleKey() {
    std::string key;
    EXPECT_TRUE(GetDeploymentString("offline_bundle_key", &key));
    return key;
  }
  // Deciphers a bundle with `openssl enc`, as the bundle's readers would.
  static std::string OpenSslOpen(const std::string& cipher) {
    // The enc command wants key and IV in hexadecimal, so a 16-byte key becomes 32 digits. It
    // removes the block padding by default, so the result can be compared with the JSON text
    // directly.
    Bytes iv;
    EXPECT_TRUE(GetStringKeyIv(&iv));
    dvtest::TempDir dir;
    dvtest::WriteFile(dir.File("in"), cipher);
    const std::string command = "openssl enc -d -aes-128-cbc -K " + HexEncode(BundleKey()) +
                                " -iv " + HexEncode(std::string(iv.begin(), iv.end())) + " -in " +
                                dir.File("in") + " -out " + dir.File("out") + " 2>/dev/null";
    EXPECT_EQ(0, std::system(command.c_str())) << command;
    return dvtest::ReadFile(dir.File("out"));
  }
  SDKErrorCode GetBundle(const char16_t* extra, Bundle* bundle,
                         const dv::OfflineKeyExporter& exporter = nullptr) {
    // Used when a test passes no exporter. An empty std::function would throw when called; this
    // one fails, so no key export succeeds unless the test supplies it.
    const dv::OfflineKeyExporter refuse = [](const std::string&, const std::string&, std::string*) {
      return E_UNEXPECTED;
    };
    return dv::GetOfflineDocsKeyWith(c(), 1001, extra, exporter ? exporter : refuse, &bundle->bytes,
                                     &bundle->size);
  }

  std::string settings_;
  std::unique_ptr<DVWindowsOnlineServerConnect> connect_;
  DVSecurityDocument document_{kDocTypeWord};
};

TEST_F(PermissionExportsTest, SetsConvertToAndFromTheirJsonText) {
  IDVDocumentPermissions* raw = nullptr;
  ASSERT_EQ(0, DVCreateDocumentPermissions(&raw));
  OwnedSet set(raw);
  EXPECT_EQ(0u, set->Count());
  char16_t* text = nullptr;
  EXPECT_EQ(2, DVDocumentPermissionsToString(set.get(), &text));
  EXPECT_EQ(nullptr, text);
  // The members are principal type, principal id and rights. The bits are combined as 2 then 3,
  // yet the text lists [3,2], because the writer goes by bit order.
  const tagDVDocumentPermission one = {2, 42,
                                       RightsBitsOfOperationId(2) | RightsBitsOfOperationId(3)};
  set->Add(&one);
  ASSERT_EQ(0, DVDocumentPermissionsToString(set.get(), &text));
  dvtest::WideText owned(text);
  EXPECT_EQ(kRights, Utf8(text));

  raw = nullptr;
  ASSERT_EQ(0, DVDocumentPermissionsFromString(U16(kRights).c_str(), &raw));
  OwnedSet back(raw);
  tagDVDocumentPermission read = {};
  ASSERT_EQ(0u, back->GetAt(0, &read));
  EXPECT_EQ(one.principalid, read.principalid);
  EXPECT_EQ(one.principaltype, read.principaltype);
  EXPECT_EQ(one.rights, read.rights);
  EXPECT_EQ(1u, back->Count());
}

// A failed parse still hands out a set, which the caller has to release. Code 2 goes with text
// that is not a JSON object, 5001 with an object whose docrights are absent or malformed.
TEST_F(PermissionExportsTest, FromStringGivesTheSetOnEveryOutcomeAfterTheNullTests) {
  const struct {
    const char* text;
    SDKErrorCode code;
  } cases[] = {
      {"{}", 5001},
      {"{\"docrights\":{}}", 5001},
      {"{\"docrights\":[", 2},
      {"[1]", 2},
      {"/* c */ {\"docrights\":[]}", 0},
      {R"({"docrights":[{"principalid":"1","principaltype":2,"operationids":[2]},)"
       R"({"principalid":"x","principaltype":"2"}]})",
       5001},
  };
  // The last case has a good entry before a bad one; its count of 0 shows that a failure drops the
  // entries already read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    IDVDocumentPermissions* raw = nullptr;
    EXPECT_EQ(c.code, DVDocumentPermissionsFromString(U16(c.text).c_str(), &raw));
    OwnedSet set(raw);
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(0u, set->Count());
  }
  // A high surrogate without its partner is not valid UTF-16, so the text is refused as
  // unreadable.
  const std::u16string lone = u"{\"docrights\":[\xd800]}";
  IDVDocumentPermissions* raw = nullptr;
  EXPECT_EQ(2, DVDocumentPermissionsFromString(lone.c_str(), &raw));
  OwnedSet lone_set(raw);
  EXPECT_NE(nullptr, lone_set);
  // The address is just a non-null marker and is not dereferenced. It must survive because null
  // text is refused before the out pointer is written.
  IDVDocumentPermissions* untouched = reinterpret_cast<IDVDocumentPermissions*>(&raw);
  EXPECT_EQ(2, DVDocumentPermissionsFromString(nullptr, &untouched));
  EXPECT_EQ(reinterpret_cast<IDVDocumentPermissions*>(&raw), untouched);
  EXPECT_EQ(2, DVDocumentPermissionsFromString(u"{}", nullptr));
  EXPECT_EQ(2, DVCreateDocumentPermissions(nullptr));
  EXPECT_EQ(2, DVDocumentPermissionsToString(nullptr, nullptr));
  DVReleasePointer(static_cast<IDVDocumentPermissions*>(nullptr));
}

TEST_F(PermissionExportsTest, FetchPushAndMyRightUseTheDocumentsIdAndGuid) {
  GetSDKConfig().support_multi_server = true;
  server_.Answer(dv::PathDocRightsList(31), Reply(200, kRights));
  server_.Answer(dv::PathMyDocRight(31),
                 Reply(200, R"({"principalid":"7","principaltype":1,"operationids":[3]})"));
  server_.Answer(dv::PathDocRights(31), Reply(200, "{}"));
  IDVDocumentPermissions* raw = nullptr;
  ASSERT_EQ(0, DVFetchDocumentPermissions(c(), &document_, &raw));
  OwnedSet fetched(raw);
  EXPECT_EQ(1u, fetched->Count());
  tagDVDocumentPermission mine = {};
  ASSERT_EQ(0, DVFethcMyPermissions(c(), &document_, &mine));
  EXPECT_EQ(7, mine.principalid);
  ASSERT_EQ(0, DVPushDocumentPermissions(c(), &document_, fetched.get()));
  GetSDKConfig().support_multi_server = false;

  const std::vector<RecordedRequest> sent = Sent();
  ASSERT_EQ(3u, sent.size());
  EXPECT_EQ("GET", sent[0].method);
  EXPECT_EQ("GET", sent[1].method);
  EXPECT_EQ("PUT", sent[2].method);
  EXPECT_EQ(dv::PathDocRights(31), sent[2].target);
  EXPECT_EQ(kRights, sent[2].body);
  for (const RecordedRequest& request : sent) {
    EXPECT_EQ(std::vector<std::string>{"nimb_sid=s1;"}, request.Values("Cookie"));
    EXPECT_EQ(std::vector<std::string>{"{G-1}"}, request.Values("X-NIMB-Server-ID"));
  }
}

TEST_F(PermissionExportsTest, PermissionRequestsRefuseNullsAndUnregisteredDocuments) {
  DVWindowsOnlineServerConnect serverless(nullptr, 0, false);
  void* bare = static_cast<IDVServerConnect*>(&serverless);
  DVDocumentPermissions set;
  // The set needs an entry, since an empty one is refused by itself and would hide the check on
  // the other argument.
  const tagDVDocumentPermission one = {2, 42, 0x40};
  set.Add(&one);
  DVDocumentPermissions empty;
  DVSecurityDocument unregistered(kDocTypeWord);
  unregistered.SetDocID(-1);
  DVSecurityDocument fresh(kDocTypeWord);  // never registered: the handle's DocID 0
  IDVDocumentPermissions* out = nullptr;
  tagDVDocumentPermission right = {};
  const SDKErrorCode codes[] = {
      DVFetchDocumentPermissions(nullptr, &document_, &out),
      DVFetchDocumentPermissions(bare, &document_, &out),
      DVFetchDocumentPermissions(c(), nullptr, &out),
      DVFetchDocumentPermissions(c(), &document_, nullptr),
      DVFetchDocumentPermissions(c(), &unregistered, &out),
      DVFetchDocumentPermissions(c(), &fresh, &out),
      DVFethcMyPermissions(nullptr, &document_, &right),
      DVFethcMyPermissions(bare, &document_, &right),
      DVFethcMyPermissions(c(), nullptr, &right),
      DVFethcMyPermissions(c(), &document_, nullptr),
      DVFethcMyPermissions(c(), &unregistered, &right),
      DVFethcMyPermissions(c(), &fresh, &right),
      DVPushDocumentPermissions(nullptr, &document_, &set),
      DVPushDocumentPermissions(bare, &document_, &set),
      DVPushDocumentPermissions(c(), nullptr, &set),
      DVPushDocumentPermissions(c(), &document_, nullptr),
      DVPushDocumentPermissions(c(), &document_, &empty),
      DVPushDocumentPermissions(c(), &unregistered, &set),
      DVPushDocumentPermissions(c(), &fresh, &set),
  };
  for (size_t i = 0; i < sizeof(codes) / sizeof(codes[0]); ++i) EXPECT_EQ(2, codes[i]) << i;
  EXPECT_EQ(nullptr, out);
  EXPECT_TRUE(Sent().empty());
  // Without a session the same good arguments give 6002, which tells this state from a bad
  // argument.
  connect_->ClearSession();
  EXPECT_EQ(6002, DVFetchDocumentPermissions(c(), &document_, &out));
}

TEST_F(PermissionExportsTest, HostileRightsAnswersGive5001) {
  for (const char* answer :
       {"[]", "{\"docrights\":7}", "{\"docrights\":[{\"principalid\":{}}]}",
        "{\"docrights\":[{\"principalid\":\"1\",\"principaltype\":1e99}]}", "not json"}) {
    SCOPED_TRACE(answer);
    server_.Answer(dv::PathDocRightsList(31), Reply(200, answer));
    server_.Answer(dv::PathMyDocRight(31), Reply(200, answer));
    IDVDocumentPermissions* out = nullptr;
    EXPECT_NE(0, DVFetchDocumentPermissions(c(), &document_, &out));
    EXPECT_EQ(nullptr, out);
    tagDVDocumentPermission right = {};
    EXPECT_EQ(5001, DVFethcMyPermissions(c(), &document_, &right));
  }
}

TEST_F(PermissionExportsTest, TheBundleHoldsTheServersKeysEnciphered) {
  server_.Answer(dv::PathOfflineDocs(1001),
                 Reply(200, R"({"docs":[{"id":1,"key":"k1"}],"a":null})"));
  Bundle bundle;
  ASSERT_EQ(0, DVGetOfflineDocsKey(c(), 1001, nullptr, &bundle.bytes, &bundle.size));
  ASSERT_GT(bundle.size, 0u);
  EXPECT_EQ(0u, bundle.size % 16);
  const std::string expected =
      R"({"crypt_type":0,"nimb_keys":{"a":null,"docs":[{"id":1,"key":"k1"}]},"version":1})";
  Bytes plain;
  const std::string cipher = bundle.str();
  ASSERT_EQ(0,
            DecryptDataWithKey(Bytes(cipher.begin(), cipher.end()), BundleKey().c_str(), &plain));
  EXPECT_EQ(expected, std::string(plain.begin(), plain.end()));
  EXPECT_EQ(expected, OpenSslOpen(cipher));
  const RecordedRequest sent = OnlySent();
  EXPECT_EQ("GET", sent.method);
  EXPECT_EQ(std::vector<std::string>{"nimb_sid=s1;"}, sent.Values("Cookie"));
}

TEST_F(PermissionExportsTest, CryptTypeOneAddsTheChipsKeyExport) {
  GetSDKConfig().crypt_type = 1;
  GetSDKConfig().crypt_session_id = "session-7";
  server_.Answer(dv::PathOfflineDocs(1001), Reply(200, R"({"k":1})"));
  std::string asked;
  Bundle bundle;
  ASSERT_EQ(0,
            GetBundle(u"{\"chipID\":\"chip-9\",\"x\":1}", &bundle,
                      [&](const std::string& session, const std::string& chip, std::string* key) {
                        asked = session + "/" + chip;
                        *key = "exported keys";
                        return S_OK;
                      }));
  EXPECT_EQ("session-7/chip-9", asked);
  EXPECT_EQ(R"({"crypt_type":1,"nimb_keys":{"k":1},"version":1,"xdja_keys":"exported keys"})",
            OpenSslOpen(bundle.str()));
}

// For crypt type 1 the extra JSON is checked and the key exported before the server is asked, so a
// refusal costs no request.
TEST_F(PermissionExportsTest, CryptTypeOneRefusesBadExtraJsonAndFailedExportsBeforeAnyRequest) {
  GetSDKConfig().crypt_type = 1;
  const auto empty_key = [](const std::string&, const std::string&, std::string* key) {
    key->clear();
    return S_OK;
  };
  const struct {
    const char16_t* extra;
    SDKErrorCode code;
    // True selects an exporter that reports success with an empty key, which must still count as a
    // failure and give 8003.
    bool empty_export;
  } cases[] = {
      {nullptr, 2, false},
      {u"not json", 2, false},
      {u"[\"chipID\"]", 2, false},
      {u"{\"chipID\":7}", 2, false},
      {u"{\"chipid\":\"c\"}", 2, false},
      {u"{\"chipID\":\"c\"}", 8003, true},
  };
  for (const auto& c : cases) {
    Bundle bundle;
    EXPECT_EQ(c.code, c.empty_export ? GetBundle(c.extra, &bundle, empty_key)
                                     : GetBundle(c.extra, &bundle));
    EXPECT_EQ(nullptr, bundle.bytes);
    EXPECT_EQ(0u, bundle.size);
  }
  // A failing export gives its mapped code: the service is not available here.
  Bundle bundle;
  EXPECT_EQ(HResult2ErrorCode(KDC_E_NOT_AVAILABLE),
            GetBundle(u"{\"chipID\":\"c\"}", &bundle,
                      [](const std::string&, const std::string&, std::string*) {
                        return KDC_E_NOT_AVAILABLE;
                      }));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(PermissionExportsTest, BundleFailures) {
  Bundle bundle;
  DVWindowsOnlineServerConnect serverless(nullptr, 0, false);
  EXPECT_EQ(2, DVGetOfflineDocsKey(nullptr, 1, nullptr, &bundle.bytes, &bundle.size));
  EXPECT_EQ(2, DVGetOfflineDocsKey(static_cast<IDVServerConnect*>(&serverless), 1, nullptr,
                                   &bundle.bytes, &bundle.size));
  EXPECT_EQ(2, DVGetOfflineDocsKey(c(), 1, nullptr, nullptr, &bundle.size));
  EXPECT_EQ(2, DVGetOfflineDocsKey(c(), 1, nullptr, &bundle.bytes, nullptr));
  EXPECT_TRUE(Sent().empty());

  const struct {
    int status;
    const char* answer;
    SDKErrorCode code;
  } answers[] = {
      {200, "[1]", 5001}, {200, "\"keys\"", 5001},           {200, "{", 5001},
      {200, "", 5001},    {500, R"({"code":410000})", 6006},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.answer);
    server_.Answer(dv::PathOfflineDocs(-1), Reply(a.status, a.answer));
    EXPECT_EQ(a.code, DVGetOfflineDocsKey(c(), -1, nullptr, &bundle.bytes, &bundle.size));
    EXPECT_EQ(nullptr, bundle.bytes);
  }
  connect_->ClearSession();
  server_.Answer(dv::PathOfflineDocs(-1), Reply(200, "{}"));
  EXPECT_EQ(0, DVGetOfflineDocsKey(c(), -1, nullptr, &bundle.bytes, &bundle.size));  // no cookie
  DVFreeChar(bundle.bytes);
  bundle.bytes = nullptr;
  bundle.size = 0;

  // Without a usable bundle key nothing is returned.
  for (const char* key : {"", "0123456789abcdef0123456789abcdef", "short"}) {
    std::string settings = settings_;
    const size_t at = settings.find("\"offline_bundle_key\"");
    ASSERT_NE(std::string::npos, at);
    const size_t value = settings.find('"', settings.find(':', at));
    const size_t end = settings.find('"', value + 1);
    settings.replace(value, end - value + 1, std::string("\"") + key + "\"");
    UseSettings(settings);
    EXPECT_EQ(2004, DVGetOfflineDocsKey(c(), -1, nullptr, &bundle.bytes, &bundle.size)) << key;
    EXPECT_EQ(nullptr, bundle.bytes);
    EXPECT_EQ(0u, bundle.size);
  }
}

TEST_F(PermissionExportsTest, WithTheTestFlagTheBundleHoldsTheRespondersKeys) {
  // With this flag the calls are answered without the server: no answer is set up, and the record
  // of requests stays empty throughout.
  GetSDKConfig().unit_test_flag = true;
  Bundle bundle;
  ASSERT_EQ(0, DVGetOfflineDocsKey(c(), 5, nullptr, &bundle.bytes, &bundle.size));
  EXPECT_EQ(R"({"crypt_type":0,"nimb_keys":{"keys":"offline keys"},"version":1})",
            OpenSslOpen(bundle.str()));
  EXPECT_TRUE(Sent().empty());
  IDVDocumentPermissions* raw = nullptr;
  ASSERT_EQ(0, DVFetchDocumentPermissions(c(), &document_, &raw));
  OwnedSet fetched(raw);
  EXPECT_EQ(1u, fetched->Count());
  ASSERT_EQ(0, DVPushDocumentPermissions(c(), &document_, fetched.get()));
  EXPECT_TRUE(Sent().empty());
}

TEST(OfflineKeyBundle, ReaderAndText) {
  Json::Value keys;
  EXPECT_EQ(5001, dv::ReadOfflineKeysBuffer(nullptr, 3, &keys));
  EXPECT_EQ(5001, dv::ReadOfflineKeysBuffer("{}", 0, &keys));
  // The JSON has 7 characters and the explicit length 8 keeps the zero behind it: a buffer whose
  // size counts a terminator must still parse.
  const std::string with_nul("{\"a\":1}\0", 8);
  ASSERT_EQ(0, dv::ReadOfflineKeysBuffer(with_nul.data(), 8, &keys));
  EXPECT_EQ(1, keys["a"].asInt());
  std::string text;
  const std::string chip = "x";
  // The type is written as given, and xdja_keys appears for type 7 too, so the text does not tie
  // that member to type 1.
  ASSERT_EQ(0, dv::OfflineKeyBundleText(7, keys, &chip, &text));
  EXPECT_EQ(R"({"crypt_type":7,"nimb_keys":{"a":1},"version":1,"xdja_keys":"x"})", text);
}

}  // namespace
