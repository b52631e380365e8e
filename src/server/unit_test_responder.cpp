#include "server/unit_test_responder.h"

#include <vector>

#include "crypto/string_key_cipher.h"
#include "foundation/hashing.h"
#include "foundation/json_text.h"

namespace {

constexpr int kMethodAes = 0;
constexpr int kMethodSm4 = 2;

// The member as text when the value is an object holding a string there, else empty.
std::string StringMember(const Json::Value& object, const char* key) {
  if (!object.isObject()) return std::string();
  const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
  return member && member->isString() ? member->asString() : std::string();
}

// Every piece between commas, empty ones included, so that an empty signature or key
// keeps the later pieces in their places.
std::vector<std::string> SplitTicket(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
    pieces.push_back(text.substr(start, comma - start));
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The key of a GUID's ticket of one kind ("_online" or "_offline").
Bytes TicketKey(const std::string& guid, const char* kind) {
  return ToBytes(StringMd5Hex32(guid + kind));
}

bool SealTicket(int method, const std::string& guid, const char* kind, const std::string& plain,
                std::string* ticket) {
  Bytes sealed;
  if (!EncryptByMethod(method, TicketKey(guid, kind), ToBytes(plain), &sealed)) return false;
  *ticket = Base64Encode(std::string(sealed.begin(), sealed.end()));
  return true;
}

// The secret key of a Base64 ticket of one kind, when it deciphers into at least three
// pieces naming `guid` and `signature`. The key may be empty.
bool OpenTicket(int method, const std::string& guid, const std::string& signature, const char* kind,
                const std::string& ticket, std::string* key) {
  const std::string sealed = Base64Decode(ticket);
  Bytes plain;
  if (!DecryptByMethod(method, TicketKey(guid, kind), ToBytes(sealed), &plain)) return false;
  const std::vector<std::string> pieces = SplitTicket(std::string(plain.begin(), plain.end()));
  if (pieces.size() < 3 || pieces[0] != guid || pieces[1] != signature) return false;
  *key = pieces[2];
  return true;
}

Json::Value OperationIds() {
  Json::Value ids(Json::arrayValue);
  for (int id = 2; id <= 8; ++id) ids.append(id);
  return ids;
}

Json::Value RightRecord(const char* title) {
  Json::Value right(Json::objectValue);
  right["principalid"] = 1;
  right["principaltype"] = 2;
  right["principaltitle"] = title;
  right["operationids"] = OperationIds();
  return right;
}

void MakeObject(Json::Value* value) {
  if (!value->isObject()) *value = Json::Value(Json::objectValue);
}

}  // namespace

namespace SDK_UNIT_TEST {

int GetCryptMethod(const Json::Value& request, bool decrypt) {
  const std::string method = StringMember(request, decrypt ? "decrypt_method" : "encrypt_method");
  return method == "sm4" ? kMethodSm4 : kMethodAes;
}

bool SaveDocument(const std::string& body, bool is_new, Json::Value* answer) {
  Json::Value request;
  if (answer == nullptr || !dv::ParseJsonText(body, &request)) return false;
  const std::string guid = is_new ? GenerateRandomHexId() : StringMember(request, "docguid");
  if (is_new && guid.empty()) return false;  // the system gave no random bytes
  const std::string signature = StringMember(request, is_new ? "docsign" : "docnewsign");
  const std::string ext_sign = StringMember(request, is_new ? "extdatasign" : "extdatanewsign");
  const std::string secret_key = StringMember(request, "docsecretkey");
  // The ticket's pieces are cut at commas when it is opened, so a comma in one of the
  // first three would hand back another GUID, signature or key than was registered.
  for (const std::string* piece : {&guid, &signature, &secret_key}) {
    if (piece->find(',') != std::string::npos) return false;
  }
  std::string plain = guid + "," + signature + "," + secret_key;
  if (!ext_sign.empty()) plain += "," + ext_sign;

  const int method = GetCryptMethod(request, false);
  std::string online;
  std::string offline;
  if (!SealTicket(method, guid, "_online", plain, &online) ||
      !SealTicket(method, guid, "_offline", plain, &offline)) {
    return false;
  }
  MakeObject(answer);
  (*answer)["docencdata"] = online;
  (*answer)["docguid"] = guid;
  (*answer)["offlinedocencdata"] = offline;
  (*answer)["docid"] = Json::Int64(kDocId);
  (*answer)["companyid"] = Json::Int64(kCompanyId);
  return true;
}

bool OpenDocument(const std::string& body, Json::Value* answer) {
  Json::Value request;
  if (answer == nullptr || body.empty() || !dv::ParseJsonText(body, &request)) return false;
  const std::string guid = StringMember(request, "docguid");
  const std::string signature = StringMember(request, "docsign");
  const int method = GetCryptMethod(request, true);

  std::string key;
  if (!OpenTicket(method, guid, signature, "_online", StringMember(request, "docencdata"), &key)) {
    return false;
  }
  if (key.empty() && (!OpenTicket(method, guid, signature, "_offline",
                                  StringMember(request, "offlinedocencdata"), &key) ||
                      key.empty())) {
    return false;
  }
  MakeObject(answer);
  (*answer)["docsecretkey"] = key;
  (*answer)["docguid"] = guid;
  (*answer)["creatorname"] = "SDK_UNIT_TEST::OpenDocument";
  (*answer)["docid"] = Json::Int64(kDocId);
  (*answer)["creatorid"] = Json::Int64(kCreatorId);
  (*answer)["docrights"] = RightRecord("SDK_UNIT_TEST::constructRightsData");
  return true;
}

void GetOfflineDocsKey(Json::Value* answer) {
  if (answer == nullptr) return;
  MakeObject(answer);
  (*answer)["keys"] = "offline keys";
}

void GetSessionId(Json::Value* answer) {
  if (answer == nullptr) return;
  MakeObject(answer);
  (*answer)["nimb_sid"] = kSessionToken;
  (*answer)["userid"] = Json::Int64(kUserId);
}

std::string Execute(ServerAPI* request, const std::string& body) {
  if (request == nullptr) return std::string();
  const std::string& path = request->path();
  Json::Value answer(Json::objectValue);
  bool answered = false;
  if (path == dv::kPathDocNew || path == dv::kPathDocSave) {
    answered = SaveDocument(body, path == dv::kPathDocNew, &answer);
  } else if (path == dv::kPathDocOpen) {
    answered = OpenDocument(body, &answer);
  } else if (path == dv::kPathUserSignIn || path == dv::kPathUserIdCheck) {
    GetSessionId(&answer);
    request->SetResponseCookies(answer);
    answered = true;
  }
  return answered ? dv::CompactJsonText(answer) : std::string();
}

}  // namespace SDK_UNIT_TEST

namespace ServerConnection {

void constructRightsData(Json::Value* answer) {
  if (answer == nullptr) return;
  MakeObject(answer);
  Json::Value rights(Json::arrayValue);
  rights.append(RightRecord("ServerConnection::constructRightsData"));
  (*answer)["docrights"] = rights;
}

}  // namespace ServerConnection
