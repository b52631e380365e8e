#include "foundation/hashing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "platform/com_object.h"
#include "support/random_fault.h"

namespace {

// A minimal in-memory stream on a test's stack: Stat and Read, with an optional read
// failure at a position.
class TestStream : public dv::ComObject<dv::SingleThreadModel,
                                        dv::Face<IStream, IID_IStream, IID_ISequentialStream>> {
 public:
  explicit TestStream(std::string data) : data_(std::move(data)) {}
  ~TestStream() override = default;
  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    if (fail_at_ != SIZE_MAX && pos_ >= fail_at_) return STG_E_READFAULT;
    size_t n = std::min<size_t>(cb, data_.size() - std::min(pos_, data_.size()));
    n = std::min(n, max_read_);
    std::memcpy(pv, data_.data() + pos_, n);
    pos_ += n;
    if (read) *read = static_cast<ULONG>(n);
    return S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return S_OK; }
  HRESULT Stat(STATSTG* stat, DWORD) override {
    if (fail_stat_) return STG_E_ACCESSDENIED;
    *stat = STATSTG{};
    stat->cbSize.QuadPart = data_.size();
    return S_OK;
  }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  std::string data_;
  size_t pos_ = 0;
  // SIZE_MAX means no failure.
  size_t fail_at_ = SIZE_MAX;
  size_t max_read_ = SIZE_MAX;
  bool fail_stat_ = false;
};

// Md5OfString returns the 16 raw bytes, and the vectors are written in hex.
std::string Md5Hex(const std::string& s) { return HexEncode(Md5OfString(s)); }

}  // namespace

TEST(HashingTest, Md5VectorsOfRfc1321) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456"
       "7890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, digest] : cases) {
    EXPECT_EQ(digest, Md5Hex(input)) << input;
    EXPECT_EQ(digest, StringMd5Hex32(input));
    EXPECT_EQ(16u, Md5OfString(input).size());
  }
}

// The 56 byte input leaves no room in its 64 byte block for the end mark and the 8 byte length, so
// the padding needs a second block. A million bytes fill exactly 15625 blocks, with the padding in
// one more.
TEST(HashingTest, Sha1VectorsOfFips180) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& [input, digest] : cases) EXPECT_EQ(digest, HexEncode(Sha1OfString(input)));
}

// The inputs grow by one byte to pass through each padding: one byte over a group of three gives
// "==", two give "=", none gives no sign.
TEST(HashingTest, Base64AndHexVectorsOfRfc4648) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [input, encoded] : cases) {
    EXPECT_EQ(encoded, Base64Encode(input));
    EXPECT_EQ(input, Base64Decode(encoded));
  }
  EXPECT_EQ("666f6f626172", HexEncode("foobar"));
  // The length is passed because the literal starts with a zero byte, which would end a C string
  // at once.
  EXPECT_EQ("00ab", HexEncode(std::string("\x00\xab", 2)));
  EXPECT_EQ("foobar", HexDecode("666F6f626172"));
}

TEST(HashingTest, Base64IsOneLineAndDecodeSkipsBreaks) {
  std::string bytes(100, '\0');
  for (int i = 0; i < 100; ++i) bytes[i] = static_cast<char>(i * 37);
  const std::string encoded = Base64Encode(bytes);
  // 100 bytes make 34 groups of three, the last one with a single byte, so 34 * 4 = 136 characters
  // with "==" at the end.
  EXPECT_EQ(136u, encoded.size());
  EXPECT_EQ('=', encoded.back());
  EXPECT_EQ(std::string::npos, encoded.find('\n'));
  std::string broken = encoded;
  broken.insert(60, "\r\n ");
  EXPECT_EQ(bytes, Base64Decode(broken));
  EXPECT_EQ("", Base64Decode(""));
  // No character here belongs to the Base64 alphabet, so nothing is decoded.
  EXPECT_EQ("", Base64Decode("!!!!"));
}

TEST(HashingTest, Md5OfStream) {
  TestStream empty("");
  EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", HexEncode(Md5OfStream(&empty)));

  // The extra 17 bytes keep the size from being a multiple of a round buffer size, so the last
  // read is a partial one.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  TestStream whole(big);
  whole.max_read_ = 100000;  // short reads are fine
  EXPECT_EQ(Md5OfString(big), Md5OfStream(&whole));

  TestStream half(big);
  // The digest runs from the current position to the end, while Stat still reports the full size.
  // Waiting for that many bytes would never succeed here.
  half.pos_ = big.size() / 2;
  EXPECT_EQ(Md5OfString(big.substr(big.size() / 2)), Md5OfStream(&half));

  EXPECT_EQ("", Md5OfStream(nullptr));
}

TEST(HashingTest, Md5OfStreamFailsOnFailedStatOrRead) {
  TestStream no_stat("data");
  no_stat.fail_stat_ = true;
  EXPECT_EQ("", Md5OfStream(&no_stat));

  // Reads of 1000 bytes bring the position to 2000 and the third one fails. The digest of the
  // first 2000 bytes must not be returned as if it were complete.
  TestStream failing(std::string(5000, 'x'));
  failing.max_read_ = 1000;
  failing.fail_at_ = 2000;
  EXPECT_EQ("", Md5OfStream(&failing));
}

TEST(HashingTest, RandomValues) {
  const std::string a = GenerateRandomHexId();
  const std::string b = GenerateRandomHexId();
  const std::string p = GenerateRandomPassword();
  for (const std::string& s : {a, b, p}) {
    EXPECT_EQ(32u, s.size());
    EXPECT_EQ(std::string::npos, s.find_first_not_of("0123456789abcdef"));
  }
  EXPECT_NE(a, b);
  std::vector<uint8_t> bytes(4096);
  ASSERT_TRUE(GenerateRandomBytes(&bytes));
  EXPECT_GT(std::set<uint8_t>(bytes.begin(), bytes.end()).size(), 200u);
}

// A system that refuses random bytes for good (no such call, or a sandbox forbidding it)
// is asked once, and every random value fails instead of waiting for it.
TEST(HashingTest, RandomValuesFailWhenTheSystemRefuses) {
  for (int error : {ENOSYS, EPERM, EFAULT, EINVAL}) {
    dvtest::ScopedRandomFault fault(error);
    std::vector<uint8_t> bytes(64, 0xAB);
    EXPECT_FALSE(GenerateRandomBytes(&bytes)) << error;
    EXPECT_EQ(std::vector<uint8_t>(64, 0), bytes) << "the block is no random value";
    EXPECT_EQ(1, fault.calls()) << error;
    EXPECT_EQ("", GenerateRandomPassword());
    EXPECT_EQ("", GenerateRandomHexId());
    EXPECT_EQ(3, fault.calls()) << error;
  }
}

// An interrupted call is the one failure that is asked again.
TEST(HashingTest, AnInterruptedCallIsRetried) {
  dvtest::ScopedRandomFault fault(EINTR, 3);
  const std::string id = GenerateRandomHexId();
  EXPECT_EQ(4, fault.calls());
  EXPECT_EQ(32u, id.size());
  EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789abcdef"));
}

namespace {
ssize_t OneByteAtATime(void* buffer, size_t length, unsigned int) {
  static uint8_t next = 1;
  if (length == 0) return 0;
  *static_cast<uint8_t*>(buffer) = next++;
  return 1;
}
// Fails the test rather than hanging it when asked again and again.
ssize_t NothingRead(void* buffer, size_t length, unsigned int) {
  static int calls = 0;
  if (++calls <= dvtest::ScopedRandomFault::kMaxCalls) return 0;
  ADD_FAILURE() << "an empty answer was asked again";
  std::memset(buffer, 1, length);
  return static_cast<ssize_t>(length);
}
}  // namespace

// A short answer is continued until the seed is whole; an answer of nothing is a refusal,
// not a reason to ask again.
TEST(HashingTest, ShortAnswersAreContinuedAndEmptyOnesRefused) {
  GetRandomFunction previous = SetGetRandomFunction(&OneByteAtATime);
  EXPECT_EQ(32u, GenerateRandomPassword().size());
  SetGetRandomFunction(&NothingRead);
  EXPECT_EQ("", GenerateRandomPassword());
  SetGetRandomFunction(previous);
}
