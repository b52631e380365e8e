// Allocation tables of a compound file (the FAT and the mini FAT) and the sector chains
// they link, kept as runs of consecutive sector ids.
#ifndef DVSECDOC_PLATFORM_CFB_SECTOR_TABLE_H_
#define DVSECDOC_PLATFORM_CFB_SECTOR_TABLE_H_

#include <cstdint>
#include <vector>

#include "dvsecdoc/com.h"
#include "platform/cfb/format.h"

namespace dv::cfb {

// The sectors of one chain in order, as runs of consecutive ids.
class Chain {
 public:
  uint32_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  uint32_t first() const { return runs_.empty() ? kEndOfChain : runs_.front().sector; }
  uint32_t last() const;
  // Requires: index < length(). Returns the sector at `index` and, in *run_left, how many
  // sectors from there on are consecutive.
  uint32_t SectorAt(uint32_t index, uint32_t* run_left) const;
  void Append(uint32_t sector);
  void Truncate(uint32_t length);
  void Clear();

 private:
  struct Run {
    uint32_t first_index;
    uint32_t sector;
    uint32_t count;
  };
  std::vector<Run> runs_;
  uint32_t length_ = 0;
};

// Next-sector links with allocation. `count` is the number of sector ids in use (ids at or
// past it are free); `per_sector` the entries of one table sector, for dirty tracking.
class SectorTable {
 public:
  explicit SectorTable(uint32_t per_sector) : per_sector_(per_sector) {}
  SectorTable(const SectorTable&) = delete;
  SectorTable& operator=(const SectorTable&) = delete;

  void set_per_sector(uint32_t per_sector) { per_sector_ = per_sector; }
  // Adopts the loaded entries; `count` ids are addressable.
  void Reset(std::vector<uint32_t> entries, uint32_t count);
  uint32_t count() const { return count_; }
  void set_count(uint32_t count) {
    count_ = count < next_.size() ? count : static_cast<uint32_t>(next_.size());
  }
  uint32_t size() const { return static_cast<uint32_t>(next_.size()); }
  const std::vector<uint32_t>& entries() const { return next_; }
  uint32_t Get(uint32_t id) const { return id < next_.size() ? next_[id] : kFreeSect; }
  // Sets an entry, growing the table by whole table sectors; false when memory runs out.
  bool Set(uint32_t id, uint32_t value);

  // Walks the chain from `start`: exactly `needed` sectors, or up to the end-of-chain mark
  // when `needed` is kUntilEnd. Every id must be below count(); a repeated id is a loop.
  // STG_E_DOCFILECORRUPT for a bad chain; at most `limit` sectors are accepted.
  static constexpr uint64_t kUntilEnd = UINT64_MAX;
  HRESULT LoadChain(uint32_t start, uint64_t needed, uint64_t limit, Chain* chain);

  // Appends one sector to `chain` (next to its last sector when that one is free) and
  // returns its id; kFreeSect when the id space or memory is exhausted.
  uint32_t Allocate(Chain* chain);
  // Allocates a sector outside any chain, marked with `mark` (kFatSect, kDifSect).
  uint32_t AllocateMarked(uint32_t mark);
  // Frees the sectors of `chain` from index `keep` on and ends the chain there.
  void Truncate(Chain* chain, uint32_t keep);
  // Drops free ids at the end of the range in use.
  void TrimFreeTail();

  // Dirty tracking by table sector.
  bool IsDirty(uint32_t table_sector) const {
    return table_sector < dirty_.size() && dirty_[table_sector];
  }
  void MarkAllDirty() { dirty_.assign(dirty_.size(), 1); }
  void ClearDirty() { dirty_.assign(dirty_.size(), 0); }

 private:
  uint32_t NewId(uint32_t preferred);

  std::vector<uint32_t> next_;
  std::vector<uint8_t> dirty_;
  std::vector<uint64_t> seen_;  // one bit per id, set only during a chain walk
  uint32_t count_ = 0;
  uint32_t free_hint_ = 0;
  uint32_t per_sector_;
};

}  // namespace dv::cfb

#endif  // DVSECDOC_PLATFORM_CFB_SECTOR_TABLE_H_
