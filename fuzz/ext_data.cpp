// Feeds arbitrary bytes to the container core as the ext-data stream of a container, then
// uses the result as the library does: reads and sets meta attributes and prints it.
// Also checks the nesting and attribute bounds against what TinyXML actually builds.
#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "container/security_document.h"
#include "container/xml_nesting.h"
#include "foundation/fast_stream.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"

namespace {

// The deepest element nesting of a parsed document, walked without recursion.
size_t TreeDepth(const TiXmlNode* root) {
  size_t deepest = 0;
  std::vector<std::pair<const TiXmlNode*, size_t>> pending{{root, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    size_t here = node->ToElement() ? depth + 1 : depth;
    if (here > deepest) deepest = here;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
      pending.emplace_back(child, here);
    }
  }
  return deepest;
}

// The most attributes of one element of a parsed document, walked without recursion.
size_t MostAttributes(const TiXmlNode* root) {
  size_t most = 0;
  std::vector<const TiXmlNode*> pending{root};
  while (!pending.empty()) {
    const TiXmlNode* node = pending.back();
    pending.pop_back();
    if (const TiXmlElement* element = node->ToElement()) {
      size_t count = 0;
      for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) ++count;
      if (count > most) most = count;
    }
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
      pending.push_back(child);
    }
  }
  return most;
}

// Whenever the scan says the text nests at most `limit` deep, or gives no element more
// than `limit` attributes, TinyXML must agree.
void CheckBounds(const uint8_t* data, size_t size) {
  constexpr size_t kLimit = 6;
  std::string text(reinterpret_cast<const char*>(data), size);
  text.append(8, '\0');
  bool nesting_within = XmlNestingWithin(text.data(), size, kLimit);
  bool attributes_within = XmlAttributesWithin(text.data(), size, kLimit);
  if (!nesting_within && !attributes_within) return;
  // Too deep to parse safely here.
  if (!nesting_within && !XmlNestingWithin(text.data(), size, kMaxXmlNesting)) return;
  TiXmlDocument document;
  document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  if (nesting_within && TreeDepth(&document) > kLimit) std::abort();
  if (attributes_within && MostAttributes(&document) > kLimit) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckBounds(data, size);

  dv::ComPtr<IStream> stream;
  if (FAILED(CreateFastStreamSpecial(stream.Put()))) return 0;
  ULONG written = 0;
  if (size > 0) stream->Write(data, static_cast<ULONG>(size), &written);
  dv::ComPtr<XTxSecurityDocument> core =
      dv::ComPtr<XTxSecurityDocument>::Attach(XTxSecurityDocument::Create());
  if (!core) return 0;
  core->ImportExtData(stream.Get());
  dv::ScopedBstr value;
  core->GetMetaAttribute(u"cryptType", value.Put());
  core->SetMetaAttribute(u"securityMBStatus", u"1");
  dv::ComPtr<IStream> printed;
  if (SUCCEEDED(core->ExportExtData(printed.Put()))) {
    // What the library prints, it reads back.
    dv::ComPtr<XTxSecurityDocument> again =
        dv::ComPtr<XTxSecurityDocument>::Attach(XTxSecurityDocument::Create());
    if (again) again->ImportExtData(printed.Get());
  }
  return 0;
}
