/*
 * Registers the format names with the system and finds or reads formats on the current clipboard
 * by the resulting ids. Registration must come first, because names are collected through the map
 * it fills. Reading one format and collecting names are both callbacks over the same walk; they
 * leave their results in the context, which the caller examines when the walk is over.
 */
#include "document/clipboard_formats.h"

#include <exception>
#include <utility>

#include "platform/clipboard.h"

std::map<uint32_t, std::string> ProtectedClipboardFormats;
uint32_t DescribeClipboardFormat = 0;

namespace {

// The plain names of the protected formats, in the order they are registered.
constexpr const char* kProtectedNames[] = {
    "Corvane Image Data",
    "Corvane Nimb 6.0 Format",
    "Corvane Nimb 9.0 Format",
    "Nimb Presentation 6.0 Format",
    "PowerPoint 14.0 Slides Package",
    "Corvane Nimp 10.0 Format",
    "Nimb Spreadsheets 6.0 Format",
    "XML Spreadsheet",
    "Nimc Internal Shape",
    "Corvane Auto Format",
    "Corvane Data Descriptor",
    "Corvane MAIL 6.0 Format",
    "Nimb Drawing Shape Format",
    "text/plain",
    "Embedded Object",
    "Rich Text Format",
    "text/rtf",
    "text/richtext",
    "text/html",
    "Office Drawing Shape Format",
    "Embed Source",
    "txt as html",
    "image/bmp",
    "CF_DIB",
    "CF_ENHMETAFILE",
    "CF_METAFILEPICT",
    "Hyperlink",
    "PNG",
    "JFIF",
    "GIF",
    "JPG",
    "text/uri-list",
    "application/x-qt-image",
    "msSourceUrl",
    "Visio 11.0 Shapes",
    "AutoCAD.r19",
    "Art::GVML ClipFormat",
    "Art::Table ClipFormat",
    "Art::Text ClipFormat",
    "Corvane Drag Pic Format",
    "Object Descriptor",
};

}  // namespace

void RegisterProtectedClipboardFormats() {
  for (const char* name : kProtectedNames) {
    const uint32_t format =
        RegisterClipboardFormatA((kProtectedFormatPrefix + std::string(name)).c_str());
    // The map is ordered by id, so going through it need not follow the order of the name table.
    if (format != 0) ProtectedClipboardFormats[format] = name;
  }
}

void EnsureClipboardFormatsRegistered() {
  // The describe id doubles as the "done" mark and is therefore set last. If registration throws
  // or the describe name is refused, the next call registers everything again, which is harmless
  // because a name already registered yields the same id.
  if (DescribeClipboardFormat != 0) return;
  RegisterProtectedClipboardFormats();
  DescribeClipboardFormat = RegisterClipboardFormatA(kDescribeFormatName);
}

void ForEachClipboardFormat(ClipboardFormatCallback callback, void* context) {
  IDVClipboard* clipboard = CurrentClipboard();
  if (!callback || !clipboard) return;
  for (uint32_t format : ListClipboardFormats(clipboard)) {
    if (!callback(format, clipboard, context)) return;
  }
}

bool ReadClipboardFormatCallback(uint32_t format, IDVClipboard* clipboard, void* context) {
  auto* read = static_cast<ClipboardFormatRead*>(context);
  if (format != read->wanted) return true;
  if (!ReadClipboardData(clipboard, format, &read->data)) {
    read->found = false;
    // The walk goes on because a later entry with the same id may still be readable and set
    // `found`.
    return true;
  }
  read->found = true;
  return false;
}

// Names come out in the clipboard's order. Ids missing from the map, such as those of ordinary
// text, are passed over.
bool CollectProtectedFormatNamesCallback(uint32_t format, IDVClipboard*, void* context) {
  const auto found = ProtectedClipboardFormats.find(format);
  if (found != ProtectedClipboardFormats.end()) {
    static_cast<std::vector<std::string>*>(context)->push_back(found->second);
  }
  return true;
}

bool ReadClipboardFormat(uint32_t format, std::vector<uint8_t>* data) {
  ClipboardFormatRead read;
  read.wanted = format;
  ForEachClipboardFormat(ReadClipboardFormatCallback, &read);
  // `found` decides, not the size, so a successful read of no bytes stays distinct from a failed
  // one; CheckSecurityDescribeType relies on that difference.
  if (read.found)
    *data = std::move(read.data);
  else
    data->clear();
  return read.found;
}
