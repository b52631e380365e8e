// Streams downloaded from http and https URLs, and the percent-encoding of URL texts.
#ifndef DVSECDOC_FOUNDATION_URL_STREAM_H_
#define DVSECDOC_FOUNDATION_URL_STREAM_H_

#include <cstdint>
#include <string>

#include "dvsecdoc/com.h"

// Largest body a download keeps: streams are 32-bit.
inline constexpr uint64_t kMaxUrlDownload = 0xFFFFFFFFu;

// Downloads `url` (http or https only, redirects likewise, certificate and host-name
// verification on) and hands out a read-only stream of the body with one reference, which
// the caller releases. `caller`, `reserved` and `callback` are not used.
// INET_E_OBJECT_NOT_FOUND when the host does not resolve or the server answers 404;
// INET_E_DOWNLOAD_FAILURE for every other failure (another status from 400 on, a body past
// kMaxUrlDownload, a refused protocol, a stalled transfer); E_INVALIDARG for a null
// argument or an empty URL; E_FAIL when the download library cannot be set up (tried again
// on the next call).
HRESULT UrlOpenBlockingStream(IUnknown* caller, const char16_t* url, IStream** out, DWORD reserved,
                              void* callback);

// The text as UTF-8 with every byte other than an ASCII letter, digit or one of
// ".-_~!$&'()*+,;=:/?#@%" written as "%" and two upper-case hexadecimal digits. "%" is kept,
// so encoded sequences are not encoded twice. Text that is not valid UTF-16 gives "".
std::u16string PercentEncodeUrl(const std::u16string& text);

#endif  // DVSECDOC_FOUNDATION_URL_STREAM_H_
