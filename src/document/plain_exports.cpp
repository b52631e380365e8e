// The exports that give a document's plain content to the host: through the connection
// that gave the document its key, or offline with the key of its golden-key ticket.
//
// A plain output file is written aside (StagedFile) and put in place of the destination
// only when the whole export succeeded, so a failed export (a wrong key, a null document)
// never truncates or half-writes the host's file.
#include <string>

#include "container/security_document.h"
#include "container/security_document_handle.h"
#include "container/staged_file.h"
#include "crypto/golden_key.h"
#include "crypto/key_derivation.h"
#include "document/document_pipeline.h"
#include "document/export_guard.h"
#include "dvsecdoc/documents.h"
#include "dvsecdoc/server_client.h"
#include "foundation/config.h"
#include "foundation/conversions.h"
#include "foundation/fast_stream.h"
#include "foundation/file_stream.h"
#include "foundation/hashing.h"
#include "foundation/logging.h"
#include "platform/com_ptr.h"

namespace {

DVSecurityDocument* Handle(void* document) { return static_cast<DVSecurityDocument*>(document); }

// Runs `write` on a new empty file stream standing for `path` and puts the file in place
// when it answers 0. 2000 (logged under `name`) when the file cannot be made or put in
// place; else the code of `write`, the destination then untouched.
template <class Write>
SDKErrorCode WritePlainFile(const char* name, const char16_t* path, Write&& write) {
  StagedFile staged;
  dv::ComPtr<IStream> file;
  if (FAILED(staged.Create(path)) ||
      FAILED(CreateStreamOnFileOrUrl(staged.temp_path().c_str(), STGM_CREATE | STGM_READWRITE,
                                     file.Put()))) {
    return LogErrorCode(name, __LINE__, SDK_STREAM_FAILED);
  }
  const SDKErrorCode code = write(file.Get());
  file.Reset();  // closes the file before it is renamed
  if (code != SDK_SUCCESS) return code;
  if (FAILED(staged.Publish())) return LogErrorCode(name, __LINE__, SDK_STREAM_FAILED);
  return SDK_SUCCESS;
}

// `kind` tells what a failure may leave in `output`; a null output gets a scratch stream.
SDKErrorCode ExportPlain(void* connection, DVSecurityDocument* handle, IStream* output,
                         PlainOutput kind) {
  static const char kName[] = "DVExportPlainDocumentToStream";
  if (!handle) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  // No export gives the plain text of an outward document, whatever the connection.
  if (handle->GetCore() && handle->GetCore()->IsOutward()) {
    return LogErrorCode(kName, __LINE__, SDK_OUTWARD_REFUSED);
  }
  if (!connection || static_cast<IDVServerConnect*>(connection) != handle->ServerConnect()) {
    return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  }
  if (output) return _exportPlainDocumentToStream(handle, output, kind);
  dv::ComPtr<IStream> scratch;
  if (FAILED(CreateFastStreamSpecial(scratch.Put())) || !scratch) {
    return LogErrorCode(kName, __LINE__, SDK_STREAM_FAILED);
  }
  return _exportPlainDocumentToStream(handle, scratch.Get(), PlainOutput::kScratch);
}

// Makes the key of the golden-key ticket the document's key. 0; 7001 without a ticket;
// 1003 when it does not open with the loaded keys.
SDKErrorCode UseGoldenKey(const char* name, DVSecurityDocument* handle) {
  const char16_t* ticket = handle->Ticket(kGoldenKeyTicketName);
  if (!ticket) return LogErrorCode(name, __LINE__, SDK_NO_GOLDEN_KEY_TICKET);
  std::string key;
  const ScopedWipe<std::string> wipe_key(&key);
  if (_DecryptGoldenKey(Base64Decode(WideToUtf8(ticket)), &key,
                        GetSDKConfig().asymmetric_encryption_type) != S_OK) {
    return LogErrorCode(name, __LINE__, SDK_GOLDEN_KEY_DECRYPT_FAILED);
  }
  std::u16string wide = Utf8ToWide(key);
  const ScopedWipe<std::u16string> wipe_wide(&wide);
  handle->SetSecretKey(wide.c_str());
  return SDK_SUCCESS;
}

}  // namespace

SDKErrorCode DVExportPlainDocumentToStream(void* connection, void* document, IStream* output) {
  static const char kName[] = "DVExportPlainDocumentToStream";
  FuncTracer tracer(kName, __LINE__);
  return dv::GuardExport(kName, [&]() {
    return ExportPlain(connection, Handle(document), output, PlainOutput::kKeptOnFailure);
  });
}

SDKErrorCode DVExportPlainDocumentToFile(void* connection, void* document, const char16_t* path) {
  static const char kName[] = "DVExportPlainDocumentToFile";
  FuncTracer tracer(kName, __LINE__);
  if (!path) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(kName, [&]() {
    // The staged file is dropped unless the export succeeds: the plaintext goes straight in.
    return WritePlainFile(kName, path, [&](IStream* file) {
      FuncTracer inner("DVExportPlainDocumentToStream", __LINE__);
      return ExportPlain(connection, Handle(document), file, PlainOutput::kScratch);
    });
  });
}

SDKErrorCode DVExportPlainDocumentToFileFromGoldenkey(void* document, const char16_t* path) {
  static const char kName[] = "DVExportPlainDocumentToFileFromGoldenkey";
  FuncTracer tracer(kName, __LINE__);
  DVSecurityDocument* handle = Handle(document);
  if (!handle || !path) return LogErrorCode(kName, __LINE__, SDK_INVALID_ARGUMENT);
  return dv::GuardExport(kName, [&]() -> SDKErrorCode {
    const SDKErrorCode code = UseGoldenKey(kName, handle);
    if (code != SDK_SUCCESS) return code;
    return WritePlainFile(kName, path, [&](IStream* file) {
      return _exportPlainDocumentToStream(handle, file, PlainOutput::kScratch);
    });
  });
}
