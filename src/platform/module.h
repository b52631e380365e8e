// The file system path of loaded code, and dynamic libraries.
#ifndef DVSECDOC_PLATFORM_MODULE_H_
#define DVSECDOC_PLATFORM_MODULE_H_

#include <string>

namespace dv {

// Absolute, symlink-free path of the shared object or executable that holds `address`
// (dladdr, then realpath); the running executable's path when the lookup fails; empty when
// neither is known.
std::string ModulePathOfAddress(const void* address);
// Path of the running executable (/proc/self/exe), or empty.
std::string ExecutablePath();

// dlopen with RTLD_NOW | RTLD_LOCAL of an absolute or relative file path (never a bare
// name searched on the loader's path: a name without "/" is refused). Returns null on
// failure; free with FreeModule.
void* LoadModule(const std::string& path);
// dlsym; null when the name is missing or the module is null.
void* ModuleSymbol(void* module, const char* name);
// dlclose when not null.
void FreeModule(void* module);

}  // namespace dv

#endif  // DVSECDOC_PLATFORM_MODULE_H_
