// Owning smart pointer for COM-style references inside the library.
#ifndef DVSECDOC_PLATFORM_COM_PTR_H_
#define DVSECDOC_PLATFORM_COM_PTR_H_

#include <utility>

#include "dvsecdoc/com.h"

namespace dv {

// Holds one reference to a COM-style object and releases it on destruction. Copying adds
// a reference; moving transfers it.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Adopts `p` with an AddRef (the caller keeps its own reference).
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) {
    if (this != &other) {
      T* old = p_;
      p_ = other.p_;
      if (p_) p_->AddRef();
      if (old) old->Release();
    }
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }

  // Takes over a reference the caller already owns (no AddRef).
  static ComPtr Attach(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }
  // Gives up the reference without releasing it; the caller now owns it.
  T* Detach() { return std::exchange(p_, nullptr); }

  void Reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  // Releases the current reference and returns the slot for an out-parameter.
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  // Hands out a new reference through an out-parameter (an AddRef); null stays null.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace dv

#endif  // DVSECDOC_PLATFORM_COM_PTR_H_
