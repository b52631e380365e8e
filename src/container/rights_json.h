// The rights JSON codec: document permissions to and from the server's "docrights" array,
// and the table between the server's operation ids and the rights bits.
#ifndef DVSECDOC_CONTAINER_RIGHTS_JSON_H_
#define DVSECDOC_CONTAINER_RIGHTS_JSON_H_

#include <json/json.h>

#include <cstdint>

#include "dvsecdoc/permissions.h"

// The rights bits of one operation id (0 for ids without bits).
uint32_t RightsBitsOfOperationId(uint64_t operation_id);

// Reads one "docrights" element into *out: "principalid" a string (decimal, read as atoll
// reads it, refused when it overflows int64) or an integral number within int64,
// "principaltype" an integral number within int32, "operationids" an array whose
// non-negative integral elements give the rights bits (others add nothing). 0; 2 for a
// null out; 5001 for an element that is not an object or a member of the wrong type or
// range. Failures are logged under "_parseOneRight".
int32_t _parseOneRight(const Json::Value& entry, tagDVDocumentPermission* out);

// Adds each record of answer["docrights"] whose key is new to `permissions`, skipping null
// elements. 0; 2 for a null collection or an answer that is not an object; 5001 when
// "docrights" is not an array or an element is refused (the collection is then cleared).
int32_t _ConstructDocPermission(const Json::Value& answer, IDVDocumentPermissions* permissions);

// Sets target["docrights"] to an array with one object per record in insertion order:
// "principalid" (decimal string), "principaltype" and "operationids" (ids of the bits
// present, in the order of bits 0x01, 0x02, 0x04, 0x08, 0x10, 0x40, 0x80, 0x100, 0x200,
// 0x400, 0x800). 0; 2 (target untouched) for a null or empty collection or a target that
// is neither null nor an object.
int32_t _DocPermissionToJson(IDVDocumentPermissions* permissions, Json::Value& target);

#endif  // DVSECDOC_CONTAINER_RIGHTS_JSON_H_
