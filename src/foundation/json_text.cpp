#include "foundation/json_text.h"

#include <json/reader.h>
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

bool ParseJsonText(const std::string& text, Json::Value* root) {
  try {
    Json::Value parsed;
    Json::Reader reader(Json::Features::all());
    if (!reader.parse(text.data(), text.data() + text.size(), parsed, false)) return false;
    root->swap(parsed);
    return true;
  } catch (const std::exception&) {  // nesting past the reader's limit, allocation
    return false;
  }
}

}  // namespace dv
