#include "foundation/config.h"

#include "foundation/deployment_settings.h"

namespace {

SDKConfig MakeDefaultConfig() {
  SDKConfig config;
  // The default session id is a deployment value; without it the id stays empty and the
  // key-distribution service, its only user, refuses to work.
  PeekDeploymentString("crypt_session_id", &config.crypt_session_id);
  return config;
}

}  // namespace

SDKConfig& GetSDKConfig() {
  static SDKConfig config = MakeDefaultConfig();
  return config;
}
