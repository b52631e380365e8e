// Feeds EncryptionInfo records and packages (or SM4 stream content) to the decryptors.
// Input: one selector byte (low two bits: 0 AES package, 1 SM4 package, 2 and 3 SM4 stream
// content in mode `selector >> 2` modulo 6, which includes a mode that does not exist; for
// the packages a set top bit sends the plaintext to a stream on global memory, through the
// copying loop, instead of from chunk to chunk), a little-endian u16 record length, the record,
// then the package or content. The password is "pw", which the seed corpus uses.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "crypto/package_encryptor.h"
#include "crypto/stream_encryptor.h"
#include "foundation/fast_stream.h"
#include "platform/com_ptr.h"
#include "platform/hglobal_stream.h"

namespace {

using StreamPtr = dv::ComPtr<IStream>;

StreamPtr StreamOf(const uint8_t* data, size_t size) {
  StreamPtr stream = StreamPtr::Attach(xfc::XFastStreamSpecial::CreateInstance());
  if (!stream) return stream;
  ULONG written = 0;
  if (size > 0) stream->Write(data, static_cast<ULONG>(size), &written);
  LARGE_INTEGER zero{0};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t selector = data[0];
  const size_t record_size = std::min<size_t>(data[1] | (data[2] << 8), size - 3);
  StreamPtr record = StreamOf(data + 3, record_size);
  StreamPtr body = StreamOf(data + 3 + record_size, size - 3 - record_size);
  StreamPtr output;
  if ((selector & 3) < 2 && (selector & 0x80)) {
    if (FAILED(dv::CreateStreamOnHGlobal(nullptr, true, output.Put()))) return 0;
  } else {
    output = StreamOf(nullptr, 0);
  }
  if (!record || !body || !output) return 0;
  switch (selector & 3) {
    case 0:
      SD_DecryptData(body.Get(), record.Get(), output.Get(), u"pw");
      break;
    case 1:
      SD_SM4DecryptData(body.Get(), record.Get(), output.Get(), u"pw");
      break;
    default: {
      XSecDocDecryptorOfStdSM4 decryptor(body.Get(), record.Get(), (selector >> 2) % 6);
      if (decryptor.CreateEncryptionInfo()) decryptor.Decrypt(u"pw", output.Get());
      break;
    }
  }
  return 0;
}
