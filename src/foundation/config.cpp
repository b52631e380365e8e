#include "foundation/config.h"

#include <ostream>
#include <utility>

#include "foundation/deployment_settings.h"

namespace {

// The lock of the record's texts. Constant-initialised, so usable during static
// initialisation of other objects.
std::mutex g_text_lock;
std::mutex g_current_connect_lock;

SDKConfig MakeDefaultConfig() {
  SDKConfig config;
  // The default session id is a deployment value; without it the id stays empty and the
  // key-distribution service, its only user, refuses to work.
  std::string session_id;
  PeekDeploymentString("crypt_session_id", &session_id);
  config.crypt_session_id = std::move(session_id);
  return config;
}

}  // namespace

ConfigText& ConfigText::operator=(std::string text) {
  {
    std::lock_guard<std::mutex> hold(g_text_lock);
    text_.swap(text);
  }
  return *this;  // the old text is freed here, after the lock is let go
}

std::string ConfigText::Get() const {
  std::lock_guard<std::mutex> hold(g_text_lock);
  return text_;
}

bool ConfigText::empty() const {
  std::lock_guard<std::mutex> hold(g_text_lock);
  return text_.empty();
}

size_t ConfigText::size() const {
  std::lock_guard<std::mutex> hold(g_text_lock);
  return text_.size();
}

bool operator==(const ConfigText& text, const std::string& other) { return text.Get() == other; }

std::ostream& operator<<(std::ostream& out, const ConfigText& text) { return out << text.Get(); }

SDKConfig& GetSDKConfig() {
  static SDKConfig config = MakeDefaultConfig();
  return config;
}

std::mutex& CurrentConnectLock() { return g_current_connect_lock; }
