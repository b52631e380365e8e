// The connection object behind IDVServerConnect: a server, the session id and user id of
// the signed-in user and whether that user is a personal user. Not for several threads.
#ifndef DVSECDOC_SERVER_SERVER_CONNECTION_H_
#define DVSECDOC_SERVER_SERVER_CONNECTION_H_

#include <cstdint>
#include <memory>
#include <string>

#include "dvsecdoc/server_client.h"
#include "server/online_server.h"

class DVWindowsOnlineServerConnect : public IDVServerConnect {
 public:
  // User id -1, no session, not a personal user. With `owns_server` the server is the
  // connection's alone (no one else holds it) and is destroyed with it, whatever
  // SetAutoDeleteServer says later. `flags` is kept without effect.
  DVWindowsOnlineServerConnect(DVWindowsOnlineServer* server, uint32_t flags, bool owns_server);
  // Destroys an owned server and clears the current connection when it is this one, under
  // CurrentConnectLock (so it may wait for a key-distribution operation using it).
  ~DVWindowsOnlineServerConnect() override;
  DVWindowsOnlineServerConnect(const DVWindowsOnlineServerConnect&) = delete;
  DVWindowsOnlineServerConnect& operator=(const DVWindowsOnlineServerConnect&) = delete;

  int32_t ClearSession() override;

  // Borrowed for the connection's life.
  DVWindowsOnlineServer* GetServer() const { return server_; }
  // The session text (valid until it next changes), or null when there is none.
  const char16_t* GetSessionId() const;
  // Copies the text; null leaves the session as it was.
  void SetSessionId(const char16_t* session);
  int64_t GetUserId() const { return user_id_; }
  void SetUserId(int64_t user_id) { user_id_ = user_id; }
  bool IsPersonalUser() const { return personal_user_; }
  void SetPersonalUser(bool personal_user) { personal_user_ = personal_user; }
  // Whether releasing the connection destroys its server. False is ignored for a server
  // the connection was made owning: no one else could ever destroy it.
  void SetAutoDeleteServer(bool owns_server);
  bool OwnsServer() const { return owned_server_ != nullptr; }
  uint32_t flags() const { return flags_; }

 private:
  uint32_t flags_;
  std::unique_ptr<DVWindowsOnlineServer> owned_server_;  // set while the server is owned
  DVWindowsOnlineServer* server_;
  bool server_is_private_;  // made owning it: the host has no handle to the server
  int64_t user_id_ = -1;
  std::u16string session_;
  bool personal_user_ = false;
};

// Makes `connection` the current connection of the configuration when it is a
// DVWindowsOnlineServerConnect, else (null included) clears it; returns what was stored.
// A connection made current also installs the key-distribution client's server binding.
// Safe from any thread; takes CurrentConnectLock, so it waits for a key-distribution
// operation that is using the current connection.
DVWindowsOnlineServerConnect* SetCurrentServerConnect(IDVServerConnect* connection);

namespace dv {

// The connection behind a connection handle; null for null or another implementation.
DVWindowsOnlineServerConnect* ConnectionFromHandle(void* connection);
// The connection behind a connection interface or a host's connection handle, when it is
// this library's connection and has a server; null otherwise (null included). Borrowed.
DVWindowsOnlineServerConnect* ConnectionWithServer(IDVServerConnect* connection);
DVWindowsOnlineServerConnect* ConnectionWithServer(void* connection);
// The server behind a server handle; null for null.
DVWindowsOnlineServer* ServerFromHandle(void* server);
// The handle the host receives for a server.
void* ServerHandle(DVWindowsOnlineServer* server);

// Applies a session record (see DVBindOnlinServerSessionInfo) to `connection`. 0; 2, the
// connection unchanged, for a record that is not Base64 of a JSON object with a "nimb_sid"
// string of UTF-8 without a NUL. Requires: connection not null; record may be null (empty).
SDKErrorCode BindSessionRecord(DVWindowsOnlineServerConnect* connection, const char* record);

}  // namespace dv

#endif  // DVSECDOC_SERVER_SERVER_CONNECTION_H_
