// The crypt type a marked document records: writing mark data sets the mark bit in
// "cryptType" and reading the type takes it off again, so a marked document opens with the
// cipher it was encrypted with, plug-in kinds of negative number included.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>

#include "document/document_pipeline.h"
#include "document/mark_data.h"
#include "foundation/hashing.h"
#include "pipeline_fixture.h"
#include "plugin_fixture.h"
#include "support/plugin_documents.h"

namespace {

using dvtest::PipelineTest;

class MarkedCryptType : public dvtest::OnePluginDocumentTest {
 protected:
  MarkedCryptType() : OnePluginDocumentTest("fake_crypto_minus") {}
};

// A document encrypted under `type` with a key part, then given mark data holding it.
std::unique_ptr<DVSecurityDocument> Marked(int32_t type, const std::string& plain) {
  PipelineTest::UseCryptType(type, 1);
  auto handle = PipelineTest::NewHandle();
  const std::string part = GenerateRandomHexId();
  dv::ComPtr<IStream> in = dvtest::MemoryStream(plain);
  EXPECT_EQ(0, _UpdateDocument(handle.get(), in.Get(), part));
  Json::Value data;
  data["_mbguid"] = "{M}";
  data["_mbEncryptKeyPart"] = part;
  data["_curMBData"]["_status"] = 2;
  data["_curMBData"]["_mbInfoGuid"] = "i";
  data["_curMBData"]["_levelItem"]["_level"] = 1;
  EXPECT_EQ(0, DVUpdateDocMBData(handle.get(), data));
  return handle;
}

TEST_F(MarkedCryptType, MarkedDocumentsOpenWithTheTypeTheyWereWrittenWith) {
  const struct {
    int32_t type;
    const char* recorded;
  } cases[] = {
      {-7, "-7"},          // the sign already holds the mark bit
      {-40000, "-40000"},  // setting the bit would change the number
      {7, "32775"},
      {2, "32770"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string plain = dvtest::PatternBytes(7000, static_cast<uint32_t>(c.type));
    auto handle = Marked(c.type, plain);
    EXPECT_EQ(c.recorded, PipelineTest::Meta(handle.get(), u"cryptType"));
    EXPECT_TRUE(plain == PipelineTest::Plain(handle.get()))
        << PipelineTest::Plain(handle.get()).substr(0, 12);
    EXPECT_EQ(1, handle->GetCore()->GetCryptTypeMaskFlag());
    PipelineTest::ExpectRoundTrip(templates_.path(), handle.get(), plain);
  }
}

}  // namespace
