// The library's own file and folder, the MAC-address text, transform GUID texts and the
// XML buffer parse.
#ifndef DVSECDOC_FOUNDATION_SYSTEM_INFO_H_
#define DVSECDOC_FOUNDATION_SYSTEM_INFO_H_

#include <cstdint>
#include <string>
#include <vector>

#include "dvsecdoc/com.h"
#include "platform/network.h"

class TiXmlDocument;

// Writes the full path of the library's own file into `buffer` (NUL-terminated, cut to
// `size` characters including the NUL) and returns the number of characters written
// without the NUL; 0 for a null buffer or size 0.
uint32_t SecSDK_GetCurrentModuleFileName(char16_t* buffer, uint32_t size);
// The folder of the library's own file, ending in "/" (no length limit); empty when the
// path is unknown. Callers append relative paths to it.
std::u16string GetCurrentModuleDir();
// The same folder as UTF-8.
std::string GetCurrentModuleDirUtf8();

// "AA-BB-CC-DD-EE-FF" of the first interface in index order that is not loopback, has an
// IPv4 address and a non-empty hardware address; empty when none has; "-" when the list
// cannot be read.
std::string GetMacAddress();
// The choice GetMacAddress makes, over a given list.
std::string ChooseMacAddress(const std::vector<dv::NetworkInterface>& interfaces);

// Transform GUID texts. Each writes a new BSTR, which the caller frees, through `out`
// when it is not null, and returns S_OK (E_OUTOFMEMORY when the BSTR cannot be made).
HRESULT GetPersonalOSDGuid(BSTR* out);
HRESULT GetNimbOnlineTransGuid(BSTR* out);
HRESULT GetEnterpriseOSDGuid(BSTR* out);

// Parses a NUL-terminated UTF-8 buffer into `document`; true when it has no error after.
bool ParseXmlBuffer(TiXmlDocument* document, const char* buffer, int encoding);

#endif  // DVSECDOC_FOUNDATION_SYSTEM_INFO_H_
