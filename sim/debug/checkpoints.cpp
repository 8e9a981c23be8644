/*
 * Keeps past machine states without storing all of RAM for each. shadow_ holds RAM as at the
 * newest checkpoint, and each older checkpoint holds the former contents of the pages that changed
 * before the next one. capture() finds these pages by comparing RAM with shadow_; restore() brings
 * RAM back to shadow_ and then undoes the changes step by step. Captures must come in rising order
 * of position, since the lookups search by halving.
 */
#include "checkpoints.h"

#include <algorithm>
#include <cstring>

namespace boardsim::debug {

Position position_of(const Machine& m) { return {m.cpu().icount, m.exceptions_taken()}; }

void Checkpoints::capture(const Machine& m, const ReplayLog::Counters& counters) {
  const uint8_t* ram = m.ram().host();
  Checkpoint* previous = list_.empty() ? nullptr : &list_.back();
  for_each_resident_page(m.ram(), [&](uint32_t index) {
    const uint8_t* now = ram + static_cast<size_t>(index) * kStatePageSize;
    std::unique_ptr<Page> earlier;
    const auto it = shadow_.find(index);
    if (it == shadow_.end()) {
      // A page without a shadow counts as zero, so a page still zero needs no entry.
      if (page_is_zero(now)) return;
      auto copy = std::make_unique<Page>();
      std::memcpy(copy->data(), now, kStatePageSize);
      shadow_.emplace(index, std::move(copy));
    } else {
      if (std::memcmp(it->second->data(), now, kStatePageSize) == 0) return;
      earlier = std::make_unique<Page>();
      std::memcpy(earlier->data(), now, kStatePageSize);
      earlier.swap(it->second);  // the shadow takes the new contents, `earlier` the old
    }
    if (previous) {
      // A null pointer records that the page was zero at the previous checkpoint.
      previous->earlier.emplace_back(index, std::move(earlier));
      ++saved_pages_;
    }
  });
  // Added only after the loop, which still writes to the previous last element. The new list of
  // earlier pages stays empty until the next capture.
  list_.push_back({position_of(m), m.save_state(), counters, {}});
  drop_oldest_over_budget();
}

void Checkpoints::put_page(Machine& m, uint32_t page, const Page* contents) {
  // Through Ram, which makes pages read-only for translated code writable first.
  const uint32_t at = Ram::kBase + page * kStatePageSize;
  if (contents) m.ram().write_bytes(at, {contents->data(), kStatePageSize});
  else m.ram().fill_zero(at, kStatePageSize);
  // A state page may span several code pages, and translated code must be discarded for each of
  // them.
  for (uint32_t offset = 0; offset < kStatePageSize; offset += 1u << CodeCache::kPageShift)
    m.invalidate_code_at(Ram::kBase + page * kStatePageSize + offset);
}

const ReplayLog::Counters& Checkpoints::restore(size_t index, Machine& m) const {
  const uint8_t* ram = m.ram().host();
  // RAM as at the newest checkpoint...
  for_each_resident_page(m.ram(), [&](uint32_t page) {
    const uint8_t* now = ram + static_cast<size_t>(page) * kStatePageSize;
    const auto it = shadow_.find(page);
    if (it == shadow_.end()) {
      if (!page_is_zero(now)) put_page(m, page, nullptr);
    } else if (std::memcmp(it->second->data(), now, kStatePageSize) != 0) {
      put_page(m, page, it->second.get());
    }
  });
  // ...then back, checkpoint by checkpoint, to the one asked for.
  return restore_from(index, list_.size() - 1, m);
}

const ReplayLog::Counters& Checkpoints::restore_from(size_t index, size_t from, Machine& m) const {
  // Newest first, so that a page changed in several intervals ends with its oldest contents. From
  // 3 to 1 this applies the pages of checkpoint 2, then those of 1.
  for (size_t k = from; k-- > index;) {
    for (const auto& [page, contents] : list_[k].earlier) put_page(m, page, contents.get());
  }
  const Checkpoint& c = list_[index];
  m.restore_state(c.state, /*keep_real_clock=*/true);
  return c.counters;
}

void Checkpoints::clear() {
  list_.clear();
  shadow_.clear();
  saved_pages_ = 0;
}

std::optional<size_t> Checkpoints::latest_before(Position p) const {
  const auto it =
      std::partition_point(list_.begin(), list_.end(), [&](const Checkpoint& c) { return c.at < p; });
  // With checkpoints at 10, 20 and 30, position 20 gives index 0 here and index 1 in
  // latest_at_or_before().
  if (it == list_.begin()) return std::nullopt;
  return static_cast<size_t>(it - list_.begin()) - 1;
}

std::optional<size_t> Checkpoints::latest_at_or_before(Position p) const {
  const auto it =
      std::partition_point(list_.begin(), list_.end(), [&](const Checkpoint& c) { return c.at <= p; });
  if (it == list_.begin()) return std::nullopt;
  return static_cast<size_t>(it - list_.begin()) - 1;
}

std::optional<size_t> Checkpoints::index_at(Position p) const {
  const std::optional<size_t> k = latest_at_or_before(p);
  if (k && list_[*k].at == p) return k;
  return std::nullopt;
}

size_t Checkpoints::memory_bytes() const {
  // An estimate: pages recorded as null count at full size too.
  return (shadow_.size() + saved_pages_) * (sizeof(Page) + 32) + list_.size() * sizeof(Checkpoint);
}

void Checkpoints::drop_oldest_over_budget() {
  // Later checkpoints never need the oldest one's pages, so it can go, which shifts the other
  // indices down by one. Two are kept even over budget.
  while (list_.size() > 2 && memory_bytes() > budget_) {
    saved_pages_ -= list_.front().earlier.size();
    list_.pop_front();
  }
}

}  // namespace boardsim::debug
