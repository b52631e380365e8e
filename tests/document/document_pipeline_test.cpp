#include "document/document_pipeline.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "document/crypt_dispatch.h"
#include "document/mark_data.h"
#include "fakes/fault_stream.h"
#include "foundation/fast_stream.h"
#include "foundation/hashing.h"
#include "foundation/text_utils.h"
#include "pipeline_fixture.h"

namespace {

using dv::ComPtr;
using dvtest::FaultPlan;
using dvtest::FaultStream;
using dvtest::MemoryStream;
using dvtest::PatternBytes;
using dvtest::StreamBytes;

// The tests change the process-wide configuration; each starts from the one it found, so
// they pass in any order within one process.
class DocumentPipeline : public dvtest::PipelineTest {
 protected:
  // The copy is taken before the base SetUp runs, so TearDown also undoes whatever that changes in
  // the configuration.
  void SetUp() override {
    saved_config_ = GetSDKConfig();
    PipelineTest::SetUp();
  }
  void TearDown() override { GetSDKConfig() = saved_config_; }

 private:
  SDKConfig saved_config_;
};

// The length test also refuses the empty text, in which find_first_not_of finds nothing either.
bool IsLowerHex32(const std::string& text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// An empty part leaves the key as it is. Otherwise the result is the MD5 hex text of key followed
// by part, cut to the key's own length: a key of 10 characters gives 10 digits and an empty key
// gives none. A key of 40 characters gives just the 32 digits that MD5 has; nothing is padded.
TEST(DocumentMixKeyPart, Cases) {
  const std::string part = "0123456789abcdef0123456789abcdef";
  const std::string key32 = "ffffffffffffffffffffffffffffffff";
  const std::string digest = StringMd5Hex32(key32 + part);
  const struct {
    std::string key, part, expected;
  } cases[] = {
      {key32, "", key32},
      {"short", "", "short"},
      {key32, part, digest},
      {"0123456789", part, StringMd5Hex32("0123456789" + part).substr(0, 10)},
      {"", part, ""},
      {std::string(40, 'k'), part, StringMd5Hex32(std::string(40, 'k') + part)},
  };
  for (const auto& c : cases) {
    // The old text makes the empty-key case meaningful: the output has to be overwritten even when
    // the result is empty.
    std::string out = "stale";
    EXPECT_HR_OK(_mixKeyPart(c.key, c.part, &out));
    EXPECT_EQ(c.expected, out) << c.key << " / " << c.part;
  }
  // Keeps the third case honest: if key and digest were equal, a mix that returned the key
  // unchanged would pass it.
  EXPECT_NE(key32, digest);
  // The digests as md5sum gives them, so the hashing is not only checked against itself.
  EXPECT_EQ("cfa9f0b0a80f49f1ce29820fdf06de96", digest);
  std::string ten;
  EXPECT_HR_OK(_mixKeyPart("0123456789", part, &ten));
  EXPECT_EQ("7bc4a8782b", ten);
}

// Every crypt type served without a device or a plug-in, each mode of type 5, across the
// package's segment size and for empty content.
TEST_F(DocumentPipeline, CryptTypesRoundTripThroughFileAndStorage) {
  const struct {
    int32_t type, mode;
  } cases[] = {{0, 0}, {2, 0}, {4, 0}, {4, 3}, {5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}};
  for (const auto& c : cases) {
    for (const std::string& plain : {PatternBytes(10000, 3), std::string()}) {
      SCOPED_TRACE("type " + std::to_string(c.type) + " mode " + std::to_string(c.mode) + " size " +
                   std::to_string(plain.size()));
      UseCryptType(c.type, c.mode);
      auto handle = Create(plain);
      ASSERT_TRUE(handle);
      EXPECT_TRUE(IsLowerHex32(Text(handle->SecretKey())));
      // The signature made while enciphering is that of the bytes enciphered.
      ComPtr<IStream> cipher;
      ASSERT_EQ(0, handle->GetCipherStream(cipher.Put(), nullptr));
      const std::string bytes = dvtest::StreamBytes(cipher.Get());
      const std::string signature = bytes.empty() ? "<null>" : StringMd5Hex32(bytes);
      EXPECT_EQ(signature, Text(handle->CipherSignature()));
      EXPECT_EQ(plain, Plain(handle.get()));
      ExpectRoundTrip(handle.get(), plain);
      // And the one made while opening is that of the bytes read from the container.
      EXPECT_EQ(signature, Text(Reopen(DocMedium::OfPath(Utf8ToWide(dir_.File("round-trip.doc"))),
                                       handle->SecretKey())
                                    ->CipherSignature()));
    }
  }
}

// Content and configuration are the same for both documents, so a difference can come only from
// the making of the key.
TEST_F(DocumentPipeline, EachEncryptionMakesANewKey) {
  auto first = Create("same");
  auto second = Create("same");
  ASSERT_TRUE(first && second);
  EXPECT_NE(Text(first->SecretKey()), Text(second->SecretKey()));
}

TEST_F(DocumentPipeline, DecryptionFollowsTheDocumentNotTheConfiguration) {
  UseCryptType(2);
  auto handle = Create("sm4 package");
  ASSERT_TRUE(handle);
  // From here on the configuration names a type and mode that cannot open the content. Both the
  // direct export and the one from a reopened container must therefore take the type from the
  // document.
  UseCryptType(5, 1);
  EXPECT_EQ("sm4 package", Plain(handle.get()));
  ExpectRoundTrip(handle.get(), "sm4 package");
}

TEST_F(DocumentPipeline, RecordedAttributes) {
  // Modes 3, 1 and 3 are configured for types 0, 2 and 4 to show that a non-zero mode is still
  // left out there; of these four, type 5 alone records it. The outward attribute stays absent
  // because these documents are not outward ones.
  const struct {
    int32_t type, mode;
    const char* crypt_mode;
  } cases[] = {{0, 3, "<absent>"}, {2, 1, "<absent>"}, {4, 3, "<absent>"}, {5, 2, "2"}};
  for (const auto& c : cases) {
    UseCryptType(c.type, c.mode);
    auto handle = Create("x");
    ASSERT_TRUE(handle);
    EXPECT_EQ(std::to_string(c.type), Meta(handle.get(), u"cryptType")) << c.type;
    EXPECT_EQ(c.crypt_mode, Meta(handle.get(), u"cryptMode")) << c.type;
    EXPECT_EQ("<absent>", Meta(handle.get(), u"cryptTypeOfOutward")) << c.type;
  }
}

// A negative type is a plug-in kind like any type above 5, so its mode is recorded for the
// decryption; the attributes are written before the (here unserved) plug-in is asked.
TEST_F(DocumentPipeline, NegativeTypeRecordsTheModeOfThePlugInRoad) {
  UseCryptType(-1, 3);
  auto handle = NewHandle();
  ComPtr<IStream> in = MemoryStream("x"), info = MemoryStream(), cipher = MemoryStream();
  std::u16string key;
  // _encryptData leaves the attributes it wrote on the handle although it fails. Putting the
  // earlier values back is expected of _UpdateDocument, which the test of the failed update
  // checks.
  EXPECT_EQ(1, _encryptData(handle.get(), in.Get(), info.Get(), cipher.Get(), &key, ""));
  EXPECT_EQ("-1", Meta(handle.get(), u"cryptType"));
  EXPECT_EQ("3", Meta(handle.get(), u"cryptMode"));
}

TEST_F(DocumentPipeline, TypeFourIsEcbWhateverTheModeSays) {
  UseCryptType(4, 3);
  auto handle = Create(PatternBytes(100, 1));
  ASSERT_TRUE(handle);
  // Encryption ran with mode 3 configured and decryption now finds mode 2 recorded. If either side
  // heeded its mode, the two would not match.
  ASSERT_EQ(0, handle->SetExtAttrite(u"cryptMode", u"2"));
  EXPECT_EQ(PatternBytes(100, 1), Plain(handle.get()));
}

TEST_F(DocumentPipeline, TypeFiveWithoutModeIsEcb) {
  UseCryptType(5, 0);
  auto handle = Create(PatternBytes(100, 2));
  ASSERT_TRUE(handle);
  // An empty mode counts as mode 0, with which the content was made. The later switch to mode 1
  // shows that type 5 does read the attribute; that check accepts wrong bytes as well as an error
  // code, since it asks only for a difference.
  ASSERT_EQ(0, handle->SetExtAttrite(u"cryptMode", u""));
  EXPECT_EQ(PatternBytes(100, 2), Plain(handle.get()));
  ASSERT_EQ(0, handle->SetExtAttrite(u"cryptMode", u"1"));
  EXPECT_NE(PatternBytes(100, 2), Plain(handle.get()));
}

TEST_F(DocumentPipeline, OutwardDocumentUsesItsOwnType) {
  dvtest::SampleSpec outward;
  // Keeps the last sample that has an outward part; the assertion after the loop stops the test if
  // there is none.
  for (const dvtest::SampleSpec& spec : dvtest::StandardSamples()) {
    if (spec.with_outward) outward = spec;
  }
  ASSERT_TRUE(outward.with_outward);
  auto handle = dvtest::MakeHandle(outward);
  ASSERT_TRUE(handle && handle->GetCore()->IsOutward());
  // The two settings must differ, or the test could not tell which of them chose the cipher. The
  // content is enciphered as type 2 while "cryptType" still records 0.
  GetSDKConfig().crypt_type = 0;
  GetSDKConfig().crypt_type_of_outward = 2;
  ComPtr<IStream> in = MemoryStream("outward content");
  ASSERT_EQ(0, _UpdateDocument(handle.get(), in.Get(), std::string()));
  EXPECT_EQ("0", Meta(handle.get(), u"cryptType"));
  EXPECT_EQ("2", Meta(handle.get(), u"cryptTypeOfOutward"));
  EXPECT_EQ("outward content", Plain(handle.get()));
  // The type comes from "cryptTypeOfOutward": as type 0 the SM4 package does not open.
  ASSERT_EQ(0, handle->SetExtAttrite(u"cryptTypeOfOutward", u"0"));
  EXPECT_EQ("<code 1>", Plain(handle.get()));
}

TEST_F(DocumentPipeline, MarkBitIsRemovedOnlyUnderTheMaskFlag) {
  UseCryptType(2);
  auto handle = Create("masked");
  ASSERT_TRUE(handle);
  // 32770 is 32768 + 2, the mark bit 0x8000 on top of type 2. With the mask flag at 0 the whole
  // number is taken as the type; with the flag at 1 the bit is dropped first, which leaves 2, and
  // the same content opens.
  ASSERT_EQ(0, handle->SetExtAttrite(u"cryptType", u"32770"));
  EXPECT_EQ("<code 1>", Plain(handle.get()));  // plug-in kind 32770, which nothing serves
  ASSERT_HR_OK(handle->GetCore()->SetCryptTypeMaskFlag(1));
  EXPECT_EQ("masked", Plain(handle.get()));
}

// Code 2 stands for a null handle or stream in each of these calls. One stream fills the other
// places, even where an output is expected, because the calls are to be refused anyway.
TEST_F(DocumentPipeline, NullArguments) {
  auto handle = NewHandle();
  ComPtr<IStream> in = MemoryStream("x");
  EXPECT_EQ(2, _CreateSecDocument(nullptr, in.Get()));
  EXPECT_EQ(2, _CreateSecDocument(handle.get(), nullptr));
  EXPECT_EQ(2, _UpdateDocument(nullptr, in.Get(), std::string()));
  EXPECT_EQ(2, _UpdateDocument(handle.get(), nullptr, std::string()));
  EXPECT_EQ(2, _exportPlainDocumentToStream(nullptr, in.Get()));
  EXPECT_EQ(2, _exportPlainDocumentToStream(handle.get(), nullptr));
  EXPECT_EQ(2, _exportDocument(nullptr, DocMedium::OfPath(u"/nonexistent/x")));
  std::u16string key;
  EXPECT_EQ(2, _encryptData(nullptr, in.Get(), in.Get(), in.Get(), &key, std::string()));
  EXPECT_EQ(2, _decryptData(nullptr, in.Get(), in.Get(), key, in.Get(), std::string()));
}

TEST_F(DocumentPipeline, ProtectedInputIsRefusedAndOrdinaryCompoundFilesAreEncrypted) {
  auto handle = Create("inner");
  ASSERT_TRUE(handle);
  const std::string file = dir_.File("protected.doc");
  ASSERT_EQ(0, _exportDocument(handle.get(), DocMedium::OfPath(dvtest::U16(file))));

  auto again = NewHandle();
  ComPtr<IStream> protected_bytes = MemoryStream(dvtest::ReadFile(file));
  EXPECT_EQ(4, _CreateSecDocument(again.get(), protected_bytes.Get()));
  EXPECT_EQ(nullptr, again->SecretKey());
  ComPtr<IStream> cipher;
  ASSERT_EQ(0, again->GetCipherStream(cipher.Put(), nullptr));
  EXPECT_FALSE(cipher);

  // A compound file that is no protected container: the word-processor template.
  const std::string office = dvtest::ReadFile(dvtest::TemplatePath(dir_.path(), 0));
  ASSERT_FALSE(office.empty());
  auto wrapped = Create(office);
  ASSERT_TRUE(wrapped);
  ExpectRoundTrip(wrapped.get(), office);

  // Bytes that merely start like a compound file are a plain document too.
  const std::string lookalike = office.substr(0, 8) + dvtest::PatternBytes(9000, 5);
  auto plain = Create(lookalike);
  ASSERT_TRUE(plain);
  ExpectRoundTrip(plain.get(), lookalike);

  // The check reads the host's stream in place and leaves it where it was.
  auto third = NewHandle();
  ComPtr<IStream> positioned = MemoryStream(dvtest::ReadFile(file));
  LARGE_INTEGER move;
  move.QuadPart = 37;
  ASSERT_HR_OK(positioned->Seek(move, STREAM_SEEK_SET, nullptr));
  EXPECT_EQ(4, _CreateSecDocument(third.get(), positioned.Get()));
  ULARGE_INTEGER at{};
  ASSERT_HR_OK(positioned->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &at));
  EXPECT_EQ(37u, at.QuadPart);
}

TEST_F(DocumentPipeline, ServerIdIsRecordedWhenMultiServerIsOn) {
  // Both conditions are needed: the switch must be on and the ID must not be empty. An empty ID
  // leaves the attribute out altogether instead of writing an empty one.
  const struct {
    bool multi;
    const char* id;
    const char* expected;
  } cases[] = {{true, "S1", "S1"}, {false, "S1", "<absent>"}, {true, "", "<absent>"}};
  for (const auto& c : cases) {
    GetSDKConfig().support_multi_server = c.multi;
    GetSDKConfig().server_id = c.id;
    auto handle = Create("x");
    ASSERT_TRUE(handle);
    EXPECT_EQ(c.expected, Meta(handle.get(), u"server_id")) << c.multi << c.id;
  }
}

TEST_F(DocumentPipeline, KeyPartWithoutMarkDataDoesNotOpen) {
  auto handle = NewHandle();
  const std::string part = "00112233445566778899aabbccddeeff";
  ComPtr<IStream> in = MemoryStream("with part");
  // The part goes into the password but this call does not keep it where the plain export could
  // find it. Whoever encrypts with a part has to store it as mark data or pass it to the
  // decryption.
  ASSERT_EQ(0, _UpdateDocument(handle.get(), in.Get(), part));
  // No mark data: the plain export tries the empty part, which is not the password.
  EXPECT_EQ("<code 1>", Plain(handle.get()));
  EXPECT_EQ(0, handle->GetCore()->GetCryptTypeMaskFlag());

  ComPtr<IStream> cipher, info;
  ASSERT_EQ(0, handle->GetCipherStream(cipher.Put(), info.Put()));
  ComPtr<IStream> out = MemoryStream();
  // The same streams and key open once the part is supplied, which shows that the export above
  // failed for want of the part and not through damaged content.
  ASSERT_HR_OK(
      _decryptDocData(0, 0, cipher.Get(), info.Get(), out.Get(), handle->SecretKey(), part));
  EXPECT_EQ("with part", StreamBytes(out.Get()));
}

// Builds the members that DVUpdateDocMBData insists on: the mark GUID and, in the current item,
// status, info GUID and level. The key part is taken as a JSON value so that a test can also pass
// one that is not a text.
Json::Value MarkData(const Json::Value& key_part) {
  Json::Value data(Json::objectValue);
  data["_mbguid"] = "{mark}";
  data["_curMBData"]["_status"] = 1;
  data["_curMBData"]["_mbInfoGuid"] = "{info}";
  data["_curMBData"]["_levelItem"]["_level"] = 2;
  data["_mbEncryptKeyPart"] = key_part;
  return data;
}

TEST_F(DocumentPipeline, KeyPartComesFromTheMarkData) {
  UseCryptType(4);
  auto handle = NewHandle();
  const std::string part = GenerateRandomHexId();
  ComPtr<IStream> in = MemoryStream(PatternBytes(5000, 9));
  ASSERT_EQ(0, _UpdateDocument(handle.get(), in.Get(), part));
  // The mark data must follow the content, because its own key is formed from the cipher stream;
  // written before the update, it would no longer open.
  ASSERT_EQ(0, DVUpdateDocMBData(handle.get(), MarkData(part)));
  // Storing mark data sets the mark bit: 4 | 0x8000 is 32772. The export reads that as type 4 only
  // with the mask flag set, hence the check of the flag below.
  EXPECT_EQ(std::to_string(4 | 0x8000), Meta(handle.get(), u"cryptType"));
  EXPECT_EQ(PatternBytes(5000, 9), Plain(handle.get()));
  EXPECT_EQ(1, handle->GetCore()->GetCryptTypeMaskFlag());
  ExpectRoundTrip(handle.get(), PatternBytes(5000, 9));
}

TEST_F(DocumentPipeline, MarkDataWithoutATextKeyPartStillSetsTheMaskFlag) {
  UseCryptType(2);
  auto handle = Create("number part");
  ASSERT_TRUE(handle);
  // A key part that is a number counts as no part, which suits content encrypted without one. The
  // flag is still needed, since the recorded type has become 32770.
  ASSERT_EQ(0, DVUpdateDocMBData(handle.get(), MarkData(Json::Value(12345))));
  EXPECT_EQ("number part", Plain(handle.get()));
  EXPECT_EQ(1, handle->GetCore()->GetCryptTypeMaskFlag());
}

TEST_F(DocumentPipeline, FailedUpdateKeepsStreamsKeyAndRecordedType) {
  auto handle = Create("original");
  ASSERT_TRUE(handle);
  const std::string key = Text(handle->SecretKey());
  ComPtr<IStream> before;
  ASSERT_EQ(0, handle->GetCipherStream(before.Put(), nullptr));

  // A plain stream that fails half-way, then a crypt type that nothing serves.
  FaultPlan plan;
  // The failure comes at byte 4000 of 9000, after part of the content has been read, so the update
  // must not touch the handle's streams until the new ones are complete.
  plan.read_fails_at = 4000;
  auto failing = FaultStream::Create(PatternBytes(9000, 4), plan);
  EXPECT_EQ(1, _UpdateDocument(handle.get(), failing.Get(), std::string()));
  // Type 9 gets as far as recording its attributes before the plug-in is asked for, so the old
  // type 0 expected below has to be put back after the failure.
  UseCryptType(9, 1);
  ComPtr<IStream> in = MemoryStream("replacement");
  EXPECT_EQ(1, _UpdateDocument(handle.get(), in.Get(), std::string()));

  EXPECT_EQ(key, Text(handle->SecretKey()));
  ComPtr<IStream> after;
  ASSERT_EQ(0, handle->GetCipherStream(after.Put(), nullptr));
  // Compares the pointers, not the bytes: the handle must still hold the very same stream object.
  EXPECT_EQ(before.Get(), after.Get());
  EXPECT_EQ("0", Meta(handle.get(), u"cryptType"));
  // Meta gives "<absent>" for a missing attribute. That text parses to 0 just as an empty one
  // does, so both forms of the restored state pass.
  EXPECT_EQ(0, Str2Int64Base10(Meta(handle.get(), u"cryptMode").c_str()));  // absent or empty
  EXPECT_EQ("original", Plain(handle.get()));
}

// A handle that never got content fails its plain export for every crypt type it may
// claim, and writes no container.
TEST_F(DocumentPipeline, HandleWithoutContentFails) {
  auto handle = NewHandle();
  // With a key present, the failure has to come from the missing content and not from a missing
  // key.
  handle->SetSecretKey(u"0123456789abcdef0123456789abcdef");
  for (const char16_t* type : {u"0", u"1", u"2", u"3", u"4", u"5", u"7", u"-1"}) {
    ASSERT_EQ(0, handle->SetExtAttrite(u"cryptType", type));
    // Only the start of the text is compared, as the codes may differ between the types.
    EXPECT_EQ("<code ", Plain(handle.get()).substr(0, 6)) << Text(type);
  }
  const std::string file = dir_.File("no-content.doc");
  EXPECT_NE(0, _exportDocument(handle.get(), DocMedium::OfPath(Utf8ToWide(file))));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(DocumentPipeline, FailedCreationLeavesTheHandleEmpty) {
  // Type 7 is a plug-in kind that nothing serves here. The key may reach the handle only after the
  // encryption has succeeded; otherwise the handle would hold a key without content.
  UseCryptType(7);
  auto handle = NewHandle();
  ComPtr<IStream> in = MemoryStream("x");
  EXPECT_EQ(1, _CreateSecDocument(handle.get(), in.Get()));
  EXPECT_EQ(nullptr, handle->SecretKey());
  ComPtr<IStream> cipher;
  ASSERT_EQ(0, handle->GetCipherStream(cipher.Put(), nullptr));
  EXPECT_FALSE(cipher);
}

// A damaged cipher stream fails the plain export without touching the caller's stream.
// An empty in-memory output takes the staged plaintext over; one that holds bytes keeps
// them when the decryption fails.
TEST_F(DocumentPipeline, EmptyInMemoryOutputReceivesThePlaintextWhole) {
  for (int32_t type : {0, 2, 4, 5}) {
    UseCryptType(type, 2);
    const std::string plain = PatternBytes(70000, 6);
    auto handle = Create(plain);
    ASSERT_TRUE(handle);
    ComPtr<IStream> out;
    ASSERT_HR_OK(CreateFastStreamSpecial(out.Put()));
    ASSERT_EQ(0, _exportPlainDocumentToStream(handle.get(), out.Get())) << type;
    ULARGE_INTEGER at{};
    ASSERT_HR_OK(out->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &at));
    EXPECT_EQ(plain.size(), at.QuadPart) << type;
    EXPECT_EQ(plain, StreamBytes(out.Get())) << type;
    EXPECT_EQ(plain, Plain(handle.get())) << "the handle decrypts again, " << type;
  }
}

// A damaged cipher stream fails the plain export without touching the caller's stream.
TEST_F(DocumentPipeline, DamagedContentWritesNothingToTheOutput) {
  for (int32_t type : {0, 2, 4, 5}) {
    UseCryptType(type, 1);
    auto handle = Create(PatternBytes(20000, 5));
    ASSERT_TRUE(handle);
    ComPtr<IStream> cipher, info;
    ASSERT_EQ(0, handle->GetCipherStream(cipher.Put(), info.Put()));
    const std::string bytes = StreamBytes(cipher.Get());
    // Half the length plus 3 also breaks the last block: a stream of 20016 bytes, for example, is
    // cut to 10011, which is no multiple of 16. The info stream and the key stay intact.
    ComPtr<IStream> cut = MemoryStream(bytes.substr(0, bytes.size() / 2 + 3));
    ASSERT_EQ(0, handle->SetCipherStream(cut.Get(), info.Get()));
    auto out = FaultStream::Create("keep");
    EXPECT_EQ(1, _exportPlainDocumentToStream(handle.get(), out.Get())) << type;
    EXPECT_EQ("keep", out->contents()) << type;
    // Not even a first write is allowed, so the decryption has to notice the damage before it
    // passes any plain bytes on to the caller's stream.
    EXPECT_TRUE(out->write_sizes().empty()) << type;
  }
}

// The host cannot choose a document's crypt type, so every type delivers at the host's
// position: a plaintext inside the host's bytes, one that runs past their end, and none.
TEST_F(DocumentPipeline, PlainExportWritesAtTheHostsPositionForEveryType) {
  const struct {
    int32_t type, mode;
  } cases[] = {{0, 0}, {2, 0}, {4, 0}, {4, 2}, {5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}};
  for (const auto& c : cases) {
    for (size_t size : {5000, 9000, 0}) {
      SCOPED_TRACE("type " + std::to_string(c.type) + " mode " + std::to_string(c.mode) + " size " +
                   std::to_string(size));
      UseCryptType(c.type, c.mode);
      const std::string plain = PatternBytes(size, 2);
      auto handle = Create(plain);
      ASSERT_TRUE(handle);
      ExpectPlainAtHostPosition(handle.get(), plain);
    }
  }
}

// Short writes are progress; a failing write is a failure.
TEST_F(DocumentPipeline, ShortAndFailingOutputWrites) {
  for (int32_t type : {0, 4}) {
    UseCryptType(type);
    const std::string plain = PatternBytes(3000, 6);
    auto handle = Create(plain);
    ASSERT_TRUE(handle);
    FaultPlan short_writes;
    // At 100 bytes a call, 3000 bytes need at least 30 writes. The writer must go on from the
    // count it is told and must not take a short count as the end or as an error.
    short_writes.max_write = 100;
    auto out = FaultStream::Create(std::string(), short_writes);
    EXPECT_EQ(0, _exportPlainDocumentToStream(handle.get(), out.Get())) << type;
    EXPECT_EQ(plain, out->contents()) << type;
    FaultPlan failing;
    failing.write_fails_at = 1000;
    out = FaultStream::Create(std::string(), failing);
    EXPECT_EQ(1, _exportPlainDocumentToStream(handle.get(), out.Get())) << type;
  }
}

TEST_F(DocumentPipeline, CipherWritesShortAndFailing) {
  for (int32_t type : {0, 2, 4, 5}) {
    SCOPED_TRACE(type);
    FaultPlan short_writes;
    // Seven bytes a call never lines up with a 16-byte block or a larger buffer, so a slip in the
    // writer's offsets would spoil the content decrypted below.
    short_writes.max_write = 7;
    auto cipher = FaultStream::Create(std::string(), short_writes);
    ComPtr<IStream> in = MemoryStream(PatternBytes(5000, 7));
    ComPtr<IStream> info = MemoryStream();
    std::u16string key;
    ASSERT_HR_OK(_encryptDocData(type, 1, in.Get(), info.Get(), cipher.Get(), &key, std::string()));
    ComPtr<IStream> cipher_copy = MemoryStream(cipher->contents());
    ComPtr<IStream> out = MemoryStream();
    ASSERT_HR_OK(
        _decryptDocData(type, 1, cipher_copy.Get(), info.Get(), out.Get(), key, std::string()));
    EXPECT_EQ(PatternBytes(5000, 7), StreamBytes(out.Get()));

    FaultPlan failing;
    failing.write_fails_at = 2000;
    cipher = FaultStream::Create(std::string(), failing);
    // The output key is filled beforehand to show that it is set only on success. A caller that
    // gets E_FAIL still has the key it had before.
    key = u"untouched";
    EXPECT_HR_EQ(E_FAIL,
                 _encryptDocData(type, 1, in.Get(), info.Get(), cipher.Get(), &key, std::string()));
    EXPECT_EQ(u"untouched", key);
  }
}

// Gives the names directly in the folder, without descending. A set makes two listings comparable
// whatever order the directory is read in.
std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST_F(DocumentPipeline, FailedExportLeavesTheFileAsItWas) {
  auto handle = Create("content");
  ASSERT_TRUE(handle);
  const std::string file = dir_.File("existing.doc");
  dvtest::WriteFile(file, "old bytes");
  // Without its template the export fails once the temporary file has been started.
  const std::string template_file = dvtest::TemplatePath(dir_.path(), 0);
  ASSERT_EQ(0, std::rename(template_file.c_str(), (template_file + ".away").c_str()));
  // Taken after the template has been renamed, so the listing already holds the ".away" name. Any
  // difference after the export is then a temporary file left behind.
  const std::set<std::string> before = FolderEntries(dir_.path());
  EXPECT_NE(0, _exportDocument(handle.get(), DocMedium::OfPath(dvtest::U16(file))));
  EXPECT_EQ("old bytes", dvtest::ReadFile(file));
  EXPECT_EQ(before, FolderEntries(dir_.path()));
  dvtest::MemoryContainer memory = dvtest::NewMemoryContainer();
  EXPECT_NE(0, _exportDocument(handle.get(), DocMedium::OfStorage(memory.storage.Get())));
  ComPtr<IEnumSTATSTG> elements;
  ASSERT_HR_OK(memory.storage->EnumElements(0, nullptr, 0, elements.Put()));
  STATSTG stat{};
  ULONG fetched = 0;
  // Next gives S_OK only when it delivers the one element asked for, so any other code means that
  // the storage is empty.
  EXPECT_NE(S_OK, elements->Next(1, &stat, &fetched));  // the storage received nothing

  // A handle without content fails as well and leaves the file alone.
  ASSERT_EQ(0, std::rename((template_file + ".away").c_str(), template_file.c_str()));
  auto empty = NewHandle();
  EXPECT_NE(0, _exportDocument(empty.get(), DocMedium::OfPath(dvtest::U16(file))));
  EXPECT_EQ("old bytes", dvtest::ReadFile(file));
  ASSERT_EQ(0, _exportDocument(handle.get(), DocMedium::OfPath(dvtest::U16(file))));
  EXPECT_EQ("content",
            Plain(Reopen(DocMedium::OfPath(dvtest::U16(file)), handle->SecretKey()).get()));
}

TEST(DocumentCloseGuardTest, DestroysWhatItStillHolds) {
  { DocumentCloseGuard guard(new DVSecurityDocument(0)); }  // freed here (leak checkers see it)
  DocumentCloseGuard guard(new DVSecurityDocument(1));
  // Release passes ownership on and must leave the guard empty. If the guard kept the pointer, the
  // document would be deleted twice at the end of the test.
  std::unique_ptr<DVSecurityDocument> taken(guard.Release());
  EXPECT_EQ(nullptr, guard.Get());
  EXPECT_EQ(1, taken->Type());
}

}  // namespace
