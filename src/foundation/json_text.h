// JSON text in the library's one form: written compact, read leniently. Every request body,
// answer and JSON text handed to a host is written by CompactJsonText, and every JSON text
// that comes from outside is read by ParseJsonText, so all of them agree on the form.
#ifndef DVSECDOC_FOUNDATION_JSON_TEXT_H_
#define DVSECDOC_FOUNDATION_JSON_TEXT_H_

#include <json/value.h>

#include <string>

namespace dv {

// The compact JSON text of `value`: no blanks or line breaks, object members in ascending
// byte order of their keys, no final line feed ("null" for null). Empty when memory runs
// out; never throws.
std::string CompactJsonText(const Json::Value& value);

// Reads UTF-8 `text` as JSON, comments allowed and any value accepted as the root, into
// *root. False, *root untouched, when the text does not parse, nests past the reader's
// limit or memory runs out; never throws. Requires: root not null.
bool ParseJsonText(const std::string& text, Json::Value* root);

}  // namespace dv

#endif  // DVSECDOC_FOUNDATION_JSON_TEXT_H_
