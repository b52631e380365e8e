// The container reader: fills a container core from a protected compound file and hands
// out its encrypted content. Every part that goes into the core is a copy in memory, so the
// core never refers to the file; the file is closed when Import returns.
#ifndef DVSECDOC_CONTAINER_CONTAINER_READER_H_
#define DVSECDOC_CONTAINER_CONTAINER_READER_H_

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "container/container_records.h"
#include "container/writer.h"
#include "dvsecdoc/com.h"

class XTxSecurityDocument;
struct DocMedium;

// Holds the core it fills, without a reference, as the writer does.
class XTxSecurityDocumentReader : public XTxSecurityDocumentWriter {
 public:
  using XTxSecurityDocumentWriter::XTxSecurityDocumentWriter;

  // Imports the container of `source` (file path, stream or storage) of document `type`
  // into the core, with its metadata and evidence when present, and delivers the content:
  // copied into `content`'s stream when it is a stream medium; into `content` itself when
  // it is empty (the container's own content stream for a storage source, else a copy in
  // memory; the medium becomes a stream medium). A container held in a stream is read in
  // place, since every part is copied out before Import returns. When `content_signature`
  // is given and the content was copied into memory, it receives the cipher signature of
  // that copy, made while copying (else it is left empty). E_INVALIDARG for an unknown
  // type, a source of kind none or another content kind; E_FAIL when the container cannot
  // be opened, lacks a required element, or its kind differs from `type`; the failing
  // step's HRESULT otherwise. Transforms imported before a failure stay in the core.
  HRESULT Import(const DocMedium& source, DocMedium* content, int32_t type,
                 std::string* content_signature = nullptr);
};

// Reads "Version", "TransformMap" and every part storage of "TransformInfo" under the
// transform storage into the core. Parts are copied at most once per part storage, and
// E_FAIL answers a set of parts larger than `part_budget` bytes. E_FAIL for a null storage
// or a missing or refused element; the failing step's HRESULT otherwise.
HRESULT _TxImportNimbTransform(XTxSecurityDocument* core, IStorage* storage,
                               uint64_t part_budget = std::numeric_limits<uint64_t>::max());

// Reads a "Version" stream: E_FAIL when it is too short for its two numbers or its feature
// name is not "Nimb.Transform.Data" exactly.
HRESULT _TxReadVersion(IStream* stream, TransformVersion* version);

// Reads the entries present in a "TransformMap" stream; a map that ends early gives the
// entries before it and S_OK. E_INVALIDARG for a null stream.
HRESULT _TxReadTransformMap(IStream* stream, std::vector<TransformMapEntry>* entries);

// Copies the parts of each entry's part storage into memory, entered in `items` under the
// entry's name (a later entry of the same name replaces the item). Entries naming a part
// storage already read share its copies. E_INVALIDARG for a null storage; E_FAIL when a part
// storage or its "NimbEncryptionInfo" is missing or the parts pass `part_budget` bytes; the
// failing copy's HRESULT for the ticket or encryption information. S_OK for no entries.
HRESULT _TxReadTransformInfo(IStorage* storage, const std::vector<TransformMapEntry>& entries,
                             TransformItemMap* items,
                             uint64_t part_budget = std::numeric_limits<uint64_t>::max());

// Creates or completes one transform per entry (an entry named by the enterprise GUID fills
// the online transform) with the entry's properties and its item's parts. E_FAIL for a null
// core, no entries or no items, or a transform that cannot be made; else S_OK.
HRESULT _TxImportTransforms(XTxSecurityDocument* core,
                            const std::vector<TransformMapEntry>& entries,
                            const TransformItemMap& items);

// True when both texts have the same length and code units; a null BSTR is the empty text.
bool BstrEqualsString(BSTR bstr, const char16_t* text);

#endif  // DVSECDOC_CONTAINER_CONTAINER_READER_H_
