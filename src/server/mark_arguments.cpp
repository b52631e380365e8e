#include "server/mark_arguments.h"

#include "document/mark_json.h"
#include "document/mark_rules.h"
#include "foundation/conversions.h"

namespace dv {

namespace {

const Json::Value* ObjectMember(const Json::Value* value, const char* key) {
  const Json::Value* member = MarkMember(value, key);
  return member && member->isObject() ? member : nullptr;
}

// A member as stored, or the empty text when missing.
Json::Value StoredOrEmpty(const Json::Value* value) { return value ? *value : Json::Value(""); }

// UTF-8 `text` as UTF-16 when it converts whole: no zero character (a wide text handed
// on would end there) and no malformed sequence.
bool WholeText(const std::string& text, std::u16string* out) {
  if (text.find('\0') != std::string::npos) return false;
  std::u16string wide = Utf8ToWide(text);
  if (wide.empty() && !text.empty()) return false;
  out->swap(wide);
  return true;
}

bool MemberIs(const Json::Value& item, const char* key, int64_t expected) {
  int64_t value = 0;
  return IntegralValue(MarkMember(item, key), &value) && value == expected;
}

}  // namespace

bool ParseMarkHostText(const char16_t* text, Json::Value* out) {
  return text && ParseMarkJson(WideToUtf8(text), out);
}

SDKErrorCode ReadMarkUpdateArguments(const char16_t* text, MarkUpdateArguments* out) {
  Json::Value args;
  if (!ParseMarkHostText(text, &args) || !args.isObject()) return SDK_INVALID_ARGUMENT;
  const Json::Value* filepath = MarkMember(args, "filepath");
  if (!filepath || !filepath->isString()) return SDK_INVALID_ARGUMENT;
  const Json::Value* outpath = MarkMember(args, "outpath");
  const Json::Value* path = outpath && outpath->isString() ? outpath : filepath;
  const Json::Value* withdraw = MarkMember(args, "isWithdrawIssued");
  if (!withdraw || !withdraw->isBool()) return SDK_INVALID_ARGUMENT;
  std::u16string output_path;
  if (!WholeText(path->asString(), &output_path) || output_path.empty()) {
    return SDK_INVALID_ARGUMENT;
  }
  out->output_path.swap(output_path);
  out->withdraw = withdraw->asBool();
  return SDK_SUCCESS;
}

MarkInfoQuery ReadMarkInfoQuery(const char16_t* text) {
  MarkInfoQuery query;
  Json::Value parsed;
  if (!ParseMarkHostText(text, &parsed) || !parsed.isObject()) return query;
  const Json::Value* guid = MarkMember(parsed, "_mbInfoGuid");
  if (guid && guid->isString()) query.target = guid->asString();
  const Json::Value* latest = MarkMember(parsed, "is_get_latest_mb_info");
  query.latest = latest && latest->isBool() && latest->asBool();
  return query;
}

std::string ChooseMarkInfoTarget(const MarkInfoQuery& query, const Json::Value& data) {
  if (!query.target.empty()) return query.target;
  const Json::Value* guid = query.latest
                                ? MarkMember(data, "_mbInfoGuid")
                                : MarkMember(ObjectMember(&data, "_curMBData"), "_mbInfoGuid");
  return guid && guid->isString() ? guid->asString() : std::string();
}

const Json::Value* ChooseWithdrawState(const Json::Value& data) {
  const Json::Value* history = MarkMember(data, "_historyMBDatas");
  if (!history || !history->isArray()) return nullptr;
  int64_t bound = 0;
  for (const Json::Value& item : *history) {
    if (MemberIs(item, "_status", 3) && MemberIs(item, "_internalStatus", 2)) {
      if (!IntegralValue(MarkMember(item, "_dateLastModified"), &bound)) bound = 0;
      break;
    }
  }
  const Json::Value* chosen = nullptr;
  int64_t chosen_date = 0;
  for (const Json::Value& item : *history) {
    int64_t date = 0;
    if (!IntegralValue(MarkMember(item, "_dateLastModified"), &date)) continue;
    if (date <= 0 || date >= bound || date <= chosen_date) continue;
    if (MemberIs(item, "_status", 3) || !MemberIs(item, "_internalStatus", 2)) continue;
    chosen = &item;
    chosen_date = date;
  }
  return chosen;
}

SDKErrorCode ReadMarkState(const Json::Value& item, MarkState* out) {
  if (!item.isObject()) return SDK_INVALID_ARGUMENT;
  const Json::Value* doc_name = MarkMember(item, "_docName");
  const Json::Value* info_guid = MarkMember(item, "_mbInfoGuid");
  if (!doc_name || !doc_name->isString() || !WholeText(doc_name->asString(), &out->doc_name) ||
      !IntegralValue(MarkMember(item, "_status"), &out->status) || out->status < 1 ||
      out->status > 6 ||
      !IntegralValue(MarkMember(item, "_internalStatus"), &out->internal_status) || !info_guid ||
      !info_guid->isString()) {
    return SDK_INVALID_ARGUMENT;
  }
  out->info_guid = info_guid->asString();
  return SDK_SUCCESS;
}

SDKErrorCode BuildMarkUpdateMembers(const Json::Value& info, const Json::Value& data,
                                    const std::u16string& name, int64_t doc_id, bool first,
                                    const std::string& previous_info_guid, Json::Value* body) {
  (*body)["docmbguid"] = StoredOrEmpty(MarkMember(data, "_mbguid"));
  const Json::Value* current = ObjectMember(&info, "_curMBData");
  if (!current) return SDK_INVALID_ARGUMENT;
  int64_t status = 0;
  int64_t internal = 0;
  if (!ReadAsInt64(MarkMember(current, "_status"), &status) ||
      !ReadAsInt64(MarkMember(current, "_internalStatus"), &internal)) {
    return SDK_INVALID_ARGUMENT;
  }
  (*body)["docmbstatus"] = static_cast<Json::Int64>(status);
  if (internal == 2 || status == 1) {
    const Json::Value* permission = MarkMember(current, "_permissionData");
    Json::Value rights;
    if (!permission || !permission->isString() || !ParseMarkJson(permission->asString(), &rights)) {
      return SDK_INVALID_ARGUMENT;
    }
    (*body)["modifyrights"] = true;
    (*body)["docrights"] = rights;
  }
  Json::Value extra(Json::objectValue);
  extra["src_doc_name"] = WideToUtf8(name);
  extra["src_doc_id"] = static_cast<Json::Int64>(doc_id);
  extra["src_mb_info_guid"] = previous_info_guid;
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

std::u16string MarkHostText(const Json::Value& value) { return Utf8ToWide(CompactJson(value)); }

}  // namespace dv
