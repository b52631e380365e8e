#include "foundation/dyn_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "foundation/conversions.h"

namespace {

// RTLD_NODELETE: dlclose never unmaps the code (see the header).
constexpr int kLoadFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

std::function<void()>& AfterCheckHook() {
  static NoDestructor<std::function<void()>> hook;
  return *hook;
}

// The UTF-8 form of a path that names a file by "/", never a name to search for.
bool LoadablePath(const char16_t* path, std::string* utf8) {
  if (!path) return false;
  *utf8 = WideToUtf8(path);
  return !utf8->empty() && utf8->find('/') != std::string::npos &&
         utf8->find('\0') == std::string::npos;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) close(fd_);
}

HMODULE DynLoadLibrary(const char16_t* path) {
  std::string utf8;
  if (!LoadablePath(path, &utf8)) return nullptr;
  return dlopen(utf8.c_str(), kLoadFlags);
}

HMODULE DynLoadCheckedLibrary(const char16_t* path, const std::function<bool(int fd)>& check) {
  std::string utf8;
  if (!check || !LoadablePath(path, &utf8)) return nullptr;
  FileDescriptor file(OpenRegularFileForReading(utf8));
  if (file.get() < 0 || !check(file.get())) return nullptr;
  if (AfterCheckHook()) AfterCheckHook()();
  // The loader opens the descriptor's name afresh, which reaches the very file checked.
  const std::string name = "/proc/self/fd/" + std::to_string(file.get());
  HMODULE module = dlopen(name.c_str(), kLoadFlags);
  // The loader now knows the module by that name: a later load of the same name must not
  // reach another file, so the number is never given back.
  if (module) file.Release();
  return module;
}

int OpenRegularFileForReading(const std::string& path) {
  if (path.find('\0') != std::string::npos) return -1;
  // Non-blocking, so that a FIFO in the file's place cannot hold the open.
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return -1;
  struct stat info;
  if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const int fd = file.get();
  file.Release();
  return fd;
}

void* DynGetProcAddress(HMODULE module, const char* name, void** out) {
  void* address = module && name ? dlsym(module, name) : nullptr;
  if (out) *out = address;
  return address;
}

void DynFreeLibrary(HMODULE module) {
  if (module) dlclose(module);
}

void SetDynLoadAfterCheckHookForTesting(std::function<void()> hook) {
  AfterCheckHook() = std::move(hook);
}
