// The one place that chooses the content cipher of a document by its crypt type:
//   0  password-based package, AES            (document key: the random password R)
//   1  [u32 n][n bytes KdcSealText(R)][AES package], enciphered by the key-distribution
//      service                                 (document key: the service's key text)
//   2  password-based package, SM4            (R)
//   3  as 1, sealed with UKeySealText and enciphered on the USB key
//                                              (document key: the USB key's Base64 key text)
//   4  SM4 through EVP in ECB                 (R)
//   5  SM4 through EVP in the crypt mode      (R)
//   above 5, and any negative type (compared as unsigned): the crypto plug-in of that kind
//                                              (document key: the plug-in's key)
// The types are the CryptType constants of dvsecdoc/config.h.
// R is 32 fresh lowercase hex characters; the provider's password is _mixKeyPart(R, part).
// The encryption side records the choice in the document's metadata ("cryptType",
// "cryptTypeOfOutward", "cryptMode"); the decryption side reads it back from there, so a
// document opens whatever the current configuration says.
#ifndef DVSECDOC_DOCUMENT_CRYPT_DISPATCH_H_
#define DVSECDOC_DOCUMENT_CRYPT_DISPATCH_H_

#include <cstdint>
#include <string>

#include "dvsecdoc/com.h"
#include "dvsecdoc/config.h"
#include "dvsecdoc/result_codes.h"

class DVSecurityDocument;

// Metadata attributes of the crypt-type choice.
inline constexpr char16_t kCryptTypeOfOutwardAttribute[] = u"cryptTypeOfOutward";
inline constexpr char16_t kCryptModeAttribute[] = u"cryptMode";
// The bits of a stored crypt type that remain while the core's mask flag is set.
inline constexpr int32_t kCryptTypeValueMask = 0x7fff;

// Where a decryption may write. A host's stream keeps what it held when the decryption
// fails, so the plaintext is staged and delivered only once it is whole. A scratch output
// is empty, at its start, and dropped by its owner unless the decryption succeeds (a
// staged file, a stream nobody else sees): it is written as the plaintext comes.
enum class PlainOutput { kKeptOnFailure, kScratch };

// Records the configured crypt type (and, for an outward document, crypt_type_of_outward;
// for a used type of 5 or more or a negative one, crypt_mode) in the metadata, then encrypts `plain` with the
// type used into `cipher` and `encryption_info` (both written from where they stand) and
// sets *key to the new document key. Streams are borrowed. 0; 2 for a null document, key
// or a handle without a core; else HResult2ErrorCode of _encryptDocData, logged. The
// attribute writes are not undone on failure; the outputs may be partly written.
SDKErrorCode _encryptData(DVSecurityDocument* document, IStream* plain, IStream* encryption_info,
                          IStream* cipher, std::u16string* key, const std::string& key_part);

// Reads the crypt type ("cryptTypeOfOutward" for an outward document, else "cryptType";
// while the core's mask flag is set, CryptTypeWithoutMarkBit of it) and "cryptMode" from
// the metadata (missing or empty: 0) and decrypts `cipher` with `key` and `key_part` into
// `plain` at its position, as `output` allows.
// 0; 2 for a null document or a handle without a core; else HResult2ErrorCode of
// _decryptDocData, logged.
SDKErrorCode _decryptData(DVSecurityDocument* document, IStream* cipher, IStream* encryption_info,
                          const std::u16string& key, IStream* plain, const std::string& key_part,
                          PlainOutput output = PlainOutput::kKeptOnFailure);

// Encrypts by crypt type (see the table above); *key receives the document key, written
// only on success. S_OK; E_INVALIDARG for a null key; E_FAIL when a provider answers
// anything but success, a device hands back an empty key text or one that is not UTF-8, or
// no loaded plug-in serves the kind; a stream's or device's failing HRESULT otherwise
// (KdcError, UKeyError).
HRESULT _encryptDocData(int32_t crypt_type, int32_t crypt_mode, IStream* plain,
                        IStream* encryption_info, IStream* cipher, std::u16string* key,
                        const std::string& key_part);

// Decrypts by crypt type with the document key and key part into `plain`, for every type
// at its position: the stream is left just past the plaintext, and bytes before the
// position or past the written end are kept. S_OK; E_INVALIDARG for a null `plain`; E_FAIL
// when a provider answers anything but success (a wrong key or part among them), for an
// empty key of crypt type 1 or 3 (the device is not called), or when no loaded plug-in
// serves the kind; a stream's or device's failing HRESULT otherwise. On failure `plain`
// keeps what it held, unless it is a scratch output (see PlainOutput), which may then hold
// part of the plaintext. An empty in-memory `plain` at its start takes the staged bytes
// over instead of a copy.
HRESULT _decryptDocData(int32_t crypt_type, int32_t crypt_mode, IStream* cipher,
                        IStream* encryption_info, IStream* plain, const std::u16string& key,
                        const std::string& key_part,
                        PlainOutput output = PlainOutput::kKeptOnFailure);

#endif  // DVSECDOC_DOCUMENT_CRYPT_DISPATCH_H_
