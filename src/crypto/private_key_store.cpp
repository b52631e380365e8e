#include "crypto/private_key_store.h"

#include <crypto++/files.h>
#include <crypto++/queue.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "crypto/pem_reader.h"
#include "foundation/dyn_library.h"

std::vector<CryptoPP::RSA::PrivateKey> RsaPrivateKeyList;
std::vector<WipingBytes> Sm9PrivateKeyList;

namespace {

enum class ReadResult { kRead, kNotOpened, kRefused };

// Reads a whole regular file straight into wiped storage: no stream buffer is left holding
// key bytes in freed memory. A FIFO or a device is refused, never read.
ReadResult ReadWholeFile(const std::string& path, WipingBytes* bytes) {
  // O_NONBLOCK: a FIFO given as a key path must not hang the call; it is refused below.
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return ReadResult::kNotOpened;
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ReadResult::kRefused;
  const off_t end = lseek(fd.get(), 0, SEEK_END);
  if (end < 0 || lseek(fd.get(), 0, SEEK_SET) != 0) return ReadResult::kRefused;
  if (static_cast<uint64_t>(end) > std::numeric_limits<size_t>::max() / 2) {
    return ReadResult::kRefused;
  }
  bytes->resize(static_cast<size_t>(end));
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = read(fd.get(), bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ReadResult::kRefused;  // the file shrank or a read failed: no partial key
    done += static_cast<size_t>(n);
  }
  return ReadResult::kRead;
}

// True when `stored` orders after `added`: the first differing byte of their common length
// is greater. A blob that agrees over that length is not greater.
bool BlobGreater(const WipingBytes& stored, const WipingBytes& added) {
  const size_t common = std::min(stored.size(), added.size());
  for (size_t i = 0; i < common; ++i) {
    if (stored[i] != added[i]) return stored[i] > added[i];
  }
  return false;
}

}  // namespace

HRESULT _AddPrivateKey(const std::string& path, int key_type) {
  if (key_type == kKeyTypeRsa) return _AddRsaPrivateKeyFile(path);
  if (key_type == kKeyTypeSm9) return _AddSm9PrivateKeyFile(path);
  return kKeyStoreNoKey;
}

HRESULT _AddRsaPrivateKeyFile(const std::string& path) {
  CryptoPP::ByteQueue source;  // wipes its blocks
  {
    WipingBytes bytes;
    const ReadResult read = ReadWholeFile(path, &bytes);
    // The callers expect the file source's open error for a file that cannot be opened.
    if (read == ReadResult::kNotOpened) throw CryptoPP::FileStore::OpenErr(path);
    if (read == ReadResult::kRefused) return kKeyStoreNoKey;
    source.Put(bytes.data(), bytes.size());
  }
  if (PEM_ClassifyStream(source) == kPemUnknown) return kKeyStoreNoKey;

  CryptoPP::RSA::PrivateKey key;
  PEM_Load(source, key);
  // A body that decodes but whose numbers do not form a key would make every later
  // signature or ticket fail in odd ways; it is refused like an unrecognised file.
  if (!key.Validate(CryptoPP::NullRNG(), 1)) return kKeyStoreNoKey;

  const CryptoPP::Integer& modulus = key.GetModulus();
  auto it = RsaPrivateKeyList.begin();
  for (; it != RsaPrivateKeyList.end(); ++it) {
    const int order = it->GetModulus().Compare(modulus);
    if (order == 0) return S_OK;
    if (order > 0) break;
  }
  RsaPrivateKeyList.insert(it, std::move(key));
  return S_OK;
}

HRESULT _AddSm9PrivateKeyFile(const std::string& path) {
  WipingBytes blob;
  try {
    if (ReadWholeFile(path, &blob) != ReadResult::kRead) return kKeyStoreNoKey;
    auto it =
        std::find_if(Sm9PrivateKeyList.begin(), Sm9PrivateKeyList.end(),
                     [&blob](const WipingBytes& stored) { return BlobGreater(stored, blob); });
    Sm9PrivateKeyList.insert(it, std::move(blob));
  } catch (const std::bad_alloc&) {
    return kKeyStoreNoKey;
  }
  return S_OK;
}

void _ClearAllPrivateKeys(int key_type) {
  if (key_type == kKeyTypeRsa) RsaPrivateKeyList.clear();
  if (key_type == kKeyTypeSm9) Sm9PrivateKeyList.clear();
}
