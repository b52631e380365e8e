#include "foundation/url_stream.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "foundation/conversions.h"
#include "platform/stream_base.h"

namespace {

// Declared long because curl_easy_setopt is variadic and reads these numbers as long.
constexpr long kConnectTimeoutSeconds = 30;
// A transfer slower than 1 byte a second for this long is given up; total time has no limit.
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 10;

// A read-only stream over downloaded bytes; clones share them.
class XReadOnlyMemoryStream : public dv::StreamBase<dv::MultiThreadModel> {
 public:
  XReadOnlyMemoryStream(std::shared_ptr<const std::string> bytes, uint64_t position)
      : bytes_(std::move(bytes)), position_(position) {}

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
    const ULONG count = static_cast<ULONG>(std::min<uint64_t>(cb, Left()));
    if (count > 0) std::memcpy(pv, bytes_->data() + position_, count);
    position_ += count;
    if (pcbRead) *pcbRead = count;
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    return STG_E_ACCESSDENIED;
  }
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* out) override {
    const HRESULT hr = dv::ResolveSeek(origin, move.QuadPart, position_, bytes_->size(),
                                       kMaxUrlDownload, &position_);
    if (FAILED(hr)) return hr;
    if (out) out->QuadPart = position_;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                 ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!target) return STG_E_INVALIDPOINTER;
    const ULONG count = static_cast<ULONG>(std::min<uint64_t>(cb.QuadPart, Left()));
    ULONG put = 0;
    HRESULT hr = count ? target->Write(bytes_->data() + position_, count, &put) : S_OK;
    put = std::min(put, count);
    position_ += count;
    if (pcbRead) pcbRead->QuadPart = count;
    if (pcbWritten) pcbWritten->QuadPart = put;
    return hr;
  }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    return dv::FillStreamStat(bytes_->size(), STGM_READ, stat);
  }
  HRESULT Clone(IStream** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = new (std::nothrow) XReadOnlyMemoryStream(bytes_, position_);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // The comparison keeps the unsigned subtraction from wrapping after a seek past the end.
  uint64_t Left() const { return position_ < bytes_->size() ? bytes_->size() - position_ : 0; }

  std::shared_ptr<const std::string> bytes_;
  uint64_t position_;
};

struct Download {
  std::string body;
  bool out_of_memory = false;
};

// Collects the body for libcurl. Returning a number other than the one received makes libcurl
// abort the transfer, which is how the size limit and an allocation failure stop it. The exception
// is caught here because it must not unwind through libcurl's C frames.
size_t KeepBody(char* data, size_t size, size_t count, void* user) {
  auto* download = static_cast<Download*>(user);
  const size_t bytes = size * count;  // libcurl keeps this at most CURL_MAX_WRITE_SIZE
  if (download->body.size() + bytes > kMaxUrlDownload) return 0;
  try {
    download->body.append(data, bytes);
  } catch (const std::bad_alloc&) {
    download->out_of_memory = true;
    return 0;
  }
  return bytes;
}

// The lock keeps two first downloads from running the global set-up together. A failure leaves
// `ready` false, so it is not remembered.
bool EnsureCurlReady() {
  static std::mutex lock;
  static bool ready = false;
  std::lock_guard<std::mutex> guard(lock);
  if (!ready) ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct CurlCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Stops at the first option libcurl refuses, so no transfer starts with the protocol limit or the
// certificate checks missing. The handle keeps the `download` pointer, which must outlive
// curl_easy_perform.
bool SetOptions(CURL* handle, const std::string& url, Download* download) {
  return curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                          static_cast<curl_off_t>(kMaxUrlDownload)) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &KeepBody) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_WRITEDATA, download) == CURLE_OK;
}

HRESULT Fetch(const std::string& url, Download* download) {
  if (!EnsureCurlReady()) return E_FAIL;
  std::unique_ptr<CURL, CurlCleanup> handle(curl_easy_init());
  if (!handle) return E_FAIL;
  if (!SetOptions(handle.get(), url, download)) return E_FAIL;
  const CURLcode code = curl_easy_perform(handle.get());
  // Tested before the curl code, where KeepBody's abort shows up as a mere write error and would
  // become INET_E_DOWNLOAD_FAILURE.
  if (download->out_of_memory) return E_OUTOFMEMORY;
  if (code == CURLE_COULDNT_RESOLVE_HOST) return INET_E_OBJECT_NOT_FOUND;
  if (code != CURLE_OK) return INET_E_DOWNLOAD_FAILURE;
  // libcurl reports success for an error page too, so the status decides. A 3xx left at the end,
  // such as 304, also fails.
  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status == 404) return INET_E_OBJECT_NOT_FOUND;
  if (status < 200 || status >= 300) return INET_E_DOWNLOAD_FAILURE;
  return S_OK;
}

bool KeptInUrl(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating NUL, so 0 has to be ruled out first.
  return c != 0 && std::strchr(".-_~!$&'()*+,;=:/?#@%", c) != nullptr;
}

}  // namespace

HRESULT UrlOpenBlockingStream(IUnknown*, const char16_t* url, IStream** out, DWORD, void*) {
  if (!url || !out) return E_INVALIDARG;
  *out = nullptr;
  try {
    const std::string utf8 = WideToUtf8(url);
    if (utf8.empty()) return E_INVALIDARG;
    Download download;
    HRESULT hr = Fetch(utf8, &download);
    if (FAILED(hr)) return hr;
    auto bytes = std::make_shared<const std::string>(std::move(download.body));
    *out = new (std::nothrow) XReadOnlyMemoryStream(std::move(bytes), 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return *out ? S_OK : E_OUTOFMEMORY;
}

std::u16string PercentEncodeUrl(const std::u16string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  const std::string utf8 = WideToUtf8(text);
  std::string encoded;
  encoded.reserve(utf8.size());
  // Unsigned, so that bytes from 128 on still give table indexes of 0 to 15: the bytes C3 A9
  // become "%C3%A9".
  for (unsigned char c : utf8) {
    if (KeptInUrl(c)) {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 15]);
    }
  }
  return Utf8ToWide(encoded);
}
