// The describe of protected clipboard content: DES-ECB ciphertext (complement padding)
// of a UTF-8 JSON object whose "key" deciphers the protected formats and whose "doc" and
// "app" name the document and application the content came from. Its bytes come from the
// clipboard and are outside input.
#ifndef DVSECDOC_DOCUMENT_CLIPBOARD_DESCRIBE_H_
#define DVSECDOC_DOCUMENT_CLIPBOARD_DESCRIBE_H_

#include <cstdint>
#include <string>
#include <vector>

// Larger describe data is refused unread: the describe holds three short texts.
inline constexpr size_t kMaxClipboardDescribeSize = 1 << 20;

struct ClipboardDescribe {
  std::string key;  // DES key text of the protected formats
  std::string doc;
  std::string app;
  std::string plain_text;  // the whole deciphered text
};

enum class DescribeStatus { kOk, kDecryptFailed, kNotJson };

// Deciphers `data` under `private_key` and reads the text up to its end or first zero
// byte as JSON. kDecryptFailed for a key shorter than 8 bytes, data that is empty, not a
// multiple of 8 bytes, larger than kMaxClipboardDescribeSize or wrongly padded;
// kNotJson for a text that does not parse. *describe is written only on kOk; a member
// that is absent or not a string (or a root that is not an object) leaves its field empty.
// Nothing here throws.
DescribeStatus DecipherClipboardDescribe(const std::string& private_key,
                                         const std::vector<uint8_t>& data,
                                         ClipboardDescribe* describe);
// The JSON step alone, on an already deciphered text: true and *describe written, or false.
bool ParseClipboardDescribe(const std::string& text, ClipboardDescribe* describe);

// Zeroes the whole buffers of the key and the text (what a move or swap left behind too)
// and empties them.
void WipeClipboardDescribe(ClipboardDescribe* describe);

// DES-deciphers `data` in place under the text `key` (its first 8 bytes). False, and
// `data` emptied, when desDecrypt refuses; the key copy is wiped. Nothing here throws.
bool DecipherClipboardData(const std::string& key, std::vector<uint8_t>* data);

#endif  // DVSECDOC_DOCUMENT_CLIPBOARD_DESCRIBE_H_
