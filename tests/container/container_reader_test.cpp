// The reader and the checks on containers built without the library's writer: the trees
// by gsf, the records by Python's struct (tests/data/container_format/make_fixtures.py).
#include "container/container_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "container/container_checks.h"
#include "container/doc_medium.h"
#include "container/doc_types.h"
#include "container/security_document.h"
#include "container_test_util.h"
#include "dvsecdoc/doc_types.h"
#include "fakes/fault_stream.h"
#include "foundation/conversions.h"
#include "foundation/hashing.h"
#include "foundation/system_info.h"
#include "platform/bstr.h"
#include "platform/cfb/storage_api.h"
#include "platform/hglobal_stream.h"
#include "support/test_support.h"

namespace {

using dv::ComPtr;
using dvtest::PatternBytes;
using dvtest::StreamBytes;

// Imports prepared containers into a fresh core object and compares what comes out, byte for byte,
// with expected patterns; the later tests call the type, compatibility, outward-info and BSTR
// helpers directly. The reader tests share one fixture class: SetUp makes the core, Import fills
// that core and content_, and the lookups then read the core, so an import comes before any check
// of imported data. Loops over several inputs call SetUp again and reset content_ themselves. The
// numbers given to PatternBytes must reproduce the bytes stored in the containers, so both change
// together.
constexpr char16_t kOnline[] = u"{64419DEF-FF3A-40CB-A659-B9CD7E922CBD}";
constexpr char16_t kEnterprise[] = u"{ED1FA402-65C7-4B5E-99E4-41C5BC3FD077}";
// The GUID inside the ticket records and the outward info of the containers. It is 38 characters
// with its braces, so its length prefix in a record is 26 00 00 00.
const std::string kGuid = "{A0B1C2D3-E4F5-0617-2839-4A5B6C7D8E9F}";

std::string Fixture(const std::string& name) {
  return dvtest::SourceDir() + "/tests/data/container_format/" + name;
}

// Builds the bytes a ticket stream must hold: GUID length, GUID, ticket length, ticket, with no
// terminators. A 180-byte ticket gives 4 + 38 + 4 + 180 = 226 bytes.
std::string TicketRecord(const std::string& ticket) {
  // Shifting fixes the byte order whatever the host's is, and the braced list keeps zero bytes
  // that a C string would end at: 180 becomes B4 00 00 00.
  auto le32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  return le32(static_cast<uint32_t>(kGuid.size())) + kGuid +
         le32(static_cast<uint32_t>(ticket.size())) + ticket;
}

// A failed open is recorded with EXPECT, since gtest's ASSERT macros cannot be used in a function
// that returns a value. The caller carries on with whatever pointer comes back.
ComPtr<IStorage> OpenRoot(const std::string& name) {
  ComPtr<IStorage> root;
  const std::u16string path = Utf8ToWide(Fixture(name));
  EXPECT_HR_OK(dv::StgOpenStorage(path.c_str(), nullptr, kOpenFileMode, nullptr, 0, root.Put()))
      << name;
  return root;
}

// A null parent gives a null child and the result code is dropped, so calls can be chained down a
// tree and only the last pointer tested.
ComPtr<IStorage> OpenChild(IStorage* parent, const char16_t* name) {
  ComPtr<IStorage> child;
  if (parent) parent->OpenStorage(name, nullptr, kOpenElementMode, nullptr, 0, child.Put());
  return child;
}

class ContainerReaderTest : public testing::Test {
 protected:
  // Also called by hand inside loops, to give each input a core without parts from the one before.
  // There a failed ASSERT leaves only SetUp, not the test. content_ is not reset here, so those
  // loops do it themselves.
  void SetUp() override {
    core_ = ComPtr<XTxSecurityDocument>::Attach(XTxSecurityDocument::Create());
    ASSERT_TRUE(core_);
    ASSERT_HR_OK(core_->Init(u"docx", 0));
  }
  // The reader is gone when this returns, so whatever the tests inspect afterwards must be held by
  // core_ and content_ alone. The default type 0 is the Word kind; 1, 2 and 3 are Excel,
  // PowerPoint and PDF.
  HRESULT Import(const std::string& name, int32_t type = 0) {
    XTxSecurityDocumentReader reader(core_.Get());
    return reader.Import(DocMedium::OfPath(Utf8ToWide(Fixture(name))), &content_, type);
  }
  // Drops the result code: an unknown id shows up as a pointer that tests false.
  ComPtr<IXTransform> Transform(const char16_t* name) {
    ComPtr<IXTransform> transform;
    core_->FindTransform(name, transform.Put());
    return transform;
  }
  std::string Meta(const char16_t* name) {
    dv::ScopedBstr value;
    core_->GetMetaAttribute(name, value.Put());
    return WideToUtf8(value.Str());
  }

  ComPtr<XTxSecurityDocument> core_;
  DocMedium content_;
};

// Each part has its own length and pattern number, so two parts swapped or cut short cannot pass.
// Encryption info and evidence are compared as bare bytes, the three tickets as whole records with
// GUID and length prefixes.
TEST_F(ContainerReaderTest, ImportsEveryPartOfAWordContainer) {
  ASSERT_HR_OK(Import("word.cfb"));
  ASSERT_EQ(kDocMediumStream, content_.kind);
  EXPECT_EQ(PatternBytes(5000, 1), StreamBytes(content_.stream.Get()));
  EXPECT_EQ(1, core_->GetVersionMajor());
  EXPECT_EQ(0, core_->GetVersionMinor());
  ComPtr<IXTransform> online = Transform(kOnline);
  ASSERT_TRUE(online);
  EXPECT_EQ(1u, online->GetType());
  EXPECT_EQ(std::u16string(u"Nimb Security Document"), online->GetDisplayName());
  EXPECT_EQ(std::u16string(u"NimbSecurityInfo"), online->GetStorageName());
  ComPtr<IStream> part;
  ASSERT_HR_OK(online->GetEncryptionInfo(part.Put()));
  EXPECT_EQ(PatternBytes(300, 2), StreamBytes(part.Get()));
  ASSERT_HR_OK(online->GetSecurityTicket(part.Put()));
  EXPECT_EQ(TicketRecord(PatternBytes(180, 3)), StreamBytes(part.Get()));
  ASSERT_HR_OK(online->GetGoldenKeyTicket(part.Put()));
  EXPECT_EQ(TicketRecord(PatternBytes(64, 4)), StreamBytes(part.Get()));
  ASSERT_HR_OK(online->GetOfflineTicket(part.Put()));
  EXPECT_EQ(TicketRecord(PatternBytes(9, 5)), StreamBytes(part.Get()));
  EXPECT_EQ("srv-9", Meta(u"server_id"));
  ComPtr<IStream> evidence;
  ASSERT_HR_OK(core_->ExportEvidenceData(evidence.Put()));
  EXPECT_EQ(PatternBytes(777, 6), StreamBytes(evidence.Get()));
}

// The asked type has to match the container: excel.cfb fails as type 0 and imports as type 1. A
// type that does not exist, 99, is the caller's mistake and gives E_INVALIDARG instead of E_FAIL.
TEST_F(ContainerReaderTest, RefusesBrokenOrForeignContainers) {
  const struct {
    const char* fixture;
    int32_t type;
    HRESULT hr;
  } kCases[] = {
      {"feature-case.cfb", 0, E_FAIL},
      {"feature-other.cfb", 0, E_FAIL},
      {"version-short.cfb", 0, E_FAIL},
      {"no-version.cfb", 0, E_FAIL},
      {"no-map.cfb", 0, E_FAIL},
      {"map-truncated.cfb", 0, E_FAIL},
      {"no-encryption-info.cfb", 0, E_FAIL},
      {"no-part-storage.cfb", 0, E_FAIL},
      {"no-main-stream.cfb", 0, E_FAIL},
      {"no-content.cfb", 0, E_FAIL},
      {"plain.doc", 0, E_FAIL},
      {"excel.cfb", 0, E_FAIL},
      {"missing.cfb", 0, E_FAIL},
      {"word.cfb", 99, E_INVALIDARG},
      {"excel.cfb", 1, S_OK},
      {"powerpoint.cfb", 2, S_OK},
      {"pdf.cfb", 3, S_OK},
      {"map-count-high.cfb", 0, S_OK},
      {"no-ext-data.cfb", 0, S_OK},
  };
  for (const auto& c : kCases) {
    SetUp();
    content_ = DocMedium();
    EXPECT_HR_EQ(c.hr, Import(c.fixture, c.type)) << c.fixture;
    // The medium must agree with the result: a stream after success, still empty after a refusal.
    EXPECT_EQ(c.hr == S_OK ? kDocMediumStream : kDocMediumNone, content_.kind) << c.fixture;
  }
}

// The online transform can be found even though the import failed, which is why it is used without
// a null test; it just has no ticket to give.
TEST_F(ContainerReaderTest, ShortVersionRefusedAfterNothingWasImported) {
  ASSERT_HR_EQ(E_FAIL, Import("version-short.cfb"));
  ComPtr<IXTransform> online = Transform(kOnline);
  ComPtr<IStream> ticket;
  EXPECT_HR_EQ(E_FAIL, online->GetSecurityTicket(ticket.Put()));
}

TEST_F(ContainerReaderTest, VersionNumbersGoToTheCore) {
  ASSERT_HR_OK(Import("version-other-numbers.cfb"));
  EXPECT_EQ(3, core_->GetVersionMajor());
  EXPECT_EQ(7, core_->GetVersionMinor());
}

// Wrong lengths in the map do not shift the fields: type 7, version 2.3, both names and value 9
// still come out of the entry.
TEST_F(ContainerReaderTest, EntryLengthsAreNotConsulted) {
  ASSERT_HR_OK(Import("map-lengths-wrong.cfb"));
  ComPtr<IXTransform> other = Transform(u"{00000000-1111-2222-3333-444444444444}");
  ASSERT_TRUE(other);
  EXPECT_EQ(7u, other->GetType());
  EXPECT_EQ(2, other->GetVersionMajor());
  EXPECT_EQ(3, other->GetVersionMinor());
  EXPECT_EQ(std::u16string(u"Other"), other->GetDisplayName());
  EXPECT_EQ(9u, other->GetValue());
  EXPECT_EQ(std::u16string(u"OtherInfo"), other->GetStorageName());
  ComPtr<IStream> part;
  ASSERT_HR_OK(other->GetEncryptionInfo(part.Put()));
  EXPECT_EQ(PatternBytes(33, 10), StreamBytes(part.Get()));
  // This entry's storage yields encryption info but no ticket; the import accepts that, and only
  // asking for the ticket fails.
  EXPECT_HR_EQ(E_FAIL, other->GetSecurityTicket(part.Put()));
  ASSERT_TRUE(Transform(kOnline));
}

// The ticket is reached under the online id, while the enterprise id finds nothing. The count of 1
// shows that no second transform was added beside the online one.
TEST_F(ContainerReaderTest, EnterpriseEntryFillsTheOnlineTransform) {
  ASSERT_HR_OK(Import("enterprise.cfb"));
  EXPECT_FALSE(Transform(kEnterprise));
  ComPtr<IStream> ticket;
  ASSERT_HR_OK(core_->GetSecurityTicket(kOnline, ticket.Put()));
  EXPECT_EQ(TicketRecord(PatternBytes(180, 3)), StreamBytes(ticket.Get()));
  uint32_t count = 0;
  core_->GetTransformCount(&count);
  EXPECT_EQ(1u, count);
}

TEST_F(ContainerReaderTest, ManyEntriesNamingOneStorageShareOneCopy) {
  ASSERT_HR_OK(Import("many-entries-one-storage.cfb"));
  uint32_t count = 0;
  core_->GetTransformCount(&count);
  EXPECT_EQ(501u, count);  // the online transform and the 500 entries
  HGLOBAL first = nullptr;
  // Samples entries 1, 101, 201, 301 and 401; index 0 is left out because one of the 501
  // transforms is the online one, not a map entry.
  for (int32_t i = 1; i < 501; i += 100) {
    ComPtr<IXTransform> transform;
    ASSERT_HR_OK(core_->GetTransformAt(i, transform.Put()));
    ComPtr<IStream> info;
    ASSERT_HR_OK(transform->GetEncryptionInfo(info.Put()));
    HGLOBAL block = nullptr;
    // The handle identifies the memory behind the stream, so equal handles prove one shared block,
    // where equal bytes would also fit 500 separate copies.
    ASSERT_HR_OK(dv::GetHGlobalFromStream(info.Get(), &block));
    if (!first) first = block;
    EXPECT_EQ(first, block);
  }
}

TEST_F(ContainerReaderTest, PartsBeyondTheContainersSizeAreRefused) {
  ComPtr<IStorage> root = OpenRoot("word.cfb");
  ComPtr<IStorage> transform = OpenChild(root.Get(), kNimbTransformName);
  // The last argument limits how much the parts may take. The 300-byte encryption info and the
  // 226-byte ticket record would each fit in 400, but together they come to 526. The second call
  // uses the same core and storage, so a refusal must leave both usable.
  EXPECT_HR_EQ(E_FAIL, _TxImportNimbTransform(core_.Get(), transform.Get(), 400));
  EXPECT_HR_OK(_TxImportNimbTransform(core_.Get(), transform.Get(), 12000));
}

TEST_F(ContainerReaderTest, ContentMediumKinds) {
  const std::string expected = PatternBytes(5000, 1);
  // A stream medium receives a copy at its position.
  ComPtr<IStream> target = dvtest::MemoryStream("head");
  // Placed behind "head", so a copy that started at the beginning of the stream would overwrite
  // the text and fail the comparison.
  target->Seek(LARGE_INTEGER{4}, STREAM_SEEK_SET, nullptr);
  content_ = DocMedium::OfStream(target.Get());
  ASSERT_HR_OK(Import("word.cfb"));
  EXPECT_EQ("head" + expected, StreamBytes(target.Get()));

  // None of these can take the content: a null stream, a path and a null storage. They are refused
  // with E_INVALIDARG although the source is good.
  DocMedium refused[] = {DocMedium::OfStream(nullptr), DocMedium::OfPath(u"/tmp/x"),
                         DocMedium::OfStorage(nullptr)};
  for (DocMedium& out : refused) {
    XTxSecurityDocumentReader reader(core_.Get());
    EXPECT_HR_EQ(E_INVALIDARG,
                 reader.Import(DocMedium::OfPath(Utf8ToWide(Fixture("word.cfb"))), &out, 0));
  }
  // An empty medium is fine as the target, as the other tests show, but not as the source.
  XTxSecurityDocumentReader reader(core_.Get());
  DocMedium out;
  EXPECT_HR_EQ(E_INVALIDARG, reader.Import(DocMedium(), &out, 0));
}

TEST_F(ContainerReaderTest, FileSourceLeavesOnlyCopiesInMemory) {
  dvtest::TempDir dir;
  const std::string path = dir.File("doc.cfb");
  // Works on a copy, because the file is emptied below and other tests read the same container.
  dvtest::WriteFile(path, dvtest::ReadFile(Fixture("word.cfb")));
  XTxSecurityDocumentReader reader(core_.Get());
  ASSERT_HR_OK(reader.Import(DocMedium::OfPath(Utf8ToWide(path)), &content_, 0));
  // The file is closed and may change: the content and the parts are the reader's copies.
  dvtest::WriteFile(path, "");
  EXPECT_EQ(PatternBytes(5000, 1), StreamBytes(content_.stream.Get()));
  ComPtr<IStream> info;
  ASSERT_HR_OK(core_->GetEncryptionInfo(kOnline, info.Put()));
  EXPECT_EQ(PatternBytes(300, 2), StreamBytes(info.Get()));
}

// With a storage as source the content is not copied: the stream handed out still carries its
// element name, which a memory stream would not have.
TEST_F(ContainerReaderTest, StorageSourceHandsOutItsOwnContentStream) {
  ComPtr<IStorage> root = OpenRoot("word.cfb");
  XTxSecurityDocumentReader reader(core_.Get());
  ASSERT_HR_OK(reader.Import(DocMedium::OfStorage(root.Get()), &content_, 0));
  ASSERT_EQ(kDocMediumStream, content_.kind);
  STATSTG stat{};
  ASSERT_HR_OK(content_.stream->Stat(&stat, STATFLAG_DEFAULT));
  ASSERT_TRUE(stat.pwcsName);
  EXPECT_EQ(std::u16string(u"NimbContent"), std::u16string(stat.pwcsName));
  // Stat with STATFLAG_DEFAULT allocates the name, and the caller has to free it.
  CoTaskMemFree(stat.pwcsName);
  EXPECT_EQ(PatternBytes(5000, 1), StreamBytes(content_.stream.Get()));
}

TEST_F(ContainerReaderTest, StreamSourceGivesAMemoryCopy) {
  ComPtr<IStream> source = dvtest::MemoryStream(dvtest::ReadFile(Fixture("pdf.cfb")));
  XTxSecurityDocumentReader reader(core_.Get());
  ASSERT_HR_OK(reader.Import(DocMedium::OfStream(source.Get()), &content_, 3));
  STATSTG stat{};
  ASSERT_HR_OK(content_.stream->Stat(&stat, STATFLAG_DEFAULT));
  // A stream without a name is the memory copy, in contrast to the named element stream a storage
  // source gives.
  EXPECT_FALSE(stat.pwcsName);
  EXPECT_EQ(PatternBytes(5000, 1), StreamBytes(content_.stream.Get()));
}

TEST_F(ContainerReaderTest, TruncatedAndFlippedFilesNeverImportHalfway) {
  const std::string bytes = dvtest::ReadFile(Fixture("word.cfb"));
  ASSERT_FALSE(bytes.empty());
  // Cuts at 0, 512, 1024 and so on, always below the full size, so each input lacks at least its
  // last byte and must be refused.
  for (size_t size = 0; size < bytes.size(); size += 512) {
    SetUp();
    content_ = DocMedium();
    ComPtr<IStream> source = dvtest::MemoryStream(bytes.substr(0, size));
    XTxSecurityDocumentReader reader(core_.Get());
    EXPECT_HR_EQ(E_FAIL, reader.Import(DocMedium::OfStream(source.Get()), &content_, 0)) << size;
    EXPECT_EQ(kDocMediumNone, content_.kind);
  }
  // 97 shares no factor with 512, so the changed byte falls at varying places within the 512-byte
  // blocks: offset 582, for instance, is byte 70 of the second block. XOR with a nonzero value
  // always changes the byte.
  for (size_t at = 0; at < bytes.size(); at += 97) {
    SetUp();
    content_ = DocMedium();
    std::string flipped = bytes;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
    ComPtr<IStream> source = dvtest::MemoryStream(flipped);
    XTxSecurityDocumentReader reader(core_.Get());
    // Both outcomes are allowed, since a change in content bytes or unused space may go unnoticed.
    // What must hold is that the medium is filled on success and empty on failure.
    if (SUCCEEDED(reader.Import(DocMedium::OfStream(source.Get()), &content_, 0))) {
      EXPECT_EQ(kDocMediumStream, content_.kind);
    } else {
      EXPECT_EQ(kDocMediumNone, content_.kind);
    }
  }
}

// A read error partway through the source must end like a truncated file: E_FAIL and no content
// handed out.
TEST_F(ContainerReaderTest, UnreadableSourceStreamFails) {
  dvtest::FaultPlan plan;
  plan.read_fails_at = 3000;
  ComPtr<dvtest::FaultStream> source =
      dvtest::FaultStream::Create(dvtest::ReadFile(Fixture("word.cfb")), plan);
  XTxSecurityDocumentReader reader(core_.Get());
  EXPECT_HR_EQ(E_FAIL, reader.Import(DocMedium::OfStream(source.Get()), &content_, 0));
  EXPECT_EQ(kDocMediumNone, content_.kind);
}

// ---------------------------------------------------------------------------------------

TEST(ContainerTypeCheckTest, TellsKindsApart) {
  const struct {
    const char* fixture;
    SDKErrorCode code;
    int32_t type;
  } kCases[] = {
      {"word.cfb", 0, 0},      {"excel.cfb", 0, 1},           {"powerpoint.cfb", 0, 2},
      {"pdf.cfb", 0, 3},       {"no-main-stream.cfb", 9, -5}, {"no-content.cfb", 1004, -5},
      {"plain.doc", 1004, -5},
  };
  for (const auto& c : kCases) {
    ComPtr<IStorage> root = OpenRoot(c.fixture);
    ComPtr<IStream> content;
    // -5 is no document type, so finding it afterwards proves that a failed check did not write
    // the out.
    int32_t type = -5;
    EXPECT_EQ(c.code, _TxCheckSecurityDocumentType(root.Get(), content.Put(), &type)) << c.fixture;
    EXPECT_EQ(c.type, type) << c.fixture;
    // The stream is handed out only with code 0. no-main-stream.cfb does have a content stream, as
    // the next test shows, yet with code 9 the out stays empty.
    EXPECT_EQ(c.code == 0, static_cast<bool>(content)) << c.fixture;
  }
  EXPECT_EQ(2, _TxCheckSecurityDocumentType(nullptr, nullptr, nullptr));
}

// The same container gives 9 when the type is asked for. The main stream serves only to tell the
// kind, so a null type out lets the check succeed with the content stream alone.
TEST(ContainerTypeCheckTest, WithoutTypeOutTheMainStreamIsNotAsked) {
  ComPtr<IStorage> root = OpenRoot("no-main-stream.cfb");
  ComPtr<IStream> content;
  EXPECT_EQ(0, _TxCheckSecurityDocumentType(root.Get(), content.Put(), nullptr));
  EXPECT_TRUE(content);
}

// Custom type 8 claims the content stream name that word.cfb uses, yet the answer remains the
// built-in type 0. The null content out is accepted too.
TEST(ContainerTypeCheckTest, CustomKindSharingAContentNameIsNeverDetected) {
  IDVSecurityDocumentCustom* custom = nullptr;
  ASSERT_EQ(0, DVCreateSecurityDocumentCustom(&custom));
  custom->SetType(8);
  custom->AddSuffix(u"shared");
  custom->SetContentStreamName(u"NimbContent");
  ASSERT_EQ(0, DVRegistSecurityDocumentCustom(custom));
  DVReleasePointer(custom);
  ComPtr<IStorage> root = OpenRoot("word.cfb");
  int32_t type = -5;
  EXPECT_EQ(0, _TxCheckSecurityDocumentType(root.Get(), nullptr, &type));
  EXPECT_EQ(0, type);
}

// A type of -1 asks about no particular kind. Code 1000 stands for a plain file or a missing
// version, 1001 for a version record that is short or names another feature, 1004 for content that
// is absent or does not fit the type. A 0 does not prove the kind: word.cfb also passes as type 1,
// though it is detected as type 0.
TEST(ContainerCompatibilityTest, Codes) {
  const struct {
    const char* fixture;
    int32_t type;
    SDKErrorCode code;
  } kCases[] = {
      {"word.cfb", -1, 0},
      {"word.cfb", 0, 0},
      {"word.cfb", 1, 0},
      {"word.cfb", 3, 1004},
      {"word.cfb", 99, 1004},
      {"plain.doc", -1, 1000},
      {"plain.doc", 0, 1000},
      {"feature-case.cfb", -1, 1001},
      {"feature-other.cfb", 0, 1001},
      {"version-short.cfb", -1, 1001},
      {"no-version.cfb", -1, 1000},
      {"no-content.cfb", -1, 1004},
      {"no-main-stream.cfb", -1, 0},
      {"pdf.cfb", 3, 0},
  };
  for (const auto& c : kCases) {
    ComPtr<IStorage> root = OpenRoot(c.fixture);
    EXPECT_EQ(c.code, _TxCheckSecurityDocumentCompatible(root.Get(), c.type))
        << c.fixture << " " << c.type;
  }
  EXPECT_EQ(2, _TxCheckSecurityDocumentCompatible(nullptr, -1));
}

// ---------------------------------------------------------------------------------------

ComPtr<IStorage> OutwardStorage(const std::string& fixture, ComPtr<IStorage>* root) {
  *root = OpenRoot(fixture);
  // Each step replaces the parent with its child, and a missing level carries null down to the
  // result. The root goes back to the caller, which keeps it open while the inner storage is in
  // use.
  ComPtr<IStorage> storage = OpenChild(root->Get(), kNimbTransformName);
  storage = OpenChild(storage.Get(), kTransformInfoStorageName);
  storage = OpenChild(storage.Get(), u"NimbSecurityInfo");
  return OpenChild(storage.Get(), kOutwardInfoStorageName);
}

TEST(OutwardInfoTest, ReadsDetailAndTicketAndKeepsThePassword) {
  ComPtr<IStorage> root;
  ComPtr<IStorage> outward = OutwardStorage("outward.cfb", &root);
  ASSERT_TRUE(outward);
  OutwardDetail detail;
  // Both fields are filled beforehand to tell them apart: mode must be overwritten with the stored
  // 1, while the password is not part of what is read and must survive.
  detail.mode = 7;
  detail.password = "caller's";
  ASSERT_HR_OK(_TxReadOutwardInfo(outward.Get(), &detail));
  EXPECT_EQ(1, detail.mode);
  EXPECT_EQ(u"NimbOutwardTicket", detail.ticket_name.text());
  EXPECT_EQ(u"-1", detail.reserved_texts[2].text());
  EXPECT_EQ(u"Secret", detail.watermark.text());
  EXPECT_EQ(kGuid, detail.guid);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), detail.enciphered_detail);
  EXPECT_EQ("caller's", detail.password);
}

TEST(OutwardInfoTest, RefusesBadReservedFieldAndEmptyGuid) {
  for (const char* fixture : {"outward-bad-reserved.cfb", "outward-empty-guid.cfb"}) {
    ComPtr<IStorage> root;
    ComPtr<IStorage> outward = OutwardStorage(fixture, &root);
    ASSERT_TRUE(outward) << fixture;
    OutwardDetail detail;
    detail.mode = 7;
    EXPECT_HR_EQ(E_FAIL, _TxReadOutwardInfo(outward.Get(), &detail)) << fixture;
    // A refused read leaves the caller's structure as it was: mode keeps its 7 and no GUID
    // appears.
    EXPECT_EQ(7, detail.mode);
    EXPECT_TRUE(detail.guid.empty());
  }
  OutwardDetail detail;
  EXPECT_HR_EQ(E_INVALIDARG, _TxReadOutwardInfo(nullptr, &detail));
  // A storage that is valid but holds no outward info gives E_FAIL; only the null storage above
  // counts as a bad argument.
  ComPtr<IStorage> root = OpenRoot("word.cfb");
  EXPECT_HR_EQ(E_FAIL, _TxReadOutwardInfo(root.Get(), &detail));
}

// Case matters, and a prefix is no match in either direction: "abc" equals neither "abcd" nor
// "ab". A null BSTR counts as the empty string, as is usual in COM.
TEST(BstrEqualsStringTest, ComparesLengthAndUnits) {
  dv::ScopedBstr text(SysAllocString(u"abc"));
  EXPECT_TRUE(BstrEqualsString(text.Get(), u"abc"));
  EXPECT_FALSE(BstrEqualsString(text.Get(), u"ABC"));
  EXPECT_FALSE(BstrEqualsString(text.Get(), u"abcd"));
  EXPECT_FALSE(BstrEqualsString(text.Get(), u"ab"));
  EXPECT_TRUE(BstrEqualsString(nullptr, u""));
}

}  // namespace
