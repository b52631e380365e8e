#include "container/ext_data.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <new>
#include <vector>

#include "container/storage_helpers.h"
#include "container/xml_nesting.h"
#include "foundation/conversions.h"
#include "foundation/deployment_settings.h"
#include "foundation/hashing.h"
#include "foundation/system_info.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/hglobal_stream.h"

namespace {

constexpr uint32_t kReadPiece = 64 * 1024;
// Zero bytes after the text: the parser needs a terminating NUL, and it may step a whole
// UTF-8 sequence (up to four bytes) past a lead byte at the very end.
constexpr size_t kTerminatorBytes = 8;

// An XML name as TinyXML reads one back: a letter, "_" or non-ASCII byte, then letters,
// digits, "_", "-", ".", ":" or non-ASCII bytes. Anything else would print unreadable XML.
bool IsXmlName(const std::string& name) {
  if (name.empty()) return false;
  auto first = static_cast<unsigned char>(name[0]);
  if (!(first >= 127 || std::isalpha(first) || first == '_')) return false;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (!(c >= 127 || std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':')) {
      return false;
    }
  }
  return true;
}

// Reads the whole stream from its start into `bytes` (followed by kTerminatorBytes zero
// bytes), growing the buffer only as bytes arrive.
HRESULT ReadWhole(IStream* stream, uint64_t size, std::vector<char>* bytes) {
  LARGE_INTEGER zero = {0};
  if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) return E_FAIL;
  bytes->clear();
  for (uint64_t done = 0; done < size;) {
    uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(kReadPiece, size - done));
    size_t at = bytes->size();
    bytes->resize(at + piece);
    if (FAILED(StreamReadExact(stream, bytes->data() + at, piece))) return E_FAIL;
    done += piece;
  }
  bytes->resize(bytes->size() + kTerminatorBytes, '\0');
  return S_OK;
}

}  // namespace

bool GetExtDataNamespaceUri(std::string* uri) {
  std::string host;
  if (!GetDeploymentString("metadata_namespace_host", &host) || host.empty()) return false;
  *uri = "http://" + host + "/officeDocument/2016/securityDocument";
  return true;
}

ExtDataDocument::ExtDataDocument(XTxSecurityDocument* owner) : owner_(owner) {}

ExtDataDocument::~ExtDataDocument() = default;

HRESULT ExtDataDocument::CreateDefault(const std::u16string& origin_suffix) {
  try {
    document_.reset();
    std::string uri;
    if (!GetExtDataNamespaceUri(&uri)) return E_FAIL;
    auto document = std::make_unique<TiXmlDocument>();
    document->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "yes"));
    auto* ext_data = new TiXmlElement("extData");
    document->LinkEndChild(ext_data);
    ext_data->SetAttribute("xmlns", uri.c_str());
    auto* meta = new TiXmlElement("meta");
    ext_data->LinkEndChild(meta);
    meta->SetAttribute("originSuffix", WideToUtf8(origin_suffix).c_str());
    document_ = std::move(document);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ExtDataDocument::Import(IStream* stream) {
  if (!stream) return E_FAIL;
  STATSTG stat = {};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart == 0) return E_FAIL;
  uint64_t size = stat.cbSize.QuadPart;
  if (size > std::numeric_limits<uint32_t>::max()) return E_FAIL;
  try {
    std::vector<char> bytes;
    if (FAILED(ReadWhole(stream, size, &bytes))) return E_FAIL;
    std::string read(bytes.data(), static_cast<size_t>(size));
    std::u16string digest = Utf8ToWide(StringMd5Hex32(read));
    auto document = std::make_unique<TiXmlDocument>();
    digest_.swap(digest);
    document_ = std::move(document);
    // TinyXML parses recursively, and checks each attribute against all earlier ones of
    // its element: neither a deeply nested text nor a crowded element may reach it.
    if (!XmlNestingWithin(bytes.data(), static_cast<size_t>(size), kMaxXmlNesting) ||
        !XmlAttributesWithin(bytes.data(), static_cast<size_t>(size), kMaxXmlAttributes)) {
      return E_FAIL;
    }
    return ParseXmlBuffer(document_.get(), bytes.data(), TIXML_DEFAULT_ENCODING) ? S_OK : E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ExtDataDocument::Export(IStream** out) {
  if (!out || !document_) return E_FAIL;
  dv::ComPtr<IStream> stream;
  if (FAILED(dv::CreateStreamOnHGlobal(nullptr, true, stream.Put())) || !stream) return E_FAIL;
  try {
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    document_->Accept(&printer);
    size_t size = printer.Size();
    if (size > std::numeric_limits<uint32_t>::max()) return E_FAIL;
    if (FAILED(StreamWriteExact(stream.Get(), printer.CStr(), static_cast<uint32_t>(size)))) {
      return E_FAIL;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *out = stream.Detach();
  return S_OK;
}

TiXmlElement* ExtDataDocument::Meta() const {
  if (!document_) return nullptr;
  TiXmlElement* first = document_->FirstChildElement();
  return first ? first->FirstChildElement("meta") : nullptr;
}

HRESULT ExtDataDocument::SetMetaAttribute(const char16_t* name, const char16_t* value) {
  if (!name || !value) return E_INVALIDARG;
  try {
    std::string utf8_name = WideToUtf8(name);
    if (!IsXmlName(utf8_name)) return E_INVALIDARG;
    TiXmlElement* meta = Meta();
    if (!meta) return E_FAIL;
    meta->SetAttribute(utf8_name.c_str(), WideToUtf8(value).c_str());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ExtDataDocument::GetMetaAttribute(const char16_t* name, BSTR* out) {
  if (!name || !out) return E_INVALIDARG;
  try {
    TiXmlElement* meta = Meta();
    if (!meta) return E_FAIL;
    const char* value = meta->Attribute(WideToUtf8(name).c_str());
    if (!value) {
      *out = nullptr;
      return E_FAIL;
    }
    BSTR text = dv::AllocBstr(Utf8ToWide(value));
    if (!text) return E_OUTOFMEMORY;
    *out = text;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void ExtDataDocument::set_digest(const char16_t* digest) {
  try {
    digest_.assign(digest ? digest : u"");
  } catch (const std::bad_alloc&) {
    // No result to report; the old digest stays.
  }
}
