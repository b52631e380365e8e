#include "devices/kdc_server_binding.h"

#include <mutex>
#include <utility>

namespace {

struct BindingStore {
  std::mutex lock;
  KdcServerBinding binding;
};

BindingStore& Store() {
  static BindingStore store;
  return store;
}

}  // namespace

void SetKdcServerBinding(KdcServerBinding binding) {
  BindingStore& store = Store();
  std::lock_guard<std::mutex> hold(store.lock);
  std::swap(store.binding, binding);  // the old functions are destroyed after the lock
}

bool InstallKdcServerBindingUnlessComplete(KdcServerBinding binding) {
  BindingStore& store = Store();
  std::lock_guard<std::mutex> hold(store.lock);
  if (store.binding.user_id && store.binding.sign_challenge) return false;
  std::swap(store.binding, binding);
  return true;
}

KdcServerBinding GetKdcServerBinding() {
  BindingStore& store = Store();
  std::lock_guard<std::mutex> hold(store.lock);
  return store.binding;
}
