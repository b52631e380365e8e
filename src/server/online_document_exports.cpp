// The online document exports: the handle forms run the document operations, the text
// forms hand their texts straight to the server object, which checks them.
#include <exception>
#include <new>

#include "container/doc_types.h"
#include "container/security_document_handle.h"
#include "document/export_guard.h"
#include "dvsecdoc/doc_types.h"
#include "dvsecdoc/online_documents.h"
#include "foundation/logging.h"
#include "server/online_documents.h"
#include "server/server_connection.h"

namespace {

// The frame of the text forms: `call` runs with the connection when it has a server;
// otherwise the answer is 2.
template <class Connection, class Call>
SDKErrorCode CallWithServer(const char* name, Connection* connection, Call&& call) {
  return dv::GuardExport(name, [&]() -> SDKErrorCode {
    DVWindowsOnlineServerConnect* connect = dv::ConnectionWithServer(connection);
    if (!connect) return LogErrorCode(name, __LINE__, SDK_INVALID_ARGUMENT);
    return call(connect);
  });
}

}  // namespace

SDKErrorCode DVRegOnlineSecurityDocument(IDVServerConnect* connection, const char16_t* docsecretkey,
                                         const char16_t* docsign, const char16_t* docname,
                                         const char16_t* extdatasign, char16_t** docguid,
                                         char16_t** docencdata, char16_t** offlinedocencdata,
                                         char16_t** goldenkeyencdata, int64_t* docid) {
  static const char kName[] = "DVRegOnlineSecurityDocument";
  FuncTracer tracer(kName, __LINE__);
  return CallWithServer(kName, connection, [&](DVWindowsOnlineServerConnect* connect) {
    const int32_t content_type = ServerContentTypeOf(DVDocTypeFromSuffix(docname));
    return connect->GetServer()->Create(connect->GetSessionId(), docsecretkey, docsign, docname,
                                        content_type, extdatasign, docencdata, offlinedocencdata,
                                        goldenkeyencdata, docguid, docid);
  });
}

// Registers the document behind a handle with no extra JSON and no permissions. Only null pointers
// are refused here; whether the connection has a server is checked in UpdateTicketEncryptType.
SDKErrorCode DVRegOnlineSecurityDocument(void* connection, void* document,
                                         const char16_t* docname) {
  static const char kName[] = "DVRegOnlineSecurityDocument";
  FuncTracer tracer(kName, __LINE__);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    auto* connect = static_cast<IDVServerConnect*>(connection);
    auto* handle = static_cast<DVSecurityDocument*>(document);
    if (!connect || !handle) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    // This must come first, because DVCreateOnlineDoc copies the two cipher attributes set here
    // into its request.
    const SDKErrorCode code = UpdateTicketEncryptType(connect, handle);
    if (code != SDK_SUCCESS) return code;
    return DVCreateOnlineDoc(connect, handle, Json::Value(), docname, nullptr);
  });
}

SDKErrorCode DVExchange(IDVServerConnect* connection, const char16_t* docguid,
                        const char16_t* server_id, const char16_t* docencdata,
                        const char16_t* offlinedocencdata, const char16_t* docsign,
                        char16_t** docsecretkey, int64_t* docid) {
  static const char kName[] = "DVExchange";
  FuncTracer tracer(kName, __LINE__);
  return CallWithServer(kName, connection, [&](DVWindowsOnlineServerConnect* connect) {
    return connect->GetServer()->Exchange(connect->GetSessionId(), docguid, server_id, docencdata,
                                          offlinedocencdata, docsign, docsecretkey, docid, nullptr,
                                          nullptr);
  });
}

// Needs no guard or null check of its own, since ExchangeDocument does both. The caller gets
// neither creator nor rights, but the handle still stores them.
SDKErrorCode DVExchange(void* connection, void* document) {
  FuncTracer tracer("DVExchange", __LINE__);
  return ExchangeDocument(static_cast<IDVServerConnect*>(connection),
                          static_cast<DVSecurityDocument*>(document), nullptr, nullptr);
}

// Both creatorid and right may be null. They are written only after the answer has been stored in
// full, so on failure they keep the caller's values.
SDKErrorCode DVExchangeEx(void* connection, void* document, int64_t* creatorid,
                          tagDVDocumentPermission* right) {
  FuncTracer tracer("DVExchangeEx", __LINE__);
  return ExchangeDocument(static_cast<IDVServerConnect*>(connection),
                          static_cast<DVSecurityDocument*>(document), creatorid, right);
}

SDKErrorCode DVSaveDoc(IDVServerConnect* connection, const char16_t* docencdata,
                       const char16_t* docguid, const char16_t* server_id, const char16_t* docname,
                       const char16_t* docnewsign, const char16_t* docoldsign,
                       const char16_t* docsecretkey, const char16_t* extdatanewsign,
                       const char16_t* extdatasign, IDVDocumentPermissions* permissions,
                       const char16_t* offlinedocencdata, char16_t** docencdata_out,
                       char16_t** offlinedocencdata_out, char16_t** goldenkeyencdata_out,
                       char16_t** docguid_out, int64_t* docid) {
  static const char kName[] = "DVSaveDoc";
  FuncTracer tracer(kName, __LINE__);
  return CallWithServer(kName, connection, [&](DVWindowsOnlineServerConnect* connect) {
    return connect->GetServer()->Save(
        connect->GetSessionId(), docencdata, docguid, server_id, docname, docnewsign, docoldsign,
        docsecretkey, extdatanewsign, extdatasign, permissions, offlinedocencdata, docencdata_out,
        offlinedocencdata_out, goldenkeyencdata_out, docguid_out, docid);
  });
}

SDKErrorCode DVRequestAPI(void* connection, const char16_t* url, tagAccessMethod method,
                          const char16_t* body, char16_t** answer) {
  static const char kName[] = "DVRequestAPI";
  FuncTracer tracer(kName, __LINE__);
  return CallWithServer(kName, connection, [&](DVWindowsOnlineServerConnect* connect) {
    if (!url || !answer) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    return connect->GetServer()->GetDataFromAPI(connect->GetSessionId(), url, method, body, answer);
  });
}
