// The reference count and QueryInterface that the library's own COM-style objects share.
#ifndef DVSECDOC_PLATFORM_COM_OBJECT_H_
#define DVSECDOC_PLATFORM_COM_OBJECT_H_

#include <atomic>
#include <cstdint>
#include <limits>
#include <tuple>

#include "dvsecdoc/com.h"

namespace dv {

// Counts wrap instead of overflowing: the count parked at the largest int32 while an
// object is destroyed may still be taken and dropped.
inline int32_t WrappingAdd(int32_t value, int32_t delta) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(delta));
}

// Count policy of objects used by one thread at a time: a plain integer.
struct SingleThreadModel {
  using Count = int32_t;
  static int32_t Increment(Count* count) { return *count = WrappingAdd(*count, 1); }
  static int32_t Decrement(Count* count) { return *count = WrappingAdd(*count, -1); }
};

// Count policy of objects whose references may be taken and dropped on several threads:
// interlocked increments and decrements (which wrap by themselves).
struct MultiThreadModel {
  using Count = std::atomic<int32_t>;
  static int32_t Increment(Count* count) { return WrappingAdd(count->fetch_add(1), 1); }
  static int32_t Decrement(Count* count) { return WrappingAdd(count->fetch_sub(1), -1); }
};

// One interface an object implements and the identifiers QueryInterface answers with it:
// its own and whichever others the object answers there (an interface it derives from, a
// private identifier). IID_IUnknown is never listed; ComObject answers it itself.
template <typename Interface, const IID&... kIids>
struct Face {
  using Type = Interface;
  static bool Answers(REFIID riid) { return ((riid == kIids) || ...); }
};

// Base of an object that implements the interfaces of `Faces`: QueryInterface over their
// identifiers, and one reference count under ThreadModel for all of them, 1 at creation
// (the creator's reference). The last Release deletes the object.
template <typename ThreadModel, typename... Faces>
class ComObject : public Faces::Type... {
  static_assert(sizeof...(Faces) > 0, "a COM object implements at least one interface");

 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // IID_IUnknown gives the first face, any identifier of a face that face, each with one
  // more reference. E_NOINTERFACE, *ppv null, for any other; E_POINTER for a null ppv.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = FaceFor(riid);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(ThreadModel::Increment(&count_)); }
  // At 0 the count is parked at the largest int32 before the object is deleted, so that a
  // reference taken and dropped while it is destroyed cannot delete it a second time.
  ULONG Release() override {
    const int32_t left = ThreadModel::Decrement(&count_);
    if (left != 0) return static_cast<ULONG>(left);
    count_ = std::numeric_limits<int32_t>::max();
    delete this;
    return 0;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

  // The face that answers `riid`, without a reference, or null.
  void* FaceFor(REFIID riid) {
    using First = typename std::tuple_element_t<0, std::tuple<Faces...>>::Type;
    if (riid == IID_IUnknown) return static_cast<First*>(this);
    void* face = nullptr;
    // The first face, in order, that answers: the fold stops there.
    static_cast<void>(
        ((Faces::Answers(riid) && (face = static_cast<typename Faces::Type*>(this))) || ...));
    return face;
  }
  // The references held now (for test doubles that report them).
  int32_t reference_count() const { return count_; }

 private:
  typename ThreadModel::Count count_{1};
};

}  // namespace dv

#endif  // DVSECDOC_PLATFORM_COM_OBJECT_H_
