/*
 * Answers questions about where the library runs: the place of its own file, the hardware address
 * that stands for the machine, and the transform GUID texts. Paths start from ModulePath, which
 * asks the platform for the module holding a function defined here, so the answer is the library's
 * file and not the host program's. GUID texts leave through one helper that makes a new BSTR for
 * each request. No call depends on an earlier one.
 */
#include "foundation/system_info.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>

#include "foundation/conversions.h"
#include "platform/bstr.h"
#include "platform/module.h"

namespace {

constexpr char16_t kPersonalOsdGuid[] = u"{64419DEF-FF3A-40CB-A659-B9CD7E922CBD}";
constexpr char16_t kEnterpriseOsdGuid[] = u"{ED1FA402-65C7-4B5E-99E4-41C5BC3FD077}";

std::string ModulePath() {
  return dv::ModulePathOfAddress(reinterpret_cast<const void*>(&SecSDK_GetCurrentModuleFileName));
}

// Hands out a copy of a cached or built text as a BSTR when asked for one.
HRESULT CopyGuidText(const std::u16string& text, BSTR* out) {
  // A null `out` counts as success, with nothing allocated.
  if (!out) return S_OK;
  *out = dv::AllocBstr(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

uint32_t SecSDK_GetCurrentModuleFileName(char16_t* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  const std::u16string path = AnsiToWide(ModulePath());
  // Leaves one unit for the NUL: with size 8 a path of 20 units is cut to 7, and with size 1 just
  // the NUL is written.
  const size_t n = std::min<size_t>(path.size(), size - 1);
  std::memcpy(buffer, path.data(), n * sizeof(char16_t));
  buffer[n] = 0;
  return static_cast<uint32_t>(n);
}

std::string GetCurrentModuleDirUtf8() {
  const std::string path = ModulePath();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  // Keeps the slash, so "/opt/a/lib.so" gives "/opt/a/".
  return path.substr(0, slash + 1);
}

std::u16string GetCurrentModuleDir() { return AnsiToWide(GetCurrentModuleDirUtf8()); }

std::string ChooseMacAddress(const std::vector<dv::NetworkInterface>& interfaces) {
  for (const dv::NetworkInterface& entry : interfaces) {
    if (entry.loopback || !entry.has_ipv4 || entry.hardware_address.empty()) continue;
    std::string text;
    for (size_t i = 0; i < entry.hardware_address.size(); ++i) {
      char byte[4];
      // Pads to two digits, so 10 prints as "0A".
      std::snprintf(byte, sizeof(byte), "%.2X", entry.hardware_address[i]);
      if (i) text.push_back('-');
      text += byte;
    }
    return text;
  }
  return std::string();
}

std::string GetMacAddress() {
  std::vector<dv::NetworkInterface> interfaces;
  if (!dv::ListNetworkInterfaces(&interfaces)) return "-";
  return ChooseMacAddress(interfaces);
}

HRESULT GetPersonalOSDGuid(BSTR* out) {
  static const std::u16string cache(kPersonalOsdGuid);
  return CopyGuidText(cache, out);
}

HRESULT GetNimbOnlineTransGuid(BSTR* out) {
  static const std::u16string cache(kPersonalOsdGuid);
  return CopyGuidText(cache, out);
}

HRESULT GetEnterpriseOSDGuid(BSTR* out) {
  return CopyGuidText(std::u16string(kEnterpriseOsdGuid), out);
}

bool ParseXmlBuffer(TiXmlDocument* document, const char* buffer, int encoding) {
  if (!document || !buffer) return false;
  // Success is read from the document's error state, not from the pointer Parse returns.
  document->Parse(buffer, nullptr, static_cast<TiXmlEncoding>(encoding));
  return !document->Error();
}
