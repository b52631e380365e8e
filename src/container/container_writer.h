// The container writer's steps: XTxSecurityDocumentWriter::Export (declared with the writer
// class) copies the kind's template into the destination root, writes the content stream,
// "NimbTransform" with "Version", "TransformMap" and one part storage per transform under
// "TransformInfo", then "NimbExtData" and "NimbEvidenceData", and commits the root.
//
// Export to a file path writes a temporary file beside the destination (for a symbolic link,
// beside the file it names) and renames it over the destination only when every step
// succeeded and the file reached the disk; a failed export leaves an existing destination as
// it was and no temporary file behind. A storage destination receives the
// elements on top of what it holds (elements of the same name are replaced).
#ifndef DVSECDOC_CONTAINER_CONTAINER_WRITER_H_
#define DVSECDOC_CONTAINER_CONTAINER_WRITER_H_

#include <cstdint>
#include <vector>

#include "container/container_records.h"
#include "container/writer.h"
#include "dvsecdoc/com.h"
#include "dvsecdoc/container.h"

class XTxSecurityDocument;

// Writes "Version", "TransformMap" and "TransformInfo" of the core's transforms into the
// transform storage and commits it. E_FAIL for a null argument, a core without transforms,
// a transform that cannot be fetched, or a record or part storage that cannot be written;
// otherwise the failing step's HRESULT (E_INVALIDARG for a transform without encryption
// information).
HRESULT _TxExportNimbTransform(XTxSecurityDocument* core, IStorage* storage);

// Adds an item holding (one reference each) the five parts of `transform` to `items`
// under its name. E_FAIL, adding nothing, for a null transform.
HRESULT _TxExportTransformItem(IXTransform* transform, TransformItemMap* items);

// Writes one part storage per item, in name order, into "TransformInfo" and commits it.
// The storage name is that of the first entry with the item's name, "PSECDOC" when none
// matches; the names are looked up in an index of the entries, so the cost is linear in
// their number. E_FAIL when a part storage cannot be created; E_OUTOFMEMORY when the index
// cannot be made; the failing creation or copy's HRESULT otherwise (E_INVALIDARG for an
// item without encryption information).
HRESULT _TxWriteTransformInfo(IStorage* storage, const std::vector<TransformMapEntry>& entries,
                              const TransformItemMap& items);

// How many transform names the writer has compared with others in this process, to find
// part-storage names; lets tests see that writing stays linear in the number of transforms.
uint64_t TransformNameComparisonsForTesting();

// Writes "NimbOutwardDetail" and "NimbOutwardTickets"/"NimbOutwardTicket" of `detail` into
// `storage` without committing it. E_INVALIDARG for a null storage; E_FAIL when an element
// cannot be created or a record cannot be written in full (an empty GUID or enciphered
// detail among them).
HRESULT _TxWriteOutwardInfo(IStorage* storage, const OutwardDetail& detail);

#endif  // DVSECDOC_CONTAINER_CONTAINER_WRITER_H_
