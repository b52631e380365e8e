#include "document/mark_json.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <new>

#include "foundation/json_text.h"

namespace dv {

namespace {

bool IsIntegerType(const Json::Value& value) {
  return value.type() == Json::intValue || value.type() == Json::uintValue;
}

// The reals that asInt64 converts; the upper bound is 2^63, which int64 cannot hold.
bool RealInInt64Range(double real) {
  return real >= -9223372036854775808.0 && real < 9223372036854775808.0;
}

}  // namespace

const Json::Value* MarkMember(const Json::Value& value, const char* key) {
  // JsonCpp's find refuses values that are neither objects nor null, so they are turned away
  // first.
  if (!value.isObject()) return nullptr;
  return value.find(key, key + std::strlen(key));
}

const Json::Value* MarkMember(const Json::Value* value, const char* key) {
  return value ? MarkMember(*value, key) : nullptr;
}

bool IsIntegralMember(const Json::Value* value) { return value && value->isIntegral(); }

bool IntegralValue(const Json::Value* value, int64_t* out) {
  // The second test matters for large unsigned values: 9223372036854775808 is integral but does
  // not fit. 3.0 passes both tests, and 3.5 fails the first.
  if (!IsIntegralMember(value) || !value->isInt64()) return false;
  *out = value->asInt64();
  return true;
}

bool ReadAsInt64(const Json::Value* value, int64_t* out) {
  if (!value || value->isNull()) {
    *out = 0;
    return true;
  }
  switch (value->type()) {
    case Json::intValue:
      *out = value->asInt64();
      return true;
    case Json::uintValue:
      if (!value->isInt64()) return false;
      *out = value->asInt64();
      return true;
    case Json::realValue: {
      const double real = value->asDouble();
      // The range is checked before the cast, which is undefined for a real that does not fit. 2.9
      // becomes 2 and -2.9 becomes -2.
      if (std::isnan(real) || !RealInInt64Range(real)) return false;
      *out = static_cast<int64_t>(real);
      return true;
    }
    case Json::booleanValue:
      *out = value->asBool() ? 1 : 0;
      return true;
    default:
      return false;
  }
}

std::string MarkText(const Json::Value* value) {
  if (!value) return std::string();
  switch (value->type()) {
    case Json::stringValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
      return value->asString();
    default:
      return std::string();
  }
}

bool MarkJsonEqual(const Json::Value* a, const Json::Value& b) {
  if (!a) return false;
  // JsonCpp's own == compares the types first, so a signed 5 and an unsigned 5 would differ there.
  if (IsIntegerType(*a) && IsIntegerType(b)) {
    // One of them may be held unsigned: compare through the sign first.
    if (a->isInt64() != b.isInt64()) return false;
    return a->isInt64() ? a->asInt64() == b.asInt64() : a->asUInt64() == b.asUInt64();
  }
  return *a == b;
}

std::string CompactJson(const Json::Value& value) {
  std::string text = CompactJsonText(value);
  // Every value has a text ("null" at the least): an empty one means memory ran out.
  if (text.empty()) throw std::bad_alloc();
  return text;
}

bool ParseMarkJson(const std::string& text, Json::Value* out) { return ParseJsonText(text, out); }

}  // namespace dv
