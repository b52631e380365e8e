#include "server/unit_test_responder.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "container/document_permissions.h"
#include "container/rights_json.h"
#include "crypto/string_key_cipher.h"
#include "foundation/hashing.h"
#include "support/test_support.h"

namespace {

// FastWriter ends its text with a line feed unless told otherwise, which would break the exact
// comparisons with literals below. It writes object members in sorted order, so those literals
// list them that way too.
std::string Compact(const Json::Value& value) {
  Json::FastWriter writer;
  writer.omitEndingLineFeed();
  return writer.write(value);
}

// A parse failure is recorded but does not stop the test, so callers go on with whatever value is
// left. The default reader also accepts a root that is a bare string, which one of the
// GetCryptMethod cases needs.
Json::Value ParseText(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
  return value;
}

std::vector<std::string> MemberNames(const Json::Value& object) {
  return object.getMemberNames();  // sorted
}

// Registers a document; the answer of the responder.
Json::Value Register(const std::string& method, const std::string& key,
                     const std::string& sign = "sign-1", const std::string& ext = "ext-1") {
  // Saves as a new document (the `true` below), so the signatures are read from docsign and
  // extdatasign; an update reads docnewsign and extdatanewsign instead.
  Json::Value body;
  body["docsign"] = sign;
  body["extdatasign"] = ext;
  body["docsecretkey"] = key;
  body["encrypt_method"] = method;
  Json::Value answer;
  EXPECT_TRUE(SDK_UNIT_TEST::SaveDocument(Compact(body), true, &answer));
  return answer;
}

// The body of an open request for a registered document.
Json::Value OpenBody(const Json::Value& registered, const std::string& method,
                     const std::string& sign = "sign-1") {
  // The save answer does not carry the signature, so the caller has to give the one it registered
  // with, or another one to provoke a refusal.
  Json::Value body;
  body["docguid"] = registered["docguid"];
  body["docsign"] = sign;
  body["docencdata"] = registered["docencdata"];
  body["offlinedocencdata"] = registered["offlinedocencdata"];
  body["decrypt_method"] = method;
  return body;
}

// The secret key that opening gives, or "<refused>".
std::string OpenKey(const Json::Value& body) {
  Json::Value answer;
  // The marker keeps a refusal apart from a successful answer whose key is empty.
  if (!SDK_UNIT_TEST::OpenDocument(Compact(body), &answer)) return "<refused>";
  return answer["docsecretkey"].asString();
}

// A ticket sealed on its own under the key of `guid` and `kind`, for crafted tickets.
std::string Ticket(int method, const std::string& guid, const char* kind,
                   const std::string& plain) {
  // The MD5 is used as its 32 hex characters, not as the 16 bytes they spell. The kind is part of
  // the hashed text, so the online and offline tickets of one GUID have different keys.
  const std::string key = StringMd5Hex32(guid + kind);
  Bytes sealed;
  EXPECT_TRUE(EncryptByMethod(method, Bytes(key.begin(), key.end()),
                              Bytes(plain.begin(), plain.end()), &sealed));
  return Base64Encode(std::string(sealed.begin(), sealed.end()));
}

// Deciphers a Base64 ticket with `openssl enc`, as no code of ours would.
std::string OpenSslOpen(const std::string& cipher, const std::string& key_hex,
                        const std::string& ticket) {
  // The IV is not stored in the ticket; it comes from GetStringKeyIv for each ticket, whatever its
  // GUID or method.
  Bytes iv;
  EXPECT_TRUE(GetStringKeyIv(&iv));
  dvtest::TempDir dir;
  // The command has no Base64 option, so the file must hold the raw cipher bytes.
  dvtest::WriteFile(dir.File("in"), Base64Decode(ticket));
  const std::string command = "openssl enc -d -" + cipher + " -K " + key_hex + " -iv " +
                              HexEncode(std::string(iv.begin(), iv.end())) + " -in " +
                              dir.File("in") + " -out " + dir.File("out") + " 2>/dev/null";
  // A wrong key or cipher normally shows up here as bad padding and a non-zero exit status. The
  // command's own messages are discarded, so the command line is printed in their place.
  EXPECT_EQ(0, std::system(command.c_str())) << command;
  return dvtest::ReadFile(dir.File("out"));
}

TEST(UnitTestResponder, RegisteredDocumentOpensWithItsKeyForBothMethods) {
  for (const char* method : {"aes", "sm4"}) {
    const Json::Value registered = Register(method, "0123456789abcdef0123456789abcdef");
    // The method is given both when saving and when opening; this call and the one below differ
    // only in the signature, so the second refusal is due to that alone.
    EXPECT_EQ("0123456789abcdef0123456789abcdef", OpenKey(OpenBody(registered, method))) << method;
    EXPECT_EQ("<refused>", OpenKey(OpenBody(registered, method, "sign-2"))) << method;
  }
  // The tickets of one method do not open under the other.
  EXPECT_EQ("<refused>", OpenKey(OpenBody(Register("sm4", "k"), "aes")));
}

TEST(UnitTestResponder, TicketsHoldGuidSignatureKeyAndExtSignature) {
  // The plain text of a ticket is GUID, signature, key and ext-data signature joined by commas,
  // and both tickets of a document hold the same text. Only the key they are sealed under differs.
  const struct {
    const char* method;
    const char* cipher;
  } cases[] = {{"aes", "aes-256-cbc"}, {"sm4", "sm4-cbc"}};
  for (const auto& c : cases) {
    const Json::Value registered = Register(c.method, "key", "s", "e");
    const std::string guid = registered["docguid"].asString();
    const struct {
      const char* kind;
      const char* member;
    } tickets[] = {{"_online", "docencdata"}, {"_offline", "offlinedocencdata"}};
    for (const auto& t : tickets) {
      // The -K option wants hex digits: 64 of them for the 32-byte AES-256 key and 32 for the
      // 16-byte SM4 key. The MD5 text already has 32, so it is encoded once more for AES only.
      const std::string key = StringMd5Hex32(guid + t.kind);
      // AES takes the 32 hex characters as key bytes, SM4 the 16 bytes they spell.
      const std::string key_hex = std::string(c.method) == "aes" ? HexEncode(key) : key;
      EXPECT_EQ(guid + ",s,key,e", OpenSslOpen(c.cipher, key_hex, registered[t.member].asString()))
          << c.method << t.kind;
    }
  }
  // With an empty ext-data signature the last comma goes too: the text ends in "s,key", not in
  // "s,key,".
  const Json::Value no_ext = Register("aes", "key", "s", "");
  const std::string guid = no_ext["docguid"].asString();
  EXPECT_EQ(guid + ",s,key", OpenSslOpen("aes-256-cbc", HexEncode(StringMd5Hex32(guid + "_online")),
                                         no_ext["docencdata"].asString()));
}

TEST(UnitTestResponder, SaveAnswerMembersAndTypes) {
  const Json::Value answer = Register("aes", "k");
  // The whole list is compared, so a member added to the answer fails here as well as one that is
  // lost.
  EXPECT_EQ((std::vector<std::string>{"companyid", "docencdata", "docguid", "docid",
                                      "offlinedocencdata"}),
            MemberNames(answer));
  EXPECT_TRUE(answer["docid"].isIntegral());
  EXPECT_EQ(68375169, answer["docid"].asInt64());
  EXPECT_TRUE(answer["companyid"].isIntegral());
  EXPECT_EQ(41000207, answer["companyid"].asInt64());
  EXPECT_EQ(32u, answer["docguid"].asString().size());
  EXPECT_NE(answer["docguid"], Register("aes", "k")["docguid"]);  // fresh for each new one
  // Decoding and encoding again must give the same text, so the ticket is in exactly the form that
  // Base64Encode writes.
  EXPECT_EQ(answer["docencdata"].asString(),
            Base64Encode(Base64Decode(answer["docencdata"].asString())));
}

TEST(UnitTestResponder, SaveOfAnUpdateKeepsTheGuidAndTakesTheNewSignatures) {
  // Both signatures are sent, and only docnewsign may end up in the ticket. The body names no
  // encrypt_method, which means AES, hence the "aes" when opening.
  Json::Value body;
  body["docguid"] = "guid-7";
  body["docsign"] = "old";
  body["docnewsign"] = "new";
  body["extdatanewsign"] = "ext";
  body["docsecretkey"] = "secret";
  Json::Value saved;
  ASSERT_TRUE(SDK_UNIT_TEST::SaveDocument(Compact(body), false, &saved));
  EXPECT_EQ("guid-7", saved["docguid"].asString());
  EXPECT_EQ("secret", OpenKey(OpenBody(saved, "aes", "new")));
  EXPECT_EQ("<refused>", OpenKey(OpenBody(saved, "aes", "old")));
}

TEST(UnitTestResponder, MembersOfAnotherTypeCountAsEmpty) {
  Json::Value saved;
  // The numeric signature is taken as empty, so the sealed text is "g,,k". The numeric
  // encrypt_method counts as absent and selects AES, although 2 is the number GetCryptMethod gives
  // for SM4.
  ASSERT_TRUE(SDK_UNIT_TEST::SaveDocument(
      R"({"docguid":"g","docnewsign":5,"docsecretkey":"k","encrypt_method":2})", false, &saved));
  Json::Value open = OpenBody(saved, "aes", "");
  EXPECT_EQ("k", OpenKey(open));
  open["docsign"] = 5;  // read as empty too
  EXPECT_EQ("k", OpenKey(open));
  // A body whose root is not an object registers with every member empty.
  ASSERT_TRUE(SDK_UNIT_TEST::SaveDocument("[1,2]", false, &saved));
  EXPECT_EQ("", saved["docguid"].asString());
}

TEST(UnitTestResponder, SaveRefusesPiecesThatTheTicketCannotKeepApart) {
  // A comma inside the GUID, signature or key would shift the pieces behind it. Key "k,1" with
  // signature "s" would be sealed as "guid,s,k,1" and read back as key "k" with ext-data signature
  // "1". New documents get a generated GUID, so a bad GUID is tried only for updates.
  const struct {
    bool is_new;
    const char* body;
  } refused[] = {
      {true, R"({"docsign":"s","docsecretkey":"k,1"})"},
      {true, R"({"docsign":"s,1","docsecretkey":"k"})"},
      {false, R"({"docguid":"g,1","docnewsign":"s","docsecretkey":"k"})"},
      {false, R"({"docguid":"g","docnewsign":"s,1","docsecretkey":"k"})"},
      {false, R"({"docguid":"g","docnewsign":"s","docsecretkey":",k"})"},
  };
  for (const auto& c : refused) {
    Json::Value answer;
    EXPECT_FALSE(SDK_UNIT_TEST::SaveDocument(c.body, c.is_new, &answer)) << c.body;
    EXPECT_TRUE(answer.isNull()) << c.body;
  }
  // The ext-data signature comes last, where a comma changes nothing.
  Json::Value saved;
  // The sealed text is "g,s,k,e,f": the key is still the third piece, however many follow it.
  ASSERT_TRUE(SDK_UNIT_TEST::SaveDocument(
      R"({"docguid":"g","docnewsign":"s","docsecretkey":"k","extdatanewsign":"e,f"})", false,
      &saved));
  EXPECT_EQ("k", OpenKey(OpenBody(saved, "aes", "s")));
}

TEST(UnitTestResponder, AnEmptyKeyInTheOnlineTicketFallsBackToTheOfflineOne) {
  // The number that GetCryptMethod gives for "aes". The bodies below name no decrypt_method, so
  // they are opened with AES as well.
  const int aes = 0;
  Json::Value body;
  body["docguid"] = "g1";
  body["docsign"] = "s";
  // The text has its third piece, but that piece is empty, and this is what sends opening to the
  // offline ticket.
  body["docencdata"] = Ticket(aes, "g1", "_online", "g1,s,,ext");
  body["offlinedocencdata"] = Ticket(aes, "g1", "_offline", "g1,s,offline-key");
  EXPECT_EQ("offline-key", OpenKey(body));

  // The online ticket keeps its empty key throughout, so each case depends on the offline ticket
  // alone. It must pass the same checks: sealed under the "_offline" key, matching GUID and
  // signature, and a third piece that is not empty. "g1,s," has an empty third piece, while "g1,s"
  // has none.
  const struct {
    const char* name;
    Json::Value offline;
  } refused[] = {
      {"missing", Json::Value()},
      {"empty key", Ticket(aes, "g1", "_offline", "g1,s,")},
      {"online key", Ticket(aes, "g1", "_online", "g1,s,k")},
      {"other guid", Ticket(aes, "g1", "_offline", "g2,s,k")},
      {"other signature", Ticket(aes, "g1", "_offline", "g1,t,k")},
      {"two pieces", Ticket(aes, "g1", "_offline", "g1,s")},
      {"not a ticket", "bm90IGEgdGlja2V0"},
  };
  for (const auto& c : refused) {
    body["offlinedocencdata"] = c.offline;
    EXPECT_EQ("<refused>", OpenKey(body)) << c.name;  // never the ext signature
  }
}

TEST(UnitTestResponder, OpenRefusesWhatItDidNotRegister) {
  const Json::Value registered = Register("aes", "k");
  const std::string guid = registered["docguid"].asString();
  // Changes one member of a request that would otherwise open, so a refusal can only come from
  // that member.
  auto with = [&](const char* member, const Json::Value& value) {
    Json::Value body = OpenBody(registered, "aes");
    body[member] = value;
    return Compact(body);
  };
  // The offline ticket stays valid in the cases that spoil docencdata, so these also show that a
  // bad online ticket is not rescued by it; only an empty key leads there. The cut ticket keeps 20
  // Base64 characters, which are 15 bytes and less than one 16-byte cipher block. The deeply
  // nested body must end in a plain refusal, not in an exception or an exhausted stack.
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"empty body", ""},
      {"not JSON", "{\"docguid\":"},
      {"array root", "[]"},
      {"too deep", std::string(20000, '[')},
      {"other guid", with("docguid", "0123")},
      {"missing guid", with("docguid", Json::Value())},
      {"other signature", with("docsign", "sign-x")},
      {"ticket not text", with("docencdata", 12)},
      {"ticket not Base64", with("docencdata", "!!!")},
      {"ticket cut", with("docencdata", registered["docencdata"].asString().substr(0, 20))},
      {"other guid's ticket", with("docencdata", Ticket(0, "x", "_online", guid + ",sign-1,k"))},
      {"offline ticket as online", with("docencdata", registered["offlinedocencdata"])},
      {"two pieces", with("docencdata", Ticket(0, guid, "_online", guid + ",sign-1"))},
  };
  for (const auto& c : cases) {
    // Starts with a member of its own, so that clearing the answer on failure would be noticed as
    // well as writing to it.
    Json::Value answer(Json::objectValue);
    answer["kept"] = true;
    EXPECT_FALSE(SDK_UNIT_TEST::OpenDocument(c.body, &answer)) << c.name;
    EXPECT_EQ("{\"kept\":true}", Compact(answer)) << c.name;  // written only on success
  }
  Json::Value answer;
  EXPECT_FALSE(SDK_UNIT_TEST::SaveDocument("{", true, &answer));
  EXPECT_FALSE(SDK_UNIT_TEST::SaveDocument("", true, &answer));
  EXPECT_TRUE(answer.isNull());
}

TEST(UnitTestResponder, OpenAnswerMembersAndTypes) {
  Json::Value answer;
  ASSERT_TRUE(SDK_UNIT_TEST::OpenDocument(Compact(OpenBody(Register("sm4", "k"), "sm4")), &answer));
  EXPECT_EQ((std::vector<std::string>{"creatorid", "creatorname", "docguid", "docid", "docrights",
                                      "docsecretkey"}),
            MemberNames(answer));
  // creatorname and principaltitle hold the names of the functions that filled them in.
  EXPECT_EQ("SDK_UNIT_TEST::OpenDocument", answer["creatorname"].asString());
  EXPECT_TRUE(answer["docid"].isIntegral());
  EXPECT_EQ(68375169, answer["docid"].asInt64());
  ASSERT_TRUE(answer["creatorid"].isIntegral());
  EXPECT_EQ(SDK_UNIT_TEST::kCreatorId, answer["creatorid"].asInt64());
  EXPECT_EQ(7u, std::to_string(answer["creatorid"].asInt64()).size());
  // Here docrights is a single object, while ServerConnection::constructRightsData gives an array
  // of one, so the two are read back by different functions.
  ASSERT_TRUE(answer["docrights"].isObject());
  EXPECT_EQ("SDK_UNIT_TEST::constructRightsData", answer["docrights"]["principaltitle"].asString());
  tagDVDocumentPermission right = {};
  ASSERT_EQ(0, _parseOneRight(answer["docrights"], &right));
  EXPECT_EQ(2, right.principaltype);
  EXPECT_EQ(1, right.principalid);
  // 0xDF sets each of the low eight bits except 0x20.
  EXPECT_EQ(0xDFu, right.rights);
}

TEST(UnitTestResponder, CryptMethodOfTheRequest) {
  // Only the exact text "sm4" gives 2; other case, a trailing space, another type or a missing
  // member gives 0. The flag chooses which member is read, decrypt_method or encrypt_method, and
  // the other one is ignored. Roots that are not objects must also come back as 0.
  const struct {
    const char* request;
    bool decrypt;
    int expected;
  } cases[] = {
      {R"({"encrypt_method":"sm4"})", false, 2},
      {R"({"encrypt_method":"aes"})", false, 0},
      {R"({"encrypt_method":"SM4"})", false, 0},
      {R"({"encrypt_method":"sm4 "})", false, 0},
      {R"({"encrypt_method":2})", false, 0},
      {R"({"encrypt_method":["sm4"]})", false, 0},
      {R"({})", false, 0},
      {R"({"decrypt_method":"sm4"})", false, 0},
      {R"({"decrypt_method":"sm4"})", true, 2},
      {R"({"encrypt_method":"sm4"})", true, 0},
      {R"(["sm4"])", true, 0},
      {R"("sm4")", false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, SDK_UNIT_TEST::GetCryptMethod(ParseText(c.request), c.decrypt))
        << c.request << c.decrypt;
  }
}

TEST(UnitTestResponder, FixedAnswers) {
  Json::Value answer;
  SDK_UNIT_TEST::GetSessionId(&answer);
  EXPECT_EQ(R"({"nimb_sid":"7654321","userid":2000000})", Compact(answer));
  // Emptied first, because a member left from the session answer would show up in the exact
  // comparison.
  answer = Json::Value();
  SDK_UNIT_TEST::GetOfflineDocsKey(&answer);
  EXPECT_EQ(R"({"keys":"offline keys"})", Compact(answer));

  // Starts from a string to show that constructRightsData replaces a value that cannot hold
  // members.
  answer = Json::Value("not an object");
  ServerConnection::constructRightsData(&answer);
  ASSERT_TRUE(answer["docrights"].isArray());
  ASSERT_EQ(1u, answer["docrights"].size());
  const Json::Value& right = answer["docrights"][0];
  EXPECT_TRUE(right["principalid"].isInt());
  EXPECT_EQ("ServerConnection::constructRightsData", right["principaltitle"].asString());
  DVDocumentPermissions permissions;
  ASSERT_EQ(0, _ConstructDocPermission(answer, &permissions));
  ASSERT_EQ(1u, permissions.Count());
  tagDVDocumentPermission record = {};
  ASSERT_EQ(0, permissions.GetAt(0, &record));
  EXPECT_EQ(2, record.principaltype);
  EXPECT_EQ(1, record.principalid);
  EXPECT_EQ(0xDFu, record.rights);
}

TEST(UnitTestResponder, ExecuteAnswersByPath) {
  const std::string register_body = R"({"docsign":"s","docsecretkey":"k"})";
  const struct {
    std::string path;
    bool answered;
  } cases[] = {
      {dv::kPathDocNew, true},           {dv::kPathDocSave, true},
      {dv::kPathPersonalDocNew, false},  {dv::kPathPersonalDocSave, false},
      {dv::kPathPersonalDocOpen, false}, {dv::kPathVersions, false},
      {dv::kPathMBSubmit, false},        {std::string(dv::kPathDocNew) + "?x=1", false},
      {"/API/v4/doc/sdk/new", false},    {"", false},
  };
  for (const auto& c : cases) {
    ServerAPI request(c.path, AM_POST, SERVER_SECURITYDOC);
    const std::string text = SDK_UNIT_TEST::Execute(&request, register_body);
    EXPECT_EQ(c.answered, !text.empty()) << c.path;
    if (c.answered) {
      EXPECT_TRUE(ParseText(text)["docencdata"].isString()) << c.path;
    }
    EXPECT_TRUE(request.json_answer_cookies().isNull()) << c.path;
  }

  ServerAPI create(dv::kPathDocNew, AM_POST, SERVER_SECURITYDOC);
  const std::string registered_text = SDK_UNIT_TEST::Execute(&create, register_body);
  const Json::Value registered = ParseText(registered_text);
  EXPECT_EQ(Compact(registered), registered_text);  // compact, no final line feed
  Json::Value open_body = OpenBody(registered, "aes", "s");
  ServerAPI open(dv::kPathDocOpen, AM_POST, SERVER_SECURITYDOC);
  EXPECT_EQ(
      "k", ParseText(SDK_UNIT_TEST::Execute(&open, Compact(open_body)))["docsecretkey"].asString());
  open_body["docsign"] = "t";
  EXPECT_EQ("", SDK_UNIT_TEST::Execute(&open, Compact(open_body)));
  // The save path is an update (the body's GUID, the new signature); the new path is not.
  const std::string update_body = R"({"docguid":"guid-7","docnewsign":"n","docsecretkey":"k2"})";
  ServerAPI save(dv::kPathDocSave, AM_POST, SERVER_SECURITYDOC);
  const Json::Value saved = ParseText(SDK_UNIT_TEST::Execute(&save, update_body));
  EXPECT_EQ("guid-7", saved["docguid"].asString());
  EXPECT_EQ("k2", OpenKey(OpenBody(saved, "aes", "n")));
  EXPECT_NE("guid-7",
            ParseText(SDK_UNIT_TEST::Execute(&create, update_body))["docguid"].asString());
  EXPECT_EQ("", SDK_UNIT_TEST::Execute(&save, "not json"));
  EXPECT_EQ("", SDK_UNIT_TEST::Execute(nullptr, register_body));
}

TEST(UnitTestResponder, SignInAnswersAndSetsTheCookies) {
  for (const char* path : {dv::kPathUserSignIn, dv::kPathUserIdCheck}) {
    ServerAPI request(path, AM_POST, SERVER_CONTACTS);
    const std::string text = SDK_UNIT_TEST::Execute(&request, "");
    EXPECT_EQ(R"({"nimb_sid":"7654321","userid":2000000})", text) << path;
    EXPECT_EQ(text, Compact(request.json_answer_cookies())) << path;
    // The answer that the descriptor then parses is a success with the token.
    EXPECT_EQ(SDK_SUCCESS, request.ParseResponse(true, 200, text));
    EXPECT_EQ(SDK_UNIT_TEST::kSessionToken, request.json_answer()["nimb_sid"].asString());
  }
}

}  // namespace
