#include "foundation/json_text.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(JsonTextTest, ReaderAllowsCommentsAndAnyRootAndLeavesTheRootOnFailure) {
  Json::Value root;
  ASSERT_TRUE(dv::ParseJsonText("// a note\n{\"a\" : /* inline */ [1, 2]}", &root));
  EXPECT_EQ(2u, root["a"].size());
  ASSERT_TRUE(dv::ParseJsonText("\"text\"", &root));
  EXPECT_EQ("text", root.asString());
  for (const std::string& bad : {std::string("{\"a\":"), std::string(""),
                                 std::string(100000, '[') + std::string(100000, ']')}) {
    EXPECT_FALSE(dv::ParseJsonText(bad, &root)) << bad.substr(0, 10);
    EXPECT_EQ("text", root.asString());
  }
}

}  // namespace
