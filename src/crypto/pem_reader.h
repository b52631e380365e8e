// Reading of unencrypted RSA private keys from PEM text (RFC 1421 framing), PKCS #8 or
// PKCS #1 inside. Sources and destinations are Crypto++ byte queues or other buffered
// transformations. Errors are raised as CryptoPP::InvalidArgument or
// CryptoPP::InvalidDataFormat (DER errors as the library's BERDecodeErr) with the messages
// below; nothing here catches them, the key-loading exports do.
#ifndef DVSECDOC_CRYPTO_PEM_READER_H_
#define DVSECDOC_CRYPTO_PEM_READER_H_

#include <crypto++/cryptlib.h>
#include <crypto++/rsa.h>

#include <cstddef>
#include <string>

#include "crypto/secure_buffer.h"

// PEM type numbers; 16 to 20 are never produced.
enum PemType : int {
  kPemUnknown = -1,
  kPemPublicKey = 1,
  kPemPrivateKey = 2,  // PKCS #8
  kPemRsaPublicKey = 3,
  kPemRsaPrivateKey = 4,  // PKCS #1
  kPemRsaEncryptedPrivateKey = 5,
  kPemDsaPublicKey = 6,
  kPemDsaPrivateKey = 7,
  kPemDsaEncryptedPrivateKey = 8,
  kPemElGamalPublicKey = 9,
  kPemElGamalPrivateKey = 10,
  kPemElGamalEncryptedPrivateKey = 11,
  kPemEcPublicKey = 12,
  kPemEcPrivateKey = 13,
  kPemEcEncryptedPrivateKey = 14,
  kPemEcdsaPublicKey = 15,
  kPemEcParameters = 21,
  kPemDhParameters = 22,
  kPemDsaParameters = 23,
  kPemX509Certificate = 24,
  kPemCertificateRequest = 25,
  kPemCertificate = 26,
};

// Reads the first PEM object of `source` into `key`: a "PRIVATE KEY" (PKCS #8 with the RSA
// algorithm) or an "RSA PRIVATE KEY" (PKCS #1). Raises InvalidArgument "PEM_Load: PEM
// object not available" for a source of white space only, "PEM_Load: RSA private key is
// encrypted" for an encrypted one, InvalidDataFormat "PEM_Load: not a RSA private key" for
// any other object, and the errors of the steps below. Consumes the object and the white
// space after it once an object was found, also when a later step fails.
void PEM_Load(CryptoPP::BufferedTransformation& source, CryptoPP::RSA::PrivateKey& key);

// Type of the source by the labels in its first 128 bytes; the source is not consumed.
int PEM_ClassifyStream(const CryptoPP::BufferedTransformation& source);
// Type of a text: the first of a fixed list of begin lines that occurs anywhere in it
// decides, the encrypted variant when "Proc-Type: 4,ENCRYPTED" occurs too; -1 for none.
int PEM_ClassifyText(const WipingString& text);

// Copies the first object (begin marker through the dashes closing its END line, then
// CR LF, then a message end) into `destination` and consumes it and the white space around
// it. False when the source holds nothing but white space. Raises InvalidDataFormat
// "PEM_NextObject: could not locate boundary header" or "... boundary footer", leaving the
// object in the source.
bool PEM_NextObject(CryptoPP::BufferedTransformation& source,
                    CryptoPP::BufferedTransformation& destination);

// Moves every line of `source` to `destination` (CR LF after each) except those holding
// `begin_line` or `end_line`. Raises InvalidDataFormat when either line is missing or the
// end line comes first.
void PEM_StripEncapsulatedBoundary(CryptoPP::BufferedTransformation& source,
                                   CryptoPP::BufferedTransformation& destination,
                                   const WipingString& begin_line, const WipingString& end_line);

// Decodes all of `source` as Base64 into `destination` and ends the message there; bytes
// outside the alphabet are skipped, trailing bits that do not fill a byte dropped.
void PEM_DecodeBase64(CryptoPP::BufferedTransformation& source,
                      CryptoPP::BufferedTransformation& destination);

// Takes one line (ended by LF, CR or CR LF, or by the end of the source) into `line`
// without its line end and returns its length.
size_t PEM_TakeLine(CryptoPP::BufferedTransformation& source, WipingString& line);
// Puts the line's bytes and CR LF.
void PEM_PutLine(CryptoPP::BufferedTransformation& destination, const WipingString& line);
// Skips space, tab, LF, VT, FF and CR at the front of the source.
void PEM_SkipWhitespace(CryptoPP::BufferedTransformation& source);

// Position of the first occurrence of `label` in `text` at or after `from`, or
// text.size() when there is none.
size_t FindWipingString(const WipingString& text, const WipingString& label, size_t from = 0);
// The text's bytes as a plain string (for messages and labels, never for secrets).
std::string WipingStringBytes(const WipingString& text);

#endif  // DVSECDOC_CRYPTO_PEM_READER_H_
