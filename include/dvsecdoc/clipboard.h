// Protected clipboard content. The host supplies the clipboard over its own toolkit by
// implementing IDVClipboard and installing it with DVSetClipboard; until then the library
// sees an empty clipboard. DVGetClipboardMimeDatas then reads protected formats back:
// it lists them and deciphers their data with the key that the clipboard's describe
// format carries. Not safe to use from several threads at once.
#ifndef DVSECDOC_CLIPBOARD_H_
#define DVSECDOC_CLIPBOARD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "dvsecdoc/export.h"

// The host's clipboard. Formats are named (a registered format name or a MIME type, as
// the toolkit has them); names are compared exactly. The library calls these methods only
// from inside its own calls, on the caller's thread. An exception thrown by either method
// is caught and taken as a failure.
class IDVClipboard {
 public:
  virtual ~IDVClipboard() = default;
  // Appends the names of the formats the clipboard holds now, in the toolkit's order (a
  // name listed twice counts twice). False when the clipboard cannot be read.
  virtual bool GetFormats(std::vector<std::string>* names) = 0;
  // Replaces *data with the bytes of the format `name`. False when the clipboard does
  // not hold it or it cannot be read.
  virtual bool GetData(const std::string& name, std::vector<uint8_t>* data) = 0;
};

// Installs the host's clipboard; null puts the empty clipboard back. The clipboard stays
// the host's: it must outlive its use, until another one (or null) is installed.
DV_API void DVSetClipboard(IDVClipboard* clipboard);

// What the clipboard holds under the protected formats. Made by DVGetClipboardMimeDatas
// and freed with DVReleasePointer. Every method reads the clipboard anew; none fails
// outward: a missing or undecipherable describe or format gives an empty answer.
class IDVClipboardMimeDatas {
 public:
  // The plain names of the protected formats on the clipboard, in its order; led by
  // "Corvane Document Security Describe" when the request set "show_all_types".
  virtual std::vector<std::string> GetMimeTypes() = 0;
  // The deciphered data of the protected format with the plain name `name`; empty when
  // absent or undecipherable. With "show_all_types", the describe's name gives its text.
  virtual std::vector<uint8_t> GetMimeData(const std::string& name) = 0;
  // The describe's "doc" and "app" texts as last read; empty before or without one.
  virtual std::string GetDescribeDoc() = 0;
  virtual std::string GetDescribeApp() = 0;
  virtual ~IDVClipboardMimeDatas() = default;
};

// Makes a reader from the UTF-16 JSON object `request` ("private_key": the DES key text
// of the describe; "show_all_types": bool) into *out, which the caller frees with
// DVReleasePointer. The clipboard is not read yet. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2)
// for a null argument or a request that is not a JSON object (or cannot be read for want
// of memory), SDK_OUT_OF_MEMORY (5002) when the reader itself cannot be allocated; *out is
// written only on SDK_SUCCESS.
DV_API int32_t DVGetClipboardMimeDatas(const char16_t* request, IDVClipboardMimeDatas** out);

// Frees a reader; null is ignored.
DV_API void DVReleasePointer(IDVClipboardMimeDatas* datas);

#endif  // DVSECDOC_CLIPBOARD_H_
