/*
 * Checks how an XTransform holds its parts, texts and reference count. The five parts go through
 * one parameterised fixture: each row of kParts carries a getter, a setter and the two ways in
 * which parts differ, and the fixture applies them to a fresh transform. The plain tests after it
 * cover default values, copied text, ClearTickets and QueryInterface. Ownership is observed
 * through the reference count of a stub storage, so the exact counts matter as much as the status
 * codes.
 */
#include "container/transform.h"

#include <gtest/gtest.h>

#include "fakes/stub_storage.h"
#include "foundation/fast_stream.h"
#include "support/test_support.h"

namespace {

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. After a
// failure the test goes on with whatever pointer it got.
dv::ComPtr<IStream> NewStream() {
  dv::ComPtr<IStream> stream;
  EXPECT_HR_OK(CreateFastStreamSpecial(stream.Put()));
  return stream;
}

dv::ComPtr<XTransform> NewTransform() {
  // The object starts with a count of one, and Attach takes that reference over instead of adding
  // another. The last test relies on this when it expects AddRef to return 2.
  return dv::ComPtr<XTransform>::Attach(new XTransform(nullptr));
}

// The getters take IStream** or IStorage**, so their pointers have different types. Passing the
// getter as a template argument yields a plain function with one common signature, which is what
// lets kParts keep them in a single column.
template <typename T, HRESULT (XTransform::*Get)(T**)>
HRESULT GetAsVoid(XTransform* t, void** out) {
  return (t->*Get)(reinterpret_cast<T**>(out));
}

// One of the five parts, reached through its getter and setter.
struct PartAccess {
  const char* name;
  HRESULT (*get)(XTransform*, void**);
  HRESULT (XTransform::*set)(IUnknown*);
  bool is_storage;
  // What a null argument does to a part already held: true means it is dropped, false means it is
  // kept. The call returns E_FAIL in both cases.
  bool null_drops;
};

void PrintTo(const PartAccess& part, std::ostream* os) { *os << part.name; }

const PartAccess kParts[] = {
    {"security ticket", GetAsVoid<IStream, &XTransform::GetSecurityTicket>,
     &XTransform::SetSecurityTicket, false, false},
    {"encryption info", GetAsVoid<IStream, &XTransform::GetEncryptionInfo>,
     &XTransform::SetEncryptionInfo, false, false},
    {"outward info", GetAsVoid<IStorage, &XTransform::GetOutwardInfo>, &XTransform::SetOutwardInfo,
     true, false},
    {"offline ticket", GetAsVoid<IStream, &XTransform::GetOfflineTicket>,
     &XTransform::SetOfflineTicket, false, true},
    {"golden-key ticket", GetAsVoid<IStream, &XTransform::GetGoldenKeyTicket>,
     &XTransform::SetGoldenKeyTicket, false, true},
};

class TransformPartTest : public ::testing::TestWithParam<PartAccess> {
 protected:
  // An object that offers the part's interface.
  dv::ComPtr<IUnknown> Fitting() {
    if (GetParam().is_storage) {
      auto storage = dvtest::StubStorage::Create();
      return dv::ComPtr<IUnknown>(static_cast<IUnknown*>(storage.Get()));
    }
    auto stream = NewStream();
    return dv::ComPtr<IUnknown>(static_cast<IUnknown*>(stream.Get()));
  }
  HRESULT Get(void** out) { return GetParam().get(transform_.Get(), out); }
  HRESULT Set(IUnknown* part) { return (transform_.Get()->*GetParam().set)(part); }
  // The getter hands out a counted reference. It is released at once, so asking leaves the part's
  // count as it was.
  bool Held() {
    IUnknown* out = nullptr;
    HRESULT hr = Get(reinterpret_cast<void**>(&out));
    if (out) out->Release();
    return SUCCEEDED(hr) && out;
  }

  // gtest builds a new fixture for each test, so every test starts with a transform that has no
  // parts.
  dv::ComPtr<XTransform> transform_ = NewTransform();
};

TEST_P(TransformPartTest, AbsentPartFails) {
  void* out = nullptr;
  EXPECT_HR_EQ(E_FAIL, Get(&out));
  EXPECT_EQ(nullptr, out);
}

TEST_P(TransformPartTest, SetThenGetGivesTheSameObject) {
  dv::ComPtr<IUnknown> part = Fitting();
  ASSERT_HR_OK(Set(part.Get()));
  IUnknown* out = nullptr;
  ASSERT_HR_OK(Get(reinterpret_cast<void**>(&out)));
  // Identity is compared through IUnknown pointers, so a transform that returned a copy or a
  // wrapper would fail here.
  EXPECT_EQ(part.Get(), out);
  out->Release();
}

TEST_P(TransformPartTest, NullArgumentFailsAndKeepsOrDropsThePart) {
  ASSERT_HR_OK(Set(Fitting().Get()));
  EXPECT_HR_EQ(E_FAIL, Set(nullptr));
  // For the security ticket null_drops is false, so the part must still be held. For the offline
  // ticket it is true, so the part must be gone.
  EXPECT_EQ(!GetParam().null_drops, Held()) << GetParam().name;
}

// Unlike null, an object of the wrong kind drops the old part for all five setters, even though
// the call itself fails.
TEST_P(TransformPartTest, ObjectWithoutTheInterfaceFailsAndLeavesNoPart) {
  ASSERT_HR_OK(Set(Fitting().Get()));
  auto plain = dvtest::PlainUnknown::Create();
  EXPECT_HR_EQ(E_FAIL, Set(plain.Get()));
  EXPECT_FALSE(Held());
}

TEST_P(TransformPartTest, ReplacedPartIsReleased) {
  auto storage = dvtest::StubStorage::Create();
  dv::ComPtr<IStream> stream = NewStream();
  IUnknown* first = GetParam().is_storage ? static_cast<IUnknown*>(storage.Get())
                                          : static_cast<IUnknown*>(stream.Get());
  ASSERT_HR_OK(Set(first));
  if (GetParam().is_storage) {
    // One reference belongs to the local pointer and one to the transform. After the replacement
    // below only the local one is left. The stream parts have no visible count, so for them the
    // test checks only that both calls succeed.
    EXPECT_EQ(2, storage->refs());
  }
  ASSERT_HR_OK(Set(Fitting().Get()));
  if (GetParam().is_storage) {
    EXPECT_EQ(1, storage->refs());
  }
}

INSTANTIATE_TEST_SUITE_P(AllParts, TransformPartTest, ::testing::ValuesIn(kParts),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // The cast matters because isalnum is undefined for negative char
                             // values. "golden-key ticket" becomes "golden_key_ticket".
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(TransformTest, NewTransformHoldsItsDefaults) {
  auto transform = NewTransform();
  EXPECT_EQ(0u, transform->GetType());
  EXPECT_EQ(2, transform->GetVersionMajor());
  EXPECT_EQ(2, transform->GetVersionMinor());
  EXPECT_EQ(0u, transform->GetValue());
  // The text getters must return a real empty string for an unset value, since building a
  // u16string from a null pointer is undefined.
  EXPECT_EQ(u"", std::u16string(transform->GetName()));
  EXPECT_EQ(u"", std::u16string(transform->GetDisplayName()));
  EXPECT_EQ(u"", std::u16string(transform->GetStorageName()));
}

TEST(TransformTest, TextSettersCopyAndNullEmpties) {
  auto transform = NewTransform();
  std::u16string name = u"{64419DEF-FF3A-40CB-A659-B9CD7E922CBD}";
  transform->SetName(name.c_str());
  // Alters the caller's buffer after the call. The stored name must still have its 6 in that
  // place, which proves the setter copied the text.
  name[1] = u'0';
  EXPECT_EQ(u"{64419DEF-FF3A-40CB-A659-B9CD7E922CBD}", std::u16string(transform->GetName()));
  transform->SetStorageName(u"NimbSecurityInfo");
  transform->SetStorageName(nullptr);
  EXPECT_EQ(u"", std::u16string(transform->GetStorageName()));
}

TEST(TransformTest, ClearTicketsKeepsOnlyTheEncryptionInfo) {
  auto transform = NewTransform();
  auto storage = dvtest::StubStorage::Create();
  // The temporary stream pointer lives only until the end of this statement, so from here on the
  // transform's own reference keeps the part alive.
  ASSERT_HR_OK(transform->SetSecurityTicket(NewStream().Get()));
  ASSERT_HR_OK(transform->SetEncryptionInfo(NewStream().Get()));
  ASSERT_HR_OK(transform->SetOutwardInfo(storage.Get()));
  ASSERT_HR_OK(transform->SetOfflineTicket(NewStream().Get()));
  ASSERT_HR_OK(transform->SetGoldenKeyTicket(NewStream().Get()));
  ASSERT_HR_OK(transform->ClearTickets());
  dv::ComPtr<IStream> stream;
  dv::ComPtr<IStorage> outward;
  EXPECT_HR_OK(transform->GetEncryptionInfo(stream.Put()));
  EXPECT_HR_EQ(E_FAIL, transform->GetSecurityTicket(stream.Put()));
  EXPECT_HR_EQ(E_FAIL, transform->GetOutwardInfo(outward.Put()));
  EXPECT_HR_EQ(E_FAIL, transform->GetOfflineTicket(stream.Put()));
  EXPECT_HR_EQ(E_FAIL, transform->GetGoldenKeyTicket(stream.Put()));
  // Back to the local reference alone: ClearTickets released the storage and did not merely hide
  // it from the getter.
  EXPECT_EQ(1, storage->refs());
}

TEST(TransformTest, QueryInterfaceAnswersOnlyItsOwnAndIUnknown) {
  auto transform = NewTransform();
  void* out = nullptr;
  ASSERT_HR_OK(transform->QueryInterface(IID_IXTransform, &out));
  static_cast<IUnknown*>(out)->Release();
  ASSERT_HR_OK(transform->QueryInterface(IID_IUnknown, &out));
  static_cast<IUnknown*>(out)->Release();
  // A non-null start value makes the null check below meaningful, because QueryInterface has to
  // clear the pointer when it refuses.
  out = reinterpret_cast<void*>(1);
  EXPECT_HR_EQ(E_NOINTERFACE, transform->QueryInterface(IID_IXRights, &out));
  EXPECT_EQ(nullptr, out);
  // The count goes from 1 to 2 only if both references obtained by QueryInterface above were given
  // back.
  EXPECT_EQ(2u, transform->AddRef());
  EXPECT_EQ(1u, transform->Release());
}

}  // namespace
