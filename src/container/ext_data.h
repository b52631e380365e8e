// The ext data of a container: a small XML document whose element "meta" carries the
// document's named metadata attributes, and the digest of the bytes it was read from.
#ifndef DVSECDOC_CONTAINER_EXT_DATA_H_
#define DVSECDOC_CONTAINER_EXT_DATA_H_

#include <memory>
#include <string>

#include "dvsecdoc/com.h"

class TiXmlDocument;
class TiXmlElement;
class XTxSecurityDocument;

// "http://" + the deployment's metadata namespace host +
// "/officeDocument/2016/securityDocument"; false (one log line) when the host is not
// configured.
bool GetExtDataNamespaceUri(std::string* uri);

// Owned by its container core; holds the XML document (none until created or imported).
// Not for several threads.
class ExtDataDocument {
 public:
  explicit ExtDataDocument(XTxSecurityDocument* owner);
  ~ExtDataDocument();
  ExtDataDocument(const ExtDataDocument&) = delete;
  ExtDataDocument& operator=(const ExtDataDocument&) = delete;

  // Replaces the XML with the declaration, "extData" (with the namespace) and an empty
  // "meta" whose "originSuffix" is `origin_suffix`. The digest stays. S_OK; E_FAIL
  // without a namespace host, E_OUTOFMEMORY.
  HRESULT CreateDefault(const std::u16string& origin_suffix);
  // Reads the XML from the stream's start. E_FAIL for a null or empty stream, a failed
  // read (nothing changes), or XML that does not parse, nests deeper than kMaxXmlNesting
  // or gives an element more than kMaxXmlAttributes attributes (the old XML is replaced
  // all the same, and the digest is that of the bytes read).
  HRESULT Import(IStream* stream);
  // The XML printed without line breaks or indentation into a new stream on global memory
  // (the caller releases it), positioned after the text. E_FAIL for a null out, no XML, or
  // a failed write.
  HRESULT Export(IStream** out);
  // Attributes of "meta" under the first element; see IXSecurityDocument.
  HRESULT SetMetaAttribute(const char16_t* name, const char16_t* value);
  HRESULT GetMetaAttribute(const char16_t* name, BSTR* out);

  const std::u16string& digest() const { return digest_; }
  void set_digest(const char16_t* digest);
  TiXmlDocument* document() const { return document_.get(); }
  XTxSecurityDocument* owner() const { return owner_; }

 private:
  TiXmlElement* Meta() const;

  XTxSecurityDocument* owner_;
  std::unique_ptr<TiXmlDocument> document_;
  std::u16string digest_;
};

#endif  // DVSECDOC_CONTAINER_EXT_DATA_H_
