/*
 * Forwards to the platform's module calls after converting the path to UTF-8; a null, empty or
 * malformed path gives null without reaching the loader.
 */
#include "foundation/dyn_library.h"

#include <string>

#include "foundation/conversions.h"
#include "platform/module.h"

HMODULE DynLoadLibrary(const char16_t* path) {
  if (!path) return nullptr;
  const std::string utf8 = WideToUtf8(path);
  if (utf8.empty()) return nullptr;
  return dv::LoadModule(utf8);
}

void* DynGetProcAddress(HMODULE module, const char* name, void** out) {
  void* address = dv::ModuleSymbol(module, name);
  if (out) *out = address;
  return address;
}

void DynFreeLibrary(HMODULE module) { dv::FreeModule(module); }
