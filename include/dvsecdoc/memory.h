// Buffers the library hands to its host.
#ifndef DVSECDOC_MEMORY_H_
#define DVSECDOC_MEMORY_H_

#include "dvsecdoc/export.h"

// Free a text or byte buffer that an export returned; null is allowed.
DV_API void DVFreeChar(char* buffer);
DV_API void DVFreeWchar(char16_t* buffer);

#endif  // DVSECDOC_MEMORY_H_
