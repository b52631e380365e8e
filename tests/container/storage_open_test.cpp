#include <gtest/gtest.h>

#include <string>

#include "container/doc_medium.h"
#include "container/storage_helpers.h"
#include "fakes/fault_stream.h"
#include "foundation/fast_stream.h"
#include "foundation/lock_bytes.h"
#include "platform/cfb/storage_api.h"
#include "platform/com_ptr.h"
#include "support/test_support.h"

namespace {

using dv::ComPtr;
using dvtest::FaultPlan;
using dvtest::FaultStream;
using dvtest::U16;

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Structured storage requires exclusive sharing when a child stream or storage is opened, even for
// reading.
constexpr DWORD kOpenChild = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Returns void because the ASSERT macros need it. A failed one leaves only this function, and the
// caller goes on.
void WriteStream(IStorage* storage, const char16_t* name, const std::string& bytes) {
  ComPtr<IStream> stream;
  ASSERT_HR_OK(storage->CreateStream(name, kCreate, 0, 0, stream.Put()));
  ULONG written = 0;
  ASSERT_HR_OK(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
  ASSERT_EQ(bytes.size(), written);
}

std::string ReadStream(IStorage* storage, const char16_t* name) {
  ComPtr<IStream> stream;
  HRESULT hr = storage->OpenStream(name, nullptr, kOpenChild, 0, stream.Put());
  // The error code in brackets takes the place of the contents, so a comparison fails with the
  // reason visible.
  if (FAILED(hr)) return "<" + HrText(hr) + ">";
  std::string bytes(static_cast<size_t>(StreamGetSize(stream.Get())), '\0');
  // StreamReadExact fails for a count of 0, so an empty stream has to skip the call.
  if (!bytes.empty()) {
    EXPECT_HR_OK(StreamReadExact(stream.Get(), &bytes[0], static_cast<uint32_t>(bytes.size())));
  }
  return bytes;
}

// Fills a storage with a stream "Data" and a storage "Sub" holding a stream "Inner".
void Fill(IStorage* storage) {
  WriteStream(storage, u"Data", "hello world");
  ComPtr<IStorage> sub;
  ASSERT_HR_OK(storage->CreateStorage(u"Sub", kCreate, 0, 0, sub.Put()));
  // At 5000 bytes this stream is over the 4096-byte limit below which a compound file packs
  // streams into its mini stream. The 11 bytes of "Data" are under it, so both ways of storing are
  // covered.
  WriteStream(sub.Get(), u"Inner", std::string(5000, 'i'));
  // The inner storage is committed before the one that contains it, from the inside out.
  ASSERT_HR_OK(sub->Commit(STGC_DEFAULT));
  ASSERT_HR_OK(storage->Commit(STGC_DEFAULT));
}

void ExpectFilled(IStorage* storage) {
  EXPECT_EQ("hello world", ReadStream(storage, u"Data"));
  ComPtr<IStorage> sub;
  ASSERT_HR_OK(storage->OpenStorage(u"Sub", nullptr, kOpenChild, nullptr, 0, sub.Put()));
  EXPECT_EQ(std::string(5000, 'i'), ReadStream(sub.Get(), u"Inner"));
}

// Lets a table row build its plan in place. The parameter is a plain function pointer, so the
// lambdas passed in cannot capture anything.
FaultPlan Plan(void (*set)(FaultPlan*)) {
  FaultPlan plan;
  set(&plan);
  return plan;
}

class StorageOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("doc.cfb");
    ComPtr<IStorage> storage;
    ASSERT_HR_OK(dv::StgCreateDocfile(U16(path_).c_str(), kCreate, 0, storage.Put()));
    Fill(storage.Get());
    // The file was created for exclusive use, so the storage is let go before the file is read as
    // plain bytes.
    storage.Reset();
    file_bytes_ = dvtest::ReadFile(path_);
    ASSERT_FALSE(file_bytes_.empty());
  }
  // A fast stream holding `bytes`, left at `position`.
  ComPtr<IStream> StreamHolding(const std::string& bytes, int64_t position) {
    ComPtr<IStream> stream;
    EXPECT_HR_OK(CreateFastStreamSpecial(stream.Put()));
    // StreamWriteExact refuses a count of 0, so an empty stream is left as created.
    if (!bytes.empty()) {
      EXPECT_HR_OK(
          StreamWriteExact(stream.Get(), bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
    EXPECT_HR_OK(stream->Seek(LARGE_INTEGER{position}, STREAM_SEEK_SET, nullptr));
    return stream;
  }
  static uint64_t Position(IStream* stream) {
    ULARGE_INTEGER at{};
    // A seek by 0 from the current place moves nothing and reports the position.
    EXPECT_HR_OK(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_CUR, &at));
    return at.QuadPart;
  }

  dvtest::TempDir dir_;
  std::string path_;
  std::string file_bytes_;
};

TEST_F(StorageOpenTest, AStreamMediumOpensFromACopyAndKeepsItsPosition) {
  // A position other than 0 tells a restored stream from one that was merely rewound.
  ComPtr<IStream> stream = StreamHolding(file_bytes_, 7);
  ComPtr<IStorage> storage;
  ASSERT_HR_OK(OpenStorageFromMedium(DocMedium::OfStream(stream.Get()), storage.Put()));
  EXPECT_EQ(7u, Position(stream.Get()));

  // Writing the stream afterwards does not reach the storage.
  const std::string junk(file_bytes_.size(), 'J');
  // Overwrites the whole stream with junk of the same length. A storage still reading from it
  // would lose its header and directory.
  ASSERT_HR_OK(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr));
  ASSERT_HR_OK(StreamWriteExact(stream.Get(), junk.data(), static_cast<uint32_t>(junk.size())));
  ExpectFilled(storage.Get());

  ComPtr<IStream> created;
  // Writing is refused: changes would land in the private copy and never reach the caller's
  // stream.
  EXPECT_HR_EQ(STG_E_ACCESSDENIED, storage->CreateStream(u"New", kCreate, 0, 0, created.Put()));
}

TEST_F(StorageOpenTest, APlainDocumentFailsAndKeepsThePosition) {
  // Covers bytes that are no compound file and no bytes at all. For the empty stream, position 3
  // lies past the end, which a seek allows, and it must be kept as well.
  for (const std::string& bytes :
       {std::string("just some text, no compound file"), std::string()}) {
    ComPtr<IStream> stream = StreamHolding(bytes, 3);
    ComPtr<IStorage> storage;
    const HRESULT hr = OpenStorageFromMedium(DocMedium::OfStream(stream.Get()), storage.Put());
    EXPECT_TRUE(FAILED(hr)) << HrText(hr);
    if (!bytes.empty()) {
      // Structured storage gives this code for something that exists but is not a storage. For
      // empty input the test asks only for some failure.
      EXPECT_HR_EQ(STG_E_FILEALREADYEXISTS, hr);
    }
    EXPECT_EQ(nullptr, storage.Get());
    EXPECT_EQ(3u, Position(stream.Get()));
  }
}

TEST_F(StorageOpenTest, APlainStreamIsRefusedFromItsFirstBytesWithoutACopy) {
  // Reads past the signature fail: a copy of the whole stream would fail with them.
  FaultPlan plan;
  plan.read_fails_at = 9;
  for (const std::string& bytes : {std::string(4000, 'p'), std::string("short")}) {
    auto stream = FaultStream::Create(bytes, plan);
    stream->set_position(2);
    ComPtr<IStorage> storage;
    EXPECT_HR_EQ(STG_E_FILEALREADYEXISTS, OpenStorageOnStreamCopy(stream.Get(), storage.Put()));
    EXPECT_HR_EQ(STG_E_FILEALREADYEXISTS, OpenStorageOnStream(stream.Get(), storage.Put()));
    EXPECT_EQ(nullptr, storage.Get());
    EXPECT_EQ(2u, stream->position());
  }
}

TEST_F(StorageOpenTest, OnTheStreamItselfOpensReadOnlyAndKeepsThePosition) {
  auto stream = FaultStream::Create(file_bytes_);
  stream->set_position(7);
  ComPtr<IStorage> storage;
  ASSERT_HR_OK(OpenStorageOnStream(stream.Get(), storage.Put()));
  EXPECT_EQ(7u, stream->position());
  ExpectFilled(storage.Get());
  EXPECT_EQ(7u, stream->position()) << "reads put the stream back";
  ComPtr<IStream> created;
  EXPECT_HR_EQ(STG_E_ACCESSDENIED, storage->CreateStream(u"New", kCreate, 0, 0, created.Put()));
  EXPECT_EQ(file_bytes_, stream->contents());
  EXPECT_LT(1u, stream->references()) << "the storage reads the stream in place";
  storage.Reset();
  EXPECT_EQ(1u, stream->references());
}

TEST_F(StorageOpenTest, OnTheStreamItselfRefusesWhatIsNoContainer) {
  std::string damaged = file_bytes_.substr(0, 8) + std::string(600, 'x');
  const struct {
    const char* name;
    std::string bytes;
    FaultPlan plan;
  } cases[] = {
      {"signature then junk", damaged, FaultPlan()},
      {"empty", std::string(), FaultPlan()},
      {"unreadable", file_bytes_, Plan([](FaultPlan* p) { p->read_fails_at = 3; })},
      {"position unknown", file_bytes_, Plan([](FaultPlan* p) { p->seek_fails_on_call = 1; })},
  };
  for (const auto& c : cases) {
    auto stream = FaultStream::Create(c.bytes, c.plan);
    stream->set_position(1);
    ComPtr<IStorage> storage;
    EXPECT_TRUE(FAILED(OpenStorageOnStream(stream.Get(), storage.Put()))) << c.name;
    EXPECT_EQ(nullptr, storage.Get()) << c.name;
    EXPECT_EQ(1u, stream->position()) << c.name;
    EXPECT_EQ(1u, stream->references()) << c.name;
  }
  ComPtr<IStorage> storage;
  EXPECT_HR_EQ(E_INVALIDARG, OpenStorageOnStream(nullptr, storage.Put()));
  EXPECT_HR_EQ(E_INVALIDARG, OpenStorageOnStream(FaultStream::Create().Get(), nullptr));
}

TEST_F(StorageOpenTest, AFileMediumOpensReadOnly) {
  ComPtr<IStorage> storage;
  ASSERT_HR_OK(OpenStorageFromMedium(DocMedium::OfPath(U16(path_)), storage.Put()));
  ExpectFilled(storage.Get());
  ComPtr<IStream> created;
  EXPECT_HR_EQ(STG_E_ACCESSDENIED, storage->CreateStream(u"New", kCreate, 0, 0, created.Put()));
  EXPECT_HR_EQ(STG_E_FILENOTFOUND,
               OpenStorageFromMedium(DocMedium::OfPath(U16(dir_.File("none"))), storage.Put()));
}

TEST_F(StorageOpenTest, AStorageMediumAnswersItsOwnStorage) {
  ComPtr<IStorage> original;
  ASSERT_HR_OK(dv::StgOpenStorage(U16(path_).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_NONE,
                                  nullptr, 0, original.Put()));
  ComPtr<IStorage> storage;
  ASSERT_HR_OK(OpenStorageFromMedium(DocMedium::OfStorage(original.Get()), storage.Put()));
  // The very same object, not a copy or a second opening.
  EXPECT_EQ(original.Get(), storage.Get());
}

TEST_F(StorageOpenTest, RefusesMediaWithoutWhatTheyName) {
  ComPtr<IStorage> storage;
  // A medium that names nothing, or names a kind but holds null, is an invalid argument, and so is
  // a missing output.
  EXPECT_HR_EQ(E_INVALIDARG, OpenStorageFromMedium(DocMedium(), storage.Put()));
  EXPECT_HR_EQ(E_INVALIDARG, OpenStorageFromMedium(DocMedium::OfStream(nullptr), storage.Put()));
  EXPECT_HR_EQ(E_INVALIDARG, OpenStorageFromMedium(DocMedium::OfStorage(nullptr), storage.Put()));
  EXPECT_HR_EQ(E_INVALIDARG, OpenStorageFromMedium(DocMedium::OfPath(U16(path_)), nullptr));
  EXPECT_HR_EQ(E_INVALIDARG, OpenStorageOnStreamCopy(nullptr, storage.Put()));
}

// One way for the copying to fail. The reads flag separates failures that must be noticed before
// any byte is fetched from those that come up during the read.
struct CopyFault {
  const char* name;
  FaultPlan plan;
  HRESULT result;
  bool reads;  // whether the stream is read at all
};

// Found by GoogleTest through its name, so a failing case prints its name and not its raw bytes.
void PrintTo(const CopyFault& c, std::ostream* os) { *os << c.name; }

// Derives from the storage fixture to reuse the file bytes from SetUp, and adds the parameter.
class StorageOnStreamCopyFaultTest : public StorageOpenTest,
                                     public ::testing::WithParamInterface<CopyFault> {};

TEST_P(StorageOnStreamCopyFaultTest, FailsAndPutsTheStreamBack) {
  auto stream = FaultStream::Create(file_bytes_, GetParam().plan);
  stream->set_position(11);
  ComPtr<IStorage> storage;
  EXPECT_HR_EQ(GetParam().result, OpenStorageOnStreamCopy(stream.Get(), storage.Put()));
  EXPECT_EQ(nullptr, storage.Get());
  // Holds in every row: either the position was restored or, as in PositionUnknown, the first seek
  // failed before anything moved.
  EXPECT_EQ(11u, stream->position());
  EXPECT_EQ(GetParam().reads, stream->read_calls() > 0);
}

// A reported size of 1 << 32 is one more than a 32-bit count can hold, so it is refused before
// reading. ShortRead hands out at most 512 bytes a call, less than the file holds, and the copy
// does not ask again. In the last row the stream claims 1048576 bytes, far more than it has.
INSTANTIATE_TEST_SUITE_P(
    Cases, StorageOnStreamCopyFaultTest,
    ::testing::Values(
        CopyFault{"FourGiB", Plan([](FaultPlan* p) { p->reported_size = 1LL << 32; }), E_FAIL,
                  false},
        CopyFault{"StatFails", Plan([](FaultPlan* p) { p->stat_fails_at = 0; }), STG_E_READFAULT,
                  false},
        CopyFault{"PositionUnknown", Plan([](FaultPlan* p) { p->seek_fails_on_call = 1; }),
                  STG_E_READFAULT, false},
        CopyFault{"ShortRead", Plan([](FaultPlan* p) { p->max_read = 512; }), E_FAIL, true},
        CopyFault{"ReadFails", Plan([](FaultPlan* p) { p->read_fails_at = 600; }), E_FAIL, true},
        CopyFault{"SizeLargerThanTheBytes", Plan([](FaultPlan* p) { p->reported_size = 1 << 20; }),
                  E_FAIL, true}),
    [](const ::testing::TestParamInfo<CopyFault>& info) { return info.param.name; });

TEST_F(StorageOpenTest, ASeekBackThatFailsIsAFailure) {
  FaultPlan plan;
  plan.seek_fails_on_call = 3;  // position, rewind, then the seek back
  auto stream = FaultStream::Create(file_bytes_, plan);
  ComPtr<IStorage> storage;
  // The bytes were copied without trouble, but the caller's position is lost, so the whole call
  // fails and no storage is handed out.
  EXPECT_HR_EQ(E_FAIL, OpenStorageOnStreamCopy(stream.Get(), storage.Put()));
  EXPECT_EQ(nullptr, storage.Get());
}

TEST_F(StorageOpenTest, CopyStorageCopiesTheWholeTree) {
  ComPtr<IStorage> source;
  ASSERT_HR_OK(OpenStorageFromMedium(DocMedium::OfPath(U16(path_)), source.Put()));
  ComPtr<IStorage> destination;
  ASSERT_HR_OK(CreateStorageOnHGlobal(destination.Put()));
  // The source is open for reading only, which is enough for copying. "Sub" with its inner stream
  // has to arrive as well.
  ASSERT_HR_OK(CopyStorage(source.Get(), destination.Get()));
  ExpectFilled(destination.Get());
}

TEST(CreateStorageOnHGlobalTest, MakesAWritableStorageInMemory) {
  EXPECT_HR_EQ(E_INVALIDARG, CreateStorageOnHGlobal(nullptr));
  ComPtr<IStorage> storage;
  ASSERT_HR_OK(CreateStorageOnHGlobal(storage.Put()));
  Fill(storage.Get());
  // Read back through the same storage that was written, without closing and opening it.
  ExpectFilled(storage.Get());
  STATSTG stat{};
  // Without the name, Stat allocates no string that the caller would have to free.
  ASSERT_HR_OK(storage->Stat(&stat, STATFLAG_NONAME));
  EXPECT_EQ(STGTY_STORAGE, stat.type);
}

}  // namespace
