#include "crypto/pem_reader.h"

#include <crypto++/asn.h>
#include <crypto++/queue.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/key_fixtures.h"

namespace {

using dvtest::KeyText;

CryptoPP::ByteQueue Queue(const std::string& text) {
  CryptoPP::ByteQueue queue;
  queue.Put(reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
  return queue;
}

std::string Drain(CryptoPP::BufferedTransformation& queue) {
  std::string out(static_cast<size_t>(queue.MaxRetrievable()), '\0');
  queue.Get(reinterpret_cast<CryptoPP::byte*>(&out[0]), out.size());
  return out;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The Base64 body of a PEM text on one line, and the text rewrapped at `width`.
std::string Body(const std::string& pem) {
  std::string body;
  size_t start = pem.find('\n') + 1;
  const size_t stop = pem.find("-----END");
  for (char c : pem.substr(start, stop - start)) {
    if (c != '\n') body += c;
  }
  return body;
}

std::string Rewrap(const std::string& pem, size_t width) {
  const std::string first = pem.substr(0, pem.find('\n') + 1);
  const std::string last = pem.substr(pem.find("-----END"));
  const std::string body = Body(pem);
  std::string out = first;
  for (size_t i = 0; i < body.size(); i += width) out += body.substr(i, width) + "\n";
  return out + last;
}

// The error message PEM_Load raises for `text`, "" when it loads; `type` names its class.
std::string LoadError(const std::string& text, std::string* type = nullptr,
                      CryptoPP::RSA::PrivateKey* key = nullptr) {
  CryptoPP::ByteQueue source = Queue(text);
  CryptoPP::RSA::PrivateKey local;
  try {
    PEM_Load(source, key ? *key : local);
  } catch (const CryptoPP::BERDecodeErr& error) {
    if (type) *type = "BERDecodeErr";
    return error.what();
  } catch (const CryptoPP::InvalidDataFormat& error) {
    if (type) *type = "InvalidDataFormat";
    return error.what();
  } catch (const CryptoPP::InvalidArgument& error) {
    if (type) *type = "InvalidArgument";
    return error.what();
  }
  return std::string();
}

std::string BeginLine(const std::string& label) { return "-----BEGIN " + label + "-----"; }

struct ClassifyCase {
  std::string text;
  int type;
};

TEST(PemClassifyTest, TypesByFirstMatchingBeginLine) {
  const std::string encrypted = "\nProc-Type: 4,ENCRYPTED\n";
  const std::vector<ClassifyCase> cases = {
      {BeginLine("PUBLIC KEY"), 1},
      {BeginLine("PRIVATE KEY"), 2},
      {BeginLine("RSA PUBLIC KEY"), 3},
      {BeginLine("RSA PRIVATE KEY"), 4},
      {BeginLine("RSA PRIVATE KEY") + encrypted, 5},
      {BeginLine("DSA PUBLIC KEY"), 6},
      {BeginLine("DSA PRIVATE KEY"), 7},
      {BeginLine("DSA PRIVATE KEY") + encrypted, 8},
      {BeginLine("ELGAMAL PUBLIC KEY"), 9},
      {BeginLine("ELGAMAL PRIVATE KEY"), 10},
      {BeginLine("ELGAMAL PRIVATE KEY") + encrypted, 11},
      {BeginLine("EC PUBLIC KEY"), 12},
      {BeginLine("EC PRIVATE KEY"), 13},
      {BeginLine("EC PRIVATE KEY") + encrypted, 14},
      {BeginLine("ECDSA PUBLIC KEY"), 15},
      {BeginLine("EC PARAMETERS"), 21},
      {BeginLine("DH PARAMETERS"), 22},
      {BeginLine("DSA PARAMETERS"), 23},
      {BeginLine("X509 CERTIFICATE"), 24},
      {BeginLine("CERTIFICATE REQUEST"), 25},
      {BeginLine("CERTIFICATE"), 26},
      // Order of the tests, not position, decides.
      {BeginLine("PRIVATE KEY") + "\n" + BeginLine("PUBLIC KEY"), 1},
      {BeginLine("CERTIFICATE") + "\n" + BeginLine("PRIVATE KEY"), 2},
      // The encrypted mark only matters for the kinds that have an encrypted variant.
      {encrypted + BeginLine("PRIVATE KEY"), 2},
      {BeginLine("ENCRYPTED PRIVATE KEY"), -1},
      {"-----BEGIN PRIVATE KEY", -1},
      {"BEGIN PRIVATE KEY-----", -1},
      {"no armour at all", -1},
      {"", -1},
  };
  for (const ClassifyCase& c : cases) {
    EXPECT_EQ(c.type, PEM_ClassifyText(WipingString(c.text))) << c.text;
  }
}

TEST(PemClassifyTest, StreamLooksAtFirst128BytesWithoutConsuming) {
  const std::string key = KeyText("rsa1024.pkcs1.pem");
  CryptoPP::ByteQueue source = Queue(key);
  EXPECT_EQ(4, PEM_ClassifyStream(source));
  EXPECT_EQ(key.size(), source.MaxRetrievable());

  const std::string late = std::string(128 - 10, ' ') + key;  // begin line cut at byte 128
  EXPECT_EQ(-1, PEM_ClassifyStream(Queue(late)));
  EXPECT_EQ(4, PEM_ClassifyStream(Queue(std::string(128 - 31, ' ') + key)));
  EXPECT_EQ(5, PEM_ClassifyStream(Queue(KeyText("rsa1024.pkcs1.encrypted.pem"))));
  EXPECT_EQ(26, PEM_ClassifyStream(Queue(KeyText("rsa1024.cert.pem"))));
}

struct LoadCase {
  const char* name;
  std::string text;
  std::string kind;
  std::string message;
};

TEST(PemLoadTest, RefusalsRaiseTheirMessages) {
  const std::string pkcs8 = KeyText("rsa1024.pkcs8.pem");
  const std::string no_footer = pkcs8.substr(0, pkcs8.find("-----END"));
  const std::vector<LoadCase> cases = {
      {"empty", "", "InvalidArgument", "PEM_Load: PEM object not available"},
      {"white space", " \t\r\n\v\f \n", "InvalidArgument", "PEM_Load: PEM object not available"},
      {"no armour", "MIIB\nVQIB\n", "InvalidDataFormat",
       "PEM_NextObject: could not locate boundary header"},
      {"begin without dashes", "-----BEGIN PRIVATE KEY\nAAAA\n", "InvalidDataFormat",
       "PEM_NextObject: could not locate boundary header"},
      {"no footer", no_footer, "InvalidDataFormat",
       "PEM_NextObject: could not locate boundary footer"},
      {"footer without dashes", no_footer + "-----END PRIVATE KEY\n", "InvalidDataFormat",
       "PEM_NextObject: could not locate boundary footer"},
      {"encrypted PKCS #1", KeyText("rsa1024.pkcs1.encrypted.pem"), "InvalidArgument",
       "PEM_Load: RSA private key is encrypted"},
      {"encrypted PKCS #8", KeyText("rsa1024.pkcs8.encrypted.pem"), "InvalidDataFormat",
       "PEM_Load: not a RSA private key"},
      {"public key", KeyText("rsa1024.public.pem"), "InvalidDataFormat",
       "PEM_Load: not a RSA private key"},
      {"RSA public key", KeyText("rsa1024.rsapublic.pem"), "InvalidDataFormat",
       "PEM_Load: not a RSA private key"},
      {"EC SEC1 key", KeyText("ec.sec1.pem"), "InvalidDataFormat",
       "PEM_Load: not a RSA private key"},
      {"certificate before key", KeyText("rsa1024.cert.pem") + pkcs8, "InvalidDataFormat",
       "PEM_Load: not a RSA private key"},
      {"footer of the next object", no_footer + KeyText("rsa1024.cert.pem"), "InvalidDataFormat",
       "PEM_StripEncapsulatedBoundary: '-----END PRIVATE KEY-----' not found"},
      {"begin line of no known kind",
       "-----BEGIN PRIVATE KEY -----\nAAAA\n-----END PRIVATE KEY-----\n", "InvalidDataFormat",
       "PEM_Load: not a RSA private key"},
      {"header after footer",
       "-----BEGIN -----END PRIVATE KEY-----\n" + BeginLine("PRIVATE KEY") +
           "\nAAAA\n-----END Q-----\n",
       "InvalidDataFormat",
       "PEM_StripEncapsulatedBoundary: header boundary follows footer boundary"},
      {"EC PKCS #8", KeyText("ec.pkcs8.pem"), "BERDecodeErr", "BER decode error"},
      {"body not DER", BeginLine("RSA PRIVATE KEY") + "\nAAAA\n-----END RSA PRIVATE KEY-----\n",
       "BERDecodeErr", "BER decode error"},
  };
  for (const LoadCase& c : cases) {
    std::string kind;
    EXPECT_EQ(c.message, LoadError(c.text, &kind)) << c.name;
    EXPECT_EQ(c.kind, kind) << c.name;
  }
}

TEST(PemLoadTest, EveryFormOfAKeyLoadsTheSameKey) {
  for (const char* bits : {"1024", "2048", "3072"}) {
    const std::string pkcs8 = KeyText(std::string("rsa") + bits + ".pkcs8.pem");
    const std::string pkcs1 = KeyText(std::string("rsa") + bits + ".pkcs1.pem");
    CryptoPP::RSA::PrivateKey reference;
    ASSERT_EQ("", LoadError(pkcs8, nullptr, &reference)) << bits;
    EXPECT_EQ(static_cast<unsigned>(std::stoi(bits)), reference.GetModulus().BitCount());
    const std::vector<std::string> forms = {
        pkcs1,
        Replace(pkcs8, "\n", "\r\n"),
        Replace(pkcs1, "\n", "\r"),
        Rewrap(pkcs8, 1000000),
        Rewrap(pkcs1, 7),
        "\n\n  \t" + pkcs8,
        "text before the object " + pkcs1 + "and after it",
        pkcs8 + KeyText("rsa1024.cert.pem"),
    };
    for (size_t i = 0; i < forms.size(); ++i) {
      CryptoPP::RSA::PrivateKey key;
      ASSERT_EQ("", LoadError(forms[i], nullptr, &key)) << bits << " form " << i;
      EXPECT_EQ(reference.GetModulus(), key.GetModulus()) << bits << " form " << i;
      EXPECT_EQ(reference.GetPrivateExponent(), key.GetPrivateExponent()) << i;
      EXPECT_EQ(reference.GetPrime1(), key.GetPrime1()) << i;
    }
  }
}

TEST(PemLoadTest, MarkersAcrossChunkBordersAreFound) {
  // Moving the object by every offset up to a chunk and a half puts each marker across the
  // 650-byte borders.
  const std::string pkcs1 = KeyText("rsa1024.pkcs1.pem");
  CryptoPP::RSA::PrivateKey reference;
  ASSERT_EQ("", LoadError(pkcs1, nullptr, &reference));
  for (size_t offset = 0; offset < 1000; ++offset) {
    CryptoPP::RSA::PrivateKey key;
    ASSERT_EQ("", LoadError(std::string(offset, 'x') + pkcs1, nullptr, &key)) << offset;
    ASSERT_EQ(reference.GetModulus(), key.GetModulus()) << offset;
  }
}

TEST(PemLoadTest, LeavesWhatFollowsTheObjectInTheSource) {
  const std::string first = KeyText("rsa1024.pkcs8.pem");
  const std::string second = KeyText("rsa2048.pkcs1.pem");
  CryptoPP::ByteQueue source = Queue(first + "\r\n \n" + second);
  CryptoPP::RSA::PrivateKey key;
  PEM_Load(source, key);
  EXPECT_EQ(1024u, key.GetModulus().BitCount());
  EXPECT_EQ(second, Drain(source));
}

TEST(PemNextObjectTest, CopiesFromBeginMarkerToClosingDashesWithCrLf) {
  CryptoPP::ByteQueue source = Queue("\n  junk -----BEGIN A-----\nQUJD\n-----END A----- tail\n");
  CryptoPP::ByteQueue object;
  ASSERT_TRUE(PEM_NextObject(source, object));
  EXPECT_EQ("-----BEGIN A-----\nQUJD\n-----END A-----\r\n", Drain(object));
  EXPECT_EQ("tail\n", Drain(source));

  CryptoPP::ByteQueue blank = Queue(" \r\n");
  EXPECT_FALSE(PEM_NextObject(blank, object));
}

TEST(PemNextObjectTest, FailureLeavesTheSourceUnconsumed) {
  const std::string text = "-----BEGIN A-----\nQUJD\n";
  CryptoPP::ByteQueue source = Queue(text);
  CryptoPP::ByteQueue object;
  EXPECT_THROW(PEM_NextObject(source, object), CryptoPP::InvalidDataFormat);
  EXPECT_EQ(text, Drain(source));
}

TEST(PemLineTest, TakesLinesEndedByLfCrOrCrLf) {
  CryptoPP::ByteQueue source = Queue("a\nbb\rccc\r\n\n\r\rlast");
  const std::vector<std::string> expected = {"a", "bb", "ccc", "", "", "", "last"};
  WipingString line;
  for (const std::string& want : expected) {
    EXPECT_EQ(want.size(), PEM_TakeLine(source, line));
    EXPECT_EQ(want, WipingStringBytes(line));
  }
  EXPECT_FALSE(source.AnyRetrievable());

  CryptoPP::ByteQueue out;
  PEM_PutLine(out, WipingString(std::string("xy")));
  EXPECT_EQ("xy\r\n", Drain(out));
}

TEST(PemStripTest, DropsBoundaryLinesAndKeepsTheRest) {
  CryptoPP::ByteQueue source = Queue("-----BEGIN K-----\nQU\n\nJD\n-----END K-----\r\n");
  CryptoPP::ByteQueue body;
  PEM_StripEncapsulatedBoundary(source, body, WipingString(std::string("-----BEGIN K-----")),
                                WipingString(std::string("-----END K-----")));
  EXPECT_EQ("QU\r\n\r\nJD\r\n", Drain(body));
}

TEST(PemStripTest, MissingOrMisorderedBoundariesRaise) {
  const WipingString begin(std::string("-----BEGIN K-----"));
  const WipingString end(std::string("-----END K-----"));
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"QUJD\n-----END K-----\n", "PEM_StripEncapsulatedBoundary: '-----BEGIN K-----' not found"},
      {"-----BEGIN K-----\nQUJD\n", "PEM_StripEncapsulatedBoundary: '-----END K-----' not found"},
      {"-----END K-----\nQUJD\n-----BEGIN K-----",
       "PEM_StripEncapsulatedBoundary: header boundary follows footer boundary"},
  };
  for (const auto& c : cases) {
    CryptoPP::ByteQueue source = Queue(c.text);
    CryptoPP::ByteQueue body;
    try {
      PEM_StripEncapsulatedBoundary(source, body, begin, end);
      ADD_FAILURE() << c.text;
    } catch (const CryptoPP::InvalidDataFormat& error) {
      EXPECT_EQ(c.message, error.what());
    }
  }
}

TEST(PemBase64Test, SkipsCharactersOutsideTheAlphabet) {
  // "ABCDEFG" and four bits that fill no byte.
  CryptoPP::ByteQueue source = Queue("QU\r\nJD RE*V=G\nRw");
  CryptoPP::ByteQueue der;
  PEM_DecodeBase64(source, der);
  EXPECT_EQ("ABCDEFG", Drain(der));
}

TEST(WipingStringTest, FindAndBytes) {
  const WipingString text(std::string("abcabc"));
  EXPECT_EQ(1u, FindWipingString(text, WipingString(std::string("bc"))));
  EXPECT_EQ(4u, FindWipingString(text, WipingString(std::string("bc")), 2));
  EXPECT_EQ(6u, FindWipingString(text, WipingString(std::string("x"))));
  EXPECT_EQ(6u, FindWipingString(text, WipingString(std::string("a")), 9));
  EXPECT_EQ("", WipingStringBytes(WipingString()));
}

}  // namespace
