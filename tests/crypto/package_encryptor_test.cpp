#include "crypto/package_encryptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "crypto/key_derivation.h"
#include "crypto/package_format.h"
#include "foundation/fast_stream.h"
#include "memory_stream.h"
#include "platform/com_ptr.h"
#include "support/random_fault.h"
#include "support/test_support.h"

namespace {

using dvtest::MemoryStream;

std::string Pattern(size_t size) { return dvtest::SteppedBytes(size, 131, 7); }

// The two functions order their streams differently: encrypt takes input, info, package; decrypt
// takes package, info, output. Swapped streams still compile, as the types are equal.
struct Cipher {
  const char* name;
  int (*encrypt)(IStream*, IStream*, IStream*, const char16_t*);
  int (*decrypt)(IStream*, IStream*, IStream*, const char16_t*);
};
const Cipher kAes = {"aes", SD_EncryptData, SD_DecryptData};
const Cipher kSm4 = {"sm4", SD_SM4EncryptData, SD_SM4DecryptData};

// One encrypted package with its record, made once per fixture.
struct Package {
  std::string package;
  std::string info;
};

// EXPECT and not ASSERT, because ASSERT needs a function that returns void; after a failure the
// result holds whatever was written.
Package Encrypt(const Cipher& cipher, const std::string& plain, const char16_t* password = u"pw") {
  MemoryStream in(plain), info, package;
  EXPECT_EQ(kEncryptOk, cipher.encrypt(&in, &info, &package, password));
  return {package.data(), info.data()};
}

int Decrypt(const Cipher& cipher, const Package& p, std::string* out,
            const char16_t* password = u"pw") {
  MemoryStream package(p.package), info(p.info), plain;
  // The plaintext is handed out on failure as well, so tests can see how much was written before
  // the error.
  int result = cipher.decrypt(&package, &info, &plain, password);
  *out = plain.data();
  return result;
}

class PackageRoundTrip : public ::testing::TestWithParam<std::tuple<Cipher, size_t>> {};

TEST_P(PackageRoundTrip, SizesAroundBorders) {
  const auto& [cipher, size] = GetParam();
  const std::string plain = Pattern(size);
  MemoryStream in(plain), info, package;
  in.max_read = 1000;  // short reads must still fill whole segments
  ASSERT_EQ(kEncryptOk, cipher.encrypt(&in, &info, &package, u"secret"));
  EXPECT_EQ(kWrittenRecordSize, info.data().size());
  const size_t full = size / 4096, rest = size % 4096;
  // The size field, the full segments, and the rest rounded up to 16-byte blocks: 4097 bytes give
  // 8 + 4096 + 16 = 4120, and 0 bytes give just 8.
  EXPECT_EQ(8 + full * 4096 + (rest + 15) / 16 * 16, package.data().size());

  MemoryStream package_in(package.data()), info_in(info.data()), out;
  package_in.max_read = 7;
  info_in.max_read = 3;
  ASSERT_EQ(kDecryptOk, cipher.decrypt(&package_in, &info_in, &out, u"secret"));
  EXPECT_EQ(plain, out.data());
  // The last write is exempt, as it ends at the plaintext size. Adding 1 on the left keeps the
  // loop right when there are no writes at all, where size() - 1 would wrap around.
  for (size_t i = 0; i + 1 < out.write_sizes.size(); ++i) EXPECT_EQ(0u, out.write_sizes[i] % 4096);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PackageRoundTrip,
                         ::testing::Combine(::testing::Values(kAes, kSm4),
                                            ::testing::Values(0, 1, 15, 16, 17, 4095, 4096, 4097,
                                                              10000, 65536, 65537, 140000)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param));
                         });

TEST(PackageEncryptor, RecordLayout) {
  const Package p = Encrypt(kAes, "abc");
  const std::string& r = p.info;
  ASSERT_EQ(152u, r.size());
  EXPECT_EQ(std::string("\x04\x00\x04\x00\x40\x00\x00\x00", 8), r.substr(0, 8));
  auto u32 = [&](size_t at) {
    // The cast to uint8_t comes first: a char of 0x80 or more may be negative, and its sign bits
    // would flood the upper bytes.
    return static_cast<uint32_t>(static_cast<uint8_t>(r[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(r[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(r[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(r[at + 3])) << 24;
  };
  // Offsets 8, 28, 76, 96 and 132 hold the lengths of the byte fields right after them: 8 + 4 + 16
  // = 28, and 132 + 4 + 16 = 152, the record's end. The hash size 20 at 48 and the kind 0x1000 at
  // 52 belong to SHA-1.
  const std::pair<size_t, uint32_t> fields[] = {{8, 16},      {28, 16}, {48, 20}, {52, 0x1000},
                                                {56, 100000}, {60, 1},  {64, 2},  {68, 128},
                                                {72, 16},     {76, 16}, {96, 32}, {132, 16}};
  for (const auto& [offset, value] : fields) EXPECT_EQ(value, u32(offset)) << offset;
  // Package: the size field, then one 16-byte segment.
  EXPECT_EQ(std::string("\x03\0\0\0\0\0\0\0", 8), p.package.substr(0, 8));
  EXPECT_EQ(24u, p.package.size());
}

TEST(PackageEncryptor, WrittenKeyRecord) {
  MemoryStream in("abc"), info, package;
  // The constructor wants the package before the info, unlike SD_EncryptData.
  Encryptor encryptor(&in, &package, &info);
  ASSERT_TRUE(encryptor.Encrypt(u"pw"));
  const CryptEncryptionInfo& record = encryptor.info();
  EXPECT_EQ(16u, record.passwordSalt.size());
  // With a 16-byte salt and key type 1 the derived IV is the salt itself, neither cut nor filled.
  EXPECT_EQ(record.passwordSalt, DeriveIv(record.keyType, record.passwordSalt));  // record IV
  EXPECT_EQ(16u, record.dataKey.size());
  EXPECT_NE(record.keyDataSalt, record.passwordSalt);
}

TEST(PackageEncryptor, EncryptionsDiffer) {
  // Equal input and password must not give equal bytes, so something in the salts or keys has to
  // be fresh for each call.
  EXPECT_NE(Encrypt(kAes, "same").package, Encrypt(kAes, "same").package);
}

TEST(PackageEncryptor, NullOrEmptyPasswordRefused) {
  for (const Cipher& cipher : {kAes, kSm4}) {
    MemoryStream in("data"), info, package;
    EXPECT_EQ(kEncryptFailed, cipher.encrypt(&in, &info, &package, nullptr));
    EXPECT_EQ(kEncryptFailed, cipher.encrypt(&in, &info, &package, u""));
    EXPECT_TRUE(package.data().empty());
    EXPECT_TRUE(info.data().empty());
  }
}

TEST(PackageEncryptor, WrongEmptyAndNullPasswords) {
  const Package p = Encrypt(kAes, "hello");
  std::string out;
  EXPECT_EQ(kDecryptBadPassword, Decrypt(kAes, p, &out, u"PW"));
  // Encrypting refuses an empty or null password as a failure, while decrypting reports both as a
  // wrong password.
  EXPECT_EQ(kDecryptBadPassword, Decrypt(kAes, p, &out, u""));
  EXPECT_EQ(kDecryptBadPassword, Decrypt(kAes, p, &out, nullptr));
  EXPECT_TRUE(out.empty());
}

TEST(PackageEncryptor, OtherCipherRefusesPassword) {
  std::string out;
  // The record reader accepts the records of both ciphers, so the mix-up first shows at the
  // password check.
  EXPECT_EQ(kDecryptBadPassword, Decrypt(kSm4, Encrypt(kAes, "x"), &out));
  EXPECT_EQ(kDecryptBadPassword, Decrypt(kAes, Encrypt(kSm4, "x"), &out));
}

TEST(PackageEncryptor, TrailingBytesIgnored) {
  Package p = Encrypt(kSm4, Pattern(5000));
  p.package += Pattern(100);
  p.info += "trailing";
  std::string out;
  EXPECT_EQ(kDecryptOk, Decrypt(kSm4, p, &out));
  EXPECT_EQ(Pattern(5000), out);
}

TEST(PackageEncryptor, TruncatedPackages) {
  const Package p = Encrypt(kAes, Pattern(10000));
  // The whole package has 8 + 8192 + 1808 bytes. An incomplete segment yields no plaintext: at 8 +
  // 8192 + 15 the two full segments are written and the 15 bytes are dropped.
  struct Case {
    size_t keep;
    size_t plain_written;
  } cases[] = {{0, 0}, {7, 0}, {8, 0}, {8 + 4096, 4096}, {8 + 8192 + 15, 8192}, {8 + 8192, 8192}};
  for (const Case& c : cases) {
    std::string out;
    Package cut = {p.package.substr(0, c.keep), p.info};
    EXPECT_EQ(kDecryptFailed, Decrypt(kAes, cut, &out)) << c.keep;
    EXPECT_EQ(c.plain_written, out.size()) << c.keep;
  }
}

TEST(PackageEncryptor, TruncatedAcrossBatches) {
  const Package p = Encrypt(kSm4, Pattern(140000));
  // 140000 bytes make 34 full segments and 736 bytes more. 16 ends exactly at a batch, 17 and 20
  // lie inside the second batch, and 34 lacks only the rest. 112 is a multiple of the cipher block
  // and 100 is not; neither completes a segment.
  for (size_t segments : {16, 17, 20, 34}) {
    for (size_t extra : {0, 100, 112}) {
      std::string out;
      Package cut = {p.package.substr(0, 8 + segments * 4096 + extra), p.info};
      EXPECT_EQ(kDecryptFailed, Decrypt(kSm4, cut, &out)) << segments << " " << extra;
      // The output holds the whole 4096-byte writes made before the package ran out.
      EXPECT_EQ(segments * 4096, out.size()) << segments;
      EXPECT_EQ(Pattern(140000).substr(0, out.size()), out);
    }
  }
}

// The output is written in whole segments of 4096 plaintext bytes, up to 16 per write,
// the last write cut at the plaintext size.
TEST(PackageEncryptor, OutputWritesOfWholeSegments) {
  // In the last case the third write gets what two full batches leave: 140000 - 2 * 65536 = 8928
  // bytes.
  const struct {
    size_t size;
    std::vector<size_t> writes;
  } cases[] = {
      {10000, {10000}}, {65536, {65536}}, {65537, {65536, 1}}, {140000, {65536, 65536, 8928}}};
  for (const auto& c : cases) {
    const Package p = Encrypt(kAes, Pattern(c.size));
    MemoryStream package(p.package), info(p.info), out;
    ASSERT_EQ(kDecryptOk, SD_DecryptData(&package, &info, &out, u"pw"));
    EXPECT_EQ(c.writes, out.write_sizes) << c.size;
    EXPECT_EQ(Pattern(c.size), out.data());
  }
}

TEST(PackageEncryptor, InputFaults) {
  struct Case {
    const char* name;
    void (*arm)(MemoryStream*);
  } cases[] = {
      {"stat", [](MemoryStream* s) { s->fail_stat = true; }},
      {"seek", [](MemoryStream* s) { s->fail_seek = true; }},
      {"read", [](MemoryStream* s) { s->fail_read_after = 5000; }},
      {"longer than stat", [](MemoryStream* s) { s->stat_size_delta = -1; }},
      {"shorter than stat", [](MemoryStream* s) { s->stat_size_delta = 1; }},
      {"2^31 bytes", [](MemoryStream* s) { s->stat_size_delta = (int64_t{1} << 31) - 10000; }},
  };
  for (const Case& c : cases) {
    // The stream really holds 10000 bytes; stat_size_delta changes only what Stat claims, so the
    // last case reports exactly 2^31 without needing the memory.
    MemoryStream in(Pattern(10000)), info, package;
    c.arm(&in);
    EXPECT_EQ(kEncryptFailed, SD_EncryptData(&in, &info, &package, u"pw")) << c.name;
    EXPECT_TRUE(info.data().empty()) << c.name;
  }
}

// Salts, verifier and key are random: without random bytes no package is made.
TEST(PackageEncryptor, NoRandomBytesNoPackage) {
  for (const Cipher& cipher : {kAes, kSm4}) {
    dvtest::ScopedRandomFault fault(EPERM);
    MemoryStream in(Pattern(1000)), info, package;
    EXPECT_EQ(kEncryptFailed, cipher.encrypt(&in, &info, &package, u"pw")) << cipher.name;
    EXPECT_TRUE(info.data().empty()) << cipher.name;
    EXPECT_GE(fault.calls(), 1);
  }
}

TEST(PackageEncryptor, OutputWriteFaults) {
  // The limits fall at the start of the size field, inside it, right after it, inside the first
  // segment and at that segment's end.
  for (size_t limit : {0, 7, 8, 100, 8 + 4096}) {
    MemoryStream in(Pattern(5000)), info, package;
    package.fail_write_after = limit;
    EXPECT_EQ(kEncryptFailed, SD_EncryptData(&in, &info, &package, u"pw")) << limit;
    // The record is written after the package, so a failed package leaves no record that could
    // pass for a finished one.
    EXPECT_TRUE(info.data().empty());
  }
  // The record has 152 bytes, so a limit of 151 is one byte short of it.
  for (size_t limit : {0, 8, 151}) {
    MemoryStream in(Pattern(5000)), info, package;
    info.fail_write_after = limit;
    EXPECT_EQ(kEncryptFailed, SD_EncryptData(&in, &info, &package, u"pw")) << limit;
  }
}

TEST(PackageDecryptor, StreamFaults) {
  const Package p = Encrypt(kAes, Pattern(5000));
  {
    MemoryStream package(p.package), info(p.info), out;
    info.fail_seek = true;
    EXPECT_EQ(kDecryptFailed, SD_DecryptData(&package, &info, &out, u"pw"));
  }
  {
    MemoryStream package(p.package), info(p.info), out;
    package.fail_seek = true;
    EXPECT_EQ(kDecryptFailed, SD_DecryptData(&package, &info, &out, u"pw"));
  }
  {
    MemoryStream package(p.package), info(p.info), out;
    package.fail_read_after = 100;
    EXPECT_EQ(kDecryptFailed, SD_DecryptData(&package, &info, &out, u"pw"));
  }
  {
    // The first write of 16 segments stays; the second write fails.
    const Package large = Encrypt(kAes, Pattern(70000));
    MemoryStream package(large.package), info(large.info), out;
    // The first write ends at 65536, under the limit of 65636; the second would reach 70000 and is
    // refused whole.
    out.fail_write_after = 65536 + 100;
    EXPECT_EQ(kDecryptFailed, SD_DecryptData(&package, &info, &out, u"pw"));
    EXPECT_EQ(Pattern(65536), out.data());
  }
  MemoryStream package(p.package), info(p.info);
  EXPECT_EQ(kDecryptFailed, SD_DecryptData(&package, &info, nullptr, u"pw"));
  EXPECT_EQ(kDecryptFailed, SD_DecryptData(nullptr, &info, nullptr, u"pw"));
  EXPECT_EQ(kEncryptFailed, SD_EncryptData(nullptr, &info, &package, u"pw"));
}

TEST(PackageDecryptor, SizeFieldOf2To31Refused) {
  Package p = Encrypt(kAes, Pattern(100));
  // 0x80000000 is 2^31, which is negative as a signed 32-bit number. 0x100000064 is 2^32 + 100:
  // its low 32 bits are the true size 100, so a reader that looked at just those would accept it.
  for (uint64_t size : {uint64_t{0x80000000}, uint64_t{0x100000064}, ~uint64_t{0}}) {
    for (int i = 0; i < 8; ++i) p.package[i] = static_cast<char>(size >> (8 * i));
    std::string out;
    EXPECT_EQ(kDecryptFailed, Decrypt(kAes, p, &out)) << size;
    EXPECT_TRUE(out.empty());
  }
}

// Between two of the library's in-memory streams the plaintext goes from chunk to chunk;
// the result code and the bytes must be those that the same package gives through plain
// IStream reads and writes. Blocks straddle the package's chunk borders (the segments
// start 8 bytes in) and, for the outputs that do not start at 0, the output's.
dv::ComPtr<IStream> FastStreamOf(const std::string& bytes, int64_t position) {
  dv::ComPtr<IStream> stream;
  EXPECT_HR_OK(CreateFastStreamSpecial(stream.Put()));
  ULONG written = 0;
  EXPECT_HR_OK(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
  EXPECT_HR_OK(stream->Seek(LARGE_INTEGER{position}, STREAM_SEEK_SET, nullptr));
  return stream;
}

// Reads from the start and so moves the stream's position; call it once the work on the stream is
// done.
std::string Contents(IStream* stream) {
  STATSTG stat{};
  EXPECT_HR_OK(stream->Stat(&stat, STATFLAG_NONAME));
  std::string bytes(stat.cbSize.QuadPart, '\0');
  ULONG got = 0;
  EXPECT_HR_OK(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr));
  EXPECT_HR_OK(stream->Read(&bytes[0], static_cast<ULONG>(bytes.size()), &got));
  bytes.resize(got);
  return bytes;
}

// `old` with `written` put at `at`, a gap of zeros before it when `at` is past its end.
std::string Overlay(std::string old, size_t at, const std::string& written) {
  // Nothing written means no gap either: a seek past the end does not by itself grow a stream.
  if (written.empty()) return old;
  if (old.size() < at + written.size()) old.resize(at + written.size(), '\0');
  old.replace(at, written.size(), written);
  return old;
}

// Where two byte strings first differ, without printing megabytes of them.
std::string FirstDifference(const std::string& a, const std::string& b) {
  const auto at = std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin());
  if (a.size() == b.size() && at.first == a.end()) return "same";
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at " + std::to_string(at.first - a.begin());
}

TEST(PackageDecryptor, FastStreamsGiveTheBytesOfPlainStreams) {
  // The old content shows whether the bytes around the written range survive. At 16380 the 16-byte
  // blocks do not line up with multiples of 16 in the output, and at 20000 a gap of zeros follows
  // the 10 old bytes.
  const struct {
    std::string old;
    int64_t at;
  } outputs[] = {{"", 0},
                 {std::string(50000, 'x'), 0},
                 {std::string(50000, 'x'), 16380},
                 {"0123456789", 20000}};
  for (const Cipher& cipher : {kAes, kSm4}) {
    for (size_t size : {0, 17, 4096, 16392, 65537}) {
      const Package whole = Encrypt(cipher, Pattern(size));
      std::vector<std::string> packages = {whole.package, whole.package + Pattern(100)};
      // 8 leaves only the size field; 8 + 4095 lacks one byte of the first segment; 8 + 16376 ends
      // the package at 16384 bytes; 8 + 20480 + 16 ends it one block into the sixth segment.
      for (size_t keep : {0, 8, 8 + 4095, 8 + 16376, 8 + 16383, 8 + 16384 + 15, 8 + 20480 + 16}) {
        if (keep < whole.package.size()) packages.push_back(whole.package.substr(0, keep));
      }
      for (const std::string& package : packages) {
        // MemoryStream offers no other interface, so this run goes through plain reads and writes.
        // It sets both the result code and the bytes that the runs below must match, including the
        // partial output of packages that fail.
        MemoryStream plain_package(package), plain_info(whole.info), plain_out;
        const int expected = cipher.decrypt(&plain_package, &plain_info, &plain_out, u"pw");
        for (const auto& output : outputs) {
          dv::ComPtr<IStream> fast_package = FastStreamOf(package, 0);
          dv::ComPtr<IStream> fast_info = FastStreamOf(whole.info, 0);
          dv::ComPtr<IStream> out = FastStreamOf(output.old, output.at);
          const std::string where = std::string(cipher.name) + " size " + std::to_string(size) +
                                    " package " + std::to_string(package.size()) + " at " +
                                    std::to_string(output.at);
          EXPECT_EQ(expected, cipher.decrypt(fast_package.Get(), fast_info.Get(), out.Get(), u"pw"))
              << where;
          EXPECT_EQ("same", FirstDifference(Overlay(output.old, output.at, plain_out.data()),
                                            Contents(out.Get())))
              << where;
        }
      }
    }
  }
}

// An output that is a clone of the package shares its bytes: the plaintext then goes out
// through ordinary writes, after the ciphertext it came from was read.
TEST(PackageDecryptor, OutputSharingThePackagesBytes) {
  const Package p = Encrypt(kAes, Pattern(70000));
  dv::ComPtr<IStream> package = FastStreamOf(p.package, 0);
  dv::ComPtr<IStream> info = FastStreamOf(p.info, 0);
  dv::ComPtr<IStream> out;
  ASSERT_HR_OK(package->Clone(out.Put()));
  // The clone has its own position and starts writing where the ciphertext ends, at 70008, so no
  // package byte still to be read is overwritten.
  ASSERT_HR_OK(out->Seek(LARGE_INTEGER{0}, STREAM_SEEK_END, nullptr));
  ASSERT_EQ(kDecryptOk, SD_DecryptData(package.Get(), info.Get(), out.Get(), u"pw"));
  EXPECT_EQ("same", FirstDifference(p.package + Pattern(70000), Contents(out.Get())));
}

// The record reader: every field cut short, and the header and bound checks.
class RecordReader : public ::testing::Test {
 protected:
  void SetUp() override { package_ = Encrypt(kAes, "record"); }
  int DecryptWithRecord(const std::string& record) {
    std::string out;
    return Decrypt(kAes, {package_.package, record}, &out);
  }
  void Put32(std::string* record, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*record)[offset + i] = static_cast<char>(value >> (8 * i));
  }
  Package package_;
};

TEST_F(RecordReader, EveryTruncationIsABadRecord) {
  for (size_t keep = 0; keep < kWrittenRecordSize; ++keep) {
    EXPECT_EQ(kDecryptBadRecord, DecryptWithRecord(package_.info.substr(0, keep))) << keep;
  }
}

TEST_F(RecordReader, HeaderChecks) {
  for (size_t offset : {0, 2, 4}) {
    std::string record = package_.info;
    // These are the low bytes of the header values 4, 4 and 0x40, which become 5, 5 and 0x41.
    record[offset] = record[offset] + 1;
    EXPECT_EQ(kDecryptBadRecord, DecryptWithRecord(record)) << offset;
  }
}

TEST_F(RecordReader, LyingFieldSizeIsABadRecord) {
  for (size_t offset : {8, 28, 76, 96, 132}) {
    std::string record = package_.info;
    // 0xFFFFFFF0 plus 16 is 0 in 32 bits, so a bound check on a 32-bit sum could let such a length
    // pass.
    Put32(&record, offset, 0xFFFFFFF0u);
    EXPECT_EQ(kDecryptBadRecord, DecryptWithRecord(record)) << offset;
  }
}

TEST_F(RecordReader, FieldValues) {
  struct Case {
    size_t offset;
    uint32_t value;
    int result;
  } cases[] = {
      {52, 0x3000, kDecryptBadPassword},  // unknown hash kind
      {52, 0x2000, kDecryptBadPassword},  // SHA-512 over a SHA-1 record
      {48, 19, kDecryptBadPassword},      // hashSize below the digest
      {48, 0, kDecryptBadPassword},
      {48, 0xFFFFFFFFu, kDecryptOk},  // compares zeros past the digest, allocates nothing
      {48, 32, kDecryptOk},
      {56, 10000001, kDecryptBadRecord},       // spins for minutes
      {56, 0x80000000u, kDecryptBadPassword},  // top bit set: no rounds, another hash
      {60, 2, kDecryptBadPassword},            // key type 2: 24-byte keys, another verifier
      {64, 77, kDecryptOk},                    // reserved, keyBits, blockSize are not read
      {68, 1, kDecryptOk},
      {72, 0, kDecryptOk},
  };
  for (const Case& c : cases) {
    std::string record = package_.info;
    // One value changes per case. A bad record comes from the reader's own limits; a bad password
    // means that the reader took the value and the verifier then failed to match. With a hash size
    // of 32, the 20-byte digest is followed by 12 bytes that compare as zeros.
    Put32(&record, c.offset, c.value);
    EXPECT_EQ(c.result, DecryptWithRecord(record)) << c.offset << " " << c.value;
  }
}

TEST(KeyDerivation, FitToKeySize) {
  // Key types 1, 2 and 4 give 16, 24 and 32 bytes, and 3 gives 16. A short hash is filled up with
  // 0x36, which takes 4 bytes to get from 20 to 24, and a long one keeps just its first bytes.
  EXPECT_EQ(Bytes(16, 0x36), FitToKeySize(1, {}));
  Bytes twenty(20, 1);
  Bytes expected24 = twenty;
  expected24.resize(24, 0x36);
  EXPECT_EQ(expected24, FitToKeySize(2, twenty));
  EXPECT_EQ(32u, FitToKeySize(4, twenty).size());
  EXPECT_EQ(Bytes(16, 1), FitToKeySize(3, twenty));
}

TEST(KeyDerivation, PasswordBytesAreUtf16Le) {
  EXPECT_EQ((Bytes{'a', 0, 'b', 0, 'c', 0}), PasswordBytes(u"abc"));
  EXPECT_EQ((Bytes{0x2d, 0x4e}), PasswordBytes(u"\u4e2d"));
}

TEST(KeyDerivation, SpinCountZeroAndNegativeLeaveFirstHash) {
  const Bytes salt(16, 9), password = PasswordBytes(u"pw");
  // Counts below 1 run no rounds and leave the first hash. A record whose spin count has the top
  // bit set, read as a signed number, ends up here too.
  EXPECT_EQ(HashPassword(0, salt, password), HashPassword(-5, salt, password));
  EXPECT_NE(HashPassword(0, salt, password), HashPassword(1, salt, password));
  EXPECT_EQ(64u, HashPasswordSha512(1, salt, password).size());
}

// The deriver hashes the salt once and each IV from a copy of that state: the IVs are
// those of the one-shot derivation, for short and for long salts and both hashes.
// Values computed with Python's hashlib: salt 00 01 ... 0f, password "pw", three rounds.
TEST(KeyDerivation, PasswordHashKnownAnswers) {
  Bytes salt(16);
  for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(i);
  auto hex = [](const Bytes& bytes) {
    std::string text;
    for (uint8_t b : bytes) text += "0123456789abcdef"[b >> 4], text += "0123456789abcdef"[b & 15];
    return text;
  };
  EXPECT_EQ("9cb25fba59b4b39917171ed518d90c32731d6ada",
            hex(HashPassword(3, salt, PasswordBytes(u"pw"))));
  EXPECT_EQ(
      "c9e0ddfffd997babc72be448599189829102fbe071b2afde03e5159ae71cac30fea1bc2a85da9280f2fcc12b"
      "8911338bce55e643a698465fcb1b3d63951d2636",
      hex(HashPasswordSha512(3, salt, PasswordBytes(u"pw"))));
}

// For a 51-byte salt, 4 index bytes, 1 padding byte and 8 length bytes add up to 64, exactly one
// SHA-1 block; one more salt byte needs a second block.
TEST(KeyDerivation, SegmentIvDeriverMatchesOneShot) {
  // 51 and 52 bytes: the longest salt whose hash input fits one padded block, and the next.
  for (size_t salt_size : {0, 1, 16, 51, 52, 63, 64, 65, 100000}) {
    Bytes salt(salt_size);
    for (size_t i = 0; i < salt_size; ++i) salt[i] = static_cast<uint8_t>(i * 37 + 11);
    for (bool sha512 : {false, true}) {
      for (uint32_t key_type : {1u, 4u}) {
        SegmentIvDeriver deriver(key_type, salt, sha512);
        // One deriver serves all these indices, so Derive must leave the stored salt state
        // untouched.
        for (uint32_t index : {0u, 1u, 2u, 77u, 0xFFFFFFFFu}) {
          Bytes iv;
          ASSERT_TRUE(deriver.Derive(index, &iv));
          EXPECT_EQ(SegmentIv(key_type, salt, index, sha512), iv) << salt_size << " " << index;
        }
      }
    }
  }
}

TEST(KeyDerivation, BlockKeysFromDeployment) {
  PackageBlockKeys keys;
  ASSERT_TRUE(GetPackageBlockKeys(&keys));
  for (const Bytes& key : keys) EXPECT_EQ(8u, key.size());
  EXPECT_NE(keys[0], keys[1]);
}

}  // namespace
