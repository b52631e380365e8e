#include "devices/vendor_entries.h"

#include "foundation/dyn_library.h"

bool ResolveVendorEntries(HMODULE module, const VendorEntry* entries, size_t count) {
  if (!module) return false;
  for (size_t i = 0; i < count; ++i) {
    void* address = DynGetProcAddress(module, entries[i].name);
    if (entries[i].slot) *entries[i].slot = address;
    if (!address) return false;
  }
  return true;
}
