/*
 * Translates document permissions between the server's JSON and the rights bits kept in a
 * permissions collection. Reading goes from the "docrights" array through one record per element
 * to a mask OR-ed together from operation ids. Writing walks the collection and turns each mask
 * back into ids. The two directions use separate tables that have to agree, and exceptions raised
 * while JSON is handled end as result codes.
 */
#include "container/rights_json.h"

#include <exception>
#include <limits>
#include <string>

#include "dvsecdoc/result_codes.h"
#include "foundation/logging.h"
#include "foundation/text_utils.h"

namespace {

// Written operation ids, in the order their bits are visited.
struct BitToId {
  uint32_t bit;
  int32_t operation_id;
};
// Has to stay the inverse of the single-bit cases in RightsBitsOfOperationId: a bit without a row
// here is dropped on writing. Id 1 has no row, because its bits are written one by one: 0xDF comes
// out as 3, 4, 6, 7, 5, 2, 8.
constexpr BitToId kWrittenIds[] = {{0x01, 3},   {0x02, 4},   {0x04, 6},  {0x08, 7},
                                   {0x10, 5},   {0x40, 2},   {0x80, 8},  {0x100, 10},
                                   {0x200, 11}, {0x400, 12}, {0x800, 13}};

// Unlike isspace, this does not depend on the locale and is defined for negative char values.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The decimal integer at the start of `text` as atoll reads it (blanks, a sign, digits up
// to the first other character; no digits give 0). False when it does not fit int64.
bool ReadDecimalInt64(const std::string& text, int64_t* value) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  // At most one sign is consumed, so "+-5" stops at the second sign and reads as 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated as a negative number, whose range is the larger one.
  int64_t result = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    // Tested before multiplying, since signed overflow is undefined. The division truncates toward
    // zero: with -922337203685477580 accumulated, a digit 8 passes and gives exactly the minimum,
    // while a 9 is refused.
    if (result < (std::numeric_limits<int64_t>::min() + digit) / 10) return false;
    result = result * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart, so 9223372036854775808 is accepted only with a
    // minus sign.
    if (result == std::numeric_limits<int64_t>::min()) return false;
    result = -result;
  }
  *value = result;
  return true;
}

uint32_t _ParseOperaionIds(const Json::Value& ids) {
  FuncTracer tracer("_ParseOperaionIds", __LINE__);
  uint32_t mask = 0;
  for (Json::ArrayIndex i = 0; i < ids.size(); ++i) {
    const Json::Value& id = ids[i];
    if (id.isNull()) continue;
    // Only a non-negative integer can name an operation; anything else adds nothing.
    if (id.isUInt64()) mask |= RightsBitsOfOperationId(id.asUInt64());
  }
  return mask;
}

int32_t ParseOneRight(const Json::Value& entry, tagDVDocumentPermission* out) {
  if (!entry.isObject())
    return LogErrorCode("_parseOneRight", __LINE__, SDK_MALFORMED_SERVER_ANSWER);
  // The const operator[] gives a null value for an absent member, so a missing id or type is
  // refused like one of the wrong type.
  const Json::Value& id = entry["principalid"];
  const Json::Value& type = entry["principaltype"];
  const Json::Value& ids = entry["operationids"];
  if (!id.isString() && !id.isInt64()) {
    return LogErrorCode("_parseOneRight", __LINE__, SDK_MALFORMED_SERVER_ANSWER);
  }
  if (!type.isInt()) return LogErrorCode("_parseOneRight", __LINE__, SDK_MALFORMED_SERVER_ANSWER);
  if (!ids.isArray()) return LogErrorCode("_parseOneRight", __LINE__, SDK_MALFORMED_SERVER_ANSWER);
  int64_t principal_id = 0;
  if (id.isString()) {
    if (!ReadDecimalInt64(id.asString(), &principal_id)) {
      return LogErrorCode("_parseOneRight", __LINE__, SDK_MALFORMED_SERVER_ANSWER);
    }
  } else {
    principal_id = id.asInt64();
  }
  out->principalid = principal_id;
  out->principaltype = type.asInt();
  out->rights = _ParseOperaionIds(ids);
  return SDK_SUCCESS;
}

}  // namespace

uint32_t RightsBitsOfOperationId(uint64_t operation_id) {
  switch (operation_id) {
    // Id 1 covers the same bits as ids 2 to 8 together; 0x20 is not among them.
    case 1:
      return 0xDF;
    case 2:
      return 0x40;
    case 3:
      return 0x01;
    case 4:
      return 0x02;
    case 5:
      return 0x10;
    case 6:
      return 0x04;
    case 7:
      return 0x08;
    case 8:
      return 0x80;
    case 10:
      return 0x100;
    case 11:
      return 0x200;
    case 12:
      return 0x400;
    case 13:
      return 0x800;
    default:
      return 0;
  }
}

int32_t _parseOneRight(const Json::Value& entry, tagDVDocumentPermission* out) {
  if (!out) return LogErrorCode("_parseOneRight", __LINE__, SDK_INVALID_ARGUMENT);
  try {
    // Parsed into a local record first, so *out keeps its old content on failure.
    tagDVDocumentPermission record = {};
    int32_t code = ParseOneRight(entry, &record);
    if (code == SDK_SUCCESS) *out = record;
    return code;
  } catch (const std::exception&) {
    return LogErrorCode("_parseOneRight", __LINE__, SDK_MALFORMED_SERVER_ANSWER);
  }
}

int32_t _ConstructDocPermission(const Json::Value& answer, IDVDocumentPermissions* permissions) {
  if (!permissions || !answer.isObject()) {
    return LogErrorCode("_ConstructDocPermission", __LINE__, SDK_INVALID_ARGUMENT);
  }
  try {
    const Json::Value& rights = answer["docrights"];
    if (!rights.isArray()) {
      return LogErrorCode("_ConstructDocPermission", __LINE__, SDK_MALFORMED_SERVER_ANSWER);
    }
    for (Json::ArrayIndex i = 0; i < rights.size(); ++i) {
      if (rights[i].isNull()) continue;
      tagDVDocumentPermission record = {};
      int32_t code = _parseOneRight(rights[i], &record);
      // One refused element empties the whole collection, including records that were in it before
      // the call, so no partial set of rights remains.
      if (code != SDK_SUCCESS) {
        permissions->Clear();
        return code;
      }
      permissions->Add(&record);
    }
  } catch (const std::exception&) {
    permissions->Clear();
    return LogErrorCode("_ConstructDocPermission", __LINE__, SDK_MALFORMED_SERVER_ANSWER);
  }
  return SDK_SUCCESS;
}

int32_t _DocPermissionToJson(IDVDocumentPermissions* permissions, Json::Value& target) {
  if (!permissions || permissions->Count() == 0 || !(target.isNull() || target.isObject())) {
    return LogErrorCode("_DocPermissionToJson", __LINE__, SDK_INVALID_ARGUMENT);
  }
  try {
    // Built apart from the target, so an exception while filling it leaves the target untouched.
    Json::Value array(Json::arrayValue);
    for (uint32_t i = 0; i < permissions->Count(); ++i) {
      tagDVDocumentPermission record = {};
      // A record that cannot be fetched is left out and the call still succeeds, so the array can
      // be shorter than Count().
      if (permissions->GetAt(i, &record) != SDK_SUCCESS) continue;
      Json::Value entry(Json::objectValue);
      entry["principalid"] = Interger2Char(record.principalid);
      entry["principaltype"] = Json::Value(record.principaltype);
      Json::Value ids(Json::arrayValue);
      for (const BitToId& written : kWrittenIds) {
        // A mask with no listed bit gives an empty array, which reads back as rights 0.
        if (record.rights & written.bit) ids.append(Json::Value(written.operation_id));
      }
      entry["operationids"] = ids;
      array.append(entry);
    }
    target["docrights"] = array;
  } catch (const std::exception&) {
    return LogErrorCode("_DocPermissionToJson", __LINE__, SDK_OUT_OF_MEMORY);
  }
  return SDK_SUCCESS;
}
