// The server client's side of the key-distribution client's binding: the current
// connection's user id, and its server's signature of a login challenge under its session.
#ifndef DVSECDOC_SERVER_SERVER_KDC_BINDING_H_
#define DVSECDOC_SERVER_SERVER_KDC_BINDING_H_

#include "devices/kdc_server_binding.h"

namespace dv {

// The binding over a DVWindowsOnlineServerConnect: user_id is its GetUserId; sign_challenge
// is its server's SignChallenge under its GetSessionId, empty without a server or session
// and on any failure (nothing thrown).
KdcServerBinding ServerKdcBinding();

// Installs ServerKdcBinding unless a complete binding is installed already. Called when a
// connection becomes current, the only way the key-distribution client reaches a server.
void InstallServerKdcBinding();

}  // namespace dv

#endif  // DVSECDOC_SERVER_SERVER_KDC_BINDING_H_
