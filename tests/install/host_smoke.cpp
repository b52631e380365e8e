// A host program built only against an installed prefix: the public headers, the library
// and its cfgs/ folder, as an application would use them.
#include <cstdio>
#include <cstring>

#include "dvsecdoc/dvsecdoc.h"

int main() {
  BSTR text = SysAllocString(u"host");
  if (!text || SysStringLen(text) != 4) return 1;
  SysFreeString(text);
  void* block = CoTaskMemAlloc(16);
  if (!block) return 1;
  CoTaskMemFree(block);
  DVFreeChar(nullptr);
  DVFreeWchar(nullptr);
  std::puts("host ok");
  return 0;
}
