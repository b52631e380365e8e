#include "foundation/dyn_library.h"

#include <dlfcn.h>

#include <string>

#include "foundation/conversions.h"

namespace {

// RTLD_NODELETE: dlclose never unmaps the code (see the header).
constexpr int kLoadFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

// The UTF-8 form of a path that names a file by "/", never a name to search for.
bool LoadablePath(const char16_t* path, std::string* utf8) {
  if (!path) return false;
  *utf8 = WideToUtf8(path);
  return !utf8->empty() && utf8->find('/') != std::string::npos &&
         utf8->find('\0') == std::string::npos;
}

}  // namespace

HMODULE DynLoadLibrary(const char16_t* path) {
  std::string utf8;
  if (!LoadablePath(path, &utf8)) return nullptr;
  return dlopen(utf8.c_str(), kLoadFlags);
}

void* DynGetProcAddress(HMODULE module, const char* name, void** out) {
  void* address = module && name ? dlsym(module, name) : nullptr;
  if (out) *out = address;
  return address;
}

void DynFreeLibrary(HMODULE module) {
  if (module) dlclose(module);
}
