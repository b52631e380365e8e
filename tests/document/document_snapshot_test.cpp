#include "document/document_snapshot.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "container/cipher_signature.h"
#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "container_test_util.h"
#include "foundation/conversions.h"
#include "foundation/fast_stream.h"
#include "foundation/lock_bytes.h"
#include "foundation/system_info.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "support/test_support.h"

namespace {

using dv::ComPtr;
using dvtest::MemoryStream;

constexpr char16_t kExtra[] = u"extraAttribute";
const char16_t* const kAttributes[] = {u"cryptType", u"cryptTypeOfOutward", u"cryptMode", kExtra};
const char16_t* const kTickets[] = {kOnlineTicketName, kOfflineTicketName, kGoldenKeyTicketName};

std::string Text(const char16_t* text) { return text ? WideToUtf8(text) : "<null>"; }

// What the snapshot may touch, as a test sees it. Parts are compared as identities; the
// fixture keeps every part it made alive, so an address is never reused.
struct State {
  IStream* cipher = nullptr;
  IStream* info = nullptr;
  std::string key;
  IUnknown* transform_info = nullptr;
  IUnknown* security_ticket = nullptr;
  IUnknown* outward_info = nullptr;
  IUnknown* offline_ticket = nullptr;
  IUnknown* golden_key_ticket = nullptr;
  std::string guid;
  int64_t doc_id = 0;
  std::vector<std::string> tickets;
  std::map<std::u16string, std::string> attributes;  // "<absent>" when absent
};

class DocumentSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = std::make_unique<DVSecurityDocument>(0);
    dv::ScopedBstr name;
    ASSERT_HR_OK(GetNimbOnlineTransGuid(name.Put()));
    ASSERT_HR_OK(handle_->GetCore()->FindTransform(name.Get(), online_.Put()));
    // The state before: a golden-key part, an offline ticket and one attribute are absent;
    // the transform's encryption information is not the handle's.
    ASSERT_EQ(0, handle_->SetGUID(u"{11111111-2222-3333-4444-555555555555}"));
    ASSERT_EQ(0, handle_->SetDocID(7));
    ASSERT_EQ(0, handle_->SetTicket(kOnlineTicketName, u"b25saW5l"));
    ASSERT_EQ(0, handle_->SetTicket(kGoldenKeyTicketName, u"Z29sZGVu"));
    SetContent("before");
    online_->ClearTickets();
    online_->SetSecurityTicket(Keep(MemoryStream("security")));
    online_->SetOutwardInfo(KeepStorage());
    online_->SetOfflineTicket(Keep(MemoryStream("offline")));
    online_->SetEncryptionInfo(Keep(MemoryStream("transform info")));
    SetAttributes({u"5", nullptr, u"3", u"extra"});
  }

  IStream* Keep(ComPtr<IStream> stream) {
    kept_streams_.push_back(stream);
    return stream.Get();
  }
  IStorage* KeepStorage() {
    ComPtr<IStorage> storage;
    EXPECT_HR_OK(CreateStorageOnHGlobal(storage.Put()));
    kept_storages_.push_back(storage);
    return storage.Get();
  }

  void SetContent(const std::string& tag) {
    handle_->SetCipherStream(Keep(MemoryStream(tag + " cipher")),
                             Keep(MemoryStream(tag + " info")));
    handle_->SetSecretKey(dvtest::U16(tag + " key").c_str());
  }
  // Null leaves an attribute as it is.
  void SetAttributes(const std::vector<const char16_t*>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
      if (!values[i]) continue;
      ASSERT_HR_OK(handle_->GetCore()->SetMetaAttribute(kAttributes[i], values[i]));
    }
  }
  void ChangeContent() {
    SetContent("after");
    SetAttributes({u"4", u"4", u"0", u"changed"});
  }
  void ChangeTransform() {
    online_->SetSecurityTicket(Keep(MemoryStream("new security")));
    online_->SetOutwardInfo(KeepStorage());
    online_->SetOfflineTicket(Keep(MemoryStream("new offline")));
    online_->SetGoldenKeyTicket(Keep(MemoryStream("new golden")));
    online_->SetEncryptionInfo(Keep(MemoryStream("new transform info")));
  }
  void ChangeIdentity() {
    ASSERT_EQ(0, handle_->SetGUID(u"{99999999-2222-3333-4444-555555555555}"));
    ASSERT_EQ(0, handle_->SetDocID(8));
    ASSERT_EQ(0, handle_->SetTicket(kOnlineTicketName, u"bmV3"));
    ASSERT_EQ(0, handle_->SetTicket(kOfflineTicketName, u"YWRkZWQ="));
    ASSERT_EQ(0, handle_->SetTicket(kGoldenKeyTicketName, u"bmV3Z29sZGVu"));
  }

  template <typename T>
  static IUnknown* Part(HRESULT (IXTransform::*get)(T**), IXTransform* online) {
    ComPtr<T> part;
    (online->*get)(part.Put());
    return part.Get();
  }

  State Capture() {
    State state;
    ComPtr<IStream> cipher, info;
    handle_->GetCipherStream(cipher.Put(), info.Put());
    state.cipher = cipher.Get();
    state.info = info.Get();
    state.key = Text(handle_->SecretKey());
    state.transform_info = Part(&IXTransform::GetEncryptionInfo, online_.Get());
    state.security_ticket = Part(&IXTransform::GetSecurityTicket, online_.Get());
    state.outward_info = Part(&IXTransform::GetOutwardInfo, online_.Get());
    state.offline_ticket = Part(&IXTransform::GetOfflineTicket, online_.Get());
    state.golden_key_ticket = Part(&IXTransform::GetGoldenKeyTicket, online_.Get());
    state.guid = Text(handle_->GUID());
    state.doc_id = handle_->DocID();
    for (const char16_t* name : kTickets) state.tickets.push_back(Text(handle_->Ticket(name)));
    for (const char16_t* name : kAttributes) {
      dv::ScopedBstr value;
      const bool present =
          SUCCEEDED(handle_->GetCore()->GetMetaAttribute(name, value.Put())) && value.Get();
      state.attributes[name] = present ? WideToUtf8(value.Str()) : "<absent>";
    }
    return state;
  }

  static void ExpectContent(const State& expected, const State& now) {
    EXPECT_EQ(expected.cipher, now.cipher);
    EXPECT_EQ(expected.info, now.info);
    EXPECT_EQ(expected.key, now.key);
  }
  static void ExpectTransform(const State& expected, const State& now) {
    EXPECT_EQ(expected.transform_info, now.transform_info);
    EXPECT_EQ(expected.security_ticket, now.security_ticket);
    EXPECT_EQ(expected.outward_info, now.outward_info);
    EXPECT_EQ(expected.offline_ticket, now.offline_ticket);
    EXPECT_EQ(expected.golden_key_ticket, now.golden_key_ticket);
  }
  static void ExpectIdentity(const State& expected, const State& now) {
    EXPECT_EQ(expected.guid, now.guid);
    EXPECT_EQ(expected.doc_id, now.doc_id);
    EXPECT_EQ(expected.tickets, now.tickets);
  }
  // An attribute cannot be removed: one absent before reads empty afterwards.
  static void ExpectAttribute(const State& expected, const State& now, const char16_t* name) {
    const std::string& before = expected.attributes.at(name);
    EXPECT_EQ(before == "<absent>" ? "" : before, now.attributes.at(name)) << WideToUtf8(name);
  }
  static void ExpectCryptAttributes(const State& expected, const State& now) {
    for (const char16_t* name : {u"cryptType", u"cryptTypeOfOutward", u"cryptMode"}) {
      ExpectAttribute(expected, now, name);
    }
  }

  std::unique_ptr<DVSecurityDocument> handle_;
  ComPtr<IXTransform> online_;
  std::vector<ComPtr<IStream>> kept_streams_;
  std::vector<ComPtr<IStorage>> kept_storages_;
};

// The online transform's parts come back, those absent before are dropped again, and the
// transform's encryption information is the one it had, not the handle's.
TEST_F(DocumentSnapshotTest, PutsBackContentKeyAttributesAndTheOnlineTransform) {
  const State before = Capture();
  ASSERT_EQ(nullptr, before.golden_key_ticket);
  {
    dv::DocumentSnapshotScope scope;
    scope.online = online_.Get();
    dv::DocumentSnapshot snapshot(handle_.get(), scope);
    ChangeContent();
    ChangeTransform();
  }
  const State now = Capture();
  ExpectContent(before, now);
  ExpectTransform(before, now);
  ExpectCryptAttributes(before, now);
  ExpectIdentity(before, now);
  EXPECT_EQ("changed", now.attributes.at(kExtra));
}

// A ticket the handle did not have before cannot be removed and stays.
TEST_F(DocumentSnapshotTest, PutsBackContentKeyAttributesAndTheIdentity) {
  const State before = Capture();
  {
    dv::DocumentSnapshotScope scope;
    scope.identity = true;
    scope.extra_attributes = {kExtra};
    dv::DocumentSnapshot snapshot(handle_.get(), scope);
    ChangeContent();
    ChangeIdentity();
  }
  const State now = Capture();
  ExpectContent(before, now);
  ExpectCryptAttributes(before, now);
  ExpectAttribute(before, now, kExtra);
  EXPECT_EQ(before.guid, now.guid);
  EXPECT_EQ(7, now.doc_id);
  EXPECT_EQ((std::vector<std::string>{"b25saW5l", "YWRkZWQ=", "Z29sZGVu"}), now.tickets);
}

// Without them in its scope, the transform's parts, the identity and other attributes stay
// as the operation left them.
TEST_F(DocumentSnapshotTest, LeavesWhatItsScopeDoesNotCover) {
  const State before = Capture();
  State changed;
  {
    dv::DocumentSnapshot snapshot(handle_.get(), dv::DocumentSnapshotScope());
    ChangeContent();
    ChangeIdentity();
    ChangeTransform();
    changed = Capture();
  }
  const State now = Capture();
  ExpectContent(before, now);
  ExpectCryptAttributes(before, now);
  EXPECT_EQ("changed", now.attributes.at(kExtra));
  ExpectIdentity(changed, now);
  EXPECT_EQ(changed.security_ticket, now.security_ticket);
  EXPECT_EQ(changed.golden_key_ticket, now.golden_key_ticket);
}

TEST_F(DocumentSnapshotTest, KeptSnapshotChangesNothing) {
  for (const bool identity : {false, true}) {
    SCOPED_TRACE(identity ? "identity" : "online transform");
    State changed;
    {
      dv::DocumentSnapshotScope scope;
      scope.identity = identity;
      scope.online = identity ? nullptr : online_.Get();
      scope.extra_attributes = {kExtra};
      dv::DocumentSnapshot snapshot(handle_.get(), scope);
      ChangeContent();
      if (identity) {
        ChangeIdentity();
      } else {
        ChangeTransform();
      }
      changed = Capture();
      snapshot.Keep();
    }
    const State now = Capture();
    ExpectContent(changed, now);
    ExpectTransform(changed, now);
    ExpectIdentity(changed, now);
    EXPECT_EQ(changed.attributes, now.attributes);
  }
}

// The signature kept for the content comes back with it, so it is not made again, unless the
// content was written meanwhile. The kept signature here is not the content's MD5, as a tap's
// never differs, so that a signature made again shows.
TEST_F(DocumentSnapshotTest, PutsBackTheKeptCipherSignatureUnlessTheContentWasWritten) {
  const std::string kept = "00112233445566778899aabbccddeeff";
  for (const bool written : {false, true}) {
    SCOPED_TRACE(written ? "written" : "untouched");
    ComPtr<IStream> cipher;
    ASSERT_HR_OK(CreateFastStreamSpecial(cipher.Put()));
    ASSERT_HR_OK(cipher->Write("kept cipher", 11, nullptr));
    ASSERT_EQ(0, handle_->SetCipherStream(cipher.Get(), Keep(MemoryStream("info")), &kept));
    ASSERT_EQ(kept, Text(handle_->CipherSignature()));
    {
      dv::DocumentSnapshot snapshot(handle_.get(), dv::DocumentSnapshotScope());
      ChangeContent();
      if (written) {
        ASSERT_HR_OK(cipher->Write("!", 1, nullptr));
      }
    }
    std::string md5;
    ASSERT_HR_OK(CipherStreamMd5Hex(cipher.Get(), &md5));
    EXPECT_EQ(written ? md5 : kept, Text(handle_->CipherSignature()));
  }
}

// Only the attributes it names are set back; one absent before reads empty.
TEST_F(DocumentSnapshotTest, AttributeSnapshotPutsBackChangedAttributes) {
  const State before = Capture();
  dv::AttributeSnapshot attributes(handle_->GetCore(),
                                   {u"cryptType", u"cryptTypeOfOutward", kExtra});
  SetAttributes({u"9", u"9", u"9", u"9"});
  attributes.Restore();
  const State now = Capture();
  ExpectAttribute(before, now, u"cryptType");
  ExpectAttribute(before, now, u"cryptTypeOfOutward");
  EXPECT_EQ("9", now.attributes.at(u"cryptMode"));
  ExpectAttribute(before, now, kExtra);
}

}  // namespace
