/*
 * Keeps one process-wide set of server callbacks in a function-local static, constructed on first
 * use.
 */
#include "devices/kdc_server_binding.h"

#include <utility>

namespace {

KdcServerBinding& Binding() {
  static KdcServerBinding binding;
  return binding;
}

}  // namespace

void SetKdcServerBinding(KdcServerBinding binding) { Binding() = std::move(binding); }

const KdcServerBinding& GetKdcServerBinding() { return Binding(); }
