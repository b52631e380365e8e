// Loading of the vendor and plug-in libraries.
//
// A loaded library is never unmapped while the process lives: vendor libraries run threads of
// their own (device monitors, event delivery) that may still be inside their code, or on their
// way back into it from one of our callbacks, while the process exits. DynFreeLibrary therefore
// only drops a reference, and the tables of entry points that the device layers keep are never
// destroyed (NoDestructor below).
#ifndef DVSECDOC_FOUNDATION_DYN_LIBRARY_H_
#define DVSECDOC_FOUNDATION_DYN_LIBRARY_H_

#include <new>
#include <utility>

#include "dvsecdoc/com.h"

// Loads the library at `path` (UTF-16; a path holding "/", never a bare name looked up on
// the loader's search path). Returns the module, or null. The code stays mapped until the
// process ends, whatever DynFreeLibrary is called on.
HMODULE DynLoadLibrary(const char16_t* path);

// The address of `name` in `module`, or null; also stored through `out` when it is given.
void* DynGetProcAddress(HMODULE module, const char* name, void** out = nullptr);
// Drops a reference from DynLoadLibrary; null is ignored. The code stays mapped.
void DynFreeLibrary(HMODULE module);

// Storage for an object that is built on first use and never destroyed, for the process-wide
// tables that a library's own threads may still reach while static destructors run at exit.
template <typename T>
class NoDestructor {
 public:
  template <typename... Args>
  explicit NoDestructor(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  ~NoDestructor() = default;
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
  T& operator*() { return *get(); }
  T* operator->() { return get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

#endif  // DVSECDOC_FOUNDATION_DYN_LIBRARY_H_
