// Loading of the vendor and plug-in libraries.
#ifndef DVSECDOC_FOUNDATION_DYN_LIBRARY_H_
#define DVSECDOC_FOUNDATION_DYN_LIBRARY_H_

#include "dvsecdoc/com.h"

// Loads the library at `path` (UTF-16; a path holding "/", never a bare name looked up on
// the loader's search path). Returns the module, freed with DynFreeLibrary, or null.
HMODULE DynLoadLibrary(const char16_t* path);
// The address of `name` in `module`, or null; also stored through `out` when it is given.
void* DynGetProcAddress(HMODULE module, const char* name, void** out = nullptr);
// Frees a module from DynLoadLibrary; null is ignored.
void DynFreeLibrary(HMODULE module);

#endif  // DVSECDOC_FOUNDATION_DYN_LIBRARY_H_
