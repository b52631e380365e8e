/*
 * Reads a document's "server_id" attribute; empty without a document or multi-server support.
 */
#include "container/security_document_handle.h"
#include "foundation/config.h"

std::u16string GetDocServerId(DVSecurityDocument* document) {
  if (!document || !GetSDKConfig().support_multi_server) return std::u16string();
  return document->GetExtAttribute(u"server_id");
}
