#include "platform/com_object.h"

#include <gtest/gtest.h>

#include "platform/com_ptr.h"
#include "support/test_support.h"

namespace {

constexpr IID kIidAlpha = {
    0x1f0e2d3c, 0x4b5a, 0x6978, {0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0}};
constexpr IID kIidAlphaAlias = {
    0x2f0e2d3c, 0x4b5a, 0x6978, {0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0}};
constexpr IID kIidBeta = {
    0x3f0e2d3c, 0x4b5a, 0x6978, {0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0}};
constexpr IID kIidOther = {
    0x4f0e2d3c, 0x4b5a, 0x6978, {0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0}};

class IAlpha : public IUnknown {
 public:
  virtual int Alpha() = 0;

 protected:
  ~IAlpha() = default;
};

class IBeta : public IUnknown {
 public:
  virtual int Beta() = 0;

 protected:
  ~IBeta() = default;
};

// Two faces, the first answering two identifiers. Counts its destructions; with
// `touch_in_destructor` its destructor takes and drops a reference to itself.
template <typename ThreadModel>
class Widget final : public dv::ComObject<ThreadModel, dv::Face<IAlpha, kIidAlpha, kIidAlphaAlias>,
                                          dv::Face<IBeta, kIidBeta>> {
 public:
  Widget(int* destroyed, bool touch_in_destructor)
      : destroyed_(destroyed), touch_in_destructor_(touch_in_destructor) {}

  int Alpha() override { return 1; }
  int Beta() override { return 2; }
  int32_t references() const { return this->reference_count(); }

 private:
  ~Widget() override {
    ++*destroyed_;
    if (touch_in_destructor_) dv::ComPtr<IAlpha> held(this);
  }

  int* destroyed_;
  bool touch_in_destructor_;
};

template <typename ThreadModel>
class ComObjectTest : public ::testing::Test {
 protected:
  Widget<ThreadModel>* Make(bool touch_in_destructor = false) {
    return new Widget<ThreadModel>(&destroyed_, touch_in_destructor);
  }
  int destroyed_ = 0;
};

using ThreadModels = ::testing::Types<dv::SingleThreadModel, dv::MultiThreadModel>;
TYPED_TEST_SUITE(ComObjectTest, ThreadModels);

TYPED_TEST(ComObjectTest, QueryInterfaceAnswersEachIdentifierOfEachFace) {
  auto* widget = this->Make();
  void* const alpha = static_cast<IAlpha*>(widget);
  void* const beta = static_cast<IBeta*>(widget);
  ASSERT_NE(alpha, beta);
  const struct {
    const IID* iid;
    HRESULT result;
    void* face;
  } cases[] = {
      {&IID_IUnknown, S_OK, alpha},         {&kIidAlpha, S_OK, alpha},
      {&kIidAlphaAlias, S_OK, alpha},       {&kIidBeta, S_OK, beta},
      {&kIidOther, E_NOINTERFACE, nullptr}, {&IID_IStream, E_NOINTERFACE, nullptr},
  };
  for (const auto& c : cases) {
    void* face = widget;
    const int32_t before = widget->references();
    EXPECT_HR_EQ(c.result, widget->QueryInterface(*c.iid, &face));
    EXPECT_EQ(c.face, face);
    // Every answer but a refusal holds one more reference.
    EXPECT_EQ(before + (c.face ? 1 : 0), widget->references());
    if (face) static_cast<IUnknown*>(face)->Release();
  }
  EXPECT_HR_EQ(E_POINTER, widget->QueryInterface(kIidAlpha, nullptr));
  EXPECT_EQ(0u, static_cast<IAlpha*>(widget)->Release());
  EXPECT_EQ(1, this->destroyed_);
}

TYPED_TEST(ComObjectTest, FacesShareOneCountAndTheLastReleaseDeletes) {
  auto* widget = this->Make();
  IAlpha* alpha = widget;
  IBeta* beta = widget;
  EXPECT_EQ(1, widget->references());
  EXPECT_EQ(2u, beta->AddRef());
  EXPECT_EQ(3u, alpha->AddRef());
  EXPECT_EQ(2u, beta->Release());
  EXPECT_EQ(1u, alpha->Release());
  EXPECT_EQ(0, this->destroyed_);
  EXPECT_EQ(0u, beta->Release());
  EXPECT_EQ(1, this->destroyed_);
}

TYPED_TEST(ComObjectTest, AReferenceTakenDuringDestructionDoesNotDeleteAgain) {
  auto* widget = this->Make(/*touch_in_destructor=*/true);
  EXPECT_EQ(0u, static_cast<IBeta*>(widget)->Release());
  EXPECT_EQ(1, this->destroyed_);
}

}  // namespace
