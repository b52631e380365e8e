/*
 * Turns a compound file into sorted text lines that give the path of each element and, for
 * streams, the size and SHA-256 of the contents. DumpFile opens the root storage and hands it to
 * DumpTree, which clears the list, lets Walk recurse through the storages and then sorts. Walk
 * passes each stream to HashStream. The first failing HRESULT stops the walk and travels up;
 * DumpFile then leaves its output text untouched, while DumpTree may leave a partial, unsorted
 * list.
 */
#include "tree_dump.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/cfb/storage_api.h"
#include "platform/cfb/utf8.h"
#include "platform/com_ptr.h"

namespace dvtest {

namespace {

using dv::ComPtr;

struct DigestDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::string Hex(const unsigned char* bytes, unsigned n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    // High nibble first, so the byte 0xA7 becomes "a7".
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

// Reads from the stream's current position in 1 MiB chunks, so memory use does not grow with the
// stream. `size` and `hex` are written only on success.
HRESULT HashStream(IStream* stream, uint64_t* size, std::string* hex) {
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return E_FAIL;
  std::vector<unsigned char> buffer(1 << 20);
  uint64_t total = 0;
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got);
    if (FAILED(hr)) return hr;
    // A short read just goes round again; only a read of zero bytes ends the stream.
    if (got == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), got);
    total += got;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &n);
  *size = total;
  *hex = Hex(digest, n);
  return S_OK;
}

// Appends a storage's own line before those of its children, and gives none to `storage` itself,
// so the root is not listed.
HRESULT Walk(IStorage* storage, const std::string& prefix, std::vector<std::string>* lines) {
  ComPtr<IEnumSTATSTG> it;
  HRESULT hr = storage->EnumElements(0, nullptr, 0, it.Put());
  if (FAILED(hr)) return hr;
  for (;;) {
    STATSTG st{};
    ULONG got = 0;
    hr = it->Next(1, &st, &got);
    if (FAILED(hr)) return hr;
    // Next reports the end with S_FALSE, which FAILED does not catch, so the count has to end the
    // loop.
    if (got == 0) break;
    std::u16string name(st.pwcsName);
    // The caller owns the name that Next returns; it is freed once `name` holds a copy.
    CoTaskMemFree(st.pwcsName);
    std::string path = prefix + EscapePath(dv::cfb::Utf16ToUtf8(name));
    if (st.type == STGTY_STREAM) {
      ComPtr<IStream> stream;
      // Opens by the raw name, since the escaped path is only for printing.
      hr = storage->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                               stream.Put());
      if (FAILED(hr)) return hr;
      uint64_t size = 0;
      std::string digest;
      hr = HashStream(stream.Get(), &size, &digest);
      if (FAILED(hr)) return hr;
      // The size in the directory entry must match the bytes actually read.
      if (size != st.cbSize.QuadPart) return STG_E_DOCFILECORRUPT;
      lines->push_back(path + "\tstream\t" + std::to_string(size) + "\t" + digest + "\n");
    } else {
      lines->push_back(path + "\tstorage\t-\t-\n");
      ComPtr<IStorage> child;
      hr = storage->OpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                child.Put());
      if (FAILED(hr)) return hr;
      hr = Walk(child.Get(), path + "/", lines);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

}  // namespace

std::string EscapePath(const std::string& utf8) {
  std::string out;
  for (unsigned char c : utf8) {
    // Escaping tab (as \x09) and newline keeps a name from splitting its line or columns. Bytes
    // from 0x80 up pass through, so multibyte UTF-8 stays intact.
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof(buf), "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  return Hex(digest, n);
}

HRESULT DumpTree(IStorage* root, std::vector<std::string>* lines) {
  lines->clear();
  HRESULT hr = Walk(root, "", lines);
  if (FAILED(hr)) return hr;
  // The tab after PATH sorts below every printable byte, so whole lines sort by PATH.
  std::sort(lines->begin(), lines->end());
  return S_OK;
}

HRESULT DumpFile(const std::string& path, std::string* text) {
  std::u16string wide = dv::cfb::Utf8ToUtf16(path);
  ComPtr<IStorage> root;
  HRESULT hr =
      dv::StgOpenStorage(wide.c_str(), nullptr, STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ,
                         nullptr, 0, root.Put());
  if (FAILED(hr)) return hr;
  std::vector<std::string> lines;
  hr = DumpTree(root.Get(), &lines);
  if (FAILED(hr)) return hr;
  text->clear();
  for (const auto& l : lines) *text += l;
  return S_OK;
}

}  // namespace dvtest
