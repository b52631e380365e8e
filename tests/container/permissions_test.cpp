/*
 * Checks the collection of permission records and its conversion from and to JSON. A record is
 * keyed by principal type and id together and holds a mask of rights; the reader turns lists of
 * operation ids into that mask and the writer turns it back. Single entries are tested through a
 * table, then whole documents, where duplicates, nulls and a bad entry decide what ends up in the
 * collection. A round trip finally shows which bits survive.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

#include "container/document_permissions.h"
#include "container/rights_json.h"
#include "dvsecdoc/result_codes.h"

namespace {

// Malformed text is recorded as a failure with the text in the message, but the test goes on with
// whatever value came out.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::Reader reader(Json::Features::all());
  EXPECT_TRUE(reader.parse(text, value)) << text;
  return value;
}

std::string Compact(const Json::Value& value) {
  Json::FastWriter writer;
  // The writer normally ends its text with a line feed, which would break the exact comparison
  // with a literal.
  writer.omitEndingLineFeed();
  return writer.write(value);
}

tagDVDocumentPermission Record(int32_t type, int64_t id, uint64_t rights) {
  return tagDVDocumentPermission{type, id, rights};
}

TEST(DocumentPermissionsTest, RecordsByKeyInInsertionOrder) {
  DVDocumentPermissions permissions;
  // The same id under two types makes two records, because the key is the pair.
  tagDVDocumentPermission a = Record(1, 10, 0x01), b = Record(2, 10, 0x02);
  EXPECT_EQ(0, permissions.Add(&a));
  EXPECT_EQ(0, permissions.Add(&b));
  // 1 reports that nothing was done: a key already present here, an index or key not found further
  // down. The second Add leaves the count at 2.
  EXPECT_EQ(1, permissions.Add(&a));
  EXPECT_EQ(2u, permissions.Count());

  tagDVDocumentPermission out = {};
  EXPECT_EQ(0, permissions.GetAt(1, &out));
  EXPECT_EQ(2, out.principaltype);
  // With two records, index 2 is the first one out of range.
  EXPECT_EQ(1, permissions.GetAt(2, &out));
  EXPECT_EQ(1, permissions.Get(1, 11, &out));
  EXPECT_EQ(SDK_INVALID_ARGUMENT, permissions.Get(1, 10, nullptr));

  // Update with equal rights still succeeds, and with other rights it replaces the mask: 0x02
  // becomes 0x06, not a second record.
  tagDVDocumentPermission same = Record(1, 10, 0x01), more = Record(2, 10, 0x06);
  EXPECT_EQ(0, permissions.Update(&same));
  EXPECT_EQ(0, permissions.Update(&more));
  ASSERT_EQ(0, permissions.Get(2, 10, &out));
  EXPECT_EQ(0x06u, out.rights);
  tagDVDocumentPermission fresh = Record(3, -5, 0);
  // An unknown key is added by Update, so the count rises to 3. Negative ids are ordinary keys.
  EXPECT_EQ(0, permissions.Update(&fresh));
  EXPECT_EQ(3u, permissions.Count());

  EXPECT_EQ(0, permissions.Del(1, 10));
  EXPECT_EQ(1, permissions.Del(1, 10));
  // Deleting closes the gap and keeps the order: the record of type 2 moves from index 1 to 0, and
  // the one with id -5 from 2 to 1.
  ASSERT_EQ(0, permissions.GetAt(0, &out));
  EXPECT_EQ(2, out.principaltype);
  ASSERT_EQ(0, permissions.GetAt(1, &out));
  EXPECT_EQ(-5, out.principalid);
  EXPECT_EQ(0, permissions.Clear());
  EXPECT_EQ(0u, permissions.Count());
}

// One JSON entry with its expected code; type, id and rights matter only when the code is 0.
struct ReadCase {
  const char* what;
  const char* entry;
  int32_t code;
  int32_t type;
  int64_t id;
  uint64_t rights;
};

// Single ids show the mapping: 3 gives 0x01, 4 gives 0x02, 6 gives 0x04 and 7 gives 0x08, so bits
// do not follow the ids' order. Id 1 stands for 2 to 8, together 0xDF; 10 to 13 add 0xF00, while 9
// adds nothing. Bad elements in the id array are skipped, but a bad principal id, type or array
// refuses the entry. Ids at both ends of int64 are accepted, and one past the upper end is
// refused.
const ReadCase kReadCases[] = {
    {"id 1 means ids 2 to 8", R"({"principalid":"5","principaltype":1,"operationids":[1]})", 0, 1,
     5, 0xDF},
    {"every id", R"({"principalid":"5","principaltype":2,
        "operationids":[2,3,4,5,6,7,8,9,10,11,12,13]})",
     0, 2, 5, 0xFDF},
    {"unknown ids add nothing", R"({"principalid":"5","principaltype":1,"operationids":[9,14,0]})",
     0, 1, 5, 0},
    {"empty ids", R"({"principalid":"5","principaltype":1,"operationids":[]})", 0, 1, 5, 0},
    {"leading zeros", R"({"principalid":"00123","principaltype":1,"operationids":[3]})", 0, 1, 123,
     0x01},
    {"number id", R"({"principalid":123,"principaltype":1,"operationids":[4]})", 0, 1, 123, 0x02},
    {"integral real id", R"({"principalid":4.0e3,"principaltype":7.0,"operationids":[6]})", 0, 7,
     4000, 0x04},
    {"atoll-style id text", R"({"principalid":"  -42abc","principaltype":1,"operationids":[]})", 0,
     1, -42, 0},
    {"id text without digits", R"({"principalid":"x","principaltype":1,"operationids":[]})", 0, 1,
     0, 0},
    {"largest id", R"({"principalid":"9223372036854775807","principaltype":1,"operationids":[]})",
     0, 1, INT64_MAX, 0},
    {"smallest id", R"({"principalid":"-9223372036854775808","principaltype":1,"operationids":[]})",
     0, 1, INT64_MIN, 0},
    {"odd elements add nothing",
     R"({"principalid":"1","principaltype":1,"operationids":[-3,"3",true,1.5,null,{},[3],
        18446744073709551615,1e30,7]})",
     0, 1, 1, 0x08},
    {"id text past int64", R"({"principalid":"9223372036854775808","principaltype":1,
        "operationids":[]})",
     5001, 0, 0, 0},
    {"id number past int64", R"({"principalid":9223372036854775808,"principaltype":1,
        "operationids":[]})",
     5001, 0, 0, 0},
    {"fractional id", R"({"principalid":1.5,"principaltype":1,"operationids":[]})", 5001, 0, 0, 0},
    {"boolean id", R"({"principalid":true,"principaltype":1,"operationids":[]})", 5001, 0, 0, 0},
    {"no type", R"({"principalid":"1","operationids":[]})", 5001, 0, 0, 0},
    {"type as text", R"({"principalid":"1","principaltype":"1","operationids":[]})", 5001, 0, 0, 0},
    {"type past int32", R"({"principalid":"1","principaltype":2147483648,"operationids":[]})", 5001,
     0, 0, 0},
    {"ids not an array", R"({"principalid":"1","principaltype":1,"operationids":3})", 5001, 0, 0,
     0},
    {"entry not an object", R"([1,2,3])", 5001, 0, 0, 0},
};

TEST(RightsJsonTest, ParseOneRightTable) {
  for (const ReadCase& item : kReadCases) {
    // Values no row expects, so a field left unwritten on success is noticed, and on failure the
    // 99 shows that the type was not touched.
    tagDVDocumentPermission out = {99, 99, 99};
    int32_t code = _parseOneRight(Parse(item.entry), &out);
    EXPECT_EQ(item.code, code) << item.what;
    if (code == 0) {
      EXPECT_EQ(item.type, out.principaltype) << item.what;
      EXPECT_EQ(item.id, out.principalid) << item.what;
      EXPECT_EQ(item.rights, out.rights) << item.what;
    } else {
      EXPECT_EQ(99, out.principaltype) << item.what;
    }
  }
  EXPECT_EQ(SDK_INVALID_ARGUMENT, _parseOneRight(Parse("{}"), nullptr));
}

TEST(RightsJsonTest, ConstructKeepsTheFirstOfEachKeyAndSkipsNulls) {
  DVDocumentPermissions permissions;
  // Put in beforehand to show that reading adds to the collection instead of replacing it.
  tagDVDocumentPermission before = Record(9, 9, 0x800);
  permissions.Add(&before);
  ASSERT_EQ(0, _ConstructDocPermission(Parse(R"({"docrights":[
      {"principalid":"1","principaltype":1,"operationids":[3]},
      null,
      {"principalid":1,"principaltype":1,"operationids":[4]},
      {"principalid":"2","principaltype":1,"operationids":[4]}]})"),
                                       &permissions));
  // The earlier record plus keys (1,1) and (1,2). The text "1" and the number 1 are the same id,
  // so the third entry is a duplicate: its 0x02 is dropped and 0x01 stays. The null is passed over
  // without an error.
  ASSERT_EQ(3u, permissions.Count());
  tagDVDocumentPermission out = {};
  ASSERT_EQ(0, permissions.Get(1, 1, &out));
  EXPECT_EQ(0x01u, out.rights);
  ASSERT_EQ(0, permissions.Get(9, 9, &out));
}

TEST(RightsJsonTest, ConstructRefusals) {
  DVDocumentPermissions permissions;
  tagDVDocumentPermission before = Record(9, 9, 0x800);
  permissions.Add(&before);
  EXPECT_EQ(SDK_INVALID_ARGUMENT, _ConstructDocPermission(Json::Value(), &permissions));
  EXPECT_EQ(SDK_INVALID_ARGUMENT, _ConstructDocPermission(Parse("[]"), &permissions));
  EXPECT_EQ(SDK_INVALID_ARGUMENT, _ConstructDocPermission(Parse("{}"), nullptr));
  // An object without docrights is a malformed answer, while a value that is no object at all is
  // an invalid argument.
  EXPECT_EQ(SDK_MALFORMED_SERVER_ANSWER, _ConstructDocPermission(Parse("{}"), &permissions));
  EXPECT_EQ(SDK_MALFORMED_SERVER_ANSWER,
            _ConstructDocPermission(Parse(R"({"docrights":{}})"), &permissions));
  // All refusals so far happen before any entry is read, so the earlier record is still there.
  EXPECT_EQ(1u, permissions.Count());
  // One bad entry empties the whole collection.
  EXPECT_EQ(SDK_MALFORMED_SERVER_ANSWER, _ConstructDocPermission(Parse(R"({"docrights":[
      {"principalid":"1","principaltype":1,"operationids":[3]},
      {"principalid":"2","operationids":[3]}]})"),
                                                                 &permissions));
  // The earlier record is gone as well, not just the good entry read before the bad one. A caller
  // cannot count on old contents after this failure.
  EXPECT_EQ(0u, permissions.Count());
}

TEST(RightsJsonTest, WriterOrderAndRoundTrip) {
  DVDocumentPermissions permissions;
  tagDVDocumentPermission all = Record(1, 123, 0xDF), none = Record(5, -7, 0);
  // Sets the upper 32 bits and 0x20 besides 0xF00. None of these extra bits has an operation id,
  // so the writer can express only 10 to 13.
  tagDVDocumentPermission high = Record(2, 1, 0xFFFFFFFF00000F20ull);
  permissions.Add(&all);
  permissions.Add(&none);
  permissions.Add(&high);
  Json::Value target(Json::objectValue);
  // A member that was there before must survive, since the writer adds docrights to the given
  // object.
  target["docid"] = 4;
  ASSERT_EQ(0, _DocPermissionToJson(&permissions, target));
  // Ids are listed in a fixed order of their own, not sorted, and 0xDF is spelled out as seven ids
  // rather than the short form 1. The principal id is written as text, which keeps large values
  // exact in readers that hold numbers as doubles.
  EXPECT_EQ(R"({"docid":4,"docrights":[)"
            R"({"operationids":[3,4,6,7,5,2,8],"principalid":"123","principaltype":1},)"
            R"({"operationids":[],"principalid":"-7","principaltype":5},)"
            R"({"operationids":[10,11,12,13],"principalid":"1","principaltype":2}]})",
            Compact(target));

  DVDocumentPermissions back;
  ASSERT_EQ(0, _ConstructDocPermission(target, &back));
  tagDVDocumentPermission out = {};
  ASSERT_EQ(0, back.Get(1, 123, &out));
  EXPECT_EQ(0xDFu, out.rights);
  ASSERT_EQ(0, back.Get(2, 1, &out));
  // The bits without an id are lost on the way, so 0xFFFFFFFF00000F20 returns as 0xF00.
  EXPECT_EQ(0xF00u, out.rights);
}

TEST(RightsJsonTest, WriterRefusesAnEmptyCollection) {
  DVDocumentPermissions permissions;
  Json::Value target(Json::objectValue);
  EXPECT_EQ(SDK_INVALID_ARGUMENT, _DocPermissionToJson(&permissions, target));
  EXPECT_EQ(SDK_INVALID_ARGUMENT, _DocPermissionToJson(nullptr, target));
  // The refusal comes before the target is changed, so no empty docrights array appears.
  EXPECT_FALSE(target.isMember("docrights"));
  // With a record present, the array target is the only reason left for the refusal below.
  tagDVDocumentPermission one = Record(1, 1, 1);
  permissions.Add(&one);
  Json::Value array(Json::arrayValue);
  EXPECT_EQ(SDK_INVALID_ARGUMENT, _DocPermissionToJson(&permissions, array));
}

}  // namespace
