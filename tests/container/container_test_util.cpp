/*
 * Builds the fixtures for container tests: template files, sample descriptions, document handles
 * made from them, and memory targets to export to. PrepareTemplates or UseTemplates comes first,
 * since they set the process-wide template directory and register the custom kind. After that a
 * SampleSpec from StandardSamples goes through MakeHandle, and ExportHandle writes the result to a
 * DocMedium. Content comes from PatternBytes with fixed seeds, so runs produce the same input and
 * a checker can work from the specs.
 */
#include "container_test_util.h"

#include <sys/stat.h>

#include "container/container_writer.h"
#include "container/doc_medium.h"
#include "container/doc_types.h"
#include "container/security_document.h"
#include "dvsecdoc/doc_types.h"
#include "foundation/conversions.h"
#include "foundation/hashing.h"
#include "foundation/lock_bytes.h"
#include "foundation/system_info.h"
#include "platform/bstr.h"
#include "platform/cfb/storage_api.h"
#include "platform/hglobal_stream.h"

namespace dvtest {
namespace {

using dv::ComPtr;

// Empty bytes still leave an empty stream behind and count as success. A write that takes fewer
// bytes than given counts as failure, even if its HRESULT is good.
bool WriteStream(IStorage* parent, const char16_t* name, const std::string& bytes) {
  ComPtr<IStream> stream;
  if (FAILED(parent->CreateStream(name, kCreateMode, 0, 0, stream.Put()))) return false;
  ULONG written = 0;
  return bytes.empty() ||
         (SUCCEEDED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) &&
          written == bytes.size());
}

// Makes a compound file with two streams at the root and one inside a sub-storage, so that copying
// a template has nesting to deal with. The 5000-byte stream lies above the usual 4096-byte limit
// for the mini stream and the other two below it, which covers both ways of storing data.
bool WriteTemplate(const std::string& path, const char16_t* main_stream, uint32_t seed) {
  ComPtr<IStorage> root;
  const std::u16string wide = Utf8ToWide(path);
  if (FAILED(dv::StgCreateDocfile(wide.c_str(), kCreateMode, 0, root.Put()))) return false;
  ComPtr<IStorage> pool;
  if (!WriteStream(root.Get(), main_stream, PatternBytes(600, seed)) ||
      !WriteStream(root.Get(), u"Data", PatternBytes(5000, seed + 1)) ||
      FAILED(root->CreateStorage(u"ObjectPool", kCreateMode, 0, 0, pool.Put())) ||
      !WriteStream(pool.Get(), u"Info", PatternBytes(40, seed + 2))) {
    return false;
  }
  // The sub-storage is let go before its parent is committed.
  pool.Reset();
  return SUCCEEDED(root->Commit(STGC_DEFAULT));
}

bool RegisterCustomKind() {
  IDVSecurityDocumentCustom* custom = nullptr;
  if (DVCreateSecurityDocumentCustom(&custom) != 0) return false;
  custom->SetType(kCustomType);
  custom->SetKind(0);
  custom->AddSuffix(u"udoc");
  custom->SetDefaultSuffix(u"udoc");
  custom->SetContentStreamName(u"UserContent");
  custom->SetTemplateName(u"secdoctemplate.doc");
  const int32_t code = DVRegistSecurityDocumentCustom(custom);
  // Released whatever the registration returned; the code was saved beforehand and is judged
  // afterwards.
  DVReleasePointer(custom);
  return code == 0 || code == 10;
}

std::u16string PersonalGuid() {
  dv::ScopedBstr name;
  GetPersonalOSDGuid(name.Put());
  return name.Str();
}

}  // namespace

// The folder itself must exist, since mkdir adds just one level. The template directory is set to
// the folder and not to its templates subfolder, in line with TemplatePath, which adds that part
// itself.
bool PrepareTemplates(const std::string& folder) {
  const std::string templates = folder + "/templates";
  mkdir(templates.c_str(), 0755);
  static const struct {
    int32_t type;
    const char16_t* main_stream;
  } kTemplates[] = {
      {0, u"WordDocument"}, {1, u"Workbook"},     {2, u"PowerPoint Document"},
      {3, u"Notice"},       {4, u"WordDocument"},
  };
  for (const auto& t : kTemplates) {
    if (!WriteTemplate(TemplatePath(folder, t.type), t.main_stream, 100 + t.type)) return false;
  }
  const std::u16string wide = Utf8ToWide(folder);
  return SUCCEEDED(SetTemplateDirectory(wide.c_str())) && RegisterCustomKind();
}

// Works with templates that are already there and fails if one is missing. Registration comes
// before the loop because the loop also looks up the path for kCustomType.
bool UseTemplates(const std::string& folder) {
  const std::u16string wide = Utf8ToWide(folder);
  if (FAILED(SetTemplateDirectory(wide.c_str())) || !RegisterCustomKind()) return false;
  for (int32_t type : {0, 1, 2, 3, 4, kCustomType}) {
    // The word struct is required, as stat alone names the function.
    struct stat info {};
    if (stat(TemplatePath(folder, type).c_str(), &info) != 0) return false;
  }
  return true;
}

std::string TemplatePath(const std::string& folder, int32_t type) {
  const DocTypeInfo* row = FindDocTypeInfo(type);
  // A type without a row yields a path ending in "none" instead of a null dereference.
  return folder + "/templates/" + (row ? WideToUtf8(row->template_name) : std::string("none"));
}

// Gives a rewound stream, or null if none could be created. Empty input gives an empty stream, not
// null.
ComPtr<IStream> MemoryStream(const std::string& bytes) {
  ComPtr<IStream> stream;
  dv::CreateStreamOnHGlobal(nullptr, true, stream.Put());
  if (stream && !bytes.empty()) {
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  }
  return stream;
}

// Reads from the start in blocks until a read fails or brings nothing, so it does not need Stat.
// An error midway returns what was read so far.
std::string StreamBytes(IStream* stream) {
  std::string bytes;
  if (!stream || FAILED(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr))) return bytes;
  char buffer[8192];
  for (;;) {
    ULONG read = 0;
    if (FAILED(stream->Read(buffer, sizeof(buffer), &read)) || read == 0) break;
    bytes.append(buffer, read);
  }
  return bytes;
}

std::string PatternBytes(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    // The arithmetic wraps at 32 bits by design. Bits 16 to 23 are used because the lowest bits of
    // such a generator repeat quickly. With seed 0 the state goes from 1 to 0x41C67EA6, so the
    // first byte is 0xC6.
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  return bytes;
}

// Spreads the features over the types, so that no single sample has them all. Content sizes run
// from 1 to 70000 bytes and include 4096, exactly the usual mini stream limit.
std::vector<SampleSpec> StandardSamples() {
  static const struct {
    int32_t type;
    size_t content_size;
    bool all_tickets;
    bool evidence;
    bool outward;
  } kKinds[] = {
      {0, 100, true, true, false},    {1, 5000, false, false, false},
      {2, 4096, false, false, false}, {3, 1, false, true, false},
      {4, 70000, false, false, true}, {kCustomType, 3000, true, false, false},
  };
  std::vector<SampleSpec> specs;
  for (const auto& kind : kKinds) {
    SampleSpec spec;
    spec.type = kind.type;
    spec.content = PatternBytes(kind.content_size, 10 + kind.type);
    spec.encryption_info = PatternBytes(300 + kind.type, 20 + kind.type);
    // The type becomes the last digit, so type 3 ends in "F3}". It is added as one character,
    // which stays a decimal digit only up to 9.
    spec.guid =
        u"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F" + std::u16string(1, u'0' + kind.type) + u"}";
    // An outward sample carries no tickets, whatever all_tickets says.
    if (!kind.outward) {
      spec.tickets[kOnlineTicketName] = PatternBytes(180, 30 + kind.type);
      if (kind.all_tickets) {
        spec.tickets[kGoldenKeyTicketName] = PatternBytes(257, 40 + kind.type);
        spec.tickets[kOfflineTicketName] = PatternBytes(1, 50 + kind.type);
      }
    }
    spec.meta = {{u"cryptType", u"2"},
                 {u"server_id", u"srv-" + std::u16string(1, u'0' + kind.type)}};
    // Markup characters, both kinds of quotes and a non-ASCII letter test the escaping of
    // attribute values.
    if (kind.type == 0) spec.meta.push_back({u"note", u"a&b \"c\" <d> 'e' \u4e2d"});
    spec.with_evidence = kind.evidence;
    if (kind.evidence) spec.evidence = PatternBytes(6000 + kind.type, 60 + kind.type);
    spec.with_outward = kind.outward;
    if (kind.outward) {
      spec.outward.mode = 0;
      spec.outward.watermark.SetData(u"Confidential \u00e9");
      spec.outward.guid = WideToUtf8(spec.guid);
      const std::string enciphered = PatternBytes(77, 70);
      spec.outward.enciphered_detail.assign(enciphered.begin(), enciphered.end());
    }
    specs.push_back(spec);
  }
  return specs;
}

// Returns null when a checked setter refuses its value, so callers must test the result. Tickets
// are raw bytes in the spec and are passed as Base64 text.
std::unique_ptr<DVSecurityDocument> MakeHandle(const SampleSpec& spec) {
  auto handle = std::make_unique<DVSecurityDocument>(spec.type);
  XTxSecurityDocument* core = handle->GetCore();
  if (!core) return nullptr;
  ComPtr<IStream> content = MemoryStream(spec.content);
  ComPtr<IStream> encryption = MemoryStream(spec.encryption_info);
  handle->SetCipherStream(content.Get(), encryption.Get());
  if (handle->SetGUID(spec.guid.c_str()) != 0) return nullptr;
  for (const auto& [name, bytes] : spec.tickets) {
    const std::u16string text = Utf8ToWide(Base64Encode(bytes));
    if (handle->SetTicket(name.c_str(), text.c_str()) != 0) return nullptr;
  }
  for (const auto& [name, value] : spec.meta) {
    if (handle->SetExtAttrite(name.c_str(), value.c_str()) != 0) return nullptr;
  }
  if (spec.with_evidence) core->SetEvidenceData(MemoryStream(spec.evidence).Get());
  if (spec.with_outward) {
    // The outward data is first written into a temporary storage in memory, which is then handed
    // to the core under the personal guid.
    ComPtr<IStorage> outward;
    if (FAILED(CreateStorageOnHGlobal(outward.Put())) ||
        FAILED(_TxWriteOutwardInfo(outward.Get(), spec.outward)) ||
        FAILED(core->SetOutwardInfo(PersonalGuid().c_str(), outward.Get()))) {
      return nullptr;
    }
  }
  return handle;
}

// Takes the cipher stream back out of the handle as the source; the writer gets the rest through
// the core. The local pointer keeps the stream alive until Export returns.
HRESULT ExportHandle(DVSecurityDocument* handle, const DocMedium& destination) {
  ComPtr<IStream> cipher;
  handle->GetCipherStream(cipher.Put(), nullptr);
  DocMedium source = DocMedium::OfStream(cipher.Get());
  XTxSecurityDocumentWriter writer(handle->GetCore());
  return writer.Export(source, destination, handle->Type());
}

// Reads the raw bytes beneath the storage, not through it, so call it after the export. A missing
// buffer or a failed Stat gives an empty string.
std::string MemoryContainer::Bytes() const {
  STATSTG stat{};
  if (!bytes || FAILED(bytes->Stat(&stat, STATFLAG_NONAME))) return std::string();
  std::string out(stat.cbSize.QuadPart, '\0');
  ULONG read = 0;
  if (!out.empty())
    bytes->ReadAt(ULARGE_INTEGER{0}, &out[0], static_cast<ULONG>(out.size()), &read);
  out.resize(read);
  return out;
}

// The storage writes into the same buffer that Bytes() reads. If either step fails, storage stays
// null, which is what callers should test.
MemoryContainer NewMemoryContainer() {
  MemoryContainer container;
  if (SUCCEEDED(CreateLockBytesOnHGlobal(nullptr, 1, container.bytes.Put()))) {
    dv::StgCreateDocfileOnILockBytes(container.bytes.Get(), kCreateMode, 0,
                                     container.storage.Put());
  }
  return container;
}

}  // namespace dvtest
