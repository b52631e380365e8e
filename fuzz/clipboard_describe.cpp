// Puts arbitrary bytes on a clipboard as the describe of protected content, and as the
// data of a protected format, and reads them back as a host would. The first byte picks
// the road: bit 0 enciphers the rest under the reader's key first, so that the JSON
// parser sees the bytes themselves; bit 1 asks for every type.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/des.h"
#include "dvsecdoc/clipboard.h"

namespace {

constexpr char kKey[] = "fuzz key";

class FuzzClipboard : public IDVClipboard {
 public:
  std::vector<std::pair<std::string, std::vector<uint8_t>>> formats;

  bool GetFormats(std::vector<std::string>* names) override {
    for (const auto& format : formats) names->push_back(format.first);
    return true;
  }
  bool GetData(const std::string& name, std::vector<uint8_t>* data) override {
    for (const auto& format : formats) {
      if (format.first != name) continue;
      *data = format.second;
      return true;
    }
    return false;
  }
};

// DES-ECB under kKey after the complement padding.
std::vector<uint8_t> Encipher(std::vector<uint8_t> data) {
  if (data.empty()) return data;
  const uint8_t pad = static_cast<uint8_t>(~data.back());
  do data.push_back(pad);
  while (data.size() % 8 != 0);
  DesRoundKeys keys;
  if (!desKeySchedule(reinterpret_cast<const uint8_t*>(kKey), DesDirection::kEncrypt, &keys)) {
    return {};
  }
  desEcbCrypt(keys, data.data(), data.data(), data.size() / 8);
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  FuzzClipboard clipboard;
  clipboard.formats.emplace_back("Corvane Document Security Describe",
                                 (mode & 1) ? Encipher(bytes) : bytes);
  clipboard.formats.emplace_back("(security of nimb)text/plain", bytes);
  DVSetClipboard(&clipboard);

  const std::u16string request = (mode & 2)
                                     ? u"{\"private_key\":\"fuzz key\",\"show_all_types\":true}"
                                     : u"{\"private_key\":\"fuzz key\"}";
  IDVClipboardMimeDatas* datas = nullptr;
  if (DVGetClipboardMimeDatas(request.c_str(), &datas) == 0) {
    for (const std::string& name : datas->GetMimeTypes()) datas->GetMimeData(name);
    datas->GetMimeData("text/plain");
    datas->GetDescribeDoc();
    datas->GetDescribeApp();
    DVReleasePointer(datas);
  }
  DVSetClipboard(nullptr);
  return 0;
}
