#include "container/security_document_handle.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "container/container_checks.h"
#include "container/doc_medium.h"
#include "container/security_document.h"
#include "container_test_util.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/fast_stream.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"
#include "platform/bstr.h"
#include "support/test_support.h"

namespace {

using dv::ComPtr;
using dvtest::PatternBytes;
using dvtest::StreamBytes;

constexpr char16_t kOnline[] = u"{64419DEF-FF3A-40CB-A659-B9CD7E922CBD}";
// Must match the GUID stored in word.cfb.
const std::u16string kFixtureGuid = u"{A0B1C2D3-E4F5-0617-2839-4A5B6C7D8E9F}";

std::string Fixture(const std::string& name) {
  return dvtest::SourceDir() + "/tests/data/container_format/" + name;
}

std::u16string B64(const std::string& bytes) { return Utf8ToWide(Base64Encode(bytes)); }

// Turns null into visible text, so that a missing string fails a comparison with "" instead of
// passing for it or crashing.
std::string Text(const char16_t* text) { return text ? WideToUtf8(text) : std::string("<null>"); }

SDKErrorCode InitFromFile(DVSecurityDocument* handle, const std::string& fixture) {
  // The medium ends with this function while the handle lives on, so the handle must not depend on
  // its address after Init.
  DocMedium medium = DocMedium::OfPath(Utf8ToWide(Fixture(fixture)));
  return handle->Init(&medium);
}

// The ticket record the core holds for `name` on the online transform, or "".
std::string CoreTicket(DVSecurityDocument* handle, const char16_t* name) {
  ComPtr<IStream> stream;
  XTxSecurityDocument* core = handle->GetCore();
  // Copied into a string so that the comparisons below go by content and not by address. A name
  // that is neither online nor offline is looked up as the golden key ticket.
  std::u16string which = name;
  HRESULT hr = which == kOnlineTicketName    ? core->GetSecurityTicket(kOnline, stream.Put())
               : which == kOfflineTicketName ? core->GetOfflineTicket(kOnline, stream.Put())
                                             : core->GetGoldenKeyTicket(kOnline, stream.Put());
  return SUCCEEDED(hr) ? StreamBytes(stream.Get()) : std::string();
}

TEST(DocumentHandleTest, NewHandleCarriesTheOriginSuffixOfItsType) {
  const struct {
    int32_t type;
    const char* suffix;
  } kCases[] = {{0, "docx"}, {1, "xlxs"}, {2, "pptx"}, {3, "pdf"}, {4, ""}, {7, ""}};
  // Types 0 to 3 have a suffix; others, such as 4 and 7, get an empty one. On a new handle the
  // GUID is an empty string, while the key and the signature are null.
  for (const auto& c : kCases) {
    DVSecurityDocument handle(c.type);
    EXPECT_EQ(c.suffix, WideToUtf8(handle.GetExtAttribute(u"originSuffix"))) << c.type;
    EXPECT_EQ(c.type, handle.Type());
    EXPECT_EQ("", Text(handle.GUID()));
    EXPECT_EQ(0, handle.DocID());
    EXPECT_EQ(nullptr, handle.SecretKey());
    EXPECT_EQ(nullptr, handle.CipherSignature());
  }
}

TEST(DocumentHandleTest, TicketBeforeGuidIsKeptButNotWritten) {
  DVSecurityDocument handle(0);
  const std::u16string text = B64("ticket");
  EXPECT_EQ(0, handle.SetTicket(kOnlineTicketName, text.c_str()));
  EXPECT_EQ(WideToUtf8(text), Text(handle.Ticket(kOnlineTicketName)));
  // A record contains the GUID, so nothing can be written yet, though the handle already returns
  // the text.
  EXPECT_EQ("", CoreTicket(&handle, kOnlineTicketName));
  // Setting the GUID is what writes the waiting ticket; no further call is needed.
  ASSERT_EQ(0, handle.SetGUID(u"{G}"));
  // Each part follows its length as four bytes, low byte first: 4 + 3 + 4 + 6 = 17. The size is
  // passed explicitly because the literal contains zero bytes and would otherwise end at the first
  // one.
  EXPECT_EQ(std::string("\x03\0\0\0{G}\x06\0\0\0ticket", 17),
            CoreTicket(&handle, kOnlineTicketName));
}

TEST(DocumentHandleTest, RefusedArguments) {
  DVSecurityDocument handle(0);
  ASSERT_EQ(0, handle.SetGUID(u"{G}"));
  EXPECT_EQ(2, handle.SetGUID(u""));
  EXPECT_EQ(2, handle.SetGUID(nullptr));
  // The refused calls leave the earlier GUID in place.
  EXPECT_EQ("{G}", Text(handle.GUID()));
  EXPECT_EQ(2, handle.SetTicket(nullptr, u"x"));
  EXPECT_EQ(2, handle.SetTicket(u"", u"x"));
  EXPECT_EQ(2, handle.SetTicket(kOnlineTicketName, nullptr));
  EXPECT_EQ(2, handle.SetTicket(kOnlineTicketName, u""));
  EXPECT_EQ(nullptr, handle.Ticket(nullptr));
  // An unknown name reads as null, not as an empty string.
  EXPECT_EQ(nullptr, handle.Ticket(u"Unknown"));
  EXPECT_EQ(2, handle.SetExtAttrite(nullptr, u"v"));
  EXPECT_EQ(2, handle.SetExtAttrite(u"n", nullptr));
  EXPECT_EQ(2, handle.GetCipherStream(nullptr, nullptr));
  EXPECT_EQ(2, handle.Init(nullptr));
  DocMedium none;
  // A medium that names no source is not a bad argument (2) but gets 1004, the code also given for
  // a file that is absent.
  EXPECT_EQ(1004, handle.Init(&none));
}

TEST(DocumentHandleTest, SyncToCoreWritesEveryTicketItCan) {
  DVSecurityDocument handle(0);
  // "!!!" decodes to nothing, so its record cannot be written; the others still are.
  ASSERT_EQ(0, handle.SetTicket(kGoldenKeyTicketName, u"!!!"));
  ASSERT_EQ(0, handle.SetTicket(kOnlineTicketName, B64("on").c_str()));
  ASSERT_EQ(0, handle.SetTicket(kOfflineTicketName, B64("off").c_str()));
  ASSERT_EQ(0, handle.SetTicket(u"Other", B64("other").c_str()));
  // Returns 0 although one of the waiting tickets cannot be written, so success here does not
  // prove that each record reached the core.
  ASSERT_EQ(0, handle.SetGUID(u"{G}"));
  EXPECT_EQ("", CoreTicket(&handle, kGoldenKeyTicketName));
  EXPECT_EQ(std::string("\x03\0\0\0{G}\x02\0\0\0on", 13), CoreTicket(&handle, kOnlineTicketName));
  EXPECT_EQ(std::string("\x03\0\0\0{G}\x03\0\0\0off", 14), CoreTicket(&handle, kOfflineTicketName));
  // A name outside the three known ones is still kept in the handle and can be read back.
  EXPECT_EQ(B64("other"), std::u16string(handle.Ticket(u"Other")));
}

TEST(DocumentHandleTest, TicketsWaitingForTheGuidAreNoErrorButAnUnwritableOneIs) {
  dvtest::TempDir log_dir;
  GetSDKConfig().logger_file = log_dir.File("sdk.log");
  GetSDKConfig().logger_level = 31;
  GetLogStream(true);
  DVSecurityDocument handle(0);
  // Before the GUID is known no record can be written: the tickets wait for SetGUID.
  ASSERT_EQ(0, handle.SetTicket(kOnlineTicketName, B64("on").c_str()));
  ASSERT_EQ(0, handle.SetTicket(kOfflineTicketName, B64("off").c_str()));
  EXPECT_EQ("", CoreTicket(&handle, kOnlineTicketName));
  ASSERT_EQ(0, handle.SetGUID(u"{G}"));
  EXPECT_EQ(std::string("\x03\0\0\0{G}\x02\0\0\0on", 13), CoreTicket(&handle, kOnlineTicketName));
  EXPECT_EQ(std::string::npos, dvtest::ReadFile(log_dir.File("sdk.log")).find("Error Code"));
  // "!!!" decodes to nothing: its record cannot be written, a real failure.
  ASSERT_EQ(0, handle.SetTicket(kGoldenKeyTicketName, u"!!!"));
  std::istringstream log(dvtest::ReadFile(log_dir.File("sdk.log")));
  bool logged = false;
  for (std::string line; std::getline(log, line);) {
    logged |= line.find("[DVSecurityDocument::_syncToCore]") != std::string::npos &&
              line.find("Error Code: 1") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST(DocumentHandleTest, SignaturesAreFreshHexMd5) {
  DVSecurityDocument handle(0);
  ComPtr<IStream> empty = dvtest::MemoryStream();
  handle.SetCipherStream(empty.Get(), nullptr);
  // A stream without content has no signature: the result is null, not the MD5 of empty input.
  EXPECT_EQ(nullptr, handle.CipherSignature());
  ComPtr<IStream> cipher = dvtest::MemoryStream("abc");
  ComPtr<IStream> info = dvtest::MemoryStream("info");
  handle.SetCipherStream(cipher.Get(), info.Get());
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Text(handle.CipherSignature()));
  ULONG written = 0;
  // Writes to the stream behind the handle's back. The signature must now be that of "abcd", which
  // a stored result would miss. The byte lands at the stream's current position, so this also
  // relies on hashing having left it at the end.
  cipher->Write("d", 1, &written);
  EXPECT_EQ("e2fc714c4727ee9395f324cd2e7f331f", Text(handle.CipherSignature()));

  ComPtr<IStream> xml;
  ASSERT_HR_OK(handle.GetCore()->ExportExtData(xml.Put()));
  // The signature is the MD5 of the XML that the core exports, so a changed attribute must show in
  // it at once, as the second comparison checks.
  EXPECT_EQ(StringMd5Hex32(StreamBytes(xml.Get())), Text(handle.ExtraDataSign()));
  ASSERT_EQ(0, handle.SetExtAttrite(u"cryptType", u"5"));
  xml.Reset();
  ASSERT_HR_OK(handle.GetCore()->ExportExtData(xml.Put()));
  EXPECT_EQ(StringMd5Hex32(StreamBytes(xml.Get())), Text(handle.ExtraDataSign()));

  ComPtr<IStream> got_cipher, got_info;
  ASSERT_EQ(0, handle.GetCipherStream(got_cipher.Put(), got_info.Put()));
  // The handle returns the very streams it was given, so callers share their read and write
  // position.
  EXPECT_EQ(cipher.Get(), got_cipher.Get());
  EXPECT_EQ(info.Get(), got_info.Get());
  ComPtr<IStream> core_info;
  // Setting the streams also hands the encryption info to the core, under the online transform.
  ASSERT_HR_OK(handle.GetCore()->GetEncryptionInfo(kOnline, core_info.Put()));
  EXPECT_EQ("info", StreamBytes(core_info.Get()));
}

// A stream of either kind the handle may hold, holding `bytes`, at its start.
ComPtr<IStream> CipherOfKind(bool in_memory, const std::string& bytes) {
  if (!in_memory) return dvtest::MemoryStream(bytes);
  ComPtr<IStream> stream;
  EXPECT_HR_OK(CreateFastStreamSpecial(stream.Put()));
  ULONG written = 0;
  EXPECT_HR_OK(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
  EXPECT_HR_OK(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr));
  return stream;
}

void WriteAt(IStream* stream, int64_t at, const std::string& bytes) {
  ASSERT_HR_OK(stream->Seek(LARGE_INTEGER{at}, STREAM_SEEK_SET, nullptr));
  ULONG written = 0;
  ASSERT_HR_OK(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
}

TEST(DocumentHandleTest, SignatureFollowsEveryChangeOfTheCipherContent) {
  for (bool in_memory : {true, false}) {
    SCOPED_TRACE(in_memory ? "in-memory stream" : "stream on global memory");
    DVSecurityDocument handle(0);
    ComPtr<IStream> cipher = CipherOfKind(in_memory, PatternBytes(40000, 7));
    handle.SetCipherStream(cipher.Get(), nullptr);
    auto expect_current = [&](const char* after) {
      ComPtr<IStream> now;
      ASSERT_EQ(0, handle.GetCipherStream(now.Put(), nullptr));
      const std::string bytes = StreamBytes(now.Get());
      EXPECT_EQ(bytes.empty() ? "<null>" : StringMd5Hex32(bytes), Text(handle.CipherSignature()))
          << after;
      EXPECT_EQ(Text(handle.CipherSignature()), Text(handle.CipherSignature())) << after;
    };
    expect_current("installing");
    ComPtr<IStream> handed;
    ASSERT_EQ(0, handle.GetCipherStream(handed.Put(), nullptr));
    WriteAt(handed.Get(), 40000, "appended");
    expect_current("a write through the stream the handle hands out");
    WriteAt(handed.Get(), 17, "x");
    expect_current("an overwrite that keeps the size");
    ComPtr<IStream> clone;
    ASSERT_HR_OK(handed->Clone(clone.Put()));
    WriteAt(clone.Get(), 3, "through a clone");
    expect_current("a write through a clone");
    ASSERT_HR_OK(handed->SetSize(ULARGE_INTEGER{1000}));
    expect_current("a cut");
    ASSERT_HR_OK(handed->SetSize(ULARGE_INTEGER{0}));
    expect_current("emptying");
    handle.SetCipherStream(CipherOfKind(in_memory, "other").Get(), nullptr);
    expect_current("another stream");
    const std::string given = StringMd5Hex32("given");
    handle.SetCipherStream(CipherOfKind(in_memory, "given").Get(), nullptr, &given);
    expect_current("another stream with its signature");
    ASSERT_EQ(0, handle.GetCipherStream(handed.Put(), nullptr));
    WriteAt(handed.Get(), 0, "G");
    expect_current("a write after a given signature");
  }
}

TEST(DocumentHandleTest, InitReadsAContainerBuiltWithoutTheLibrary) {
  DVSecurityDocument handle(-1);
  ASSERT_EQ(0, InitFromFile(&handle, "word.cfb"));
  EXPECT_EQ(0, handle.Type());
  EXPECT_EQ(WideToUtf8(kFixtureGuid), Text(handle.GUID()));
  EXPECT_EQ(B64(PatternBytes(180, 3)), std::u16string(handle.Ticket(kOnlineTicketName)));
  EXPECT_EQ(B64(PatternBytes(64, 4)), std::u16string(handle.Ticket(kGoldenKeyTicketName)));
  EXPECT_EQ(B64(PatternBytes(9, 5)), std::u16string(handle.Ticket(kOfflineTicketName)));
  ComPtr<IStream> cipher, info;
  ASSERT_EQ(0, handle.GetCipherStream(cipher.Put(), info.Put()));
  EXPECT_EQ(PatternBytes(5000, 1), StreamBytes(cipher.Get()));
  EXPECT_EQ(PatternBytes(300, 2), StreamBytes(info.Get()));
  EXPECT_EQ(StringMd5Hex32(PatternBytes(5000, 1)), Text(handle.CipherSignature()));
  EXPECT_EQ("srv-9", WideToUtf8(handle.GetExtAttribute(u"server_id")));
  WriteAt(cipher.Get(), 5000, "more");
  EXPECT_EQ(StringMd5Hex32(PatternBytes(5000, 1) + "more"), Text(handle.CipherSignature()));
}

TEST(DocumentHandleTest, InitFromAStreamReadsItInPlaceAndSignsTheContent) {
  const std::string container = dvtest::ReadFile(Fixture("word.cfb"));
  ComPtr<IStream> source = dvtest::MemoryStream(container);
  ASSERT_HR_OK(source->Seek(LARGE_INTEGER{21}, STREAM_SEEK_SET, nullptr));
  DVSecurityDocument handle(-1);
  DocMedium medium = DocMedium::OfStream(source.Get());
  ASSERT_EQ(0, handle.Init(&medium));
  ULARGE_INTEGER at{};
  ASSERT_HR_OK(source->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &at));
  EXPECT_EQ(21u, at.QuadPart);
  EXPECT_EQ(container, StreamBytes(source.Get()));
  // The content is the handle's own copy.
  WriteAt(source.Get(), 0, std::string(container.size(), 'J'));
  ComPtr<IStream> cipher;
  ASSERT_EQ(0, handle.GetCipherStream(cipher.Put(), nullptr));
  EXPECT_EQ(PatternBytes(5000, 1), StreamBytes(cipher.Get()));
  EXPECT_EQ(StringMd5Hex32(PatternBytes(5000, 1)), Text(handle.CipherSignature()));
}

TEST(DocumentHandleTest, InitCodes) {
  const struct {
    const char* fixture;
    SDKErrorCode code;
    // The type after Init. It stays -1 where opening stops before the type is known, but the rows
    // with code 2000 already show 0, so a changed type does not mean that Init succeeded.
    int32_t type;
  } kCases[] = {
      {"plain.doc", 1004, -1},
      {"missing.cfb", 1004, -1},
      {"make_fixtures.py", 1004, -1},
      {"no-main-stream.cfb", 9, -1},
      {"no-encryption-info.cfb", 2000, 0},
      {"feature-case.cfb", 2000, 0},
      {"excel.cfb", 0, 1},
      {"pdf.cfb", 0, 3},
  };
  for (const auto& c : kCases) {
    DVSecurityDocument handle(-1);
    EXPECT_EQ(c.code, InitFromFile(&handle, c.fixture)) << c.fixture;
    EXPECT_EQ(c.type, handle.Type()) << c.fixture;
  }
}

TEST(DocumentHandleTest, OutwardDocumentOpensWithoutTickets) {
  DVSecurityDocument handle(0);
  ASSERT_EQ(0, InitFromFile(&handle, "outward.cfb"));
  // Success without a ticket or a GUID is normal for an outward document.
  EXPECT_EQ(nullptr, handle.Ticket(kOnlineTicketName));
  EXPECT_EQ("", Text(handle.GUID()));
  EXPECT_TRUE(handle.GetCore()->IsOutward());
}

TEST(DocumentHandleTest, TicketThatCannotBeReadLeavesNoTicket) {
  DVSecurityDocument handle(0);
  // A ticket that cannot be read does not stop the document from opening, so callers must check
  // Ticket for null even after Init returns 0.
  EXPECT_EQ(0, InitFromFile(&handle, "ticket-lying-length.cfb"));
  EXPECT_EQ(nullptr, handle.Ticket(kOnlineTicketName));
  EXPECT_EQ(nullptr, handle.Ticket(kGoldenKeyTicketName));
}

TEST(DocumentHandleTest, DocServerIdFollowsMultiServerSwitch) {
  DVSecurityDocument handle(0);
  ASSERT_EQ(0, InitFromFile(&handle, "word.cfb"));
  // The file does hold a server id, but with the switch off it is not reported.
  EXPECT_EQ(u"", GetDocServerId(&handle));
  // This setting is shared by the whole process and is put back at the end. The checks in between
  // use EXPECT, since a failed ASSERT would leave the test with the switch still on.
  GetSDKConfig().support_multi_server = true;
  EXPECT_EQ(u"srv-9", GetDocServerId(&handle));
  EXPECT_EQ(u"", GetDocServerId(nullptr));
  DVSecurityDocument fresh(0);
  EXPECT_EQ(u"", GetDocServerId(&fresh));
  GetSDKConfig().support_multi_server = false;
}

// ---------------------------------------------------------------------------------------
// Round trips: export through the writer to a file, a stream and a storage, open again.

class RoundTripTest : public testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no export is tried without its
  // templates.
  void SetUp() override { ASSERT_TRUE(dvtest::PrepareTemplates(dir_.path())); }

  // Compares an opened document with the specification it was made from. A failed ASSERT leaves
  // only this function, so the calling test goes on to its next medium.
  void ExpectSame(const dvtest::SampleSpec& spec, DVSecurityDocument* opened, const char* how) {
    SCOPED_TRACE(std::string(how) + " type " + std::to_string(spec.type));
    EXPECT_EQ(spec.type, opened->Type());
    ComPtr<IStream> cipher, info;
    ASSERT_EQ(0, opened->GetCipherStream(cipher.Put(), info.Put()));
    EXPECT_EQ(spec.content, StreamBytes(cipher.Get()));
    EXPECT_EQ(spec.encryption_info, StreamBytes(info.Get()));
    // The DocID lives on the server; a container does not carry it.
    EXPECT_EQ(0, opened->DocID());
    for (const auto& [name, value] : spec.meta) {
      EXPECT_EQ(value, opened->GetExtAttribute(name.c_str()));
    }
    ComPtr<IStream> evidence;
    // Compares two booleans, so evidence that appears unasked fails just as missing evidence does.
    EXPECT_EQ(spec.with_evidence, SUCCEEDED(opened->GetCore()->ExportEvidenceData(evidence.Put())));
    if (spec.with_evidence) {
      EXPECT_EQ(spec.evidence, StreamBytes(evidence.Get()));
    }
    if (spec.with_outward) {
      EXPECT_EQ(nullptr, opened->Ticket(kOnlineTicketName));
      ComPtr<IStorage> outward;
      ASSERT_HR_OK(opened->GetCore()->GetOutwardInfo(kOnline, outward.Put()));
      OutwardDetail detail;
      ASSERT_HR_OK(_TxReadOutwardInfo(outward.Get(), &detail));
      EXPECT_EQ(spec.outward.guid, detail.guid);
      EXPECT_EQ(spec.outward.watermark.text(), detail.watermark.text());
      EXPECT_EQ(spec.outward.enciphered_detail, detail.enciphered_detail);
      // An outward document carries no online ticket, so the GUID and ticket comparisons below do
      // not apply.
      return;
    }
    EXPECT_EQ(spec.guid, std::u16string(opened->GUID()));
    for (const auto& [name, bytes] : spec.tickets) {
      const char16_t* text = opened->Ticket(name.c_str());
      ASSERT_TRUE(text) << WideToUtf8(name);
      EXPECT_EQ(B64(bytes), std::u16string(text));
    }
    // Relies on the samples having an offline ticket exactly when they list three; with any other
    // number it must read as null.
    EXPECT_EQ(spec.tickets.size() == 3, opened->Ticket(kOfflineTicketName) != nullptr);
  }

  dvtest::TempDir dir_;
};

TEST_F(RoundTripTest, FileStreamAndStorageGiveEverythingBack) {
  for (const dvtest::SampleSpec& spec : dvtest::StandardSamples()) {
    auto handle = dvtest::MakeHandle(spec);
    ASSERT_TRUE(handle);
    // Gives the source a DocID other than 0, so that the 0 expected after opening shows it was not
    // carried over.
    ASSERT_EQ(0, handle->SetDocID(123456789));

    // The type in the name keeps samples of different types from overwriting each other.
    const std::string file = dir_.File("doc-" + std::to_string(spec.type));
    ASSERT_HR_OK(dvtest::ExportHandle(handle.get(), DocMedium::OfPath(Utf8ToWide(file))));
    DVSecurityDocument from_file(-1);
    DocMedium file_medium = DocMedium::OfPath(Utf8ToWide(file));
    ASSERT_EQ(0, from_file.Init(&file_medium));
    ExpectSame(spec, &from_file, "file");

    dvtest::MemoryContainer memory = dvtest::NewMemoryContainer();
    ASSERT_HR_OK(dvtest::ExportHandle(handle.get(), DocMedium::OfStorage(memory.storage.Get())));
    DVSecurityDocument from_storage(-1);
    DocMedium storage_medium = DocMedium::OfStorage(memory.storage.Get());
    ASSERT_EQ(0, from_storage.Init(&storage_medium));
    ExpectSame(spec, &from_storage, "storage");

    // The stream case does not export again: it reads the bytes of the container just written
    // through the storage.
    ComPtr<IStream> bytes = dvtest::MemoryStream(memory.Bytes());
    DVSecurityDocument from_stream(-1);
    DocMedium stream_medium = DocMedium::OfStream(bytes.Get());
    ASSERT_EQ(0, from_stream.Init(&stream_medium));
    ExpectSame(spec, &from_stream, "stream");
    EXPECT_EQ(dvtest::ReadFile(file).size() > 0, true);
  }
}

TEST_F(RoundTripTest, ReopenedHandleExportsTheSameContainerAgain) {
  const dvtest::SampleSpec spec = dvtest::StandardSamples()[0];
  auto handle = dvtest::MakeHandle(spec);
  ASSERT_TRUE(handle);
  const std::string first = dir_.File("first");
  ASSERT_HR_OK(dvtest::ExportHandle(handle.get(), DocMedium::OfPath(Utf8ToWide(first))));
  DVSecurityDocument reopened(-1);
  DocMedium medium = DocMedium::OfPath(Utf8ToWide(first));
  ASSERT_EQ(0, reopened.Init(&medium));
  const std::string second = dir_.File("second");
  // The second export can draw only on what Init read from the first file. Anything lost on the
  // way in or out shows when the result is compared with the original specification.
  ASSERT_HR_OK(dvtest::ExportHandle(&reopened, DocMedium::OfPath(Utf8ToWide(second))));
  DVSecurityDocument again(-1);
  DocMedium again_medium = DocMedium::OfPath(Utf8ToWide(second));
  ASSERT_EQ(0, again.Init(&again_medium));
  ExpectSame(spec, &again, "second export");
}

}  // namespace
