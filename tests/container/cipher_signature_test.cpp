#include "container/cipher_signature.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "container/storage_helpers.h"
#include "container_test_util.h"
#include "fakes/fault_stream.h"
#include "foundation/fast_stream.h"
#include "foundation/hashing.h"
#include "platform/com_ptr.h"
#include "support/test_support.h"

namespace {

using dv::ComPtr;
using dvtest::FaultStream;

std::string Md5(const std::string& bytes) { return HexEncode(Md5OfString(bytes)); }

ComPtr<IStream> NewFastStream() {
  ComPtr<IStream> stream;
  EXPECT_HR_OK(CreateFastStreamSpecial(stream.Put()));
  return stream;
}

void Put(IStream* stream, const std::string& bytes) {
  ULONG written = 0;
  ASSERT_HR_OK(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
  ASSERT_EQ(bytes.size(), written);
}

void SeekTo(IStream* stream, int64_t at) {
  ASSERT_HR_OK(stream->Seek(LARGE_INTEGER{at}, STREAM_SEEK_SET, nullptr));
}

TEST(SignatureTapTest, SignsWhatIsWrittenInOrderFromTheStart) {
  ComPtr<IStream> target = NewFastStream();
  ComPtr<SignatureTap> tap = SignatureTap::Create(target.Get());
  ASSERT_TRUE(tap);
  std::string signature = "untouched";
  EXPECT_FALSE(tap->Signature(&signature)) << "nothing written";
  EXPECT_EQ("untouched", signature);
  // Seeking to where the content ends, growing the size first and committing change
  // nothing the tap needs to see.
  Put(tap.Get(), "abc");
  ASSERT_HR_OK(tap->SetSize(ULARGE_INTEGER{5}));
  SeekTo(tap.Get(), 3);
  Put(tap.Get(), std::string(70000, 'z'));
  ASSERT_HR_OK(tap->Commit(STGC_DEFAULT));
  ASSERT_TRUE(tap->Signature(&signature));
  EXPECT_EQ(Md5("abc" + std::string(70000, 'z')), signature);
  Put(tap.Get(), "more");  // the tap still follows after being asked
  ASSERT_TRUE(tap->Signature(&signature));
  EXPECT_EQ(Md5("abc" + std::string(70000, 'z') + "more"), signature);
  EXPECT_EQ(StreamGetSize(target.Get()), 70007u);
}

TEST(SignatureTapTest, GivesNoSignatureForWhatItCannotFollow) {
  const struct {
    const char* name;
    std::function<void(IStream* tap, IStream* target)> change;
  } cases[] = {
      {"overwrite", [](IStream* tap, IStream*) { SeekTo(tap, 1), Put(tap, "X"); }},
      {"gap", [](IStream* tap, IStream*) { SeekTo(tap, 9), Put(tap, "X"); }},
      {"cut", [](IStream* tap, IStream*) { ASSERT_HR_OK(tap->SetSize(ULARGE_INTEGER{2})); }},
      {"grown, never written",
       [](IStream* tap, IStream*) { ASSERT_HR_OK(tap->SetSize(ULARGE_INTEGER{10})); }},
      {"written past the tap", [](IStream*, IStream* target) { Put(target, "X"); }},
      {"clone",
       [](IStream* tap, IStream*) {
         ComPtr<IStream> clone;
         ASSERT_HR_OK(tap->Clone(clone.Put()));
       }},
  };
  for (const auto& c : cases) {
    ComPtr<IStream> target = NewFastStream();
    ComPtr<SignatureTap> tap = SignatureTap::Create(target.Get());
    Put(tap.Get(), "abcdef");
    c.change(tap.Get(), target.Get());
    Put(tap.Get(), "");  // an empty write changes nothing
    std::string signature;
    EXPECT_FALSE(tap->Signature(&signature)) << c.name;
  }
}

TEST(SignatureTapTest, PassesCallsAndFailuresThrough) {
  dvtest::FaultPlan plan;
  plan.write_fails_at = 4;
  auto target = FaultStream::Create(std::string(), plan);
  ComPtr<SignatureTap> tap = SignatureTap::Create(target.Get());
  ULONG written = 0;
  EXPECT_HR_EQ(STG_E_READFAULT, tap->Write("abcdef", 6, &written));
  EXPECT_EQ(4u, written);
  std::string signature;
  ASSERT_TRUE(tap->Signature(&signature)) << "the bytes that went in are signed";
  EXPECT_EQ(Md5("abcd"), signature);
  SeekTo(tap.Get(), 0);
  char back[4] = {};
  ULONG got = 0;
  ASSERT_HR_OK(tap->Read(back, 4, &got));
  EXPECT_EQ("abcd", std::string(back, got));
  ComPtr<IUnknown> face;
  EXPECT_HR_EQ(E_NOINTERFACE,
               tap->QueryInterface(xfc::IID_XFastStreamSpecialInner, face.PutVoid()));
  EXPECT_FALSE(SignatureTap::Create(nullptr));
}

TEST(CipherStreamMd5HexTest, HashesEitherKindWhole) {
  const std::string bytes = dvtest::PatternBytes(50000, 3);
  ComPtr<IStream> fast = NewFastStream();
  Put(fast.Get(), bytes);
  SeekTo(fast.Get(), 77);
  std::string hex;
  ASSERT_HR_OK(CipherStreamMd5Hex(fast.Get(), &hex));
  EXPECT_EQ(Md5(bytes), hex);
  ULARGE_INTEGER at{};
  ASSERT_HR_OK(fast->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &at));
  EXPECT_EQ(77u, at.QuadPart) << "an in-memory stream keeps its position";
  hex.clear();
  ASSERT_HR_OK(CipherStreamMd5Hex(FaultStream::Create(bytes).Get(), &hex));
  EXPECT_EQ(Md5(bytes), hex);
  hex = "untouched";
  EXPECT_HR_EQ(E_FAIL, CipherStreamMd5Hex(NewFastStream().Get(), &hex));
  EXPECT_HR_EQ(E_FAIL, CipherStreamMd5Hex(FaultStream::Create().Get(), &hex));
  EXPECT_EQ("untouched", hex);
  EXPECT_HR_EQ(E_INVALIDARG, CipherStreamMd5Hex(nullptr, &hex));
}

}  // namespace
