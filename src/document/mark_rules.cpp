/*
 * Keeps the workflow history of a classification mark as JSON, derives from it the information
 * handed out about the mark, and answers whether the mark is issued. Recording goes through
 * RecordState, which checks the incoming state and then has NextHistory rebuild the history, with
 * Superseded deciding item by item what drops out. The other two functions only read the history
 * that recording left behind. Nothing is shared between calls; all state lives in the JSON values
 * passed in.
 */
#include "document/mark_rules.h"

#include <exception>
#include <utility>

#include "document/mark_json.h"
#include "foundation/logging.h"

namespace {

constexpr int64_t kStatusIssued = 3;
constexpr int64_t kInternalRecorded = 1;
constexpr int64_t kInternalCurrent = 2;

// Null passes because jsoncpp turns a null value into an object on the first member assignment;
// another type would make that assignment fail.
bool ObjectOrNull(const Json::Value& value) { return value.isObject() || value.isNull(); }

// Whether recording `state` (status `status`) removes `item` from the history.
bool Superseded(const Json::Value& item, const Json::Value& state, int64_t status, bool withdraw) {
  // With history statuses 1, 2, 3, recording a state of status 2 drops the old 2 and gives 1, 3,
  // 2, while withdrawing gives 1, 2.
  const Json::Value* item_status = dv::MarkMember(item, "_status");
  if (withdraw) return dv::MarkJsonEqual(item_status, Json::Value(Json::Int64{kStatusIssued}));
  // The dereference relies on RecordState having checked that "_status" is present and integral; a
  // withdrawal has already returned above.
  const Json::Value& state_status = *dv::MarkMember(state, "_status");
  if (status >= 1 && status <= 3) return dv::MarkJsonEqual(item_status, state_status);
  // For 4 to 6 the internal status counts too: a new 5 replaces an earlier 5 whose internal status
  // is 1, but one with internal status 2 stays.
  if (status >= 4 && status <= 6) {
    return dv::MarkJsonEqual(item_status, state_status) &&
           dv::MarkJsonEqual(dv::MarkMember(item, "_internalStatus"),
                             Json::Value(Json::Int64{kInternalRecorded}));
  }
  return false;
}

// The history of `data` without the superseded items, and with `state` appended unless
// withdrawing. Requires: `state` holds an integral "_status".
Json::Value NextHistory(const Json::Value& data, const Json::Value& state, bool withdraw) {
  int64_t status = 0;  // a status beyond 64 bits is "any other" and removes nothing
  dv::IntegralValue(dv::MarkMember(state, "_status"), &status);
  Json::Value history(Json::arrayValue);
  const Json::Value* old = dv::MarkMember(data, "_historyMBDatas");
  // A missing or non-array history counts as empty, so the result is then at most the new state.
  if (old && old->isArray()) {
    for (const Json::Value& item : *old) {
      if (!Superseded(item, state, status, withdraw)) history.append(item);
    }
  }
  if (!withdraw) history.append(state);
  return history;
}

SDKErrorCode RecordState(const Json::Value& new_data, const Json::Value& withdraw_item,
                         Json::Value* data, bool first, bool withdraw) {
  static const char kName[] = "ConstructNewMBData";
  // A copy: `data` may be the very value the state comes from.
  const Json::Value* source = withdraw ? &withdraw_item : dv::MarkMember(new_data, "_curMBData");
  if (!source || !source->isObject()) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  const Json::Value state = *source;
  int64_t internal = 0;
  const Json::Value* internal_status = dv::MarkMember(state, "_internalStatus");
  if (!dv::IsIntegralMember(internal_status)) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  dv::IntegralValue(internal_status, &internal);
  // With `first` the old *data is about to be overwritten, so only the shape of `new_data`
  // matters.
  if (!ObjectOrNull(first ? new_data : *data)) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  // A later state with internal status 1 leaves "_curMBData" alone and shows up only in the
  // history.
  if (first) {
    *data = new_data;
  } else if (internal == kInternalCurrent) {
    (*data)["_curMBData"] = state;
  }
  if (!dv::IsIntegralMember(dv::MarkMember(state, "_status"))) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  // Built aside because it reads the old array inside *data, which the swap below then replaces.
  Json::Value history = NextHistory(*data, state, withdraw);
  (*data)["_mbInfoGuid"] = dv::MarkText(dv::MarkMember(state, "_mbInfoGuid"));
  (*data)["_historyMBDatas"].swap(history);
  return SDK_SUCCESS;
}

}  // namespace

SDKErrorCode ConstructNewMBData(const Json::Value& new_data, const Json::Value& withdraw_item,
                                Json::Value* data, bool first, bool withdraw) {
  static const char kName[] = "ConstructNewMBData";
  if (!data) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  try {
    return RecordState(new_data, withdraw_item, data, first, withdraw);
  } catch (const std::exception&) {  // memory while copying values
    return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
  }
}

Json::Value& ConstructMBInfoData(Json::Value& out, const Json::Value& data,
                                 const std::string& target_info_guid, const std::string& doc_guid,
                                 bool withdraw) {
  try {
    Json::Value info = data.isObject() ? data : Json::Value(Json::objectValue);
    std::string guids;
    Json::Value chosen;
    const Json::Value* history = dv::MarkMember(data, "_historyMBDatas");
    if (history && history->isArray()) {
      for (const Json::Value& item : *history) {
        const std::string guid = dv::MarkText(dv::MarkMember(item, "_mbInfoGuid"));
        if (guid.empty()) continue;
        if (!guids.empty()) guids += ',';
        guids += guid;
        // No break here: a later item with the same GUID overwrites the earlier choice, and the
        // GUID list needs the whole history.
        if (!target_info_guid.empty() && guid == target_info_guid) chosen = item;
      }
    }
    info.removeMember("_historyMBDatas");
    info["_curMBData"].swap(chosen);
    info["history_mb_info_guids"] = guids;
    info["docguid"] = doc_guid;
    // Read from `data`, since "_curMBData" in `info` already holds the chosen item.
    info["real_mb_info_guid"] =
        dv::MarkText(dv::MarkMember(dv::MarkMember(data, "_curMBData"), "_mbInfoGuid"));
    info["is_withdraw_issued_operation"] = withdraw;
    // `out` is touched only now, so it may be the same value as `data`.
    out.swap(info);
  } catch (const std::exception&) {
    out = Json::Value();
  }
  return out;
}

bool IsDocMBIssued(const Json::Value& data) {
  const Json::Value* history = dv::MarkMember(data, "_historyMBDatas");
  if (!history || !history->isArray()) return false;
  for (const Json::Value& item : *history) {
    int64_t status = 0;
    int64_t internal = 0;
    // Both values must sit in the same item; "_curMBData" is not consulted.
    if (dv::ReadAsInt64(dv::MarkMember(item, "_status"), &status) &&
        dv::ReadAsInt64(dv::MarkMember(item, "_internalStatus"), &internal) &&
        status == kStatusIssued && internal == kInternalCurrent) {
      return true;
    }
  }
  return false;
}
