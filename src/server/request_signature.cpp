#include "server/request_signature.h"

#include <cstdio>
#include <ctime>

#include "crypto/rsa_signature.h"
#include "crypto/secure_buffer.h"
#include "foundation/deployment_settings.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"

namespace {

constexpr char kSignedContentType[] = "application/json";

// Overwrites a text that held a secret before its storage is released.
void Wipe(std::string* text) {
  if (!text->empty()) SecureWipe(&(*text)[0], text->size());
  text->clear();
}

}  // namespace

namespace dv {

std::string FormatSignatureDate(int64_t seconds) {
  static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t time = static_cast<time_t>(seconds);
  tm utc{};
  // The cast back catches seconds that do not fit time_t; gmtime_r fails when the year does not
  // fit its field.
  if (static_cast<int64_t>(time) != seconds || !gmtime_r(&time, &utc)) return std::string();
  char buffer[100];
  // The name tables keep the text English in any locale. For 5 seconds it is "Thu, 01 Jan 1970
  // 00:00:05 GMT".
  const int length = snprintf(buffer, sizeof(buffer), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                              kWeekdays[utc.tm_wday], utc.tm_mday, kMonths[utc.tm_mon],
                              utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  // snprintf returns the length it needed, so 100 or more means the text was cut.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer)) return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

void AppendSignature(HttpRequest* request, const std::string& access_key_id,
                     const std::string& access_key_secret, const std::string& body,
                     const std::string& date) {
  // An empty body gives an empty digest, not the MD5 of nothing; the header is still added.
  const std::string content_md5 = body.empty() ? std::string() : HexEncode(Md5OfString(body));
  std::string signed_text;
  // Reserved whole, so no partial copy of the secret is left behind by a reallocation.
  signed_text.reserve(access_key_secret.size() + content_md5.size() + sizeof(kSignedContentType) +
                      date.size());
  // The order is part of the signature, and the type and date must match the headers added below.
  signed_text.append(access_key_secret).append(content_md5).append(kSignedContentType).append(date);
  const std::string signature = HexEncode(Sha1OfString(signed_text));
  Wipe(&signed_text);
  request->AddHeader("Date", date);
  request->AddHeader("Content-Md5", content_md5);
  request->AddHeader("Content-Type", kSignedContentType);
  request->AddHeader("Authorization", "NIMB-2:" + access_key_id + ":" + signature);
}

bool SignWithDeploymentKey(HttpRequest* request, const std::string& body) {
  std::string id;
  std::string secret;
  if (!GetDeploymentString("access_key_id", &id) ||
      !GetDeploymentString("access_key_secret", &secret)) {
    // The second lookup may have touched the secret before failing, so this exit wipes it as well.
    Wipe(&secret);
    return false;
  }
  const bool usable = !id.empty() && !secret.empty();
  if (usable) {
    request->Sign(id, secret, body);
  } else {
    LogMessage(kLogError, "SignWithDeploymentKey", __LINE__,
               "no access key in the deployment settings; the request goes unsigned");
  }
  Wipe(&secret);
  return usable;
}

}  // namespace dv

void HttpRequest::Sign(const std::string& access_key_id, const std::string& access_key_secret,
                       const std::string& body) {
  dv::AppendSignature(this, access_key_id, access_key_secret, body,
                      dv::FormatSignatureDate(static_cast<int64_t>(std::time(nullptr))));
}

bool HttpRequest::AddVerifyHeaders(int64_t time) {
  const std::string nonce = GenerateRandomHexId();
  if (nonce.empty()) return false;
  char time_text[32];
  snprintf(time_text, sizeof(time_text), "%lld", static_cast<long long>(time));
  const std::string content = nonce + "|" + time_text;
  std::string signature;
  if (FAILED(RsaSignData(content, &signature))) return true;
  AddHeader("VerifyContent", content);
  AddHeader("VerifySign", signature);
  return true;
}
