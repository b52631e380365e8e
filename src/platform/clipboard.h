// The clipboard the library reads: the host's IDVClipboard when one is installed, an empty
// one otherwise; and the registry of clipboard format names, which gives each name one id
// for the life of the process as the system registry of clipboard formats does.
#ifndef DVSECDOC_PLATFORM_CLIPBOARD_H_
#define DVSECDOC_PLATFORM_CLIPBOARD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "dvsecdoc/clipboard.h"

// The first id handed out; ids below it are the system's predefined formats.
inline constexpr uint32_t kFirstRegisteredClipboardFormat = 0xC000;
// Longest name the registry takes, as for the system's atoms.
inline constexpr size_t kMaxClipboardFormatName = 255;

// The id of `name` (compared exactly), registering it on first use; ids start at
// kFirstRegisteredClipboardFormat and go up to 0xFFFF. 0 for a null or empty name, a name
// longer than kMaxClipboardFormatName, once the ids are used up, or when out of memory.
// Safe to call from several threads.
uint32_t RegisterClipboardFormatA(const char* name);
// The name of a registered id; false for an id that was never handed out.
bool GetClipboardFormatNameA(uint32_t format, std::string* name);

// The installed host clipboard, or null for the empty one. Borrowed from the host.
IDVClipboard* CurrentClipboard();

// The ids of the formats `clipboard` holds now, in its order. Names that were never
// registered are left out: no format the library reads is among them, and the clipboard's
// contents do not grow the registry. Empty for a null clipboard, or one that fails or
// throws.
std::vector<uint32_t> ListClipboardFormats(IDVClipboard* clipboard);
// Replaces *data with the bytes of the format `format`. False for a null clipboard, an id
// that was never registered, a format the clipboard does not give, or a clipboard that
// throws; *data is then empty.
bool ReadClipboardData(IDVClipboard* clipboard, uint32_t format, std::vector<uint8_t>* data);

#endif  // DVSECDOC_PLATFORM_CLIPBOARD_H_
