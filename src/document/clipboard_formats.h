// The protected clipboard formats ("(security of nimb)" before an ordinary format name),
// the describe format beside them, and the walk over the formats a clipboard holds.
// The process-wide tables are filled once, on the first inspection, and never guarded.
// Running out of memory throws std::bad_alloc to the caller.
#ifndef DVSECDOC_DOCUMENT_CLIPBOARD_FORMATS_H_
#define DVSECDOC_DOCUMENT_CLIPBOARD_FORMATS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dvsecdoc/clipboard.h"

inline constexpr char kProtectedFormatPrefix[] = "(security of nimb)";
inline constexpr char kDescribeFormatName[] = "Corvane Document Security Describe";

// Registered id of each protected format, to its plain name.
extern std::map<uint32_t, std::string> ProtectedClipboardFormats;
// Registered id of the describe format; 0 until the first inspection registers it.
extern uint32_t DescribeClipboardFormat;

// Registers the 41 protected names in their fixed order and maps each id to the plain
// name. A name the registry refuses is left out.
void RegisterProtectedClipboardFormats();
// Registers the protected formats and the describe format once per process.
void EnsureClipboardFormatsRegistered();

// Called with each format id of the clipboard, in its order, until it answers false.
using ClipboardFormatCallback = bool (*)(uint32_t format, IDVClipboard* clipboard, void* context);
// Walks the current clipboard's formats; nothing happens without a callback or clipboard.
void ForEachClipboardFormat(ClipboardFormatCallback callback, void* context);

// Context of ReadClipboardFormatCallback.
struct ClipboardFormatRead {
  uint32_t wanted = 0;
  std::vector<uint8_t> data;
  bool found = false;
};
// For the wanted format: reads its bytes, sets `found` and stops the walk; a failed read
// clears `found` and goes on. Other formats go on. `context` is a ClipboardFormatRead.
bool ReadClipboardFormatCallback(uint32_t format, IDVClipboard* clipboard, void* context);
// Appends the plain name of each protected format to the std::vector<std::string> that
// `context` points to; always goes on.
bool CollectProtectedFormatNamesCallback(uint32_t format, IDVClipboard* clipboard, void* context);

// Reads the bytes of `format` if the current clipboard lists it; false when it does not
// or the read fails (*data is then empty).
bool ReadClipboardFormat(uint32_t format, std::vector<uint8_t>* data);

#endif  // DVSECDOC_DOCUMENT_CLIPBOARD_FORMATS_H_
