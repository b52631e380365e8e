// Reading the members of classification-mark JSON without trusting their types: every
// accessor answers "absent" instead of throwing when a value is not what the mark data
// model says, so stored or host-given JSON of any shape is safe to inspect.
#ifndef DVSECDOC_DOCUMENT_MARK_JSON_H_
#define DVSECDOC_DOCUMENT_MARK_JSON_H_

#include <json/json.h>

#include <cstdint>
#include <string>

namespace dv {

// The member `key` of `value`; null when `value` is not an object or lacks the member.
const Json::Value* MarkMember(const Json::Value& value, const char* key);
const Json::Value* MarkMember(const Json::Value* value, const char* key);

// True for an integer, or a real with no fraction within the 64-bit range.
bool IsIntegralMember(const Json::Value* value);

// The value as a signed 64-bit integer when it is integral and fits; false otherwise.
bool IntegralValue(const Json::Value* value, int64_t* out);

// The value read as an integer the way JsonCpp's asInt64 reads it (absent or null 0, a
// real cut towards zero, a boolean 0 or 1), except that it answers false where asInt64
// would throw: texts, arrays, objects and numbers outside the 64-bit range.
bool ReadAsInt64(const Json::Value* value, int64_t* out);

// The value as text: a string as it is, a number or boolean in JsonCpp's decimal form;
// empty when absent, null, an array or an object.
std::string MarkText(const Json::Value* value);

// JSON equality: same JSON type and same value. Integers compare by value whether JsonCpp
// holds them signed or unsigned; an integer never equals a real or a text. An absent
// value equals nothing.
bool MarkJsonEqual(const Json::Value* a, const Json::Value& b);

// The compact JSON text: no blanks or line breaks, members in ascending byte order, no
// line feed at the end. May throw std::bad_alloc.
std::string CompactJson(const Json::Value& value);

// Parses UTF-8 JSON with comments allowed and any value as the root. False for text that
// does not parse, nests too deeply or cannot be held in memory; `out` is then unspecified.
bool ParseMarkJson(const std::string& text, Json::Value* out);

}  // namespace dv

#endif  // DVSECDOC_DOCUMENT_MARK_JSON_H_
