/*
 * Lets a host describe a document kind of its own and add it to the process-wide type table. A
 * description starts with defaults but no type and no suffix, so the host must supply at least
 * those two before registration accepts it. Setters store what they get without judging it; the
 * checks run at registration, which copies the description into the table. The host keeps the
 * description afterwards and ends it through the release function.
 */
#include "container/custom_doc_type.h"

#include <new>

#include "dvsecdoc/result_codes.h"
#include "foundation/logging.h"

namespace {

// Null becomes the empty text, which registration later refuses as an incomplete description.
void AssignText(std::u16string* target, const char16_t* text) {
  try {
    target->assign(text ? text : u"");
  } catch (const std::bad_alloc&) {
    // The old text stays; registration then judges what the description holds.
  }
}

// Whether a description can become a row of the table.
bool IsComplete(const DocTypeInfo& info) {
  return info.type != kDocTypeNone && (info.kind == 0 || info.kind == 1) &&
         !info.suffixes.empty() && !info.default_suffix.empty() &&
         !info.content_stream_name.empty() && !info.template_name.empty();
}

}  // namespace

DVSecurityDocumentCustom::DVSecurityDocumentCustom() {
  info_.type = kDocTypeNone;
  info_.kind = 0;
  info_.default_suffix = u"doc";
  info_.content_stream_name = u"UserContent";
  info_.template_name = u"secdoctemplate.doc";
}

int32_t DVSecurityDocumentCustom::SetType(int32_t type) {
  info_.type = type;
  return 0;
}

int32_t DVSecurityDocumentCustom::SetKind(int32_t kind) {
  info_.kind = kind;
  return 0;
}

int32_t DVSecurityDocumentCustom::AddSuffix(const char16_t* suffix) {
  try {
    info_.suffixes.emplace_back(suffix ? suffix : u"");
  } catch (const std::bad_alloc&) {
    // Nothing is appended.
  }
  return 0;
}

int32_t DVSecurityDocumentCustom::SetDefaultSuffix(const char16_t* suffix) {
  AssignText(&info_.default_suffix, suffix);
  return 0;
}

int32_t DVSecurityDocumentCustom::SetContentStreamName(const char16_t* name) {
  AssignText(&info_.content_stream_name, name);
  return 0;
}

int32_t DVSecurityDocumentCustom::SetTemplateName(const char16_t* name) {
  AssignText(&info_.template_name, name);
  return 0;
}

int32_t DVCreateSecurityDocumentCustom(IDVSecurityDocumentCustom** out) {
  if (!out) return LogErrorCode("DVCreateSecurityDocumentCustom", __LINE__, SDK_INVALID_ARGUMENT);
  DVSecurityDocumentCustom* custom = new (std::nothrow) DVSecurityDocumentCustom();
  if (!custom) return LogErrorCode("DVCreateSecurityDocumentCustom", __LINE__, SDK_OUT_OF_MEMORY);
  *out = custom;
  return SDK_SUCCESS;
}

int32_t DVRegistSecurityDocumentCustom(IDVSecurityDocumentCustom* custom) {
  FuncTracer tracer("DVRegistSecurityDocumentCustom", __LINE__);
  // The cast yields null for a null pointer and for another implementation of the interface, so
  // both end as an invalid argument.
  auto* description = dynamic_cast<DVSecurityDocumentCustom*>(custom);
  if (!description || !IsComplete(description->GetInfo())) {
    return LogErrorCode("DVRegistSecurityDocumentCustom", __LINE__, SDK_INVALID_ARGUMENT);
  }
  const DocTypeInfo& info = description->GetInfo();
  try {
    DocTypeTable& table = GetDocTypeTable();
    // Fetching the table adds the built-in rows first, so types 0 to 4 are refused here just like
    // a type registered earlier; the existing row stays.
    if (table.count(info.type)) return SDK_CUSTOM_KIND_REGISTERED;
    // The row is a copy, so later setter calls on the description do not reach it.
    table.emplace(info.type, info);
  } catch (const std::bad_alloc&) {
    return LogErrorCode("DVRegistSecurityDocumentCustom", __LINE__, SDK_OUT_OF_MEMORY);
  }
  return SDK_SUCCESS;
}

void DVReleasePointer(IDVSecurityDocumentCustom* custom) {
  FuncTracer tracer("DVReleasePointer", __LINE__);
  delete custom;
}
