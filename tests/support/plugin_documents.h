// Documents encrypted through one fake crypto plug-in: a plug-in folder whose configuration
// names only that plug-in, and a folder of the shipped templates.
#ifndef DVSECDOC_TESTS_SUPPORT_PLUGIN_DOCUMENTS_H_
#define DVSECDOC_TESTS_SUPPORT_PLUGIN_DOCUMENTS_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "container/container_test_util.h"
#include "crypto/plugin_fixture.h"
#include "support/test_support.h"

namespace dvtest {

class OnePluginDocumentTest : public PluginFolder {
 protected:
  // `plugin` is the fake plug-in's target name, e.g. "fake_crypto_alpha".
  explicit OnePluginDocumentTest(std::string plugin) : plugin_(std::move(plugin)) {}
  void SetUp() override {
    PluginFolder::SetUp();
    ASSERT_TRUE(PrepareTemplates(templates_.path()));
    Install(plugin_);
    WriteConfig(Config({{"ABCD", "plugins/" + plugin_}}));
  }

  const std::string plugin_;
  TempDir templates_;
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_SUPPORT_PLUGIN_DOCUMENTS_H_
