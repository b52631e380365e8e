// The rules that derive new classification-mark data: recording a workflow step in the
// mark data, building the mark information sent to the server and the host, and telling
// whether a mark has been issued. The JSON values belong to the caller; any shape is
// accepted and members of the wrong type are refused or read as absent, never trusted.
#ifndef DVSECDOC_DOCUMENT_MARK_RULES_H_
#define DVSECDOC_DOCUMENT_MARK_RULES_H_

#include <json/json.h>

#include <string>

#include "dvsecdoc/result_codes.h"

// Records one mark state in *data: the state is `withdraw_item` when withdrawing, else
// new_data."_curMBData". With `first`, *data becomes a copy of `new_data`; otherwise a
// state whose "_internalStatus" is 2 replaces data."_curMBData". The history then loses
// the items the step supersedes and (unless withdrawing) gains the state, and
// data."_mbInfoGuid" becomes the state's. 0; 2 when the state is not an object, lacks an
// integral "_internalStatus" or "_status", or *data (or `new_data` with `first`) is
// neither an object nor null; *data may then be partly changed. 5002 when memory runs out.
SDKErrorCode ConstructNewMBData(const Json::Value& new_data, const Json::Value& withdraw_item,
                                Json::Value* data, bool first, bool withdraw);

// Builds into `out` the mark information: the members of `data` but its history, with
// "_curMBData" the last history item whose "_mbInfoGuid" is `target_info_guid` (null when
// none is, or the target is empty), "history_mb_info_guids" the history's non-empty info
// GUIDs joined by ",", "docguid", "real_mb_info_guid" (data's current info GUID) and
// "is_withdraw_issued_operation". Answers `out`; null there when memory runs out.
Json::Value& ConstructMBInfoData(Json::Value& out, const Json::Value& data,
                                 const std::string& target_info_guid, const std::string& doc_guid,
                                 bool withdraw);

// True when some history item has "_status" 3 and "_internalStatus" 2, read as integers
// (missing members read as 0).
bool IsDocMBIssued(const Json::Value& data);

#endif  // DVSECDOC_DOCUMENT_MARK_RULES_H_
