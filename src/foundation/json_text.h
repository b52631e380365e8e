// JSON text in the library's one form. Every request body, answer and JSON text handed to
// a host is written by CompactJsonText, so all of them agree on the form.
#ifndef DVSECDOC_FOUNDATION_JSON_TEXT_H_
#define DVSECDOC_FOUNDATION_JSON_TEXT_H_

#include <json/value.h>

#include <string>

namespace dv {

// The compact JSON text of `value`: no blanks or line breaks, object members in ascending
// byte order of their keys, no final line feed ("null" for null). Empty when memory runs
// out; never throws.
std::string CompactJsonText(const Json::Value& value);

}  // namespace dv

#endif  // DVSECDOC_FOUNDATION_JSON_TEXT_H_
