#include "crypto/pem_reader.h"

#include <crypto++/base64.h>
#include <crypto++/filters.h>
#include <crypto++/queue.h>

#include <algorithm>
#include <string_view>

namespace {

using CryptoPP::BufferedTransformation;
using CryptoPP::byte;

constexpr size_t kClassifyWindow = 128;
constexpr size_t kReadChunk = 650;
// The longer of the begin and end markers, plus 2: a marker cut by a chunk border still
// lies wholly in the text searched by the next pass.
constexpr size_t kSearchOverlap = 12;
constexpr size_t kLineReserve = 66;

// Begin and end lines of one label, built at load and wiped at unload.
struct PemLabel {
  explicit PemLabel(std::string_view label)
      : begin(std::string("-----BEGIN ").append(label).append("-----")),
        end(std::string("-----END ").append(label).append("-----")) {}
  WipingString begin;
  WipingString end;
};

const WipingString kBeginMarker{std::string_view("-----BEGIN")};
const WipingString kEndMarker{std::string_view("-----END")};
const WipingString kDashes{std::string_view("-----")};
const WipingString kProcTypeEncrypted{std::string_view("Proc-Type: 4,ENCRYPTED")};
const PemLabel kPrivateKeyLabel("PRIVATE KEY");
const PemLabel kRsaPrivateKeyLabel("RSA PRIVATE KEY");

struct ClassifyRule {
  PemLabel label;
  int type;
  int encrypted_type;  // 0: no encrypted variant
};

// Tested in this order; the first label found decides, wherever it stands in the text.
const ClassifyRule kClassifyRules[] = {
    {PemLabel("PUBLIC KEY"), kPemPublicKey, 0},
    {PemLabel("PRIVATE KEY"), kPemPrivateKey, 0},
    {PemLabel("RSA PUBLIC KEY"), kPemRsaPublicKey, 0},
    {PemLabel("RSA PRIVATE KEY"), kPemRsaPrivateKey, kPemRsaEncryptedPrivateKey},
    {PemLabel("DSA PUBLIC KEY"), kPemDsaPublicKey, 0},
    {PemLabel("DSA PRIVATE KEY"), kPemDsaPrivateKey, kPemDsaEncryptedPrivateKey},
    {PemLabel("ELGAMAL PUBLIC KEY"), kPemElGamalPublicKey, 0},
    {PemLabel("ELGAMAL PRIVATE KEY"), kPemElGamalPrivateKey, kPemElGamalEncryptedPrivateKey},
    {PemLabel("EC PUBLIC KEY"), kPemEcPublicKey, 0},
    {PemLabel("ECDSA PUBLIC KEY"), kPemEcdsaPublicKey, 0},
    {PemLabel("EC PRIVATE KEY"), kPemEcPrivateKey, kPemEcEncryptedPrivateKey},
    {PemLabel("EC PARAMETERS"), kPemEcParameters, 0},
    {PemLabel("DH PARAMETERS"), kPemDhParameters, 0},
    {PemLabel("DSA PARAMETERS"), kPemDsaParameters, 0},
    {PemLabel("CERTIFICATE"), kPemCertificate, 0},
    {PemLabel("X509 CERTIFICATE"), kPemX509Certificate, 0},
    {PemLabel("CERTIFICATE REQUEST"), kPemCertificateRequest, 0},
};

bool Contains(const WipingString& text, const WipingString& label) {
  return FindWipingString(text, label) != text.size();
}

bool IsPemWhitespace(byte c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void PutBytes(BufferedTransformation& destination, const char* data, size_t size) {
  destination.Put(reinterpret_cast<const byte*>(data), size);
}

// Searches `marker` from `*from`; on success stores its position, moves `*from` past it and
// answers true.
bool FindMarker(const WipingString& text, const WipingString& marker, size_t* from, size_t* found) {
  const size_t at = FindWipingString(text, marker, *from);
  if (at == text.size()) return false;
  *found = at;
  *from = at + marker.size();
  return true;
}

}  // namespace

size_t FindWipingString(const WipingString& text, const WipingString& label, size_t from) {
  if (from > text.size()) return text.size();
  const size_t at = text.view().find(label.view(), from);
  return at == std::string_view::npos ? text.size() : at;
}

std::string WipingStringBytes(const WipingString& text) {
  return text.empty() ? std::string() : std::string(text.data(), text.size());
}

int PEM_ClassifyText(const WipingString& text) {
  for (const ClassifyRule& rule : kClassifyRules) {
    if (!Contains(text, rule.label.begin)) continue;
    if (rule.encrypted_type != 0 && Contains(text, kProcTypeEncrypted)) {
      return rule.encrypted_type;
    }
    return rule.type;
  }
  return kPemUnknown;
}

int PEM_ClassifyStream(const BufferedTransformation& source) {
  const size_t n =
      static_cast<size_t>(std::min<CryptoPP::lword>(kClassifyWindow, source.MaxRetrievable()));
  WipingString head;
  head.resize(n);
  head.resize(source.Peek(reinterpret_cast<byte*>(head.data()), n));
  const int type = PEM_ClassifyText(head);
  head.Wipe();
  return type;
}

void PEM_SkipWhitespace(BufferedTransformation& source) {
  byte c = 0;
  while (source.Peek(c) == 1 && IsPemWhitespace(c)) source.Skip(1);
}

bool PEM_NextObject(BufferedTransformation& source, BufferedTransformation& destination) {
  PEM_SkipWhitespace(source);
  if (!source.AnyRetrievable()) return false;

  constexpr size_t kUnset = WipingString::npos;
  size_t begin = kUnset, begin_dashes = kUnset, end = kUnset, end_dashes = kUnset;
  WipingString text;
  WipingString chunk;
  chunk.resize(kReadChunk);
  CryptoPP::lword available = source.MaxRetrievable();
  size_t next = 0;
  size_t from = 0;
  // Stops early once the object is whole: later bytes would not change it.
  while (available > 0 && end_dashes == kUnset) {
    const size_t size = static_cast<size_t>(std::min<CryptoPP::lword>(available, kReadChunk));
    if (next > kSearchOverlap) from = std::max(from, next - kSearchOverlap);
    CryptoPP::ArraySink sink(reinterpret_cast<byte*>(chunk.data()), size);
    source.CopyRangeTo(sink, next, size);
    text.append(chunk.data(), size);
    next += size;
    available -= size;

    if (begin == kUnset && !FindMarker(text, kBeginMarker, &from, &begin)) continue;
    if (begin_dashes == kUnset && !FindMarker(text, kDashes, &from, &begin_dashes)) continue;
    if (end == kUnset && !FindMarker(text, kEndMarker, &from, &end)) continue;
    if (end_dashes == kUnset) FindMarker(text, kDashes, &from, &end_dashes);
  }
  chunk.Wipe();

  if (begin == kUnset || begin_dashes == kUnset) {
    throw CryptoPP::InvalidDataFormat("PEM_NextObject: could not locate boundary header");
  }
  if (end == kUnset || end_dashes == kUnset) {
    throw CryptoPP::InvalidDataFormat("PEM_NextObject: could not locate boundary footer");
  }
  const size_t stop = end_dashes + kDashes.size();
  PutBytes(destination, text.data() + begin, stop - begin);
  PutBytes(destination, "\r\n", 2);
  destination.MessageEnd();

  source.Skip(stop);
  PEM_SkipWhitespace(source);
  text.Wipe();
  return true;
}

size_t PEM_TakeLine(BufferedTransformation& source, WipingString& line) {
  line.Wipe();
  line.reserve(kLineReserve);
  byte c = 0;
  while (source.Get(c) == 1) {
    if (c == '\n') break;
    if (c == '\r') {
      byte lf = 0;
      if (source.Peek(lf) == 1 && lf == '\n') source.Skip(1);
      break;
    }
    line.push_back(static_cast<char>(c));
  }
  return line.size();
}

void PEM_PutLine(BufferedTransformation& destination, const WipingString& line) {
  PutBytes(destination, line.data(), line.size());
  PutBytes(destination, "\r\n", 2);
}

void PEM_StripEncapsulatedBoundary(BufferedTransformation& source,
                                   BufferedTransformation& destination,
                                   const WipingString& begin_line, const WipingString& end_line) {
  CryptoPP::ByteQueue kept;
  WipingString line;
  long number = 0;
  long header = -1;
  long footer = -1;
  while (source.AnyRetrievable()) {
    PEM_TakeLine(source, line);
    ++number;
    if (Contains(line, begin_line)) {
      header = number;
    } else if (Contains(line, end_line)) {
      footer = number;
    } else {
      PEM_PutLine(kept, line);
    }
  }
  line.Wipe();
  if (header < 0) {
    throw CryptoPP::InvalidDataFormat("PEM_StripEncapsulatedBoundary: '" +
                                      WipingStringBytes(begin_line) + "' not found");
  }
  if (footer < 0) {
    throw CryptoPP::InvalidDataFormat("PEM_StripEncapsulatedBoundary: '" +
                                      WipingStringBytes(end_line) + "' not found");
  }
  if (footer < header) {
    throw CryptoPP::InvalidDataFormat(
        "PEM_StripEncapsulatedBoundary: header boundary follows footer boundary");
  }
  kept.TransferTo(destination);
}

void PEM_DecodeBase64(BufferedTransformation& source, BufferedTransformation& destination) {
  CryptoPP::Base64Decoder decoder(new CryptoPP::Redirector(destination));
  source.TransferTo(decoder);
  decoder.MessageEnd();
}

void PEM_Load(BufferedTransformation& source, CryptoPP::RSA::PrivateKey& key) {
  CryptoPP::ByteQueue object;
  if (!PEM_NextObject(source, object)) {
    throw CryptoPP::InvalidArgument("PEM_Load: PEM object not available");
  }
  const int type = PEM_ClassifyStream(object);
  const PemLabel* label = nullptr;
  if (type == kPemPrivateKey) {
    label = &kPrivateKeyLabel;
  } else if (type == kPemRsaPrivateKey) {
    label = &kRsaPrivateKeyLabel;
  } else if (type == kPemRsaEncryptedPrivateKey) {
    throw CryptoPP::InvalidArgument("PEM_Load: RSA private key is encrypted");
  } else {
    throw CryptoPP::InvalidDataFormat("PEM_Load: not a RSA private key");
  }

  CryptoPP::ByteQueue body;
  CryptoPP::ByteQueue der;
  PEM_StripEncapsulatedBoundary(object, body, label->begin, label->end);
  PEM_DecodeBase64(body, der);
  if (type == kPemPrivateKey) {
    key.BERDecode(der);  // PrivateKeyInfo; refuses another algorithm than RSA
  } else {
    key.BERDecodePrivateKey(der, false, static_cast<size_t>(der.MaxRetrievable()));
  }
}
