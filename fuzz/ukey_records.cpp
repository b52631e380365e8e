// Feeds U-key cipher streams to the record reader, and each record to the header split as
// if it were the first decrypted chunk. Input: the stream's bytes.
#include "devices/ukey_records.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/fast_stream.h"
#include "platform/com_ptr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stream = dv::ComPtr<IStream>::Attach(xfc::XFastStreamSpecial::CreateInstance());
  if (!stream) return 0;
  ULONG written = 0;
  if (size > 0) stream->Write(data, static_cast<ULONG>(size), &written);
  stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  std::vector<uint8_t> record;
  while (ReadUKeyRecord(stream.Get(), &record) == S_OK) {
    std::string header;
    size_t offset = 0;
    if (SplitUKeyHeader(record.data(), record.size(), &header, &offset) &&
        (offset > record.size() || header.size() + 4 != offset)) {
      __builtin_trap();
    }
  }
  return 0;
}
