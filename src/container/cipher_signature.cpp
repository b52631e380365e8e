#include "container/cipher_signature.h"

#include <openssl/evp.h>

#include <new>

#include "container/storage_helpers.h"
#include "foundation/fast_stream.h"
#include "foundation/hashing.h"

namespace {

constexpr size_t kMd5Size = 16;

// The hex text of a finished digest; false when OpenSSL refused.
bool FinishHex(EVP_MD_CTX* ctx, std::string* out) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &size) != 1 || size != kMd5Size) return false;
  try {
    *out = HexEncode(std::string(reinterpret_cast<const char*>(digest), size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

struct CtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The MD5 of an in-memory stream, read chunk by chunk through a clone.
HRESULT FastStreamMd5Hex(IStream* stream, std::string* out) {
  dv::ComPtr<IStream> reader;
  if (FAILED(stream->Clone(reader.Put())) || !reader) return E_FAIL;
  xfc::XFastStreamSpecial* fast = xfc::XFastStreamSpecial::FromStream(reader.Get());
  if (!fast || fast->size() == 0) return E_FAIL;
  if (FAILED(reader->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr))) return E_FAIL;
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return E_FAIL;
  for (;;) {
    uint32_t count = 0;
    const uint8_t* span = fast->ReadSpan(&count);
    if (count == 0) break;
    if (EVP_DigestUpdate(ctx.get(), span, count) != 1) return E_FAIL;
    fast->Skip(count);
  }
  return FinishHex(ctx.get(), out) ? S_OK : E_FAIL;
}

}  // namespace

struct SignatureTap::Digest {
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx;
};

SignatureTap::SignatureTap(IStream* target) : target_(target) {
  std::unique_ptr<Digest> digest(new (std::nothrow) Digest);
  if (!digest) return;
  digest->ctx.reset(EVP_MD_CTX_new());
  if (!digest->ctx || EVP_DigestInit_ex(digest->ctx.get(), EVP_md5(), nullptr) != 1) return;
  digest_ = std::move(digest);
}

SignatureTap::~SignatureTap() = default;

void SignatureTap::Lose() { digest_.reset(); }

dv::ComPtr<SignatureTap> SignatureTap::Create(IStream* target) {
  if (!target) return dv::ComPtr<SignatureTap>();
  // Not the in-memory stream's own face: writes through it would pass the tap.
  return dv::ComPtr<SignatureTap>::Attach(new (std::nothrow) SignatureTap(target));
}

bool SignatureTap::Signature(std::string* out) {
  if (!digest_ || hashed_ == 0 || StreamGetSize(target_.Get()) != hashed_) return false;
  // A copy of the state, so that the tap can still follow later writes.
  std::unique_ptr<EVP_MD_CTX, CtxFree> copy(EVP_MD_CTX_new());
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), digest_->ctx.get()) != 1) return false;
  return FinishHex(copy.get(), out);
}

HRESULT SignatureTap::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  return target_->Read(pv, cb, pcbRead);
}

HRESULT SignatureTap::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  ULARGE_INTEGER at{};
  const bool follows = digest_ &&
                       SUCCEEDED(target_->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &at)) &&
                       at.QuadPart == hashed_;
  ULONG written = 0;
  const HRESULT hr = target_->Write(pv, cb, &written);
  if (pcbWritten) *pcbWritten = written;
  if (written > cb) written = cb;  // never hash bytes the caller did not give
  if (written == 0) return hr;     // nothing changed
  if (follows && EVP_DigestUpdate(digest_->ctx.get(), pv, written) == 1) {
    hashed_ += written;
  } else {
    Lose();
  }
  return hr;
}

HRESULT SignatureTap::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                           ULARGE_INTEGER* plibNewPosition) {
  return target_->Seek(dlibMove, dwOrigin, plibNewPosition);
}

HRESULT SignatureTap::SetSize(ULARGE_INTEGER libNewSize) {
  // Cutting into the hashed bytes loses them; growing only adds bytes the tap must still
  // see written.
  if (libNewSize.QuadPart < hashed_) Lose();
  return target_->SetSize(libNewSize);
}

HRESULT SignatureTap::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                             ULARGE_INTEGER* pcbWritten) {
  return target_->CopyTo(pstm, cb, pcbRead, pcbWritten);
}

HRESULT SignatureTap::Commit(DWORD grfCommitFlags) { return target_->Commit(grfCommitFlags); }

HRESULT SignatureTap::Revert() {
  Lose();  // the content may go back to what the tap never saw
  return target_->Revert();
}

HRESULT SignatureTap::LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) {
  return target_->LockRegion(libOffset, cb, dwLockType);
}

HRESULT SignatureTap::UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) {
  return target_->UnlockRegion(libOffset, cb, dwLockType);
}

HRESULT SignatureTap::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
  return target_->Stat(pstatstg, grfStatFlag);
}

HRESULT SignatureTap::Clone(IStream** ppstm) {
  Lose();
  return target_->Clone(ppstm);
}

HRESULT CipherStreamMd5Hex(IStream* stream, std::string* out) {
  if (!stream || !out) return E_INVALIDARG;
  if (xfc::XFastStreamSpecial::FromStream(stream)) return FastStreamMd5Hex(stream, out);
  return StreamMd5Hex(stream, out);
}
