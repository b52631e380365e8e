// The shared state of one open compound file: its backing lock bytes, allocation tables
// and directory tree. The root storage, its children and their streams share one Docfile
// (through std::shared_ptr), so a child outliving its root touches no freed memory and
// answers STG_E_REVERTED once the root has closed the file.
#ifndef DVSECDOC_PLATFORM_CFB_DOCFILE_H_
#define DVSECDOC_PLATFORM_CFB_DOCFILE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dvsecdoc/com.h"
#include "platform/cfb/format.h"
#include "platform/cfb/sector_table.h"
#include "platform/com_ptr.h"

namespace dv::cfb {

// Storages nested deeper than this are refused, on reading and on creating.
inline constexpr uint32_t kMaxDepth = 128;

// One element of the directory tree.
struct Node {
  std::u16string name;
  uint8_t type = kTypeStream;
  uint32_t depth = 0;  // 0 for the root
  CLSID clsid = GUID_NULL;
  uint32_t state_bits = 0;
  uint64_t ctime = 0;
  uint64_t mtime = 0;
  uint32_t start = kEndOfChain;  // first sector (mini sector for small streams)
  uint64_t size = 0;
  uint64_t defined_end = 0;  // bytes past this read as zero and are written out lazily
  Chain chain;
  bool chain_loaded = false;
  HRESULT chain_status = S_OK;
  bool reverted = false;
  std::map<std::u16string, std::shared_ptr<Node>, NameLess> children;

  bool is_storage() const { return type != kTypeStream; }
  bool in_mini_stream() const { return type == kTypeStream && size < kMiniStreamCutoff; }
};

class Docfile {
 public:
  Docfile(const Docfile&) = delete;
  Docfile& operator=(const Docfile&) = delete;
  ~Docfile();

  // STG_E_INVALIDFLAG for a mode the engine refuses (see storage_api.h), else S_OK.
  static HRESULT CheckMode(DWORD mode);
  // Opens the compound file on `lb` (a reference is taken). A writable transacted open
  // works on a scratch copy. Errors as StgOpenStorage.
  static HRESULT Open(ILockBytes* lb, DWORD mode, std::shared_ptr<Docfile>* out);
  // Writes a new empty compound file on `lb` (replacing its bytes).
  static HRESULT Create(ILockBytes* lb, DWORD mode, std::shared_ptr<Docfile>* out);

  bool writable() const { return writable_; }
  bool transacted() const { return base_.Get() != nullptr; }
  bool closed() const { return closed_; }
  DWORD mode() const { return mode_; }
  const std::shared_ptr<Node>& root() const { return root_; }
  // The name the root's Stat reports: the file's path for file-based roots.
  const std::u16string& display_name() const { return display_name_; }
  void set_display_name(std::u16string name) { display_name_ = std::move(name); }

  // Stream data. Read gives fewer bytes only at the end of the stream. Write and SetSize
  // grow the stream as needed; they need a writable file.
  HRESULT Read(Node* node, uint64_t pos, void* buffer, uint32_t cb, uint32_t* done);
  HRESULT Write(Node* node, uint64_t pos, const void* buffer, uint32_t cb);
  HRESULT SetSize(Node* node, uint64_t size);

  // Adds a new child (kTypeStorage or kTypeStream) to the storage `parent`; the name must
  // be free. STG_E_ACCESSDENIED past kMaxDepth.
  HRESULT AddChild(Node* parent, const std::u16string& name, uint8_t type,
                   std::shared_ptr<Node>* out);
  // Removes a child and everything below it, freeing its sectors; open objects on the
  // removed elements answer STG_E_REVERTED from then on.
  void RemoveChild(Node* parent, const std::u16string& name);
  void MarkDirty() { dirty_ = true; }

  // Writes the directory, tables and header; a transacted file then publishes its scratch
  // copy to the backing lock bytes. `sync` also flushes the lock bytes.
  HRESULT Commit(bool sync);
  // Drops the changes of a transacted file since its last commit; every object opened
  // below the root answers STG_E_REVERTED afterwards. No-op for a direct file.
  HRESULT Revert();
  // Final release of the root: a direct writable file is flushed; the lock bytes are
  // released and every object answers STG_E_REVERTED from then on.
  void Close();

 private:
  Docfile();

  HRESULT Load();
  HRESULT LoadFatSectorList(const Header& h, uint32_t sectors, std::vector<uint32_t>* list);
  HRESULT LoadFat(const std::vector<uint32_t>& list, uint32_t sectors);
  HRESULT LoadMiniFat(const Header& h);
  HRESULT LoadDirectory(const Header& h, std::vector<DirEntry>* entries);
  HRESULT BuildTree(const std::vector<DirEntry>& entries);
  void InitEmpty();

  HRESULT ReadSectorBytes(uint64_t offset, void* buffer, uint32_t cb);
  HRESULT WriteSectorBytes(uint64_t offset, const void* buffer, uint32_t cb);
  HRESULT ReadChainBytes(const Chain& chain, uint64_t pos, uint8_t* buffer, uint32_t cb);
  HRESULT WriteChainBytes(const Chain& chain, uint64_t pos, const uint8_t* buffer, uint32_t cb);
  HRESULT ReadMiniBytes(const Chain& chain, uint64_t pos, uint8_t* buffer, uint32_t cb);
  HRESULT WriteMiniBytes(const Chain& chain, uint64_t pos, const uint8_t* buffer, uint32_t cb);
  HRESULT ReadRaw(Node* node, uint64_t pos, uint8_t* buffer, uint32_t cb);
  HRESULT WriteRaw(Node* node, uint64_t pos, const uint8_t* buffer, uint32_t cb);
  HRESULT EnsureChain(Node* node);
  HRESULT Resize(Node* node, uint64_t size);
  // Grows `chain` (of the mini stream or of ordinary sectors) to hold `bytes`; on failure
  // the chain is as it was.
  HRESULT ReserveChain(Chain* chain, bool mini, uint64_t bytes);
  HRESULT Materialize(Node* node, uint64_t end);
  void FreeChain(Node* node);
  uint64_t SectorOffset(uint32_t sector) const {
    return (static_cast<uint64_t>(sector) + 1) << sector_shift_;
  }

  // Writing out (docfile_flush.cpp).
  HRESULT Flush();
  HRESULT MaterializeAll();
  HRESULT BuildDirectory(std::vector<DirEntry>* entries);
  HRESULT ResizeMetaChain(Chain* chain, uint32_t sectors);
  HRESULT EnsureFatSectors();
  HRESULT WriteChainImage(const Chain& chain, const std::vector<uint8_t>& image);
  HRESULT WriteFat();
  HRESULT WriteDifatAndHeader();
  HRESULT CopyLockBytes(ILockBytes* from, ILockBytes* to);
  // Copies bytes [begin, end) between lock bytes through `buffer` (not empty).
  static HRESULT CopyRange(ILockBytes* from, ILockBytes* to, uint64_t begin, uint64_t end,
                           std::vector<uint8_t>* buffer);
  // Copies the scratch image of a transacted file over the caller's lock bytes. A failure
  // while the file grows (a full medium) leaves the last committed file as it was.
  HRESULT Publish();

  ComPtr<ILockBytes> lb_;    // what the engine reads and writes
  ComPtr<ILockBytes> base_;  // the caller's lock bytes of a writable transacted file
  DWORD mode_ = 0;
  bool writable_ = false;
  bool closed_ = false;
  bool dirty_ = false;
  uint16_t major_version_ = 3;
  uint32_t sector_shift_ = 9;
  uint32_t sector_size_ = 512;
  SectorTable fat_{128};
  SectorTable minifat_{128};
  std::vector<uint32_t> fat_sectors_;
  std::vector<uint32_t> difat_sectors_;
  Chain dir_chain_;
  Chain minifat_chain_;
  std::shared_ptr<Node> root_;
  std::vector<uint8_t> zeros_;
  std::u16string display_name_;
};

// Walks every node below `node` (not `node` itself) without recursion.
template <typename F>
void ForEachDescendant(Node* node, F f) {
  std::vector<Node*> stack{node};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    for (auto& kv : n->children) {
      f(kv.second.get());
      stack.push_back(kv.second.get());
    }
  }
}

}  // namespace dv::cfb

#endif  // DVSECDOC_PLATFORM_CFB_DOCFILE_H_
