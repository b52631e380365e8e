// Loading of the vendor and plug-in libraries.
//
// A loaded library is never unmapped while the process lives: vendor libraries run threads of
// their own (device monitors, event delivery) that may still be inside their code, or on their
// way back into it from one of our callbacks, while the process exits. DynFreeLibrary therefore
// only drops a reference, and the tables of entry points that the device layers keep are never
// destroyed (NoDestructor below).
#ifndef DVSECDOC_FOUNDATION_DYN_LIBRARY_H_
#define DVSECDOC_FOUNDATION_DYN_LIBRARY_H_

#include <functional>
#include <new>
#include <string>
#include <utility>

#include "dvsecdoc/com.h"

// Loads the library at `path` (UTF-16; a path holding "/", never a bare name looked up on
// the loader's search path). Returns the module, or null. The code stays mapped until the
// process ends, whatever DynFreeLibrary is called on.
HMODULE DynLoadLibrary(const char16_t* path);

// Opens the regular file at `path` (as DynLoadLibrary), hands its descriptor to `check`, and
// when the check answers true loads that same open file, not the path again: a file put in the
// path's place after the check is not what runs. The check reads the file through the
// descriptor (from offset 0, with pread or after its own seek) and must not close it. Null when
// the file cannot be opened or is not a regular file, the check refuses it, or the load fails.
// After a successful load the descriptor stays open for the life of the process, because the
// loader knows the module by the descriptor's name.
HMODULE DynLoadCheckedLibrary(const char16_t* path, const std::function<bool(int fd)>& check);

// Opens the regular file at `path` (UTF-8) for reading, close-on-exec; a FIFO or device in its
// place is refused without blocking. The descriptor, which the caller closes, or -1.
int OpenRegularFileForReading(const std::string& path);

// Owns a file descriptor (-1: none) and closes it when it leaves scope, unless released.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Gives up ownership: the descriptor stays open.
  void Release() { fd_ = -1; }

 private:
  int fd_;
};

// The address of `name` in `module`, or null; also stored through `out` when it is given.
void* DynGetProcAddress(HMODULE module, const char* name, void** out = nullptr);
// Drops a reference from DynLoadLibrary or DynLoadCheckedLibrary; null is ignored. The code
// stays mapped.
void DynFreeLibrary(HMODULE module);

// Test hook: runs after a check of DynLoadCheckedLibrary has passed and before the load (empty:
// nothing). Not synchronised: set it while no library is being loaded.
void SetDynLoadAfterCheckHookForTesting(std::function<void()> hook);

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
