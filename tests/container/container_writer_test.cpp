#include "container/container_writer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "container/container_checks.h"
#include "container/doc_medium.h"
#include "container/doc_types.h"
#include "container/security_document.h"
#include "container_test_util.h"
#include "fakes/fault_stream.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/lock_bytes.h"
#include "foundation/logging.h"
#include "platform/cfb/storage_api.h"
#include "platform/com_object.h"
#include "support/test_support.h"

namespace {

using dv::ComPtr;
using dvtest::StreamBytes;

// The name the encryption info is filed under after RegisterOnlineTransform. It has to name the
// registered transform, since a transform left without encryption info makes the export fail.
constexpr char16_t kOnline[] = u"{64419DEF-FF3A-40CB-A659-B9CD7E922CBD}";

// A storage over a real one that refuses to create the storage named `refused_storage`,
// hands out, for the stream named `short_stream`, a stream that takes no byte at all, and
// for the stream named `uncommittable_stream` one whose Commit answers STG_E_MEDIUMFULL.
// Storages it creates are wrapped the same way.
class FailingStorage final
    : public dv::ComObject<dv::SingleThreadModel, dv::Face<IStorage, IID_IStorage>> {
 public:
  // An empty name switches that fault off, because no element the writer creates has an empty
  // name. inner_ has to keep the inner storage alive by itself: CreateStorage passes a child whose
  // local pointer goes away on return.
  FailingStorage(IStorage* inner, std::u16string refused_storage, std::u16string short_stream,
                 std::u16string uncommittable_stream = std::u16string())
      : inner_(inner),
        refused_storage_(std::move(refused_storage)),
        short_stream_(std::move(short_stream)),
        uncommittable_stream_(std::move(uncommittable_stream)) {}

  HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD r1, DWORD r2,
                       IStream** out) override {
    if (name == short_stream_) {
      dvtest::FaultPlan plan;
      plan.write_fails_at = 0;
      plan.failure = STG_E_MEDIUMFULL;
      *out = dvtest::FaultStream::Create(std::string(), plan).Detach();
      return S_OK;
    }
    if (name == uncommittable_stream_) {
      dvtest::FaultPlan plan;
      plan.commit_result = STG_E_MEDIUMFULL;
      *out = dvtest::FaultStream::Create(std::string(), plan).Detach();
      return S_OK;
    }
    return inner_->CreateStream(name, mode, r1, r2, out);
  }
  HRESULT OpenStream(const OLECHAR* name, void* r1, DWORD mode, DWORD r2, IStream** out) override {
    return inner_->OpenStream(name, r1, mode, r2, out);
  }
  HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD r1, DWORD r2,
                        IStorage** out) override {
    if (name == refused_storage_) return STG_E_ACCESSDENIED;
    ComPtr<IStorage> child;
    HRESULT hr = inner_->CreateStorage(name, mode, r1, r2, child.Put());
    if (FAILED(hr)) return hr;
    *out = new FailingStorage(child.Get(), refused_storage_, short_stream_, uncommittable_stream_);
    return hr;
  }
  HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                      DWORD reserved, IStorage** out) override {
    return inner_->OpenStorage(name, priority, mode, exclude, reserved, out);
  }
  HRESULT CopyTo(DWORD n, const IID* iids, SNB exclude, IStorage* dest) override {
    return inner_->CopyTo(n, iids, exclude, dest);
  }
  HRESULT MoveElementTo(const OLECHAR* name, IStorage* dest, const OLECHAR* new_name,
                        DWORD flags) override {
    return inner_->MoveElementTo(name, dest, new_name, flags);
  }
  HRESULT Commit(DWORD flags) override { return inner_->Commit(flags); }
  HRESULT Revert() override { return inner_->Revert(); }
  HRESULT EnumElements(DWORD r1, void* r2, DWORD r3, IEnumSTATSTG** out) override {
    return inner_->EnumElements(r1, r2, r3, out);
  }
  HRESULT DestroyElement(const OLECHAR* name) override { return inner_->DestroyElement(name); }
  HRESULT RenameElement(const OLECHAR* from, const OLECHAR* to) override {
    return inner_->RenameElement(from, to);
  }
  HRESULT SetElementTimes(const OLECHAR* name, const FILETIME* c, const FILETIME* a,
                          const FILETIME* m) override {
    return inner_->SetElementTimes(name, c, a, m);
  }
  HRESULT SetClass(REFCLSID clsid) override { return inner_->SetClass(clsid); }
  HRESULT SetStateBits(DWORD bits, DWORD mask) override { return inner_->SetStateBits(bits, mask); }
  HRESULT Stat(STATSTG* stat, DWORD flag) override { return inner_->Stat(stat, flag); }

 private:
  ~FailingStorage() override = default;
  ComPtr<IStorage> inner_;
  std::u16string refused_storage_;
  std::u16string short_stream_;
  std::u16string uncommittable_stream_;
};

// Names in the folder without the two dot entries, so an empty folder gives an empty set and a
// temporary file left behind shows up as an extra name. A folder that cannot be opened also gives
// an empty set.
std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
  }
  return names;
}

// True for a stream or a storage of that name. Opening as a stream fails for a storage, hence the
// second attempt. Any open failure counts as absent, including an element that is already held
// open exclusively.
bool HasElement(IStorage* parent, const char16_t* name) {
  ComPtr<IStream> stream;
  if (SUCCEEDED(parent->OpenStream(name, nullptr, kOpenElementMode, 0, stream.Put()))) return true;
  ComPtr<IStorage> storage;
  return SUCCEEDED(parent->OpenStorage(name, nullptr, kOpenElementMode, nullptr, 0, storage.Put()));
}

// A failed open is recorded without stopping the test, and the returned pointer is then null.
ComPtr<IStorage> OpenFile(const std::string& path) {
  ComPtr<IStorage> root;
  const std::u16string wide = Utf8ToWide(path);
  EXPECT_HR_OK(dv::StgOpenStorage(wide.c_str(), nullptr, kOpenFileMode, nullptr, 0, root.Put()));
  return root;
}

// Null when the parent is null or has no such storage. The result code is dropped, so callers that
// go on to use the child have to test the pointer.
ComPtr<IStorage> Child(IStorage* parent, const char16_t* name) {
  ComPtr<IStorage> child;
  if (parent) parent->OpenStorage(name, nullptr, kOpenElementMode, nullptr, 0, child.Put());
  return child;
}

// Holds one filled handle and a destination path that does not exist until a test or an export
// creates it. The output folder is kept apart from the templates so that its listing shows nothing
// but destinations and leftovers. dir_ is declared first and is therefore destroyed last, after
// the handle.
class ContainerWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    // Also points the template directory at this test's folder, undoing whatever an earlier test
    // set it to.
    ASSERT_TRUE(dvtest::PrepareTemplates(dir_.path()));
    spec_ = dvtest::StandardSamples()[0];
    handle_ = dvtest::MakeHandle(spec_);
    ASSERT_TRUE(handle_);
    out_folder_ = dir_.File("out");
    ASSERT_EQ(0, mkdir(out_folder_.c_str(), 0755));
    destination_ = out_folder_ + "/doc.nimb";
  }
  HRESULT ExportToFile() {
    // Reads destination_ at the time of the call, so a test may change the path first.
    return dvtest::ExportHandle(handle_.get(), DocMedium::OfPath(Utf8ToWide(destination_)));
  }
  // Exports into a memory storage seen through a FailingStorage.
  HRESULT ExportFailing(const std::u16string& refused_storage, const std::u16string& short_stream,
                        const std::u16string& uncommittable_stream = std::u16string()) {
    // Declared before the wrapper so that it is destroyed after it; the storage under the wrapper
    // stays valid for the whole export.
    dvtest::MemoryContainer memory = dvtest::NewMemoryContainer();
    ComPtr<IStorage> failing = ComPtr<IStorage>::Attach(new FailingStorage(
        memory.storage.Get(), refused_storage, short_stream, uncommittable_stream));
    return dvtest::ExportHandle(handle_.get(), DocMedium::OfStorage(failing.Get()));
  }

  dvtest::TempDir dir_;
  dvtest::SampleSpec spec_;
  std::unique_ptr<DVSecurityDocument> handle_;
  std::string out_folder_;
  std::string destination_;
};

TEST_F(ContainerWriterTest, SuccessReplacesTheDestinationAndLeavesNoTemporaryFile) {
  // The old bytes are no compound file, so the reopening below can succeed only if they were
  // replaced as a whole.
  dvtest::WriteFile(destination_, "old contents");
  ASSERT_HR_OK(ExportToFile());
  // Exactly one name in the folder shows that no working file stayed next to the destination.
  EXPECT_EQ(std::set<std::string>{"doc.nimb"}, FolderEntries(out_folder_));
  ComPtr<IStorage> root = OpenFile(destination_);
  EXPECT_EQ(0, _TxCheckSecurityDocumentCompatible(root.Get(), 0));
}

TEST_F(ContainerWriterTest, DestinationWithTheLongestNameIsWritten) {
  // 255 bytes is the usual limit for one file name on Linux. A temporary name formed by adding
  // anything to the destination's name would exceed it, so the writer must not build one that way.
  const std::string name(255, 'n');
  destination_ = out_folder_ + "/" + name;
  ASSERT_HR_OK(ExportToFile());
  EXPECT_EQ(std::set<std::string>{name}, FolderEntries(out_folder_));
}

TEST_F(ContainerWriterTest, ReplacedDestinationKeepsItsPermissions) {
  dvtest::WriteFile(destination_, "old");
  // A mode that differs from the usual 0644. A new file moved over the old one would bring its own
  // mode unless the old one is carried over.
  ASSERT_EQ(0, chmod(destination_.c_str(), 0640));
  ASSERT_HR_OK(ExportToFile());
  struct stat info {};
  ASSERT_EQ(0, stat(destination_.c_str(), &info));
  // The mask drops the file type bits, which stat returns in the same field.
  EXPECT_EQ(0640u, info.st_mode & 0777);
}

TEST_F(ContainerWriterTest, FailedExportLeavesTheDestinationAsItWas) {
  ComPtr<IXTransform> second;
  // Makes a transform the sample did not have. It gets a storage name below, so the missing
  // encryption info is the one reason for the refusal.
  ASSERT_HR_OK(handle_->GetCore()->GetOrCreateTransform(u"{second}", second.Put()));
  second->SetStorageName(u"SecondInfo");
  dvtest::WriteFile(destination_, "old contents");
  EXPECT_HR_EQ(E_INVALIDARG, ExportToFile());  // the second transform has no encryption info
  EXPECT_EQ("old contents", dvtest::ReadFile(destination_));
  // The failure comes after the export has started, so this also shows that its working file is
  // removed on the error path.
  EXPECT_EQ(std::set<std::string>{"doc.nimb"}, FolderEntries(out_folder_));
}

TEST_F(ContainerWriterTest, TransformWithoutEncryptionInfoFailsAfterVersionAndMap) {
  ComPtr<IXTransform> second;
  ASSERT_HR_OK(handle_->GetCore()->GetOrCreateTransform(u"{second}", second.Put()));
  second->SetStorageName(u"SecondInfo");
  dvtest::MemoryContainer memory = dvtest::NewMemoryContainer();
  // Same refusal as with a file, but a storage destination is written in place: what was stored
  // before the failure stays. The checks below use that to fix the order, with the version and the
  // map written before the encryption info is looked at.
  EXPECT_HR_EQ(E_INVALIDARG,
               dvtest::ExportHandle(handle_.get(), DocMedium::OfStorage(memory.storage.Get())));
  ComPtr<IStorage> transform = Child(memory.storage.Get(), kNimbTransformName);
  ASSERT_TRUE(transform);
  EXPECT_TRUE(HasElement(transform.Get(), kVersionStreamName));
  EXPECT_TRUE(HasElement(transform.Get(), kTransformMapStreamName));
}

TEST_F(ContainerWriterTest, FailingVersionCommitGivesItsOwnResult) {
  // The commit's own code has to come back, not a general E_FAIL, so a caller can tell a full
  // medium from other failures.
  EXPECT_HR_EQ(STG_E_MEDIUMFULL, ExportFailing(u"", u"", kVersionStreamName));
}

TEST_F(ContainerWriterTest, LinkedDestinationIsWrittenThrough) {
  const std::string target = out_folder_ + "/target.nimb";
  dvtest::WriteFile(target, "old contents");
  // The link text is relative and so is resolved from the link's folder, not from the working
  // directory of the process.
  ASSERT_EQ(0, symlink("target.nimb", destination_.c_str()));
  ASSERT_HR_OK(ExportToFile());
  struct stat link {};
  // lstat looks at the link itself; stat would follow it and report a regular file even if the
  // link were intact. Replacing the destination by its plain name would turn the link into a file
  // and leave the target with its old contents.
  ASSERT_EQ(0, lstat(destination_.c_str(), &link));
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ((std::set<std::string>{"doc.nimb", "target.nimb"}), FolderEntries(out_folder_));
  ComPtr<IStorage> root = OpenFile(target);
  EXPECT_EQ(0, _TxCheckSecurityDocumentCompatible(root.Get(), 0));
}

TEST_F(ContainerWriterTest, WithoutTemplateDirectoryAStorageReceivesNothing) {
  // Clears the directory, so no template path can be formed. The export has to notice this before
  // it creates the first element in the caller's storage.
  ASSERT_HR_OK(SetTemplateDirectory(u""));
  dvtest::MemoryContainer memory = dvtest::NewMemoryContainer();
  EXPECT_HR_EQ(E_FAIL,
               dvtest::ExportHandle(handle_.get(), DocMedium::OfStorage(memory.storage.Get())));
  ComPtr<IEnumSTATSTG> elements;
  ASSERT_HR_OK(memory.storage->EnumElements(0, nullptr, 0, elements.Put()));
  STATSTG stat{};
  ULONG fetched = 0;
  // The first Next already finds nothing. Any result but S_OK together with a count of 0 means the
  // storage is empty.
  EXPECT_NE(S_OK, elements->Next(1, &stat, &fetched));
  EXPECT_EQ(0u, fetched);
}

TEST_F(ContainerWriterTest, FailedExportCreatesNoFile) {
  ASSERT_HR_OK(SetTemplateDirectory(u""));
  EXPECT_HR_EQ(E_FAIL, ExportToFile());
  EXPECT_TRUE(FolderEntries(out_folder_).empty());
}

TEST_F(ContainerWriterTest, MissingTemplateFileGivesTheOpenError) {
  // The output folder has no templates/ inside. A path can be formed this time, so the error of
  // the failed open is returned, where a missing directory gives E_FAIL.
  ASSERT_HR_OK(SetTemplateDirectory(Utf8ToWide(out_folder_).c_str()));
  EXPECT_HR_EQ(STG_E_FILENOTFOUND, ExportToFile());
  EXPECT_TRUE(FolderEntries(out_folder_).empty());
}

TEST_F(ContainerWriterTest, FailureWithoutTemplateSaysSo) {
  const std::string log_path = dir_.File("sdk.log");
  GetSDKConfig().logger_file = log_path;
  GetSDKConfig().logger_level = kLogError;
  GetLogStream(true);
  const struct {
    std::string folder;
    std::string line;
  } cases[] = {
      {"", "No template: the template folder is not set (DVSetTemplateDiretory)"},
      {out_folder_, "Template missing: " + out_folder_ + "/templates/secdoctemplate.doc"},
  };
  for (const auto& c : cases) {
    ASSERT_HR_OK(SetTemplateDirectory(Utf8ToWide(c.folder).c_str()));
    EXPECT_TRUE(FAILED(ExportToFile()));
    EXPECT_NE(std::string::npos, dvtest::ReadFile(log_path).find(c.line)) << c.line;
  }
}

// Separates two groups. An unknown type, an empty medium or an unusable kind of destination is
// E_INVALIDARG; a source that yields no readable stream, or a path that cannot be written, is
// E_FAIL. None of the calls may leave a file.
TEST_F(ContainerWriterTest, RefusedArguments) {
  ComPtr<IStream> cipher;
  handle_->GetCipherStream(cipher.Put(), nullptr);
  dvtest::MemoryContainer memory = dvtest::NewMemoryContainer();
  XTxSecurityDocumentWriter writer(handle_->GetCore());
  const std::u16string path = Utf8ToWide(destination_);
  EXPECT_HR_EQ(E_INVALIDARG,
               writer.Export(DocMedium::OfStream(cipher.Get()), DocMedium::OfPath(path), 99));
  EXPECT_HR_EQ(E_INVALIDARG, writer.Export(DocMedium(), DocMedium::OfPath(path), 0));
  EXPECT_HR_EQ(E_INVALIDARG, writer.Export(DocMedium::OfStream(cipher.Get()), DocMedium(), 0));
  EXPECT_HR_EQ(E_INVALIDARG, writer.Export(DocMedium::OfStream(cipher.Get()),
                                           DocMedium::OfStream(cipher.Get()), 0));
  EXPECT_HR_EQ(E_INVALIDARG,
               writer.Export(DocMedium::OfStream(cipher.Get()), DocMedium::OfStorage(nullptr), 0));
  // The medium says storage but the object is a stream, so the writer has to ask the object for
  // its interface rather than trust the medium's kind.
  EXPECT_HR_EQ(E_INVALIDARG, writer.Export(DocMedium::OfStream(cipher.Get()),
                                           DocMedium::OfStorage(cipher.Get()), 0));
  EXPECT_HR_EQ(E_FAIL, writer.Export(DocMedium::OfPath(u"/x"), DocMedium::OfPath(path), 0));
  EXPECT_HR_EQ(E_FAIL, writer.Export(DocMedium::OfStream(nullptr), DocMedium::OfPath(path), 0));
  EXPECT_HR_EQ(E_FAIL, writer.Export(DocMedium::OfStream(cipher.Get()),
                                     DocMedium::OfPath(u"/no/such/folder/doc"), 0));
  EXPECT_TRUE(FolderEntries(out_folder_).empty());
}

TEST_F(ContainerWriterTest, CoreWithoutTransformsCannotBeExported) {
  // A new core has no transform at all until one is registered, and without one there is nothing
  // to put into the map.
  ComPtr<XTxSecurityDocument> core =
      ComPtr<XTxSecurityDocument>::Attach(XTxSecurityDocument::Create());
  ComPtr<IStream> content = dvtest::MemoryStream("x");
  XTxSecurityDocumentWriter writer(core.Get());
  EXPECT_HR_EQ(E_FAIL, writer.Export(DocMedium::OfStream(content.Get()),
                                     DocMedium::OfPath(Utf8ToWide(destination_)), 0));
  EXPECT_HR_EQ(E_FAIL, _TxExportNimbTransform(nullptr, nullptr));
}

TEST_F(ContainerWriterTest, CoreWithoutMetadataOrEvidenceStillExports) {
  ComPtr<XTxSecurityDocument> core =
      ComPtr<XTxSecurityDocument>::Attach(XTxSecurityDocument::Create());
  // Transform and encryption info are the least a core needs; metadata and evidence are left out
  // on purpose.
  ASSERT_HR_OK(core->RegisterOnlineTransform());
  ComPtr<IStream> info = dvtest::MemoryStream("info");
  ASSERT_HR_OK(core->SetEncryptionInfo(kOnline, info.Get()));
  ComPtr<IStream> content = dvtest::MemoryStream("content");
  XTxSecurityDocumentWriter writer(core.Get());
  ASSERT_HR_OK(writer.Export(DocMedium::OfStream(content.Get()),
                             DocMedium::OfPath(Utf8ToWide(destination_)), 3));
  ComPtr<IStorage> root = OpenFile(destination_);
  // Absent parts leave no stream behind, not even an empty one.
  EXPECT_FALSE(HasElement(root.Get(), kExtDataStreamName));
  EXPECT_FALSE(HasElement(root.Get(), kEvidenceDataStreamName));
  EXPECT_TRUE(HasElement(root.Get(), u"NimbPdfContent"));
  EXPECT_FALSE(HasElement(root.Get(), u"NimbContent"));
  ComPtr<IStorage> transform = Child(root.Get(), kNimbTransformName);
  ComPtr<IStream> map;
  ASSERT_HR_OK(
      transform->OpenStream(kTransformMapStreamName, nullptr, kOpenElementMode, 0, map.Put()));
  std::vector<TransformMapEntry> entries;
  ASSERT_HR_OK(ReadTransformMapRecord(map.Get(), &entries));
  ASSERT_EQ(1u, entries.size());
  // The map keeps saying NimbContent although the content went to NimbPdfContent. A reader
  // therefore cannot take the stream's name from the map for this type and has to go by the
  // document type.
  EXPECT_EQ(u"NimbContent", entries[0].content_name.text());
}

TEST_F(ContainerWriterTest, StorageDestinationKeepsOtherElementsAndReplacesOurs) {
  dvtest::MemoryContainer memory = dvtest::NewMemoryContainer();
  ComPtr<IStream> junk;
  ASSERT_HR_OK(memory.storage->CreateStream(kExtDataStreamName, kCreateMode, 0, 0, junk.Put()));
  ULONG written = 0;
  junk->Write("junk junk junk", 14, &written);
  // Releases the stream so that the export can create an element of the same name; an element
  // still held open could block that.
  junk.Reset();
  ComPtr<IStream> keep;
  ASSERT_HR_OK(memory.storage->CreateStream(u"Host", kCreateMode, 0, 0, keep.Put()));
  keep.Reset();
  ASSERT_HR_OK(dvtest::ExportHandle(handle_.get(), DocMedium::OfStorage(memory.storage.Get())));
  EXPECT_TRUE(HasElement(memory.storage.Get(), u"Host"));
  ComPtr<IStream> ext;
  ASSERT_HR_OK(
      memory.storage->OpenStream(kExtDataStreamName, nullptr, kOpenElementMode, 0, ext.Put()));
  ComPtr<IStream> expected;
  ASSERT_HR_OK(handle_->GetCore()->ExportExtData(expected.Put()));
  // Comparing the whole stream also catches a tail of the 14 old bytes left behind a shorter new
  // record.
  EXPECT_EQ(StreamBytes(expected.Get()), StreamBytes(ext.Get()));
}

// Breaks one element per row, three storages and then seven streams, and requires a failure each
// time. A row works only if the sample makes the writer create that element, so the first sample
// has to carry evidence and a ticket.
TEST_F(ContainerWriterTest, WritesThatWouldLeaveAnUnreadableContainerFail) {
  const struct {
    const char16_t* refused_storage;
    const char16_t* short_stream;
  } kCases[] = {
      {u"NimbSecurityInfo", u""},
      {u"TransformInfo", u""},
      {u"NimbTransform", u""},
      {u"", u"TransformMap"},
      {u"", u"Version"},
      {u"", u"NimbExtData"},
      {u"", u"NimbEvidenceData"},
      {u"", u"NimbEncryptionInfo"},
      {u"", u"NimbSecurityTicket"},
      {u"", u"NimbContent"},
  };
  for (const auto& c : kCases) {
    EXPECT_TRUE(FAILED(ExportFailing(c.refused_storage, c.short_stream)))
        << WideToUtf8(c.refused_storage) << WideToUtf8(c.short_stream);
  }
  // Counter-check: the same wrapper with a name nobody creates must succeed, so the failures above
  // come from the faults and not from the wrapping.
  EXPECT_HR_OK(ExportFailing(u"", u"Unused"));
}

TEST(TransformInfoWriterTest, ItemWithoutMapEntryGoesToPsecdoc) {
  dvtest::MemoryContainer memory = dvtest::NewMemoryContainer();
  TransformItemMap items;
  // The item's name has no entry in the map, and the map's only entry has no item. The first falls
  // back to the storage PSECDOC; the second creates nothing, so OtherInfo is absent.
  items[u"{unlisted}"].encryption_info = dvtest::MemoryStream("info");
  std::vector<TransformMapEntry> entries(1);
  entries[0].name.SetData(u"{other}");
  entries[0].storage_name.SetData(u"OtherInfo");
  ASSERT_HR_OK(_TxWriteTransformInfo(memory.storage.Get(), entries, items));
  EXPECT_TRUE(HasElement(memory.storage.Get(), u"PSECDOC"));
  EXPECT_FALSE(HasElement(memory.storage.Get(), u"OtherInfo"));
  // The same item without its stream is refused, even though PSECDOC already exists from the first
  // call.
  items[u"{unlisted}"].encryption_info.Reset();
  EXPECT_HR_EQ(E_INVALIDARG, _TxWriteTransformInfo(memory.storage.Get(), entries, items));
}

TEST(TransformInfoWriterTest, FirstEntryOfANameGivesItsStorageName) {
  dvtest::MemoryContainer memory = dvtest::NewMemoryContainer();
  TransformItemMap items;
  items[u"{twice}"].encryption_info = dvtest::MemoryStream("info");
  std::vector<TransformMapEntry> entries(2);
  entries[0].name.SetData(u"{twice}");
  entries[0].storage_name.SetData(u"FirstInfo");
  entries[1].name.SetData(u"{twice}");
  entries[1].storage_name.SetData(u"SecondInfo");
  ASSERT_HR_OK(_TxWriteTransformInfo(memory.storage.Get(), entries, items));
  EXPECT_TRUE(HasElement(memory.storage.Get(), u"FirstInfo"));
  EXPECT_FALSE(HasElement(memory.storage.Get(), u"SecondInfo"));
}

// Writes the part storages of `count` transforms, listed in the map in reverse name order,
// and answers the transform-name comparisons that finding their storage names took.
uint64_t NameComparisonsToWrite(size_t count) {
  dvtest::MemoryContainer memory = dvtest::NewMemoryContainer();
  ComPtr<IStream> info = dvtest::MemoryStream("info");
  std::vector<TransformMapEntry> entries(count);
  TransformItemMap items;
  for (size_t i = 0; i < count; ++i) {
    const std::u16string name = Utf8ToWide("{" + std::to_string(1000000 + i) + "}");
    entries[count - 1 - i].name.SetData(name);
    entries[count - 1 - i].storage_name.SetData(Utf8ToWide("Info" + std::to_string(i)));
    items[name].encryption_info = info;
  }
  const uint64_t before = TransformNameComparisonsForTesting();
  EXPECT_HR_OK(_TxWriteTransformInfo(memory.storage.Get(), entries, items));
  const uint64_t comparisons = TransformNameComparisonsForTesting() - before;
  EXPECT_TRUE(HasElement(memory.storage.Get(), u"Info0"));
  EXPECT_TRUE(
      HasElement(memory.storage.Get(), Utf8ToWide("Info" + std::to_string(count - 1)).c_str()));
  return comparisons;
}

// A scan of the map for every transform would take some 50 and 200 million comparisons.
TEST(TransformInfoWriterTest, StorageNameLookupsStayLinearInTheTransforms) {
  const uint64_t ten_thousand = NameComparisonsToWrite(10000);
  const uint64_t twenty_thousand = NameComparisonsToWrite(20000);
  EXPECT_LE(ten_thousand, 2u * 10000);
  EXPECT_LE(twenty_thousand, 2u * 20000);
  EXPECT_LE(twenty_thousand, 3 * ten_thousand);
}

TEST(OutwardInfoWriterTest, EmptyGuidFailsAfterTheDetailWasWritten) {
  ComPtr<IStorage> storage;
  ASSERT_HR_OK(CreateStorageOnHGlobal(storage.Put()));
  OutwardDetail detail;
  detail.enciphered_detail = {1};
  // The guid is still empty here. The detail stream is written before the guid is checked, so a
  // failure leaves a partly filled storage.
  EXPECT_HR_EQ(E_FAIL, _TxWriteOutwardInfo(storage.Get(), detail));
  EXPECT_TRUE(HasElement(storage.Get(), kOutwardDetailStreamName));
  EXPECT_HR_EQ(E_INVALIDARG, _TxWriteOutwardInfo(nullptr, detail));
  detail.guid = "{G}";
  // A second storage keeps the detail left by the failed call out of the round trip.
  ComPtr<IStorage> fresh;
  ASSERT_HR_OK(CreateStorageOnHGlobal(fresh.Put()));
  ASSERT_HR_OK(_TxWriteOutwardInfo(fresh.Get(), detail));
  OutwardDetail read;
  ASSERT_HR_OK(_TxReadOutwardInfo(fresh.Get(), &read));
  EXPECT_EQ("{G}", read.guid);
  // The test sets no mode, so 1 is what a detail reads back as when its mode was left alone.
  EXPECT_EQ(1, read.mode);
}

}  // namespace
