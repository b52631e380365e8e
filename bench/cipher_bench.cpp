// cipherbench: the package encryptors and the SM4 stream encryptors over 64 MiB held in
// memory, against the same cipher and mode through OpenSSL's EVP on a buffer of the same
// size, measured in the same run. One line per case and direction:
//   CASE-enc|CASE-dec <TAB> MB/s <TAB> OpenSSL MB/s <TAB> ratio
// MB = 2^20 bytes; each figure is the best of a few runs, and our runs alternate with the
// EVP runs, so both see the same load on the machine. Our figure is the streaming rate:
// the fixed cost of a call (the password hash of 100,001 SHA-1 rounds and the record),
// measured on an empty plaintext in the same run, is taken off its time. Output streams
// are grown before the clock starts, as EVP's output buffer is.
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "crypto/package_encryptor.h"
#include "crypto/stream_encryptor.h"
#include "dvsecdoc/com.h"
#include "foundation/fast_stream.h"
#include "platform/com_ptr.h"

namespace {

constexpr size_t kSize = 64u << 20;
constexpr int kMinRuns = 3;
constexpr int kMaxRuns = 40;
constexpr double kBudgetSeconds = 1.5;  // fast cases repeat until this much time was spent
const char16_t kPassword[] = u"0123456789abcdef0123456789abcdef";

using Clock = std::chrono::steady_clock;
using StreamPtr = dv::ComPtr<IStream>;

StreamPtr NewStream() { return StreamPtr::Attach(xfc::XFastStreamSpecial::CreateInstance()); }

StreamPtr StreamOf(const std::vector<uint8_t>& bytes) {
  StreamPtr stream = NewStream();
  ULONG written = 0;
  stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  LARGE_INTEGER zero{0};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

void Rewind(IStream* stream) {
  LARGE_INTEGER zero{0};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// A stream already holding `size` zero bytes, positioned at its start, so that writing
// into it measures no page faults.
StreamPtr Grown(size_t size) {
  static const std::vector<uint8_t> zeros(kSize + (1 << 16));
  StreamPtr stream = NewStream();
  ULONG written = 0;
  stream->Write(zeros.data(), static_cast<ULONG>(std::min(size, zeros.size())), &written);
  Rewind(stream.Get());
  return stream;
}

// One timed run of `run` after `prepare`; negative when it failed.
double TimeOnce(const std::function<void()>& prepare, const std::function<bool()>& run) {
  prepare();
  const auto start = Clock::now();
  if (!run()) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Rate(double seconds, double fixed_seconds = 0) {
  if (seconds < 0 || fixed_seconds < 0) return -1;
  return (kSize / double(1 << 20)) / std::max(seconds - fixed_seconds, 1e-9);
}

// One run of the same cipher and mode through EVP over the whole buffer in one update, on
// a context made once.
class EvpRun {
 public:
  EvpRun(const EVP_CIPHER* cipher, bool encrypt, const std::vector<uint8_t>& input)
      : cipher_(cipher),
        encrypt_(encrypt),
        input_(input),
        output_(input.size() + 32),
        ctx_(EVP_CIPHER_CTX_new()) {}
  ~EvpRun() { EVP_CIPHER_CTX_free(ctx_); }
  EvpRun(const EvpRun&) = delete;
  EvpRun& operator=(const EvpRun&) = delete;
  bool operator()() {
    static const uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    static const uint8_t iv[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    int produced = 0, last = 0;
    return EVP_CipherInit_ex(ctx_, cipher_, nullptr, key, iv, encrypt_ ? 1 : 0) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1 &&
           EVP_CipherUpdate(ctx_, output_.data(), &produced, input_.data(),
                            static_cast<int>(input_.size())) == 1 &&
           EVP_CipherFinal_ex(ctx_, output_.data() + produced, &last) == 1;
  }

 private:
  const EVP_CIPHER* cipher_;
  bool encrypt_;
  const std::vector<uint8_t>& input_;
  std::vector<uint8_t> output_;
  EVP_CIPHER_CTX* ctx_;
};

using PackageEncrypt = int (*)(IStream*, IStream*, IStream*, const char16_t*);
using PackageDecrypt = int (*)(IStream*, IStream*, IStream*, const char16_t*);
using Step = std::function<bool()>;
using Prepare = std::function<void()>;

struct Rates {
  double ours;
  double evp;
};

void Report(const std::string& name, const Rates& rates) {
  std::printf("%s\t%.1f\t%.1f\t%.2f\n", name.c_str(), rates.ours, rates.evp,
              rates.evp > 0 ? rates.ours / rates.evp : 0.0);
  std::fflush(stdout);
}

// The streaming rate of `full_run` over 64 MiB, its fixed cost taken from `fixed_run` on an
// empty plaintext, and the rate of `evp_run`. The three alternate, so all see the same load
// on the machine; each keeps its best time.
Rates StreamingRates(const Prepare& fixed_prepare, const Step& fixed_run,
                     const Prepare& full_prepare, const Step& full_run, EvpRun* evp_run) {
  double fixed = 1e9, full = 1e9, evp = 1e9, spent = 0;
  for (int i = 0; i < kMaxRuns && (i < kMinRuns || spent < kBudgetSeconds); ++i) {
    const double f = TimeOnce(fixed_prepare, fixed_run);
    const double t = TimeOnce(full_prepare, full_run);
    const double e = TimeOnce([] {}, [&] { return (*evp_run)(); });
    if (f < 0 || t < 0 || e < 0) return {-1, -1};
    fixed = std::min(fixed, f);
    full = std::min(full, t);
    evp = std::min(evp, e);
    spent += f + t + e;
  }
  return {Rate(full, fixed), Rate(evp)};
}

void BenchPackage(const std::string& name, PackageEncrypt encrypt, PackageDecrypt decrypt,
                  const EVP_CIPHER* evp, const std::vector<uint8_t>& plain) {
  StreamPtr empty_in, empty_info, empty_package, empty_out;
  StreamPtr in = StreamOf(plain), info, package, out;
  EvpRun evp_enc(evp, true, plain), evp_dec(evp, false, plain);
  const Rates enc = StreamingRates(
      [&] {
        empty_in = NewStream();
        empty_info = NewStream();
        empty_package = NewStream();
      },
      [&] {
        return encrypt(empty_in.Get(), empty_info.Get(), empty_package.Get(), kPassword) ==
               kEncryptOk;
      },
      [&] {
        Rewind(in.Get());
        info = NewStream();
        package = Grown(kSize + kSize / 64);
      },
      [&] { return encrypt(in.Get(), info.Get(), package.Get(), kPassword) == kEncryptOk; },
      &evp_enc);
  Report(name + "-enc", enc);
  const Rates dec = StreamingRates(
      [&] { empty_out = NewStream(); },
      [&] {
        return decrypt(empty_package.Get(), empty_info.Get(), empty_out.Get(), kPassword) ==
               kDecryptOk;
      },
      [&] { out = Grown(kSize); },
      [&] { return decrypt(package.Get(), info.Get(), out.Get(), kPassword) == kDecryptOk; },
      &evp_dec);
  Report(name + "-dec", dec);
}

bool Sm4Encrypt(int mode, IStream* in, IStream* info, IStream* content) {
  XSecDocEncryptorOfStdSM4 encryptor(in, info, mode);
  return encryptor.CreateEncryptionInfo() && encryptor.Encrypt(kPassword, content) == 4;
}

bool Sm4Decrypt(int mode, IStream* content, IStream* info, IStream* out) {
  XSecDocDecryptorOfStdSM4 decryptor(content, info, mode);
  return decryptor.CreateEncryptionInfo() && decryptor.Decrypt(kPassword, out) == 0;
}

void BenchSm4Stream(const std::string& name, int mode, const EVP_CIPHER* evp,
                    const std::vector<uint8_t>& plain) {
  StreamPtr empty_in, empty_info, empty_content, empty_out;
  StreamPtr in = StreamOf(plain), info, content, out;
  EvpRun evp_enc(evp, true, plain), evp_dec(evp, false, plain);
  const Rates enc = StreamingRates(
      [&] {
        empty_in = NewStream();
        empty_info = NewStream();
        empty_content = NewStream();
      },
      [&] { return Sm4Encrypt(mode, empty_in.Get(), empty_info.Get(), empty_content.Get()); },
      [&] {
        info = NewStream();
        content = Grown(kSize + 16);
      },
      [&] { return Sm4Encrypt(mode, in.Get(), info.Get(), content.Get()); }, &evp_enc);
  Report(name + "-enc", enc);
  const Rates dec = StreamingRates(
      [&] { empty_out = NewStream(); },
      [&] { return Sm4Decrypt(mode, empty_content.Get(), empty_info.Get(), empty_out.Get()); },
      [&] { out = Grown(kSize); },
      [&] { return Sm4Decrypt(mode, content.Get(), info.Get(), out.Get()); }, &evp_dec);
  Report(name + "-dec", dec);
}

}  // namespace

// With arguments, only the cases named run (e.g. "cipherbench aes-package sm4-cbc").
int main(int argc, char** argv) {
  auto wanted = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], name) == 0) return true;
    }
    return false;
  };
  std::vector<uint8_t> plain(kSize);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  if (wanted("aes-package")) {
    BenchPackage("aes-package", SD_EncryptData, SD_DecryptData, EVP_aes_128_cbc(), plain);
  }
  if (wanted("sm4-package")) {
    BenchPackage("sm4-package", SD_SM4EncryptData, SD_SM4DecryptData, EVP_sm4_cbc(), plain);
  }
  const struct {
    const char* name;
    int mode;
    const EVP_CIPHER* evp;
  } modes[] = {{"sm4-ecb", 0, EVP_sm4_ecb()},
               {"sm4-cbc", 1, EVP_sm4_cbc()},
               {"sm4-ctr", 2, EVP_sm4_ctr()},
               {"sm4-cfb", 3, EVP_sm4_cfb128()},
               {"sm4-ofb", 4, EVP_sm4_ofb()}};
  for (const auto& m : modes) {
    if (wanted(m.name)) BenchSm4Stream(m.name, m.mode, m.evp, plain);
  }
  return 0;
}
