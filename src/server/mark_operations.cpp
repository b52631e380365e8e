#include "server/mark_operations.h"

#include <cstdint>
#include <new>
#include <string>

#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "crypto/key_derivation.h"
#include "document/document_pipeline.h"
#include "document/document_snapshot.h"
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
#include "server/mark_arguments.h"
#include "server/online_documents.h"
#include "server/online_server.h"
#include "server/server_api.h"
#include "server/server_connection.h"

namespace {

using dv::MarkMember;

// Does nothing on a handle without a core. Callers set the flag before the open or save call that
// follows.
void SetMaskFlag(DVSecurityDocument* document) {
  if (XTxSecurityDocument* core = document->GetCore()) core->SetCryptTypeMaskFlag(1);
}

std::u16string TextOrEmpty(const char16_t* text) { return text ? text : u""; }

std::string DocGuid(DVSecurityDocument* document) {
  return WideToUtf8(TextOrEmpty(document->GUID()));
}

SDKErrorCode CopyOut(const char* name, const Json::Value& value, char16_t** out) {
  const std::u16string wide = dv::MarkHostText(value);
  if (wide.empty() || wide.size() >= static_cast<size_t>(INT32_MAX)) {
    return LogErrorCode(name, __LINE__, SDK_OUT_OF_MEMORY);
  }
  char16_t* copy = DVAllocateWchar(static_cast<int32_t>(wide.size() + 1), wide.c_str());
  if (!copy) return LogErrorCode(name, __LINE__, SDK_OUT_OF_MEMORY);
  *out = copy;
  return SDK_SUCCESS;
}

// The new mark data with `key_part` and the members of the registration or save, made
// before the update changes anything. 2 when the writer of the mark data or the request
// would refuse them.
SDKErrorCode PrepareOnlineUpdate(DVSecurityDocument* document, const char16_t* name,
                                 const Json::Value& info, const Json::Value& data, bool first,
                                 const std::string& previous, const std::string& key_part,
                                 Json::Value* marked, Json::Value* members) {
  if (!data.isObject()) return SDK_INVALID_ARGUMENT;
  *marked = data;
  (*marked)["_mbEncryptKeyPart"] = key_part;
  const SDKErrorCode code = CheckDocMBData(*marked);
  if (code != SDK_SUCCESS) return code;
  *members = Json::Value(Json::objectValue);
  return dv::BuildMarkUpdateMembers(info, *marked, TextOrEmpty(name), document->DocID(), first,
                                    previous, members);
}

// Reads the mark data and opens the document with it, for the readers.
SDKErrorCode ReadAndOpen(IDVServerConnect* connection, DVSecurityDocument* document,
                         Json::Value* data) {
  const SDKErrorCode code = DVGetDocMBData(document, data);
  if (code != SDK_SUCCESS) return code;
  return DVOpenMBDocument(connection, document, *data, nullptr);
}

// The mark update once its state and data are known.
class MarkUpdate {
 public:
  MarkUpdate(IDVServerConnect* connection, DVSecurityDocument* document)
      : connection_(connection), document_(document) {}

  // Reads the state (from the host's mark text, or for a withdrawal from the stored
  // history) and the stored mark data.
  SDKErrorCode Read(const char16_t* mark, bool withdraw) {
    withdraw_ = withdraw;
    Json::Value item;
    if (withdraw) {
      const SDKErrorCode code = DVGetDocMBData(document_, &old_data_);
      if (code != SDK_SUCCESS) return code;
      if (const Json::Value* chosen = dv::ChooseWithdrawState(old_data_)) item = *chosen;
    } else {
      if (!dv::ParseMarkHostText(mark, &new_data_) || !new_data_.isObject()) {
        return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
      }
      if (const Json::Value* current = MarkMember(new_data_, "_curMBData")) item = *current;
    }
    if (dv::ReadMarkState(item, &state_) != SDK_SUCCESS) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    if (withdraw) {
      state_item_ = item;
      return SDK_SUCCESS;
    }
    const SDKErrorCode code = DVGetDocMBData(document_, &old_data_);
    if (code == SDK_NO_MB_DATA && state_.status == 1) {
      first_ = true;
      old_data_ = Json::Value();
      return SDK_SUCCESS;
    }
    return code;
  }

  // Derives the new mark data and its information, then checks what every later step
  // needs of them, so that nothing is sent or changed for a state one of them refuses.
  SDKErrorCode Derive() {
    const Json::Value* guid = MarkMember(MarkMember(old_data_, "_curMBData"), "_mbInfoGuid");
    if (guid && guid->isString()) previous_ = guid->asString();
    SetMaskFlag(document_);
    marked_ = old_data_;
    SDKErrorCode code =
        ConstructNewMBData(withdraw_ ? Json::Value() : new_data_,
                           withdraw_ ? state_item_ : Json::Value(), &marked_, first_, withdraw_);
    if (code != SDK_SUCCESS) return code;
    ConstructMBInfoData(info_, marked_, state_.info_guid, DocGuid(document_), withdraw_);
    Json::Value fields;
    if (!first_ && (!MarkMember(old_data_, "_curMBData") ||
                    dv::AddMarkFields(old_data_, &fields) != SDK_SUCCESS)) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    if (state_.Released()) return SDK_SUCCESS;
    Json::Value checked;
    code = PrepareOnlineUpdate(document_, state_.doc_name.c_str(), info_, marked_, first_,
                               previous_, std::string(32, '0'), &checked, &fields);
    return code == SDK_SUCCESS ? code : LogErrorCode(kName, __LINE__, code);
  }

  // Submits and opens (unless first), then writes the plain document for a released state
  // or re-encrypts, saves and writes the container.
  SDKErrorCode Run(const std::u16string& path) {
    const char16_t* name = state_.doc_name.c_str();
    if (!first_) {
      SDKErrorCode code = DVSubmitMBDocument(connection_, info_);
      if (code != SDK_SUCCESS) return code;
      code = DVOpenMBDocument(connection_, document_, old_data_, name);
      if (code != SDK_SUCCESS) return code;
    }
    if (state_.Released()) return DVExportPlainDocumentToFile(connection_, document_, path.c_str());
    const SDKErrorCode code =
        DVUpdateOnlineMBDocument(connection_, document_, name, info_, marked_, first_, previous_);
    if (code != SDK_SUCCESS) return code;
    return DVExportDocumentToFile(document_, path.c_str());
  }

 private:
  static constexpr char kName[] = "DVUpdateDocMBInfo";
  IDVServerConnect* connection_;
  DVSecurityDocument* document_;
  bool withdraw_ = false;
  bool first_ = false;
  dv::MarkState state_;
  Json::Value state_item_;  // the withdrawal's state
  Json::Value new_data_;
  Json::Value old_data_;
  Json::Value marked_;
  Json::Value info_;
  std::string previous_;
};

}  // namespace

SDKErrorCode DVOpenMBDocument(IDVServerConnect* connection, DVSecurityDocument* document,
                              const Json::Value& data, const char16_t* name) {
  static const char kName[] = "DVOpenMBDocument";
  FuncTracer tracer(kName, __LINE__);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    if (!connection || !document) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    SetMaskFlag(document);
    Json::Value extra(Json::objectValue);
    const Json::Value* current = MarkMember(data, "_curMBData");
    if (!current || !current->isObject()) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    const SDKErrorCode fields = dv::AddMarkFields(data, &extra);
    if (fields != SDK_SUCCESS) return LogErrorCode(kName, __LINE__, fields);
    return DVOpenOnlineDoc(connection, document, extra, nullptr, nullptr, name);
  });
}

SDKErrorCode DVSubmitMBDocument(IDVServerConnect* connection, const Json::Value& body) {
  static const char kName[] = "DVSubmitMBDocument";
  FuncTracer tracer(kName, __LINE__);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    // The server and the session id are reached through the concrete connection type. The cast
    // gives null for a null connection as well as for another type, so one test covers both.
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
    if (!connection || !document || !document->GetCore()) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    SetMaskFlag(document);
    std::string key_part = GenerateRandomHexId();
    const ScopedWipe<std::string> wipe_key_part(&key_part);
    if (key_part.empty()) return LogErrorCode(kName, __LINE__, SDK_FAILED);
    Json::Value marked;
    Json::Value members;
    SDKErrorCode code = PrepareOnlineUpdate(document, name, info, data, first, previous_info_guid,
                                            key_part, &marked, &members);
    if (code != SDK_SUCCESS) return LogErrorCode(kName, __LINE__, code);
    const std::u16string old_signature = TextOrEmpty(document->CipherSignature());
    const std::u16string old_ext_signature = TextOrEmpty(document->ExtraDataSign());
    const std::u16string old_ticket_cipher = document->GetExtAttribute(kTicketCipherAttribute);
    dv::ComPtr<IStream> plain;
    if (FAILED(CreateFastStreamSpecial(plain.Put())) || !plain) {
      return LogErrorCode(kName, __LINE__, SDK_STREAM_FAILED);
    }
    code = _exportPlainDocumentToStream(document, plain.Get());
    if (code != SDK_SUCCESS) return code;
    // What a mark update changes on the handle, the mark data and its plain copies with the
    // rest, put back unless the server saved the document.
    dv::DocumentSnapshotScope scope;
    scope.identity = true;
    scope.extra_attributes = {kTicketCipherAttribute, kGoldenKeyCipherAttribute, kMarkDataAttribute,
                              kMarkStatusAttribute,   kMarkLevelAttribute,       kMarkGuidAttribute,
                              kMarkInfoGuidAttribute};
    dv::DocumentSnapshot rollback(document, scope);
    code = UpdateTicketEncryptType(connection, document);
    if (code != SDK_SUCCESS) return code;
    code = _UpdateDocument(document, plain.Get(), key_part);
    if (code != SDK_SUCCESS) return code;
    code = DVUpdateDocMBData(document, marked);
    if (code != SDK_SUCCESS) return code;
    code = first ? DVCreateOnlineDoc(connection, document, members, name, nullptr)
                 : DVUpdateOnlineDoc(connection, document, members, old_signature.c_str(),
                                     old_ext_signature.c_str(), old_ticket_cipher.c_str(), nullptr,
                                     name);
    if (code == SDK_SUCCESS) rollback.Keep();
    return code;
  });
}

SDKErrorCode DVGetDocMBInfo(void* connection, void* document, const char16_t* query,
                            char16_t** out) {
  static const char kName[] = "DVGetDocMBInfo";
  FuncTracer tracer(kName, __LINE__);
  if (!document || !out) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    auto* doc = static_cast<DVSecurityDocument*>(document);
    const dv::MarkInfoQuery chosen = dv::ReadMarkInfoQuery(query);
    Json::Value data;
    const SDKErrorCode code = ReadAndOpen(static_cast<IDVServerConnect*>(connection), doc, &data);
    if (code != SDK_SUCCESS) return code;
    const std::string target = dv::ChooseMarkInfoTarget(chosen, data);
    if (target.empty()) return LogErrorCode(kName, __LINE__, SDK_FAILED);
    Json::Value info;
    ConstructMBInfoData(info, data, target, DocGuid(doc), false);
    return CopyOut(kName, info, out);
  });
}

SDKErrorCode DVGetMBDocHistoryData(void* connection, void* document, char16_t** out) {
  static const char kName[] = "DVGetMBDocHistoryData";
  FuncTracer tracer(kName, __LINE__);
  if (!document || !out) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    Json::Value data;
    const SDKErrorCode code = ReadAndOpen(static_cast<IDVServerConnect*>(connection),
                                          static_cast<DVSecurityDocument*>(document), &data);
    if (code != SDK_SUCCESS) return code;
    const Json::Value* history = MarkMember(data, "_historyMBDatas");
    return CopyOut(kName, history ? *history : Json::Value(), out);
  });
}

SDKErrorCode DVUpdateDocMBInfo(void* connection, void* document, const char16_t* mark,
                               const char16_t* arguments) {
  static const char kName[] = "DVUpdateDocMBInfo";
  FuncTracer tracer(kName, __LINE__);
  if (!document) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    auto* doc = static_cast<DVSecurityDocument*>(document);
    dv::MarkUpdateArguments args;
    if (dv::ReadMarkUpdateArguments(arguments, &args) != SDK_SUCCESS || (!args.withdraw && !mark) ||
        !doc->GetCore()) {
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    }
    MarkUpdate update(static_cast<IDVServerConnect*>(connection), doc);
    SDKErrorCode code = update.Read(mark, args.withdraw);
    if (code == SDK_SUCCESS) code = update.Derive();
    if (code == SDK_SUCCESS) code = update.Run(args.output_path);
    return code;
  });
}
