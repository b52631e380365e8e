// Reference-count helpers of the library's own COM-style objects.
#ifndef DVSECDOC_FOUNDATION_COUNT_OBJECT_H_
#define DVSECDOC_FOUNDATION_COUNT_OBJECT_H_

#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

#include "dvsecdoc/com.h"

namespace xfc {

// Adds a plain (not interlocked) reference count to an object class whose AddRef and
// Release are left abstract. The count starts at 1; the last Release deletes the object.
// Objects made this way must not be shared between threads without outside locking.
template <typename Base>
class XCountObject final : public Base {
 public:
  template <typename... Args>
  explicit XCountObject(Args&&... args) : Base(std::forward<Args>(args)...) {}
  XCountObject(const XCountObject&) = delete;
  XCountObject& operator=(const XCountObject&) = delete;

  // A new object holding one reference, or null when memory runs out.
  template <typename... Args>
  static XCountObject* Create(Args&&... args) {
    return new (std::nothrow) XCountObject(std::forward<Args>(args)...);
  }

  ULONG AddRef() override { return static_cast<ULONG>(++count_); }
  ULONG Release() override {
    if (--count_ != 0) return static_cast<ULONG>(count_);
    // A reference taken during destruction must not delete the object a second time.
    count_ = std::numeric_limits<int32_t>::max();
    delete this;
    return 0;
  }

 private:
  int32_t count_ = 1;
};

// Count policy of XUnknown: interlocked increments, so references may be taken and dropped
// on several threads.
struct XMultiThreadModel {
  using Count = std::atomic<int32_t>;
  static int32_t Increment(Count* count) { return count->fetch_add(1) + 1; }
  static int32_t Decrement(Count* count) { return count->fetch_sub(1) - 1; }
};

// Count policy of XUnknown for objects used by one thread at a time.
struct XSingleThreadModel {
  using Count = int32_t;
  static int32_t Increment(Count* count) { return ++*count; }
  static int32_t Decrement(Count* count) { return --*count; }
};

// Base of an object that implements one interface: the reference count under the given
// thread model, 1 at creation, and a virtual destructor that the last Release runs.
template <typename Interface, typename ThreadModel>
class XUnknown : public Interface {
 public:
  XUnknown() = default;
  XUnknown(const XUnknown&) = delete;
  XUnknown& operator=(const XUnknown&) = delete;
  virtual ~XUnknown() = default;

  ULONG AddRef() override { return static_cast<ULONG>(ThreadModel::Increment(&count_)); }
  ULONG Release() override {
    int32_t left = ThreadModel::Decrement(&count_);
    if (left != 0) return static_cast<ULONG>(left);
    count_ = std::numeric_limits<int32_t>::max();
    delete this;
    return 0;
  }

 private:
  typename ThreadModel::Count count_{1};
};

}  // namespace xfc

#endif  // DVSECDOC_FOUNDATION_COUNT_OBJECT_H_
