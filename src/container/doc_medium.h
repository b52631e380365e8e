// Where a container operation reads or writes a document: a file path, a stream or a
// storage.
#ifndef DVSECDOC_CONTAINER_DOC_MEDIUM_H_
#define DVSECDOC_CONTAINER_DOC_MEDIUM_H_

#include <cstdint>
#include <string>
#include <utility>

#include "dvsecdoc/com.h"
#include "platform/com_ptr.h"

enum DocMediumKind : int32_t {
  kDocMediumNone = 0,
  kDocMediumFile = 1,
  kDocMediumStream = 2,
  kDocMediumStorage = 3,
};

// A document's source or destination. It owns one reference to each interface it holds
// and releases the storage, then the stream, when destroyed. Not copyable; a move leaves
// the source empty (kind none).
struct DocMedium {
  DocMedium() = default;
  // Kind file path.
  static DocMedium OfPath(std::u16string file_path) {
    DocMedium medium;
    medium.kind = kDocMediumFile;
    medium.path = std::move(file_path);
    return medium;
  }
  // Kind stream, taking a reference to `source` (may be null: a medium without a stream).
  static DocMedium OfStream(IStream* source) {
    DocMedium medium;
    medium.kind = kDocMediumStream;
    medium.stream = dv::ComPtr<IStream>(source);
    return medium;
  }
  // Kind storage, taking a reference to `object`, any object that answers IStorage.
  static DocMedium OfStorage(IUnknown* object) {
    DocMedium medium;
    medium.kind = kDocMediumStorage;
    medium.storage = dv::ComPtr<IUnknown>(object);
    return medium;
  }

  DocMedium(const DocMedium&) = delete;
  DocMedium& operator=(const DocMedium&) = delete;
  DocMedium(DocMedium&& other) noexcept
      : kind(std::exchange(other.kind, kDocMediumNone)),
        path(std::move(other.path)),
        stream(std::move(other.stream)),
        storage(std::move(other.storage)) {}
  DocMedium& operator=(DocMedium&& other) noexcept {
    if (this != &other) {
      storage = std::move(other.storage);
      stream = std::move(other.stream);
      path = std::move(other.path);
      kind = std::exchange(other.kind, kDocMediumNone);
    }
    return *this;
  }
  ~DocMedium() {
    storage.Reset();
    stream.Reset();
  }

  DocMediumKind kind = kDocMediumNone;
  std::u16string path;           // kind file path
  dv::ComPtr<IStream> stream;    // kind stream
  dv::ComPtr<IUnknown> storage;  // kind storage
};

#endif  // DVSECDOC_CONTAINER_DOC_MEDIUM_H_
