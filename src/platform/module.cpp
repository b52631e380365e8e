/*
 * Finds where loaded code lives on disk and wraps the dynamic loader's open, symbol lookup and
 * close calls. The lookup by address falls back to the executable's own path at either step that
 * can fail.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

namespace dv {

std::string ExecutablePath() {
  // With a null buffer realpath allocates its result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&free)> resolved(realpath("/proc/self/exe", nullptr), &free);
  return resolved ? std::string(resolved.get()) : std::string();
}

std::string ModulePathOfAddress(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) {
    return ExecutablePath();
  }
  std::unique_ptr<char, decltype(&free)> resolved(realpath(info.dli_fname, nullptr), &free);
  if (!resolved) return ExecutablePath();
  return std::string(resolved.get());
}

void* LoadModule(const std::string& path) {
  if (path.find('/') == std::string::npos) return nullptr;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* ModuleSymbol(void* module, const char* name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

void FreeModule(void* module) {
  if (module) dlclose(module);
}

}  // namespace dv
