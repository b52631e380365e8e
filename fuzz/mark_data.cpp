// Feeds arbitrary bytes to the classification-mark data as a document would hold them
// (stored as the attribute, and stored enciphered as the deciphered text) and as a host's
// update text, through the reader, the writer and the rules that derive new mark data.
// The first byte chooses the rules' flags. Data the writer accepts must read back equal.
#include "document/mark_data.h"

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "container/doc_types.h"
#include "container/security_document_handle.h"
#include "crypto/string_key_cipher.h"
#include "document/mark_json.h"
#include "document/mark_rules.h"
#include "foundation/conversions.h"
#include "foundation/hashing.h"
#include "platform/com_ptr.h"
#include "platform/hglobal_stream.h"

namespace {

dv::ComPtr<IStream> StreamOf(const std::string& bytes) {
  dv::ComPtr<IStream> stream;
  if (FAILED(dv::CreateStreamOnHGlobal(nullptr, true, stream.Put()))) return stream;
  ULONG written = 0;
  stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  return stream;
}

// A handle whose cipher stream gives the mark key something to follow.
void PrepareHandle(DVSecurityDocument* handle) {
  handle->SetCipherStream(StreamOf("fuzzed content").Get(), StreamOf("info").Get());
}

void ReadStored(const std::string& attribute) {
  DVSecurityDocument handle(kDocTypeWord);
  PrepareHandle(&handle);
  handle.SetExtAttrite(kMarkDataAttribute, Utf8ToWide(attribute).c_str());
  Json::Value out;
  if (DVGetDocMBData(&handle, &out) == 0 && !out.isObject()) __builtin_trap();
}

void ReadDeciphered(const std::string& text) {
  DVSecurityDocument handle(kDocTypeWord);
  PrepareHandle(&handle);
  std::string key;
  if (GetDocMBKey(&handle, &key) != 0) return;
  const std::string encoded = Base64Encode(text);
  Bytes sealed;
  if (!EncryptByMethod(2, Bytes(key.begin(), key.end()), Bytes(encoded.begin(), encoded.end()),
                       &sealed)) {
    return;
  }
  ReadStored(Base64Encode(std::string(sealed.begin(), sealed.end())));
}

void WriteAndReadBack(const Json::Value& data) {
  DVSecurityDocument handle(kDocTypeWord);
  PrepareHandle(&handle);
  if (DVUpdateDocMBData(&handle, data) != 0) return;
  Json::Value out;
  if (DVGetDocMBData(&handle, &out) != 0) __builtin_trap();
  if (dv::CompactJson(out) != dv::CompactJson(data)) __builtin_trap();
}

void ApplyRules(const Json::Value& data, bool first, bool withdraw) {
  Json::Value recorded = data;
  const Json::Value* item = dv::MarkMember(data, "_curMBData");
  ConstructNewMBData(data, item ? *item : data, &recorded, first, withdraw);
  Json::Value info;
  ConstructMBInfoData(info, recorded, dv::MarkText(dv::MarkMember(data, "_mbInfoGuid")), "doc",
                      withdraw);
  dv::CompactJson(info);
  IsDocMBIssued(recorded);
  WriteAndReadBack(recorded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool first = data[0] & 1;
  const bool withdraw = data[0] & 2;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  ReadStored(Base64Encode(text));
  ReadDeciphered(text);
  Json::Value value;
  if (!dv::ParseMarkJson(text, &value)) return 0;
  WriteAndReadBack(value);
  ApplyRules(value, first, withdraw);
  return 0;
}
