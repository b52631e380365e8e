// Text form of GUIDs: the registry form with braces and upper-case hexadecimal digits.
#ifndef DVSECDOC_PLATFORM_GUID_H_
#define DVSECDOC_PLATFORM_GUID_H_

#include <string>

#include "dvsecdoc/com.h"

namespace dv {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters, upper case.
std::u16string GuidToString(const GUID& guid);
std::string GuidToUtf8(const GUID& guid);
// Parses the registry form (braces required, hexadecimal digits of either case). Returns
// false and leaves *guid unchanged for any other text.
bool GuidFromString(const std::u16string& text, GUID* guid);

}  // namespace dv

#endif  // DVSECDOC_PLATFORM_GUID_H_
