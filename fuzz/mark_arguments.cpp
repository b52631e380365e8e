// Feeds arbitrary host texts to the readers of the classification-mark workflow: the
// update arguments, the mark text (as the host's new state and as stored mark data, whose
// history a withdrawal chooses from) and the information query, then derives the new mark
// data, its information and the request members as an update does, and builds the info and
// history texts handed to the host. The input is up to three texts split at 0xff bytes
// (arguments, mark, query); the first byte chooses the flags and whether the texts are
// UTF-8 or raw UTF-16 code units (lone surrogates included).
#include "server/mark_arguments.h"

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "container/doc_types.h"
#include "container/security_document_handle.h"
#include "document/mark_data.h"
#include "document/mark_json.h"
#include "document/mark_rules.h"
#include "foundation/conversions.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::u16string HostText(const std::string& bytes, bool raw_units) {
  if (!raw_units) return Utf8ToWide(bytes);
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                          static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return units;
}

void ReadArguments(const std::u16string& text) {
  dv::MarkUpdateArguments args;
  if (dv::ReadMarkUpdateArguments(text.c_str(), &args) != 0) return;
  Check(!args.output_path.empty());
  Check(args.output_path.find(u'\0') == std::u16string::npos);
  Check(!WideToUtf8(args.output_path).empty());
}

// A text handed to the host parses back as JSON of the same type.
void CheckHostText(const Json::Value& value) {
  const std::u16string text = dv::MarkHostText(value);
  Check(!text.empty());
  Json::Value back;
  Check(dv::ParseMarkJson(WideToUtf8(text), &back));
  Check(back.type() == value.type() || (back.isNumeric() && value.isNumeric()));
}

// What the data writer accepts after CheckDocMBData, it never refuses as invalid.
void CheckWriter(const Json::Value& data) {
  if (CheckDocMBData(data) != 0) return;
  DVSecurityDocument handle(kDocTypeWord);
  Check(DVUpdateDocMBData(&handle, data) != 2);
}

void Derive(const Json::Value& mark, const Json::Value& stored, const dv::MarkInfoQuery& query,
            bool withdraw, bool first) {
  Json::Value item;
  if (withdraw) {
    if (const Json::Value* chosen = dv::ChooseWithdrawState(stored)) {
      int64_t internal = 0;
      int64_t date = 0;
      Check(dv::IntegralValue(dv::MarkMember(chosen, "_internalStatus"), &internal) &&
            internal == 2);
      Check(dv::IntegralValue(dv::MarkMember(chosen, "_dateLastModified"), &date) && date > 0);
      item = *chosen;
    }
  } else if (const Json::Value* current = dv::MarkMember(mark, "_curMBData")) {
    item = *current;
  }
  dv::MarkState state;
  if (dv::ReadMarkState(item, &state) != 0) return;
  Check(state.status >= 1 && state.status <= 6);
  Check(state.doc_name.find(u'\0') == std::u16string::npos);
  Json::Value marked = first ? Json::Value() : stored;
  if (ConstructNewMBData(withdraw ? Json::Value() : mark, withdraw ? item : Json::Value(), &marked,
                         first, withdraw) != 0) {
    return;
  }
  Json::Value info;
  ConstructMBInfoData(info, marked, state.info_guid, "doc", withdraw);
  CheckHostText(info);
  Json::Value body(Json::objectValue);
  if (dv::BuildMarkUpdateMembers(info, marked, state.doc_name, 7, first, "prev", &body) == 0) {
    Check(body.isMember("docmbguid") && body["extra"].isObject());
    Check(first ? body.isMember("docmbdata") : body.isMember("docmblevel"));
  }
  if (marked.isObject()) marked["_mbEncryptKeyPart"] = std::string(32, 'a');
  CheckWriter(marked);
  Json::Value chosen_info;
  ConstructMBInfoData(chosen_info, stored, dv::ChooseMarkInfoTarget(query, stored), "doc", false);
  CheckHostText(chosen_info);
  const Json::Value* history = dv::MarkMember(stored, "_historyMBDatas");
  CheckHostText(history ? *history : Json::Value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::vector<std::string> texts(3);
  size_t part = 0;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xff && part + 1 < texts.size()) {
      ++part;
    } else {
      texts[part].push_back(static_cast<char>(data[i]));
    }
  }
  const bool raw_units = flags & 4;
  ReadArguments(HostText(texts[0], raw_units));
  const std::u16string mark_text = HostText(texts[1], raw_units);
  const dv::MarkInfoQuery query = dv::ReadMarkInfoQuery(HostText(texts[2], raw_units).c_str());
  Json::Value mark;
  if (!dv::ParseMarkHostText(mark_text.c_str(), &mark)) return 0;
  Derive(mark, mark, query, flags & 1, flags & 2);
  return 0;
}
