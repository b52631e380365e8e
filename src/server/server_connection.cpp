#include "server/server_connection.h"

#include <climits>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "document/export_guard.h"
#include "dvsecdoc/memory.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"
#include "foundation/text_utils.h"
#include "server/server_kdc_binding.h"

namespace {

// A new server whose "/versions" request succeeded, in *server. 2, nothing sent, for a
// base URL that cannot be sent to as given.
SDKErrorCode MakeCheckedServer(const char16_t* source, uint32_t flags, bool source_is_json,
                               std::unique_ptr<DVWindowsOnlineServer>* server) {
  auto made = std::make_unique<DVWindowsOnlineServer>(source, flags, source_is_json);
  if (!made->HasSendableBaseUrls()) return SDK_INVALID_ARGUMENT;
  const SDKErrorCode code = made->GetVersions();
  if (code != SDK_SUCCESS) return code;
  *server = std::move(made);
  return SDK_SUCCESS;
}

// The body of both creating exports: a checked server made of `source`, handed out through
// `hand_out`, which takes it over and answers the handle for *out. 2 for a null source or out.
template <typename HandOut>
SDKErrorCode CreateServerExport(const char* name, const char16_t* source, uint32_t flags,
                                bool source_is_json, void** out, HandOut hand_out) {
  FuncTracer tracer(name, __LINE__);
  if (!source || !out) return LogErrorCode(name, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(name, [&]() -> SDKErrorCode {
    std::unique_ptr<DVWindowsOnlineServer> server;
    const SDKErrorCode code = MakeCheckedServer(source, flags, source_is_json, &server);
    if (code != SDK_SUCCESS) return LogErrorCode(name, __LINE__, code);
    *out = hand_out(std::move(server));
    return SDK_SUCCESS;
  });
}

// The logged line is this helper's for every caller; only `name` tells which export was called.
SDKErrorCode NotAvailable(const char* name) {
  return LogErrorCode(name, __LINE__, SDK_NOT_SUPPORTED);
}

// The company code of the extra sign-in JSON into *code: its "companyCode" when that is a
// string, else empty. False for one holding a NUL, which would be sent cut short at it.
bool ReadCompanyCode(const char16_t* extra, std::u16string* code) {
  code->clear();
  Json::Value root;
  if (!extra || !dv::ParseJsonText(WideToUtf8(extra), &root)) return true;
  const Json::Value* member = dv::JsonMember(root, "companyCode");
  if (member && member->isString()) *code = Utf8ToWide(member->asString());
  return code->find(u'\0') == std::u16string::npos;
}

// Lets a unique_ptr hold a session text from GetSessionId: such texts come from the SDK's own
// allocator and must go back through DVFreeWchar, not delete.
struct WideDeleter {
  void operator()(char16_t* text) const { DVFreeWchar(text); }
};

}  // namespace

// A null server is never private, even with `owns_server`: there is nothing that could leak, so
// SetAutoDeleteServer need not refuse anything for it.
DVWindowsOnlineServerConnect::DVWindowsOnlineServerConnect(DVWindowsOnlineServer* server,
                                                           uint32_t flags, bool owns_server)
    : flags_(flags),
      owned_server_(owns_server ? server : nullptr),
      server_(server),
      server_is_private_(owns_server && server) {}

DVWindowsOnlineServerConnect::~DVWindowsOnlineServerConnect() {
  // Under the lock: a key-distribution operation using this connection as the current one
  // finishes before the connection goes, and none starts on it after.
  std::lock_guard<std::mutex> hold(CurrentConnectLock());
  SDKConfig& config = GetSDKConfig();
  if (config.current_connect == this) config.current_connect = nullptr;
}

// Only the session and the user id are reset; the personal-user mark, the server and its ownership
// stay as they were.
int32_t DVWindowsOnlineServerConnect::ClearSession() {
  session_.clear();
  user_id_ = -1;
  return 0;
}

const char16_t* DVWindowsOnlineServerConnect::GetSessionId() const {
  return session_.empty() ? nullptr : session_.c_str();
}

void DVWindowsOnlineServerConnect::SetSessionId(const char16_t* session) {
  if (session) session_ = session;
}

// For a server the host also holds, ownership can go back and forth: true means the host must no
// longer release its server handle, false gives that duty back to it.
void DVWindowsOnlineServerConnect::SetAutoDeleteServer(bool owns_server) {
  if (!owns_server) {
    // Letting go of a server only this connection holds would leak it.
    if (server_is_private_) return;
    (void)owned_server_.release();  // the server stays with the host's handle
  } else if (!owned_server_) {
    // Reached only while nothing is owned. Resetting a unique_ptr to the pointer it already holds
    // would delete the server and keep a dangling pointer.
    owned_server_.reset(server_);
  }
}

DVWindowsOnlineServerConnect* SetCurrentServerConnect(IDVServerConnect* connection) {
  DVWindowsOnlineServerConnect* stored = dynamic_cast<DVWindowsOnlineServerConnect*>(connection);
  // The key-distribution client reaches the server only through the current connection.
  if (stored) dv::InstallServerKdcBinding();
  std::lock_guard<std::mutex> hold(CurrentConnectLock());
  GetSDKConfig().current_connect = stored;
  return stored;
}

namespace dv {

// The void* must have been made from an IDVServerConnect*, because the static_cast cannot check
// it. The dynamic_cast then turns another implementation into null, which the exports report as an
// invalid argument.
DVWindowsOnlineServerConnect* ConnectionFromHandle(void* connection) {
  return dynamic_cast<DVWindowsOnlineServerConnect*>(static_cast<IDVServerConnect*>(connection));
}

DVWindowsOnlineServerConnect* ConnectionWithServer(IDVServerConnect* connection) {
  DVWindowsOnlineServerConnect* connect = dynamic_cast<DVWindowsOnlineServerConnect*>(connection);
  return connect && connect->GetServer() ? connect : nullptr;
}

DVWindowsOnlineServerConnect* ConnectionWithServer(void* connection) {
  return ConnectionWithServer(static_cast<IDVServerConnect*>(connection));
}

DVWindowsOnlineServer* ServerFromHandle(void* server) {
  return dynamic_cast<DVWindowsOnlineServer*>(static_cast<IDVServer*>(server));
}

// Converts to the interface before the pointer loses its type, so that ServerFromHandle and
// DVReleaseDVServerHandle can cast it back to the same type.
void* ServerHandle(DVWindowsOnlineServer* server) { return static_cast<IDVServer*>(server); }

SDKErrorCode BindSessionRecord(DVWindowsOnlineServerConnect* connection, const char* record) {
  Json::Value root;
  if (!ParseJsonText(Base64Decode(record ? record : ""), &root) || !root.isObject()) {
    return SDK_INVALID_ARGUMENT;
  }
  const Json::Value* session = JsonMember(root, "nimb_sid");
  if (!session || !session->isString()) return SDK_INVALID_ARGUMENT;
  const std::string session_text = session->asString();
  const std::u16string wide = Utf8ToWide(session_text);
  if (wide.empty() && !session_text.empty()) return SDK_INVALID_ARGUMENT;  // not UTF-8
  // The session is kept as a C text: a NUL would cut it short.
  if (wide.find(u'\0') != std::u16string::npos) return SDK_INVALID_ARGUMENT;
  connection->SetSessionId(wide.c_str());
  int64_t user_id = 0;
  if (JsonInt64(JsonMember(root, "userid"), &user_id)) connection->SetUserId(user_id);
  const Json::Value* personal = JsonMember(root, "isPersonalUser");
  if (personal && personal->isBool()) connection->SetPersonalUser(personal->asBool());
  const Json::Value* auto_delete = JsonMember(root, "auto_delete_server");
  if (auto_delete && auto_delete->isBool()) connection->SetAutoDeleteServer(auto_delete->asBool());
  return SDK_SUCCESS;
}

}  // namespace dv

SDKErrorCode DVCreateOnlineServerConnection(const char16_t* url, const char16_t*, const char16_t*,
                                            const char16_t*, uint32_t flags, void** out) {
  return CreateServerExport("DVCreateOnlineServerConnection", url, flags, false, out,
                            [flags](std::unique_ptr<DVWindowsOnlineServer> server) -> void* {
                              auto connection = std::make_unique<DVWindowsOnlineServerConnect>(
                                  server.get(), flags, true);
                              (void)server.release();  // now the connection's
                              return static_cast<IDVServerConnect*>(connection.release());
                            });
}

SDKErrorCode DVCreateOnlineServerConnectionEx(const char16_t* json, const char16_t*,
                                              const char16_t*, const char16_t*, uint32_t flags,
                                              void** out) {
  return CreateServerExport("DVCreateOnlineServerConnectionEx", json, flags, true, out,
                            [](std::unique_ptr<DVWindowsOnlineServer> server) -> void* {
                              return dv::ServerHandle(server.release());
                            });
}

// This export and the three after it ignore their arguments and write no output, so a caller must
// go by the returned code alone.
SDKErrorCode DVCreateOfflineServerConnection(const char16_t*, const char16_t*, IDVServerConnect**) {
  return NotAvailable("DVCreateOfflineServerConnection");
}

SDKErrorCode DVCreateOutwardServerConnection(const char16_t*, IDVServerConnect**) {
  return NotAvailable("DVCreateOutwardServerConnection");
}

SDKErrorCode DVSigninOfflineServer(IDVServerConnect*, const char16_t*, const char16_t*) {
  return NotAvailable("DVSigninOfflineServer");
}

SDKErrorCode DVSigninOnlineServer(IDVServerConnect*, uint32_t&, uint32_t&) {
  return NotAvailable("DVSigninOnlineServer");
}

// Sends nothing to the server: it wraps a session the caller already has. A null session is
// allowed and gives a connection without one. The server stays the host's, as the connection is
// made without owning it.
SDKErrorCode DVSigninOnlineServer(void* server, const char16_t* session, int64_t user_id,
                                  void** out) {
  static const char kName[] = "DVSigninOnlineServer";
  FuncTracer tracer(kName, __LINE__);
  DVWindowsOnlineServer* target = dv::ServerFromHandle(server);
  if (!target || !out) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    auto connection = std::make_unique<DVWindowsOnlineServerConnect>(target, 0, false);
    connection->SetUserId(user_id);
    connection->SetSessionId(session);
    // Comes after the setters, so the current connection already has its user and session, and
    // before the release, so that the unique_ptr still cleans up if this throws.
    SetCurrentServerConnect(connection.get());
    *out = static_cast<IDVServerConnect*>(connection.release());
    return SDK_SUCCESS;
  });
}

SDKErrorCode DVSigninOnlineServer(void* server, const char16_t* account, const char16_t* password,
                                  void** out) {
  static const char kName[] = "DVSigninOnlineServer";
  FuncTracer tracer(kName, __LINE__);
  DVWindowsOnlineServer* target = dv::ServerFromHandle(server);
  if (!target || !account || !password || !out) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    char16_t* session_text = nullptr;
    int64_t user_id = -1;
    const SDKErrorCode code = target->GetSessionId(account, password, &session_text, &user_id);
    // Takes the text over before the code is tested, because GetSessionId can fail on the user id
    // after it has already allocated the session.
    std::unique_ptr<char16_t, WideDeleter> session(session_text);
    if (code != SDK_SUCCESS) return LogErrorCode(kName, __LINE__, code);
    // Picks the overload that takes a session and a user id. The connection copies the text, so
    // `session` may free it on return.
    return DVSigninOnlineServer(server, session.get(), user_id, out);
  });
}

SDKErrorCode DVSigninOnlineServerEx(void* server, const char16_t* user_name,
                                    const char16_t* password, const char16_t* extra, void** out) {
  static const char kName[] = "DVSigninOnlineServerEx";
  FuncTracer tracer(kName, __LINE__);
  DVWindowsOnlineServer* target = dv::ServerFromHandle(server);
  if (!target || !user_name || !password || !out) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    std::u16string entcode;
    if (!ReadCompanyCode(extra, &entcode))
      return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
    char16_t* session_text = nullptr;
    SDKErrorCode code = target->GetSessionId(
        user_name, password, entcode.empty() ? nullptr : entcode.c_str(), &session_text);
    std::unique_ptr<char16_t, WideDeleter> session(session_text);
    if (code != SDK_SUCCESS) return LogErrorCode(kName, __LINE__, code);
    int64_t user_id = -1;
    code = target->GetUserId(session.get(), &user_id);
    if (code != SDK_SUCCESS) return LogErrorCode(kName, __LINE__, code);
    return DVSigninOnlineServer(server, session.get(), user_id, out);
  });
}

// Replaces only the session text; the user id stays, and the connection does not become current.
SDKErrorCode DVBindOnlinServerSession(void* connection, const char16_t* session) {
  static const char kName[] = "DVBindOnlinServerSession";
  FuncTracer tracer(kName, __LINE__);
  DVWindowsOnlineServerConnect* target = dv::ConnectionFromHandle(connection);
  if (!target || !session) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    target->SetSessionId(session);
    return SDK_SUCCESS;
  });
}

SDKErrorCode DVBindOnlinServerSessionInfo(void* connection, const char* record) {
  static const char kName[] = "DVBindOnlinServerSessionInfo";
  FuncTracer tracer(kName, __LINE__);
  DVWindowsOnlineServerConnect* target = dv::ConnectionFromHandle(connection);
  if (!target) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    return LogErrorCode(kName, __LINE__, dv::BindSessionRecord(target, record));
  });
}

// Gives -1 for a connection whose user id was never set or was cleared.
SDKErrorCode DVGetUserID(void* connection, int64_t* out) {
  static const char kName[] = "DVGetUserID";
  FuncTracer tracer(kName, __LINE__);
  DVWindowsOnlineServerConnect* target = dv::ConnectionFromHandle(connection);
  if (!target || !out) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  *out = target->GetUserId();
  return SDK_SUCCESS;
}

// Without a session the host still gets an allocated text, an empty one, so success always means a
// buffer that must be freed.
SDKErrorCode DVGetUserSessionID(void* connection, char16_t** out) {
  static const char kName[] = "DVGetUserSessionID";
  FuncTracer tracer(kName, __LINE__);
  DVWindowsOnlineServerConnect* target = dv::ConnectionFromHandle(connection);
  if (!target || !out) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  const char16_t* session = target->GetSessionId();
  const size_t length = WideLength(session);
  // The terminator has to fit in the int32_t count too: 2147483646 characters make 2147483647, one
  // more would overflow.
  if (length >= static_cast<size_t>(INT32_MAX))
    return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
  char16_t* copy = DVAllocateWchar(static_cast<int32_t>(length + 1), session ? session : u"");
  if (!copy) return LogErrorCode(kName, __LINE__, SDK_OUT_OF_MEMORY);
  *out = copy;
  return SDK_SUCCESS;
}

// Also destroys the server if the connection owns it, and clears the current connection if it is
// this one. A null handle does nothing.
void DVReleaseDVServerConnectHandle(void* connection) {
  FuncTracer tracer("DVReleaseDVServerConnectHandle", __LINE__);
  delete static_cast<IDVServerConnect*>(connection);
}

// Connections keep a plain pointer to their server, so those that borrow this one must be released
// first, and a server whose ownership went to a connection must not be released here as well.
void DVReleaseDVServerHandle(void* server) {
  FuncTracer tracer("DVReleaseDVServerHandle", __LINE__);
  delete static_cast<IDVServer*>(server);
}
