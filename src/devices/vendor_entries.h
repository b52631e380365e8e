// Entry-point tables of the vendor libraries: each binding lists its library's entry points
// by name, in the order they are resolved, beside the slot that keeps each address. A table
// is ready only when every name resolves; until then no entry is ever called.
#ifndef DVSECDOC_DEVICES_VENDOR_ENTRIES_H_
#define DVSECDOC_DEVICES_VENDOR_ENTRIES_H_

#include <cstddef>

#include "dvsecdoc/com.h"

// One entry point: its C name and where its address goes. A null slot marks a name that is
// resolved only because the table needs it, never called.
struct VendorEntry {
  const char* name;
  void** slot;
};

// Resolves `entries` in module `module` in their order, storing each address in its slot,
// and stops at the first missing name (its slot is set to null; the slots after it are left
// as they were). True only when every name resolved; false for a null module.
bool ResolveVendorEntries(HMODULE module, const VendorEntry* entries, size_t count);

template <size_t N>
bool ResolveVendorEntries(HMODULE module, const VendorEntry (&entries)[N]) {
  return ResolveVendorEntries(module, entries, N);
}

// Calls the entry at `address` as a function of type `Fn` with `args` and answers its
// result, or answers `not_ready` without calling anything when `ready` is false.
// Requires: `address` was resolved for an entry of type `Fn` whenever `ready` is true.
template <typename Fn, typename R, typename... Args>
R CallVendorEntry(bool ready, void* address, R not_ready, Args... args) {
  if (!ready) return not_ready;
  return reinterpret_cast<Fn>(address)(args...);
}

#endif  // DVSECDOC_DEVICES_VENDOR_ENTRIES_H_
