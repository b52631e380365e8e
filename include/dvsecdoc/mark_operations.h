// The classification-mark workflow of a protected document on the document-security
// server: reading its mark information and history, and marking, re-marking or withdrawing
// an issued mark. `connection` is an IDVServerConnect* from dvsecdoc/server_client.h,
// `document` a handle that a document export returned. Texts are NUL-terminated UTF-16
// JSON; texts handed out are copies freed with DVFreeWchar. Not for several threads at once
// on one connection or document.
#ifndef DVSECDOC_MARK_OPERATIONS_H_
#define DVSECDOC_MARK_OPERATIONS_H_

#include "dvsecdoc/export.h"
#include "dvsecdoc/result_codes.h"

// Opens the document on the server with its mark fields and stores in *out the compact
// JSON of the mark information chosen by `query` (null, or {"_mbInfoGuid":..} or
// {"is_get_latest_mb_info":true}; by default the current item's). SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for a null document or out; SDK_FAILED (1) when no mark
// information can be chosen; SDK_NO_MB_DATA (8) without mark data; SDK_OUT_OF_MEMORY (5002)
// when memory runs out; the server's codes.
DV_API SDKErrorCode DVGetDocMBInfo(void* connection, void* document, const char16_t* query,
                                   char16_t** out);

// Opens the document on the server with its mark fields and stores in *out the compact
// JSON of its mark history ("null" when there is none). Codes as DVGetDocMBInfo.
DV_API SDKErrorCode DVGetMBDocHistoryData(void* connection, void* document, char16_t** out);

// Records a new mark state (`mark`: mark data whose "_curMBData" is the state) or, with
// "isWithdrawIssued" true in `arguments` ({"filepath":..,"outpath":..,"isWithdrawIssued":..}),
// withdraws the issued mark; submits it, re-encrypts and saves the document on the server
// and writes the container (or, for a released state, the plain document) to the output
// path: "outpath" when it is a string, else "filepath". SDK_SUCCESS (0);
// SDK_INVALID_ARGUMENT (2) for a null document, bad arguments (also an empty output path)
// or a mark state that any step would refuse, found before anything is sent or changed;
// SDK_NO_MB_DATA (8) without mark data where some is needed; the server's, pipeline's and
// writer's codes. A failure between the re-encryption and the end of the save puts the
// document back under the key the server holds; a failure of the final write leaves the
// handle as saved, so it can be written again.
DV_API SDKErrorCode DVUpdateDocMBInfo(void* connection, void* document, const char16_t* mark,
                                      const char16_t* arguments);

#endif  // DVSECDOC_MARK_OPERATIONS_H_
