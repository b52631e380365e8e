// The plain copies of a protected document's classification mark: its GUID, level and
// status, readable without the mark key, also after the content was re-encrypted and the
// enciphered mark data no longer opens. `document` is a handle that an opening or creating
// export returned. A handle is not for several threads at once.
#ifndef DVSECDOC_MARKS_H_
#define DVSECDOC_MARKS_H_

#include <cstdint>

#include "dvsecdoc/export.h"
#include "dvsecdoc/result_codes.h"

// Stores in *guid a new copy of the mark's GUID, which the caller frees with DVFreeWchar.
// SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2) for a null argument or a handle without a
// container; SDK_FAILED (1) when the document has no mark GUID; SDK_OUT_OF_MEMORY (5002) when
// memory runs out.
DV_API SDKErrorCode DVGetDocMBGUID(void* document, char16_t** guid);

// Stores in *level the mark's classification level. SDK_SUCCESS (0); SDK_INVALID_ARGUMENT (2)
// for a null argument or a handle without a container; SDK_FAILED (1) when the document has
// no mark level.
DV_API SDKErrorCode DVGetDocMBLevel(void* document, int64_t* level);

// Stores in *status the state of the mark's workflow (1 to 6). SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for a null argument or a handle without a container;
// SDK_FAILED (1) when the document has no mark status.
DV_API SDKErrorCode DVGetDocMBStatus(void* document, int32_t* status);

#endif  // DVSECDOC_MARKS_H_
