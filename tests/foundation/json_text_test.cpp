#include "foundation/json_text.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonTextTest, CompactTextSortsMembersByBytesWithoutBlanksOrFinalLineFeed) {
  Json::Value value(Json::objectValue);
  value["b"] = 1;
  value["a"] = "x y";
  value["B"][0] = true;
  value["B"][1] = Json::Value();
  value["aa"] = Json::Value(Json::objectValue);
  EXPECT_EQ(R"({"B":[true,null],"a":"x y","aa":{},"b":1})", dv::CompactJsonText(value));
  EXPECT_EQ("null", dv::CompactJsonText(Json::Value()));
  EXPECT_EQ("[]", dv::CompactJsonText(Json::Value(Json::arrayValue)));
}

}  // namespace
