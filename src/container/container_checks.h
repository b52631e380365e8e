// Checks that work on an opened compound file without a container core: the document kind
// of a container, whether a file is a protected container of this format, and the outward
// information of an outward document.
#ifndef DVSECDOC_CONTAINER_CONTAINER_CHECKS_H_
#define DVSECDOC_CONTAINER_CONTAINER_CHECKS_H_

#include <cstdint>

#include "container/container_records.h"
#include "dvsecdoc/com.h"
#include "dvsecdoc/result_codes.h"

// Tells the kind from the content streams of the document-type table, tried once per
// distinct name in ascending type id; for the kinds 0, 1 and 2 the template's main stream
// ("WordDocument", "Workbook", "PowerPoint Document") decides. Result codes (each failure
// logged): 0, with the content stream in *content (one reference, when content is given)
// and the kind in *type (when given); 2 for a null root; 9 when an office kind has no main
// stream (nothing is handed out); 1004 when no content stream opens.
SDKErrorCode _TxCheckSecurityDocumentType(IStorage* root, IStream** content, int32_t* type);

// Whether `root` is a protected container of this format and, unless `type` is -1, holds
// the content stream of that kind. 0; 2 for a null root; 1000 without "NimbTransform" or
// "Version"; 1001 for a short "Version" or another feature name; 1004 for an unknown type,
// a missing content stream, or (type -1) the codes of _TxCheckSecurityDocumentType.
SDKErrorCode _TxCheckSecurityDocumentCompatible(IStorage* root, int32_t type);

// Reads "NimbOutwardDetail" and "NimbOutwardTickets"/"NimbOutwardTicket" of an outward-
// information storage into the mode, texts, GUID and enciphered detail of *detail; its
// other fields keep what the caller put there, and nothing changes on failure. S_OK;
// E_INVALIDARG for a null argument; E_FAIL for a missing detail stream or a refused record;
// the failing open's HRESULT for the tickets storage or stream.
HRESULT _TxReadOutwardInfo(IStorage* storage, OutwardDetail* detail);

#endif  // DVSECDOC_CONTAINER_CONTAINER_CHECKS_H_
