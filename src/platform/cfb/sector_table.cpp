/*
 * Keeps the next-sector links of an allocation table and the chains read from them, each chain
 * compressed into runs of consecutive ids. LoadChain turns links into a Chain; after that Allocate
 * and Truncate change the links and the Chain together, so the caller must pass the Chain that
 * matches the table. NewId picks ids for both allocators, and Set marks the touched table sector
 * dirty for the later write.
 */
#include "platform/cfb/sector_table.h"

#include <algorithm>
#include <new>

namespace dv::cfb {

uint32_t Chain::last() const {
  if (runs_.empty()) return kEndOfChain;
  const Run& r = runs_.back();
  return r.sector + r.count - 1;
}

// Binary search by first_index: with runs {0, 10, 3} and {3, 40, 2}, index 4 lands in the second
// run and gives sector 41 with *run_left 1. The step back from `it` is valid because the first run
// starts at index 0.
uint32_t Chain::SectorAt(uint32_t index, uint32_t* run_left) const {
  auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                             [](uint32_t i, const Run& r) { return i < r.first_index; });
  const Run& r = *(it - 1);
  uint32_t within = index - r.first_index;
  if (run_left) *run_left = r.count - within;
  return r.sector + within;
}

void Chain::Append(uint32_t sector) {
  if (!runs_.empty()) {
    Run& r = runs_.back();
    if (r.sector + r.count == sector && r.count < UINT32_MAX) {
      ++r.count;
      ++length_;
      return;
    }
  }
  runs_.push_back(Run{length_, sector, 1});
  ++length_;
}

void Chain::Truncate(uint32_t length) {
  if (length >= length_) return;
  while (!runs_.empty() && runs_.back().first_index >= length) runs_.pop_back();
  if (!runs_.empty()) runs_.back().count = length - runs_.back().first_index;
  length_ = length;
}

void Chain::Clear() {
  runs_.clear();
  length_ = 0;
}

void SectorTable::Reset(std::vector<uint32_t> entries, uint32_t count) {
  next_ = std::move(entries);
  count_ = std::min<uint32_t>(count, static_cast<uint32_t>(next_.size()));
  dirty_.assign((next_.size() + per_sector_ - 1) / per_sector_, 0);
  seen_.clear();
  free_hint_ = 0;
}

bool SectorTable::Set(uint32_t id, uint32_t value) {
  if (id >= next_.size()) {
    // Rounds up to whole table sectors: with 128 entries per sector, id 300 grows the table to 384
    // entries, the new ones free and their sectors dirty.
    size_t want = (static_cast<size_t>(id) / per_sector_ + 1) * per_sector_;
    try {
      next_.resize(want, kFreeSect);
      dirty_.resize(want / per_sector_, 1);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  next_[id] = value;
  dirty_[id / per_sector_] = 1;
  return true;
}

HRESULT SectorTable::LoadChain(uint32_t start, uint64_t needed, uint64_t limit, Chain* chain) {
  chain->Clear();
  if (needed == 0) return S_OK;
  if (needed != kUntilEnd && needed > limit) return STG_E_DOCFILECORRUPT;
  try {
    if (seen_.size() * 64 < count_) seen_.resize((count_ + 63) / 64, 0);
  } catch (const std::bad_alloc&) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  HRESULT hr = S_OK;
  uint32_t id = start;
  // With a fixed `needed` the link after the last sector is not checked, but a chain that ends
  // early fails, since the end mark is not below count_.
  while (needed == kUntilEnd ? id != kEndOfChain : chain->length() < needed) {
    // A repeated id is a loop; an id past the table is out of range.
    if (id >= count_ || (seen_[id / 64] >> (id % 64) & 1) || chain->length() >= limit) {
      hr = STG_E_DOCFILECORRUPT;
      break;
    }
    try {
      chain->Append(id);
    } catch (const std::bad_alloc&) {
      hr = STG_E_INSUFFICIENTMEMORY;
      break;
    }
    // Marked only after the append succeeded, so the clean-up below, which walks the chain, finds
    // every mark.
    seen_[id / 64] |= uint64_t{1} << (id % 64);
    id = next_[id];
  }
  // Clears exactly the marks this walk set, so the next walk starts clean at no extra cost.
  for (uint32_t i = 0; i < chain->length();) {
    uint32_t run = 0;
    uint32_t sector = chain->SectorAt(i, &run);
    for (uint32_t k = 0; k < run; ++k) {
      seen_[(sector + k) / 64] &= ~(uint64_t{1} << ((sector + k) % 64));
    }
    i += run;
  }
  if (FAILED(hr)) chain->Clear();
  return hr;
}

uint32_t SectorTable::NewId(uint32_t preferred) {
  if (preferred < count_ && Get(preferred) == kFreeSect) return preferred;
  // When the preferred id is count_ itself, holes are passed over and the range grows, which keeps
  // the chain in one run.
  if (preferred != count_) {
    while (free_hint_ < count_ && Get(free_hint_) != kFreeSect) ++free_hint_;
    if (free_hint_ < count_) return free_hint_;
  }
  if (count_ > kMaxRegSect) return kFreeSect;
  return count_;
}

uint32_t SectorTable::Allocate(Chain* chain) {
  uint32_t tail = chain->last();
  uint32_t preferred = tail == kEndOfChain ? kFreeSect : tail + 1;
  uint32_t id = NewId(preferred);
  if (id == kFreeSect || !Set(id, kEndOfChain)) return kFreeSect;
  if (tail != kEndOfChain) Set(tail, id);
  try {
    chain->Append(id);
  } catch (const std::bad_alloc&) {
    Set(id, kFreeSect);
    if (tail != kEndOfChain) Set(tail, kEndOfChain);
    return kFreeSect;
  }
  if (id >= count_) count_ = id + 1;
  return id;
}

uint32_t SectorTable::AllocateMarked(uint32_t mark) {
  uint32_t id = NewId(kFreeSect);
  if (id == kFreeSect || !Set(id, mark)) return kFreeSect;
  if (id >= count_) count_ = id + 1;
  return id;
}

void SectorTable::Truncate(Chain* chain, uint32_t keep) {
  for (uint32_t i = keep; i < chain->length();) {
    uint32_t run = 0;
    uint32_t sector = chain->SectorAt(i, &run);
    for (uint32_t k = 0; k < run; ++k) Set(sector + k, kFreeSect);
    // NewId scans upward from the hint, so it must drop to the lowest freed id or these sectors
    // would not be reused.
    free_hint_ = std::min(free_hint_, sector);
    i += run;
  }
  if (keep > 0 && keep <= chain->length()) Set(chain->SectorAt(keep - 1, nullptr), kEndOfChain);
  chain->Truncate(keep);
}

void SectorTable::TrimFreeTail() {
  while (count_ > 0 && Get(count_ - 1) == kFreeSect) --count_;
  free_hint_ = std::min(free_hint_, count_);
}

}  // namespace dv::cfb
