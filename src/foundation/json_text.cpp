#include "foundation/json_text.h"

#include <json/writer.h>

#include <exception>

namespace dv {

std::string CompactJsonText(const Json::Value& value) {
  try {
    Json::FastWriter writer;
    writer.omitEndingLineFeed();
    return writer.write(value);
  } catch (const std::exception&) {
    return std::string();
  }
}

}  // namespace dv
