// What the key-distribution client needs from the server client, which sits in a layer
// above this one and installs these functions when it starts. Until then (and for any
// member left empty) the client behaves as if there were no current connection. The
// connection is SDKConfig's current_connect: user_id answers its GetUserId, and
// sign_challenge its server's SignChallenge under its GetSessionId. The client calls them
// holding CurrentConnectLock, which keeps the connection alive meanwhile.
#ifndef DVSECDOC_DEVICES_KDC_SERVER_BINDING_H_
#define DVSECDOC_DEVICES_KDC_SERVER_BINDING_H_

#include <cstdint>
#include <functional>
#include <string>

class DVWindowsOnlineServerConnect;

struct KdcServerBinding {
  // The user id of `connect` (never null).
  std::function<int64_t(DVWindowsOnlineServerConnect* connect)> user_id;
  // The answer of the connection's server to `challenge`, signed under the connection's
  // session id; empty when the connection has no server or the signing fails.
  std::function<std::u16string(DVWindowsOnlineServerConnect* connect,
                               const std::u16string& challenge)>
      sign_challenge;
};

// Replaces the process's binding. Safe from any thread (the binding has its own lock); an
// operation already running keeps the copy it took.
void SetKdcServerBinding(KdcServerBinding binding);
// Installs `binding` unless both members of the installed one are set, in one step under
// the binding's lock. True when it was installed.
bool InstallKdcServerBindingUnlessComplete(KdcServerBinding binding);
// A copy of the installed binding (empty members when none was installed). Throws
// std::bad_alloc.
KdcServerBinding GetKdcServerBinding();

#endif  // DVSECDOC_DEVICES_KDC_SERVER_BINDING_H_
