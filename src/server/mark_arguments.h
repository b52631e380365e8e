// The readers of the classification-mark workflow's inputs: the host's texts (the update
// arguments, the mark text, the information query), the mark state an update records, and
// the mark members of the update's server request. They trust no type and change nothing,
// so an update can make every check it needs before it sends or changes anything.
#ifndef DVSECDOC_SERVER_MARK_ARGUMENTS_H_
#define DVSECDOC_SERVER_MARK_ARGUMENTS_H_

#include <json/json.h>

#include <cstdint>
#include <string>

#include "dvsecdoc/result_codes.h"

namespace dv {

// Parses a host's UTF-16 JSON text (comments allowed, any root); false for a null text or
// one that does not convert or parse.
bool ParseMarkHostText(const char16_t* text, Json::Value* out);

struct MarkUpdateArguments {
  std::u16string output_path;
  bool withdraw = false;
};

// Reads the update arguments: an object whose "filepath" is a string and whose
// "isWithdrawIssued" is a boolean; the output path is "outpath" when that is a string,
// else "filepath". 0; 2 when the text is null or not an object, a member is missing or
// ill-typed, or the output path is empty, holds a zero character or is not UTF-8 (the
// export at the end could not write it). *out is written only on success.
SDKErrorCode ReadMarkUpdateArguments(const char16_t* text, MarkUpdateArguments* out);

struct MarkInfoQuery {
  std::string target;   // "_mbInfoGuid" when a string, else empty
  bool latest = false;  // "is_get_latest_mb_info" when a boolean, else false
};

// Reads an information query; a null text, one that is not an object and members of other
// types leave the defaults.
MarkInfoQuery ReadMarkInfoQuery(const char16_t* text);

// The info GUID the query chooses in mark data: its target, else the data's own
// "_mbInfoGuid" (latest) or that of its "_curMBData" object; empty when that is no string.
std::string ChooseMarkInfoTarget(const MarkInfoQuery& query, const Json::Value& data);

// The state a withdrawal returns to: of the history items with "_internalStatus" 2 and a
// "_status" other than 3, the latest dated after 0 and before the first issued item
// (status 3, internal status 2), the first of equal dates; null when there is none. The
// pointer is into `data`.
const Json::Value* ChooseWithdrawState(const Json::Value& data);

// A mark state as an update records it.
struct MarkState {
  std::u16string doc_name;
  std::string info_guid;
  int64_t status = 0;
  int64_t internal_status = 0;
  // A released state: the plain document is written out instead of re-encrypting.
  bool Released() const { return status == 6 && internal_status == 2; }
};

// Reads a state: an object whose "_docName" is a string a request can carry (UTF-8
// without a zero character), "_status" integral from 1 to 6, "_internalStatus" integral
// and "_mbInfoGuid" a string. 0; 2 otherwise (*out then unspecified).
SDKErrorCode ReadMarkState(const Json::Value& item, MarkState* out);

// The mark members of a registration (`first`) or save request, into *body (an object):
// "docmbguid" from the new mark data `data`; "docmbstatus" and, when the state of the
// information `info` changes rights (internal status 2 or status 1), "modifyrights" and
// "docrights" parsed from its "_permissionData"; "extra"; then "docmbdata" (`first`) or
// "docmbissued" and "docmblevel". 0; 2 when info's "_curMBData" is no object, its status
// or internal status no number, the rights text no JSON, or (not `first`) its
// "_levelItem" no object. May throw std::bad_alloc.
SDKErrorCode BuildMarkUpdateMembers(const Json::Value& info, const Json::Value& data,
                                    const std::u16string& name, int64_t doc_id, bool first,
                                    const std::string& previous_info_guid, Json::Value* body);

// The compact JSON text of `value` as UTF-16, as the readers hand it to the host. May
// throw std::bad_alloc.
std::u16string MarkHostText(const Json::Value& value);

}  // namespace dv

#endif  // DVSECDOC_SERVER_MARK_ARGUMENTS_H_
