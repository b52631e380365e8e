#include "server/server_kdc_binding.h"

#include <exception>
#include <string>

#include "server/online_server.h"
#include "server/server_connection.h"

namespace dv {

namespace {

int64_t ConnectionUserId(DVWindowsOnlineServerConnect* connect) { return connect->GetUserId(); }

std::u16string SignWithConnection(DVWindowsOnlineServerConnect* connect,
                                  const std::u16string& challenge) {
  // Either one may be missing, as a connection can exist before a session is bound to it.
  DVWindowsOnlineServer* server = connect->GetServer();
  const char16_t* session = connect->GetSessionId();
  if (!server || !session) return std::u16string();
  try {
    return server->SignChallenge(session, challenge.c_str());
  } catch (const std::exception&) {  // memory ran out: no signature, as any other failure
    return std::u16string();
  }
}

}  // namespace

KdcServerBinding ServerKdcBinding() {
  KdcServerBinding binding;
  binding.user_id = &ConnectionUserId;
  binding.sign_challenge = &SignWithConnection;
  return binding;
}

void InstallServerKdcBinding() { InstallKdcServerBindingUnlessComplete(ServerKdcBinding()); }

}  // namespace dv
