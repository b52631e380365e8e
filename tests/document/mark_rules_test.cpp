/*
 * Feeds JSON texts to ConstructNewMBData, ConstructMBInfoData and IsDocMBIssued and compares the
 * outcome with expectations written next to the input. In the tables, J parses a row's texts, the
 * function under test runs on the values, and Text prints outcome and parsed expectation so that
 * they compare as strings. The functions work on bare Json::Value objects, so each row builds its
 * own values and does not depend on an earlier one.
 */
#include "document/mark_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "document/mark_json.h"

namespace {

// A text that does not parse fails the test without stopping it, because gtest's ASSERT macros
// cannot be used in a function that returns a value.
Json::Value J(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(dv::ParseMarkJson(text, &value)) << text;
  return value;
}

// Expected literals pass through here as well, so their line breaks and spaces do not count.
// JsonCpp keeps object members sorted by name, so member order does not count either, but the
// order of array items does.
std::string Text(const Json::Value& value) { return dv::CompactJson(value); }

// ---------------------------------------------------------------------------------------
// Recording a state.

struct RecordCase {
  const char* what;
  const char* new_data;
  // Takes the place of the new data's _curMBData when withdraw is set. Rows that do not withdraw
  // pass a JSON null; a null together with withdraw is refused with 2.
  const char* withdraw_item;
  const char* data;
  // When set, the new data replaces the old as a whole, so {"old":true} is gone afterwards.
  // Otherwise unrelated members such as "keep" stay.
  bool first;
  bool withdraw;
  SDKErrorCode code;
  // Refused rows need this too: when _status is missing, _curMBData has already been replaced by
  // the time 2 is returned.
  const char* expected;  // the data afterwards
};

// An _internalStatus of 1 adds the state to the history only, while 2 also makes it the current
// item. Before it is appended, older items of the same _status are removed: a new status 2 turns
// the statuses 2, 1, 2, "2" into 1, "2" and the new 2. For status 5 only items whose
// _internalStatus is the integer 1 go, and for 7 none go. Integers and reals are kept apart, so
// 2.0 removes 2.0 but leaves 2.
const RecordCase kRecordCases[] = {
    {"first with a recorded state keeps the whole new data and appends the state",
     R"({"_mbguid":"g","x":1,"_curMBData":{"_status":1,"_internalStatus":1,"_mbInfoGuid":"n"},
         "_historyMBDatas":[{"_status":2}]})",
     "null", R"({"old":true})", true, false, 0,
     R"({"_mbguid":"g","x":1,"_curMBData":{"_status":1,"_internalStatus":1,"_mbInfoGuid":"n"},
         "_mbInfoGuid":"n","_historyMBDatas":[{"_status":2},
           {"_status":1,"_internalStatus":1,"_mbInfoGuid":"n"}]})"},
    {"a recorded state leaves the current item and supersedes its own status",
     R"({"_curMBData":{"_status":2,"_internalStatus":1,"_mbInfoGuid":"n"}})", "null",
     R"({"_curMBData":{"_status":3},"_historyMBDatas":[{"_status":2,"_mbInfoGuid":"a"},
         {"_status":1},{"_status":2,"_internalStatus":2},{"_status":"2"}]})",
     false, false, 0,
     R"({"_curMBData":{"_status":3},"_mbInfoGuid":"n","_historyMBDatas":[{"_status":1},
         {"_status":"2"},{"_status":2,"_internalStatus":1,"_mbInfoGuid":"n"}]})"},
    {"a current state replaces the current item",
     R"({"_curMBData":{"_status":3,"_internalStatus":2,"_mbInfoGuid":"n"}})", "null",
     R"({"_curMBData":{"_status":1},"keep":[1]})", false, false, 0,
     R"({"_curMBData":{"_status":3,"_internalStatus":2,"_mbInfoGuid":"n"},"keep":[1],
         "_mbInfoGuid":"n","_historyMBDatas":[{"_status":3,"_internalStatus":2,
         "_mbInfoGuid":"n"}]})"},
    {"a later status supersedes only recorded items of its status",
     R"({"_curMBData":{"_status":5,"_internalStatus":1}})", "null",
     R"({"_historyMBDatas":[{"_status":5,"_internalStatus":1},{"_status":5,"_internalStatus":2},
         {"_status":4,"_internalStatus":1},{"_status":5,"_internalStatus":1.0}]})",
     false, false, 0,
     R"({"_mbInfoGuid":"","_historyMBDatas":[{"_status":5,"_internalStatus":2},
         {"_status":4,"_internalStatus":1},{"_status":5,"_internalStatus":1.0},
         {"_status":5,"_internalStatus":1}]})"},
    {"a status outside the workflow supersedes nothing",
     R"({"_curMBData":{"_status":7,"_internalStatus":1,"_mbInfoGuid":9}})", "null",
     R"({"_historyMBDatas":[{"_status":7,"_internalStatus":1}]})", false, false, 0,
     R"({"_mbInfoGuid":"9","_historyMBDatas":[{"_status":7,"_internalStatus":1},
         {"_status":7,"_internalStatus":1,"_mbInfoGuid":9}]})"},
    {"withdrawing removes the integer 3 items only and appends nothing",
     R"({"_curMBData":{"_status":1,"_internalStatus":1}})",
     R"({"_status":2,"_internalStatus":2,"_mbInfoGuid":"w"})",
     R"({"_historyMBDatas":[{"_status":3},{"_status":3.0},{"_status":"3"},{"_status":2},7]})",
     false, true, 0,
     R"({"_curMBData":{"_status":2,"_internalStatus":2,"_mbInfoGuid":"w"},"_mbInfoGuid":"w",
         "_historyMBDatas":[{"_status":3.0},{"_status":"3"},{"_status":2},7]})"},
    {"a history that is not an array starts empty",
     R"({"_curMBData":{"_status":1,"_internalStatus":1}})", "null", R"({"_historyMBDatas":"text"})",
     false, false, 0,
     R"({"_mbInfoGuid":"","_historyMBDatas":[{"_status":1,"_internalStatus":1}]})"},
    {"a real status without fraction is integral and compares as a real",
     R"({"_curMBData":{"_status":2.0,"_internalStatus":2.0}})", "null",
     R"({"_historyMBDatas":[{"_status":2},{"_status":2.0}]})", false, false, 0,
     R"({"_curMBData":{"_status":2.0,"_internalStatus":2.0},"_mbInfoGuid":"",
         "_historyMBDatas":[{"_status":2},{"_status":2.0,"_internalStatus":2.0}]})"},
    {"no current item", R"({"_mbguid":"g"})", "null", R"({"a":1})", false, false, 2, R"({"a":1})"},
    {"new data that is not an object", "[1]", "null", R"({"a":1})", false, false, 2, R"({"a":1})"},
    {"a withdraw item that is null", R"({"_curMBData":{"_status":1,"_internalStatus":1}})", "null",
     R"({"a":1})", false, true, 2, R"({"a":1})"},
    {"an internal status given as text", R"({"_curMBData":{"_status":1,"_internalStatus":"2"}})",
     "null", R"({"a":1})", false, false, 2, R"({"a":1})"},
    {"a missing status fails after the current item was set",
     R"({"_curMBData":{"_internalStatus":2}})", "null", R"({"a":1})", false, false, 2,
     R"({"a":1,"_curMBData":{"_internalStatus":2}})"},
    {"a status with a fraction", R"({"_curMBData":{"_status":1.5,"_internalStatus":1}})", "null",
     R"({"a":1})", false, false, 2, R"({"a":1})"},
    {"data that is an array", R"({"_curMBData":{"_status":1,"_internalStatus":2}})", "null", "[]",
     false, false, 2, "[]"},
    {"first with new data that is a text", R"("x")", R"({"_status":1,"_internalStatus":1})",
     R"({"a":1})", true, true, 2, R"({"a":1})"},
};

TEST(ConstructNewMBDataTest, Cases) {
  for (const RecordCase& c : kRecordCases) {
    SCOPED_TRACE(c.what);
    Json::Value data = J(c.data);
    EXPECT_EQ(c.code,
              ConstructNewMBData(J(c.new_data), J(c.withdraw_item), &data, c.first, c.withdraw));
    EXPECT_EQ(Text(J(c.expected)), Text(data));
  }
}

// The parser stores a small number as a signed integer, so the unsigned 2 is set by hand. The new
// signed 2 must still match and replace it, leaving one history item instead of two.
TEST(ConstructNewMBDataTest, UnsignedAndSignedIntegersAreOneStatus) {
  Json::Value data = J(R"({"_historyMBDatas":[]})");
  data["_historyMBDatas"].append(Json::Value(Json::objectValue));
  data["_historyMBDatas"][0]["_status"] = Json::UInt(2);
  const Json::Value next = J(R"({"_curMBData":{"_status":2,"_internalStatus":1}})");
  ASSERT_EQ(0, ConstructNewMBData(next, Json::Value(), &data, false, false));
  EXPECT_EQ(Text(J(R"([{"_status":2,"_internalStatus":1}])")), Text(data["_historyMBDatas"]));
}

// Input and output overlap: the new data is the object being written, and the withdraw item is a
// member inside it. With first set the whole object is replaced, so the function must take what it
// needs from its arguments before it overwrites data.
TEST(ConstructNewMBDataTest, DataMayBeTheNewDataItself) {
  Json::Value data = J(R"({"_curMBData":{"_status":1,"_internalStatus":1,"_mbInfoGuid":"i"}})");
  ASSERT_EQ(0, ConstructNewMBData(data, data["_curMBData"], &data, true, false));
  EXPECT_EQ("i", data["_mbInfoGuid"].asString());
  EXPECT_EQ(1u, data["_historyMBDatas"].size());
  EXPECT_EQ(2, ConstructNewMBData(data, data, nullptr, false, false));
}

// ---------------------------------------------------------------------------------------
// Mark information.

TEST(ConstructMBInfoDataTest, ChoosesTheLastMatchingItemAndListsTheGuids) {
  // Guid "a" occurs with n 1 and n 3, and the later item becomes _curMBData. The guid list keeps
  // history order and duplicates, giving "a,b,a"; an empty, missing or object-valued guid and the
  // plain text "x" add nothing.
  const Json::Value data = J(R"({"_mbguid":"g","other":[1],"_curMBData":{"_mbInfoGuid":"real"},
      "_historyMBDatas":[{"_mbInfoGuid":"a","n":1},{"_mbInfoGuid":""},{"n":2},
                         {"_mbInfoGuid":"b"},{"_mbInfoGuid":"a","n":3},"x",{"_mbInfoGuid":{}}]})");
  // Earlier content of the output must vanish, not be merged into the answer.
  Json::Value out = J(R"({"stale":1})");
  Json::Value& answer = ConstructMBInfoData(out, data, "a", "doc", true);
  EXPECT_EQ(&out, &answer);
  // real_mb_info_guid keeps the guid of the data's own current item, which the chosen history item
  // has displaced. The history array itself is not passed on.
  EXPECT_EQ(Text(J(R"({"_mbguid":"g","other":[1],"_curMBData":{"_mbInfoGuid":"a","n":3},
      "history_mb_info_guids":"a,b,a","docguid":"doc","real_mb_info_guid":"real",
      "is_withdraw_issued_operation":true})")),
            Text(out));
}

TEST(ConstructMBInfoDataTest, Cases) {
  // An empty target selects no item, even when a history item has an empty guid or none, and
  // _curMBData is then null. Matching is case-sensitive, so "A" does not find "a". The number 5 as
  // a guid comes out as the text "5", and a history that is an object counts as having no items.
  const struct {
    const char* data;
    const char* target;
    const char* expected;
  } kCases[] = {
      {R"({"_historyMBDatas":[{"_mbInfoGuid":"a"},{"_mbInfoGuid":""},{"_mbInfoGuid":"b"}]})", "",
       R"({"_curMBData":null,"history_mb_info_guids":"a,b","docguid":"d",
           "real_mb_info_guid":"","is_withdraw_issued_operation":false})"},
      {R"({"_historyMBDatas":[{}],"_curMBData":[]})", "",
       R"({"_curMBData":null,"history_mb_info_guids":"","docguid":"d",
           "real_mb_info_guid":"","is_withdraw_issued_operation":false})"},
      {R"({"_historyMBDatas":{"_mbInfoGuid":"a"},"_curMBData":{"_mbInfoGuid":5}})", "a",
       R"({"_curMBData":null,"history_mb_info_guids":"","docguid":"d",
           "real_mb_info_guid":"5","is_withdraw_issued_operation":false})"},
      {"[1,2]", "a",
       R"({"_curMBData":null,"history_mb_info_guids":"","docguid":"d",
           "real_mb_info_guid":"","is_withdraw_issued_operation":false})"},
      {R"({"_historyMBDatas":[{"_mbInfoGuid":"a"}]})", "A",
       R"({"_curMBData":null,"history_mb_info_guids":"a","docguid":"d",
           "real_mb_info_guid":"","is_withdraw_issued_operation":false})"},
  };
  for (const auto& c : kCases) {
    Json::Value out;
    ConstructMBInfoData(out, J(c.data), c.target, "d", false);
    EXPECT_EQ(Text(J(c.expected)), Text(out)) << c.data;
  }
}

// ---------------------------------------------------------------------------------------
// Issued marks.

TEST(IsDocMBIssuedTest, Cases) {
  // One history item must carry both status 3 and internal status 2; the current item does not
  // count. Numbers are cut to integers first, so 3.0 matches here, although ConstructNewMBData
  // keeps 3.0 apart from 3 when withdrawing. Texts, booleans and the out-of-range 1e300 do not
  // match.
  const struct {
    const char* data;
    bool issued;
  } kCases[] = {
      {"{}", false},
      {R"({"_historyMBDatas":null})", false},
      {R"({"_historyMBDatas":{"a":{"_status":3,"_internalStatus":2}}})", false},
      {R"({"_historyMBDatas":[{"_status":3,"_internalStatus":1}]})", false},
      {R"({"_historyMBDatas":[{"_status":3,"_internalStatus":1},{"_status":3,"_internalStatus":2}]})",
       true},
      {R"({"_historyMBDatas":[{"_status":3}]})", false},
      {R"({"_historyMBDatas":[{"_status":"3","_internalStatus":2}]})", false},
      {R"({"_historyMBDatas":[{"_status":3.0,"_internalStatus":2}]})", true},
      {R"({"_historyMBDatas":[{"_status":3.5,"_internalStatus":2.9}]})", true},  // cut to 3, 2
      {R"({"_historyMBDatas":[{"_status":3,"_internalStatus":true}]})", false},
      {R"({"_historyMBDatas":[{"_status":1e300,"_internalStatus":2},7,"s",[3,2]]})", false},
      {R"({"_curMBData":{"_status":3,"_internalStatus":2}})", false},
      {"[1]", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.issued, IsDocMBIssued(J(c.data))) << c.data;
}

}  // namespace
