#include "server/mark_operations.h"

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "document/document_pipeline.h"
#include "document/export_guard.h"
#include "document/mark_data.h"
#include "document/mark_json.h"
#include "document/mark_rules.h"
#include "dvsecdoc/documents.h"
#include "dvsecdoc/mark_operations.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/error_codes.h"
#include "foundation/fast_stream.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"
#include "foundation/text_utils.h"
#include "platform/com_ptr.h"
#include "server/online_documents.h"
#include "server/online_server.h"
#include "server/server_api.h"
#include "server/server_connection.h"

namespace {

using dv::MarkMember;

void SetMaskFlag(DVSecurityDocument* document) {
  if (XTxSecurityDocument* core = document->GetCore()) core->SetCryptTypeMaskFlag(1);
}

std::u16string TextOrEmpty(const char16_t* text) { return text ? text : u""; }

std::string Utf8Of(const char16_t* text) { return WideToUtf8(text ? text : u""); }

// A member as stored, or the empty text when missing.
Json::Value StoredOrEmpty(const Json::Value* value) { return value ? *value : Json::Value(""); }

const Json::Value* ObjectMember(const Json::Value* value, const char* key) {
  const Json::Value* member = MarkMember(value, key);
  return member && member->isObject() ? member : nullptr;
}

// A host text parsed as JSON; false for a null or unparsable text.
bool ParseHostText(const char16_t* text, Json::Value* out) {
  return text && dv::ParseMarkJson(WideToUtf8(text), out);
}

// A UTF-8 string member as a path: false when it is not a string, not valid UTF-8 or
// holds a zero character that would cut the path short.
bool ReadPath(const Json::Value* value, std::u16string* out) {
  if (!value || !value->isString()) return false;
  const std::string text = value->asString();
  if (text.empty() || text.find('\0') != std::string::npos) return false;
  std::u16string wide = Utf8ToWide(text);
  if (wide.empty()) return false;
  out->swap(wide);
  return true;
}

SDKErrorCode CopyOut(const char* name, const std::string& json, char16_t** out) {
  const std::u16string wide = Utf8ToWide(json);
  char16_t* copy = DVAllocateWchar(static_cast<int32_t>(wide.size() + 1), wide.c_str());
  if (!copy) return LogErrorCode(name, __LINE__, SDK_OUT_OF_MEMORY);
  *out = copy;
  return SDK_SUCCESS;
}

// The withdrawal target: the latest state with "_internalStatus" 2, other than an issued
// one, dated before the first issued state; null when there is none.
const Json::Value* ChooseWithdrawState(const Json::Value& data) {
  const Json::Value* history = MarkMember(data, "_historyMBDatas");
  if (!history || !history->isArray()) return nullptr;
  auto member_is = [](const Json::Value& item, const char* key, int64_t expected) {
    int64_t value = 0;
    return dv::IntegralValue(MarkMember(item, key), &value) && value == expected;
  };
  int64_t bound = 0;
  for (const Json::Value& item : *history) {
    if (member_is(item, "_status", 3) && member_is(item, "_internalStatus", 2)) {
      if (!dv::IntegralValue(MarkMember(item, "_dateLastModified"), &bound)) bound = 0;
      break;
    }
  }
  const Json::Value* chosen = nullptr;
  int64_t chosen_date = 0;
  for (const Json::Value& item : *history) {
    int64_t date = 0;
    if (!dv::IntegralValue(MarkMember(item, "_dateLastModified"), &date)) continue;
    if (date <= 0 || date >= bound || date <= chosen_date) continue;
    if (member_is(item, "_status", 3) || !member_is(item, "_internalStatus", 2)) continue;
    chosen = &item;
    chosen_date = date;
  }
  return chosen;
}

// The mark members of a create or save request built from the information of the new
// state; 2 when the state is malformed.
SDKErrorCode AddUpdateMembers(const Json::Value& info, const Json::Value& data,
                              DVSecurityDocument* document, const char16_t* name, bool first,
                              const std::string& previous, Json::Value* body) {
  (*body)["docmbguid"] = StoredOrEmpty(MarkMember(data, "_mbguid"));
  const Json::Value* current = ObjectMember(&info, "_curMBData");
  if (!current) return SDK_INVALID_ARGUMENT;
  int64_t status = 0;
  int64_t internal = 0;
  if (!dv::ReadAsInt64(MarkMember(current, "_status"), &status) ||
      !dv::ReadAsInt64(MarkMember(current, "_internalStatus"), &internal)) {
    return SDK_INVALID_ARGUMENT;
  }
  (*body)["docmbstatus"] = static_cast<Json::Int64>(status);
  if (internal == 2 || status == 1) {
    const Json::Value* permission = MarkMember(current, "_permissionData");
    Json::Value rights;
    if (!permission || !permission->isString() ||
        !dv::ParseMarkJson(permission->asString(), &rights)) {
      return SDK_INVALID_ARGUMENT;
    }
    (*body)["modifyrights"] = true;
    (*body)["docrights"] = rights;
  }
  Json::Value extra(Json::objectValue);
  extra["src_doc_name"] = Utf8Of(name);
  extra["src_doc_id"] = static_cast<Json::Int64>(document->DocID());
  extra["src_mb_info_guid"] = previous;
  extra["op_type"] = 3;
  (*body)["extra"] = extra;
  if (first) {
    (*body)["docmbdata"] = info;
    return SDK_SUCCESS;
  }
  (*body)["docmbissued"] = IsDocMBIssued(data);
  const Json::Value* level_item = ObjectMember(current, "_levelItem");
  if (!level_item) return SDK_INVALID_ARGUMENT;
  (*body)["docmblevel"] = StoredOrEmpty(MarkMember(level_item, "_level"));
  return SDK_SUCCESS;
}

// Reads the mark data and opens the document with it, for the readers.
SDKErrorCode ReadAndOpen(const char* name, IDVServerConnect* connection,
                         DVSecurityDocument* document, Json::Value* data) {
  SDKErrorCode code = DVGetDocMBData(document, data);
  if (code != SDK_SUCCESS) return LogErrorCode(name, __LINE__, code);
  return DVOpenMBDocument(connection, document, *data, nullptr);
}

std::string DocGuid(DVSecurityDocument* document) { return Utf8Of(document->GUID()); }

}  // namespace

SDKErrorCode DVOpenMBDocument(IDVServerConnect* connection, DVSecurityDocument* document,
                              const Json::Value& data, const char16_t* name) {
  static const char kName[] = "DVOpenMBDocument";
  FuncTracer tracer(kName, __LINE__);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    if (!connection || !document) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    SetMaskFlag(document);
    Json::Value extra(Json::objectValue);
    extra["docmbguid"] = StoredOrEmpty(MarkMember(data, "_mbguid"));
    const Json::Value* current = ObjectMember(&data, "_curMBData");
    if (!current) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    const SDKErrorCode fields = dv::AddMarkFields(data, &extra);
    if (fields != SDK_SUCCESS) return LogErrorCode(kName, __LINE__, fields);
    return DVOpenOnlineDoc(connection, document, extra, nullptr, nullptr, name);
  });
}

SDKErrorCode DVSubmitMBDocument(IDVServerConnect* connection, const Json::Value& body) {
  static const char kName[] = "DVSubmitMBDocument";
  FuncTracer tracer(kName, __LINE__);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    auto* connect = dynamic_cast<DVWindowsOnlineServerConnect*>(connection);
    if (!connect || !connect->GetServer()) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    MBSubmit request(dv::kPathMBSubmit, AM_POST, SERVER_SECURITYDOC);
    request.SetBody(body);
    const std::u16string server_id = Utf8ToWide(GetSDKConfig().server_id);
    return connect->GetServer()->Execute(connect->GetSessionId(), server_id.c_str(), &request);
  });
}

SDKErrorCode DVUpdateOnlineMBDocument(IDVServerConnect* connection, DVSecurityDocument* document,
                                      const char16_t* name, const Json::Value& info,
                                      const Json::Value& data, bool first,
                                      const std::string& previous_info_guid) {
  static const char kName[] = "DVUpdateOnlineMBDocument";
  FuncTracer tracer(kName, __LINE__);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    if (!connection || !document) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    SetMaskFlag(document);
    const std::u16string old_signature = TextOrEmpty(document->CipherSignature());
    const std::u16string old_ext_signature = TextOrEmpty(document->ExtraDataSign());
    const std::u16string old_ticket_cipher = document->GetExtAttribute(kTicketCipherAttribute);
    dv::ComPtr<IStream> plain;
    if (FAILED(CreateFastStreamSpecial(plain.Put())) || !plain) {
      return LogErrorCode(kName, __LINE__, SDK_STREAM_FAILED);
    }
    SDKErrorCode code = _exportPlainDocumentToStream(document, plain.Get());
    if (code != SDK_SUCCESS) return code;
    code = UpdateTicketEncryptType(connection, document);
    if (code != SDK_SUCCESS) return code;
    const std::string key_part = GenerateRandomHexId();
    if (key_part.empty()) return LogErrorCode(kName, __LINE__, SDK_FAILED);
    code = _UpdateDocument(document, plain.Get(), key_part);
    if (code != SDK_SUCCESS) return code;
    Json::Value marked = data;
    if (!marked.isObject()) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    marked["_mbEncryptKeyPart"] = key_part;
    code = DVUpdateDocMBData(document, marked);
    if (code != SDK_SUCCESS) return LogErrorCode(kName, __LINE__, code);
    Json::Value extra(Json::objectValue);
    code = AddUpdateMembers(info, marked, document, name, first, previous_info_guid, &extra);
    if (code != SDK_SUCCESS) return LogErrorCode(kName, __LINE__, code);
    if (first) return DVCreateOnlineDoc(connection, document, extra, name, nullptr);
    return DVUpdateOnlineDoc(connection, document, extra, old_signature.c_str(),
                             old_ext_signature.c_str(), old_ticket_cipher.c_str(), nullptr, name);
  });
}

SDKErrorCode DVGetDocMBInfo(void* connection, void* document, const char16_t* query,
                            char16_t** out) {
  static const char kName[] = "DVGetDocMBInfo";
  FuncTracer tracer(kName, __LINE__);
  if (!document || !out) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    auto* doc = static_cast<DVSecurityDocument*>(document);
    std::string target;
    bool latest = false;
    Json::Value parsed;
    if (ParseHostText(query, &parsed) && parsed.isObject()) {
      const Json::Value* guid = MarkMember(parsed, "_mbInfoGuid");
      if (guid && guid->isString()) target = guid->asString();
      const Json::Value* flag = MarkMember(parsed, "is_get_latest_mb_info");
      latest = flag && flag->isBool() && flag->asBool();
    }
    Json::Value data;
    SDKErrorCode code = ReadAndOpen(kName, static_cast<IDVServerConnect*>(connection), doc, &data);
    if (code != SDK_SUCCESS) return code;
    if (target.empty()) {
      const Json::Value* guid = latest
                                    ? MarkMember(data, "_mbInfoGuid")
                                    : MarkMember(ObjectMember(&data, "_curMBData"), "_mbInfoGuid");
      if (guid && guid->isString()) target = guid->asString();
    }
    if (target.empty()) return LogErrorCode(kName, __LINE__, SDK_FAILED);
    Json::Value info;
    ConstructMBInfoData(info, data, target, DocGuid(doc), false);
    return CopyOut(kName, dv::CompactJson(info), out);
  });
}

SDKErrorCode DVGetMBDocHistoryData(void* connection, void* document, char16_t** out) {
  static const char kName[] = "DVGetMBDocHistoryData";
  FuncTracer tracer(kName, __LINE__);
  if (!document || !out) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    Json::Value data;
    SDKErrorCode code = ReadAndOpen(kName, static_cast<IDVServerConnect*>(connection),
                                    static_cast<DVSecurityDocument*>(document), &data);
    if (code != SDK_SUCCESS) return code;
    const Json::Value* history = MarkMember(data, "_historyMBDatas");
    return CopyOut(kName, dv::CompactJson(history ? *history : Json::Value()), out);
  });
}

SDKErrorCode DVUpdateDocMBInfo(void* connection, void* document, const char16_t* mark,
                               const char16_t* arguments) {
  static const char kName[] = "DVUpdateDocMBInfo";
  FuncTracer tracer(kName, __LINE__);
  if (!document) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    auto* doc = static_cast<DVSecurityDocument*>(document);
    auto* connect = static_cast<IDVServerConnect*>(connection);
    Json::Value args;
    if (!ParseHostText(arguments, &args) || !args.isObject()) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    std::u16string path;
    if (!ReadPath(MarkMember(args, "filepath"), &path)) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    const Json::Value* outpath = MarkMember(args, "outpath");
    if (outpath && outpath->isString() && !ReadPath(outpath, &path)) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    const Json::Value* withdraw_flag = MarkMember(args, "isWithdrawIssued");
    if (!withdraw_flag || !withdraw_flag->isBool()) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    const bool withdraw = withdraw_flag->asBool();
    if ((!withdraw && !mark) || !doc->GetCore()) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }

    Json::Value old_data;
    Json::Value new_data;
    Json::Value state;
    if (withdraw) {
      const SDKErrorCode code = DVGetDocMBData(doc, &old_data);
      if (code != SDK_SUCCESS) return LogErrorCode(kName, __LINE__, code);
      if (const Json::Value* chosen = ChooseWithdrawState(old_data)) state = *chosen;
    } else {
      if (!ParseHostText(mark, &new_data) || !new_data.isObject()) {
        return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
      }
      if (const Json::Value* current = MarkMember(new_data, "_curMBData")) state = *current;
    }
    int64_t status = 0;
    int64_t internal = 0;
    const Json::Value* doc_name = MarkMember(state, "_docName");
    const Json::Value* info_guid = MarkMember(state, "_mbInfoGuid");
    if (!state.isObject() || !doc_name || !doc_name->isString() ||
        !dv::IntegralValue(MarkMember(state, "_status"), &status) || status < 1 || status > 6 ||
        !dv::IntegralValue(MarkMember(state, "_internalStatus"), &internal) || !info_guid ||
        !info_guid->isString()) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    const std::u16string name = Utf8ToWide(doc_name->asString());

    bool first = false;
    if (!withdraw) {
      const SDKErrorCode code = DVGetDocMBData(doc, &old_data);
      if (code == SDK_NO_MB_DATA && status == 1) {
        first = true;
        old_data = Json::Value();
      } else if (code != SDK_SUCCESS) {
        return LogErrorCode(kName, __LINE__, code);
      }
    }
    std::string previous;
    const Json::Value* previous_guid =
        MarkMember(ObjectMember(&old_data, "_curMBData"), "_mbInfoGuid");
    if (previous_guid && previous_guid->isString()) previous = previous_guid->asString();
    SetMaskFlag(doc);

    Json::Value marked = old_data;
    SDKErrorCode code =
        ConstructNewMBData(withdraw ? Json::Value() : new_data, withdraw ? state : Json::Value(),
                           &marked, first, withdraw);
    if (code != SDK_SUCCESS) return LogErrorCode(kName, __LINE__, code);
    Json::Value info;
    ConstructMBInfoData(info, marked, info_guid->asString(), DocGuid(doc), withdraw);

    if (!first) {
      code = DVSubmitMBDocument(connect, info);
      if (code != SDK_SUCCESS) return code;
      code = DVOpenMBDocument(connect, doc, old_data, name.c_str());
      if (code != SDK_SUCCESS) return code;
    }
    if (status == 6 && internal == 2) {
      return DVExportPlainDocumentToFile(connection, document, path.c_str());
    }
    code = DVUpdateOnlineMBDocument(connect, doc, name.c_str(), info, marked, first, previous);
    if (code != SDK_SUCCESS) return code;
    return DVExportDocumentToFile(document, path.c_str());
  });
}
