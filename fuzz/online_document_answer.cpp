// Feeds arbitrary bytes, read as JSON, to the readers of the online document operations:
// the versions answer's ticket ciphers, the create/save and open answers stored into a
// document handle, and the mark fields of decoded mark data.
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "container/doc_types.h"
#include "container/security_document_handle.h"
#include "server/online_documents.h"
#include "server/online_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value answer;
  dv::ParseJsonText(std::string(reinterpret_cast<const char*>(data), size), &answer);
  std::u16string ticket_cipher;
  std::u16string goldenkey_cipher;
  dv::ReadTicketCiphers(answer, &ticket_cipher, &goldenkey_cipher);
  if (ticket_cipher.empty() && !answer.isObject()) std::abort();  // the default is never empty
  {
    DVSecurityDocument document(kDocTypeWord);
    dv::StoreTicketsAnswer(answer, &document);
  }
  {
    DVSecurityDocument document(kDocTypeWord);
    tagDVDocumentPermission right = {};
    dv::StoreOpenAnswer(answer, &document, &right);
  }
  Json::Value fields;
  if (dv::AddMarkFields(answer, &fields) == SDK_SUCCESS && answer.isObject() &&
      !fields.isObject()) {
    std::abort();
  }
  return 0;
}
