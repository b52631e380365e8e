// Helpers of the container tests: template files made for the test, memory streams, and
// handles filled with content, tickets, metadata and evidence.
#ifndef DVSECDOC_TESTS_CONTAINER_CONTAINER_TEST_UTIL_H_
#define DVSECDOC_TESTS_CONTAINER_CONTAINER_TEST_UTIL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "container/container_records.h"
#include "container/security_document_handle.h"
#include "dvsecdoc/com.h"
#include "platform/com_ptr.h"

namespace dvtest {

// The custom kind the tests register: content stream "UserContent", template
// "secdoctemplate.doc", suffix "udoc".
inline constexpr int32_t kCustomType = 7;

// Writes a template file for each built-in kind (and the custom kind's, which is the word
// processor's) under `folder`/templates/, each holding its kind's main stream, a stream
// larger than the mini-stream cutoff and a storage with a stream; points the template
// directory at `folder`; registers the custom kind once. False when a file cannot be made.
bool PrepareTemplates(const std::string& folder);
// Points the template directory at `folder`, whose templates/ already holds the files, and
// registers the custom kind once. False when a kind's template file is missing.
bool UseTemplates(const std::string& folder);
// The template file of a kind under `folder`.
std::string TemplatePath(const std::string& folder, int32_t type);

// A new stream on global memory holding `bytes`, positioned at 0.
dv::ComPtr<IStream> MemoryStream(const std::string& bytes = std::string());
// The whole stream, read from its start (the position is left at its end).
std::string StreamBytes(IStream* stream);
// `size` bytes of a pattern that depends on `seed`.
std::string PatternBytes(size_t size, uint32_t seed);

// What a sample document is made from.
struct SampleSpec {
  int32_t type = 0;
  std::string content;
  std::string encryption_info;
  std::u16string guid;
  std::map<std::u16string, std::string> tickets;  // name -> ticket bytes (stored as Base64)
  std::vector<std::pair<std::u16string, std::u16string>> meta;  // set in this order
  bool with_evidence = false;
  std::string evidence;
  bool with_outward = false;
  OutwardDetail outward;
};

// The specs of the samples: each built-in kind and the custom kind, one of them outward.
std::vector<SampleSpec> StandardSamples();

// A handle of the sample's type, filled from the sample. Null on failure (a test assertion fails).
std::unique_ptr<DVSecurityDocument> MakeHandle(const SampleSpec& spec);

// Exports the handle's core and cipher stream with the container writer.
HRESULT ExportHandle(DVSecurityDocument* handle, const DocMedium& destination);

// A new empty compound file in memory: its storage and the lock bytes under it.
struct MemoryContainer {
  dv::ComPtr<ILockBytes> bytes;
  dv::ComPtr<IStorage> storage;
  // The bytes of the compound file as they stand.
  std::string Bytes() const;
};
MemoryContainer NewMemoryContainer();

}  // namespace dvtest

#endif  // DVSECDOC_TESTS_CONTAINER_CONTAINER_TEST_UTIL_H_
