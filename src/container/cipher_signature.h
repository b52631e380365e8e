// The cipher signature of a document: the lowercase hexadecimal MD5 of its whole cipher
// stream. A tap computes it while the stream is written, so content that is enciphered or
// copied into memory is not read a second time to be signed.
#ifndef DVSECDOC_CONTAINER_CIPHER_SIGNATURE_H_
#define DVSECDOC_CONTAINER_CIPHER_SIGNATURE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "dvsecdoc/com.h"
#include "platform/com_ptr.h"
#include "platform/stream_base.h"

// An IStream that passes every call to the stream it was made on and hashes the bytes
// written to it while they extend that stream's content from its start, in order. A write
// anywhere else, a cut into the hashed bytes or a clone (which could write past the tap)
// leaves no signature. The count is plain: not for several threads.
class SignatureTap : public dv::StreamBase<dv::SingleThreadModel> {
 public:
  // A tap on `target` (a reference is held), with one reference; null when memory runs out.
  static dv::ComPtr<SignatureTap> Create(IStream* target);

  // The signature of everything the target holds, when every byte of it came through the
  // tap in order: true with *out set; false (out untouched) for an empty target, after a
  // write the tap could not follow, or when the target holds bytes the tap did not see.
  bool Signature(std::string* out);

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  HRESULT SetSize(ULARGE_INTEGER libNewSize) override;
  HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                 ULARGE_INTEGER* pcbWritten) override;
  HRESULT Commit(DWORD grfCommitFlags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT Clone(IStream** ppstm) override;

 protected:
  explicit SignatureTap(IStream* target);
  ~SignatureTap() override;

 private:
  struct Digest;
  void Lose();  // the content can no longer be told from what was hashed

  dv::ComPtr<IStream> target_;
  std::unique_ptr<Digest> digest_;  // null once the tap lost track
  uint64_t hashed_ = 0;
};

// The signature of the whole stream: S_OK with *out set; E_INVALIDARG for a null argument;
// E_FAIL (out untouched) for an empty stream or one that cannot be read. An in-memory
// stream is read through a clone, so its position stays; any other is hashed as
// StreamMd5Hex does it and left at its end.
HRESULT CipherStreamMd5Hex(IStream* stream, std::string* out);

#endif  // DVSECDOC_CONTAINER_CIPHER_SIGNATURE_H_
