// The package and stream encryptors over the fault-injecting stream of tests/fakes.
#include <gtest/gtest.h>

#include <string>

#include "crypto/package_encryptor.h"
#include "crypto/stream_encryptor.h"
#include "fakes/fault_stream.h"
#include "support/test_support.h"

namespace {

using dvtest::FaultPlan;
using dvtest::FaultStream;

std::string Pattern(size_t size) { return dvtest::SteppedBytes(size, 53, 1); }

// Builds a plan inside an initializer, so that a table row names only the field it changes. The
// lambdas must not capture anything, or they would not convert to the plain function pointer.
FaultPlan Plan(void (*arm)(FaultPlan*)) {
  FaultPlan plan;
  arm(&plan);
  return plan;
}

struct Sealed {
  std::string info;
  std::string package;
};

// Seals over streams without faults. The password has to match the one used in the decryption
// cases.
Sealed Seal(const std::string& plain) {
  auto in = FaultStream::Create(plain), info = FaultStream::Create(),
       package = FaultStream::Create();
  EXPECT_EQ(kEncryptOk, SD_EncryptData(in.Get(), info.Get(), package.Get(), u"pw"));
  return {info->contents(), package->contents()};
}

TEST(CipherFaultStream, ShortReadsAndWritesRoundTrip) {
  const std::string plain = Pattern(10000);
  FaultPlan short_io;
  // Neither 333 nor 100 divides the 4096-byte block, so blocks are filled and written in uneven
  // pieces. Reading 10000 bytes takes at least 31 calls, and code that trusted a single Read or
  // Write would lose data.
  short_io.max_read = 333;
  short_io.max_write = 100;
  auto in = FaultStream::Create(plain, short_io);
  auto info = FaultStream::Create(std::string(), short_io);
  auto package = FaultStream::Create(std::string(), short_io);
  ASSERT_EQ(kEncryptOk, SD_EncryptData(in.Get(), info.Get(), package.Get(), u"pw"));
  auto package_in = FaultStream::Create(package->contents(), short_io);
  auto info_in = FaultStream::Create(info->contents(), short_io);
  auto out = FaultStream::Create(std::string(), short_io);
  ASSERT_EQ(kDecryptOk, SD_DecryptData(package_in.Get(), info_in.Get(), out.Get(), u"pw"));
  EXPECT_EQ(plain, out->contents());
}

TEST(CipherFaultStream, EncryptionFaults) {
  // An empty plan means a stream without faults, so each row breaks exactly one of the three
  // streams. In "input lies" the stream reports 9000 bytes but holds 10000, and the mismatch alone
  // must make the encryption fail.
  const struct {
    const char* name;
    FaultPlan input;
    FaultPlan package;
    FaultPlan info;
  } cases[] = {
      {"input read", Plan([](FaultPlan* p) { p->read_fails_at = 5000; }), {}, {}},
      {"input stat", Plan([](FaultPlan* p) { p->stat_fails_at = 0; }), {}, {}},
      {"input seek", Plan([](FaultPlan* p) { p->seek_fails_on_call = 1; }), {}, {}},
      {"input lies", Plan([](FaultPlan* p) { p->reported_size = 9000; }), {}, {}},
      {"package write", {}, Plan([](FaultPlan* p) { p->write_fails_at = 4100; }), {}},
      {"record write", {}, {}, Plan([](FaultPlan* p) { p->write_fails_at = 60; })},
  };
  // Streams are created anew for each row, so contents and call counts from one fault cannot
  // affect the next.
  for (const auto& c : cases) {
    auto in = FaultStream::Create(Pattern(10000), c.input);
    auto package = FaultStream::Create(std::string(), c.package);
    auto info = FaultStream::Create(std::string(), c.info);
    EXPECT_EQ(kEncryptFailed, SD_EncryptData(in.Get(), info.Get(), package.Get(), u"pw")) << c.name;
  }
}

TEST(CipherFaultStream, DecryptionFaults) {
  const Sealed sealed = Seal(Pattern(10000));
  const struct {
    const char* name;
    FaultPlan package;
    FaultPlan info;
    FaultPlan out;
    // A failed read of the record gives 1, while a failed seek on it gives 3, like the package and
    // output faults.
    int result;
    // Plaintext is written block by block, so output from before the fault stays behind. A read
    // fault at 4200 falls in the second block and leaves the first 4096 bytes. A write fault at
    // 5000 leaves 4096 bytes plus 904 of the next block. Callers must not use the output unless
    // the result is kDecryptOk.
    size_t written;
  } cases[] = {
      {"package read", Plan([](FaultPlan* p) { p->read_fails_at = 4200; }), {}, {}, 3, 4096},
      {"package seek", Plan([](FaultPlan* p) { p->seek_fails_on_call = 1; }), {}, {}, 3, 0},
      {"record seek", {}, Plan([](FaultPlan* p) { p->seek_fails_on_call = 1; }), {}, 3, 0},
      {"record read", {}, Plan([](FaultPlan* p) { p->read_fails_at = 100; }), {}, 1, 0},
      {"output write", {}, {}, Plan([](FaultPlan* p) { p->write_fails_at = 5000; }), 3, 5000},
  };
  for (const auto& c : cases) {
    auto package = FaultStream::Create(sealed.package, c.package);
    auto info = FaultStream::Create(sealed.info, c.info);
    auto out = FaultStream::Create(std::string(), c.out);
    EXPECT_EQ(c.result, SD_DecryptData(package.Get(), info.Get(), out.Get(), u"pw")) << c.name;
    EXPECT_EQ(c.written, out->contents().size()) << c.name;
  }
}

// Here Encrypt returns 4 for success and 5 for failure, while Decrypt returns 0 and 3. The content
// and record sealed first serve as input for all the decryption rows.
TEST(CipherFaultStream, Sm4StreamFaults) {
  const std::string plain = Pattern(6000);
  auto in = FaultStream::Create(plain), info = FaultStream::Create(),
       content = FaultStream::Create();
  XSecDocEncryptorOfStdSM4 encryptor(in.Get(), info.Get(), 1);
  ASSERT_TRUE(encryptor.CreateEncryptionInfo());
  ASSERT_EQ(4, encryptor.Encrypt(u"pw", content.Get()));

  // The stream really holds 6000 bytes, so the reported size is wrong by one in each direction.
  // Both must be noticed.
  for (int64_t lie : {5999, 6001}) {
    FaultPlan plan;
    plan.reported_size = lie;
    auto lying = FaultStream::Create(plain, plan), record = FaultStream::Create();
    auto sealed = FaultStream::Create();
    XSecDocEncryptorOfStdSM4 liar(lying.Get(), record.Get(), 2);
    ASSERT_TRUE(liar.CreateEncryptionInfo());
    EXPECT_EQ(5, liar.Encrypt(u"pw", sealed.Get())) << lie;
    // The record stays empty although CreateEncryptionInfo succeeded, so a failed encryption
    // leaves no record that seems to belong to usable content.
    EXPECT_TRUE(record->contents().empty());
  }

  // Short reads, short writes and a failing Commit still give 0. Failures of Stat, Read, Seek and
  // SetSize give 3.
  const struct {
    const char* name;
    FaultPlan content;
    FaultPlan out;
    int result;
  } cases[] = {
      {"content stat", Plan([](FaultPlan* p) { p->stat_fails_at = 0; }), {}, 3},
      {"content read", Plan([](FaultPlan* p) { p->read_fails_at = 5000; }), {}, 3},
      {"content short reads", Plan([](FaultPlan* p) { p->max_read = 7; }), {}, 0},
      {"output seek", {}, Plan([](FaultPlan* p) { p->seek_fails_on_call = 1; }), 3},
      {"output set size", {}, Plan([](FaultPlan* p) { p->set_size_fails_on_call = 1; }), 3},
      {"output commit ignored", {}, Plan([](FaultPlan* p) { p->commit_result = E_FAIL; }), 0},
      {"output short writes", {}, Plan([](FaultPlan* p) { p->max_write = 10; }), 0},
  };
  for (const auto& c : cases) {
    auto data = FaultStream::Create(content->contents(), c.content);
    auto record = FaultStream::Create(info->contents());
    // The output starts with 9000 bytes, more than the 6000 of plaintext. The comparison below
    // succeeds only if the decryptor cuts off the old tail of 3000 bytes.
    auto out = FaultStream::Create(std::string(9000, 'z'), c.out);
    XSecDocDecryptorOfStdSM4 decryptor(data.Get(), record.Get(), 1);
    ASSERT_TRUE(decryptor.CreateEncryptionInfo());
    EXPECT_EQ(c.result, decryptor.Decrypt(u"pw", out.Get())) << c.name;
    // The output is compared only after success; what a failed call leaves in it is not specified
    // here.
    if (c.result == 0) {
      EXPECT_EQ(plain, out->contents()) << c.name;
    }
  }
}

}  // namespace
