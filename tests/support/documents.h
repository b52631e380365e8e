// Documents made or opened through the exports, closed by RAII, and a stand-in for a server
// connection.
#ifndef DVSECDOC_TESTS_SUPPORT_DOCUMENTS_H_
#define DVSECDOC_TESTS_SUPPORT_DOCUMENTS_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "dvsecdoc/documents.h"
#include "dvsecdoc/server_client.h"

namespace dvtest {

// Closes a document handle, expecting the close to succeed.
struct DocumentCloser {
  void operator()(void* document) const { EXPECT_EQ(0, DVCloseDocument(document)); }
};
using Document = std::unique_ptr<void, DocumentCloser>;

// A connection object that only has to be told apart from another one: not one of the
// library's own.
class StandInConnection : public IDVServerConnect {
 public:
  int32_t ClearSession() override { return 0; }
};

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_SUPPORT_DOCUMENTS_H_
